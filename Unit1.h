// The main form with its hot spots and screen labels, the tune catalogue, and
// the tune facade through which the form drives the player engine.
#pragma once
#include <cstdint>
#include <string>

#include "ui.h"

struct Song;

class TForm1 : public TForm {
public:  // the form's controls and handlers, in design order
    TLMDFormShape* LMDFormShape1;
    TImage* Image2;
    TImage* Image3;
    TImage* Image4;
    TImage* Image5;
    TImage* Image6;
    TImage* Image7;
    TImage* Image8;
    TImage* Image9;
    TImage* Image10;
    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label3;
    TImage* Image11;
    TImage* Image12;
    TImage* Image13;
    TImage* Image14;
    TImage* Image15;
    TLabel* Label4;
    void Image2Click(TObject* Sender);
    void Image3Click(TObject* Sender);
    void Image4Click(TObject* Sender);
    void Image5Click(TObject* Sender);
    void Image10Click(TObject* Sender);
    void Image6Click(TObject* Sender);
    void Image7Click(TObject* Sender);
    void Image8Click(TObject* Sender);
    void Image9Click(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void Image11Click(TObject* Sender);
    void Image12Click(TObject* Sender);
    void Image13Click(TObject* Sender);
    void Image14Click(TObject* Sender);
    void Image15Click(TObject* Sender);

    // Keyboard shortcuts: 1-9 the tune keys, S or Space stop, P or Enter play
    // again, M minimise, A about, Q or Escape stop and quit.
    void FormKeyPress(TObject* Sender, char& Key);
    // A module file dropped on the window plays in place of a catalogue tune.
    void FormDropFile(TObject* Sender, const std::string& Path);

    explicit TForm1(TComponent* AOwner);

    // The hot spot of number key 1..9; nullptr for any other number.
    TImage* TuneKey(int key) const;

private:
    void PlayCatalogueTune(int key);
};

extern TForm1* Form1;

// The tune catalogue: what each number key plays and shows.
struct CatalogueTune {
    const char* resource;   // "MUSIC1" .. "MUSIC9", of type "TUN"
    const char* titleText;  // Label2
    const char* timeText;   // Label3: the tune's length, a constant of the catalogue
};
constexpr int CatalogueSize = 9;
extern const CatalogueTune TuneCatalogue[CatalogueSize];  // index: key - 1
extern const char* const ArtistText;                      // Label1 for every tune

// The author's address for the about box's mail link (a build setting).
extern const char* const AuthorEmail;

// The tune facade: one current song, on the main thread only.
extern Song* CurrentTune;  // nullptr when empty
// Loads a resource as CurrentTune. False, changing nothing, if a tune is loaded;
// otherwise true, whether or not the load succeeded.
bool LoadTuneResource(const char* name, const char* type);
// Stops and releases CurrentTune, which becomes nullptr; false if there was none.
bool FreeTune();
// Starts CurrentTune from its beginning; false without one.
bool PlayTune();
// Stops the output and keeps CurrentTune; false without one.
bool StopTune();
// As LoadTuneResource, for a module file on disk. Anything but a regular file (a FIFO,
// a device, a folder) is refused without being opened, so the call never blocks.
bool LoadTuneFile(const char* path);
// Why the last load left the facade empty ("it is a FIFO, not a file", "not an XM
// module"); "" after a load that succeeded.
const std::string& TuneErrorText();
// CurrentTune's length for one pass through its orders, in whole seconds
// (rounded); -1 without a tune. Meant for a stopped tune: it runs the sequencer.
int32_t MeasureTuneSeconds();
