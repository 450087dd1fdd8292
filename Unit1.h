// The main form with its hot spots and screen labels, the tune catalogue, and
// the tune facade through which the form drives the player engine.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "PlayQueue.h"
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
    // The screen's signs: the state (Label5 playing; Shape3 stopped, with Shape4
    // paused), which file of how many (Label6), and the song's progress (Shape2 along
    // Shape1).
    TLabel* Label5;
    TLabel* Label6;
    TShape* Shape1;
    TShape* Shape2;
    TShape* Shape3;
    TShape* Shape4;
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
    // again, M minimise, A about, Q or Escape stop and quit; "," or "<" the previous
    // file of the queue, "." or ">" the next.
    void FormKeyPress(TObject* Sender, char& Key);
    // Left and right arrows: ten seconds back and on.
    void FormKeyDown(TObject* Sender, uint16_t& Key);
    // Module files dropped on the window: the first plays in place of a catalogue
    // tune, the others are queued after it.
    void FormDropFile(TObject* Sender, const std::string& Path);
    void FormDropFiles(TObject* Sender, const std::vector<std::string>& Paths);
    // Ends a queued file's pass on time (see TimerMs).
    TTimer* Timer1;
    void Timer1Timer(TObject* Sender);

    explicit TForm1(TComponent* AOwner);

    // The hot spot of number key 1..9; nullptr for any other number.
    TImage* TuneKey(int key) const;

    // --- The window as a desktop player -------------------------------------------
    static constexpr uint32_t TimerMs = 40;
    static constexpr int32_t SeekStepMs = 10000;
    enum class PlayState { Stopped, Playing, Paused };
    // What is loaded: nothing, a catalogue tune (it loops whatever the repeat mode
    // says) or a file of the queue.
    enum class Source { None, Catalogue, Queue };
    struct NowPlaying {
        Source source = Source::None;
        int key = 0;         // the catalogue tune's number key
        std::string path;    // the queued file
        std::string title;   // the tune's title or the module's name, else the file name
        std::string artist;  // "" where not known
        int32_t lengthMs = -1;  // one pass; -1 not measured
    };
    // Files from the command line, a drop or the session bus. Appended to the queue;
    // unless `enqueue`, or when nothing is loaded, the first of them plays at once.
    void OpenFiles(const std::vector<std::string>& paths, bool enqueue);
    bool NextFile();
    bool PreviousFile();
    // Play: resumes where a pause held, else starts the loaded tune from its start.
    bool Play();
    bool Pause();
    bool PlayPause();
    bool Stop();
    // Moves to `ms` from the start of the pass, or by `deltaMs`; past the end of a
    // queued file's pass goes on as its end would. Paused stays paused. False when
    // stopped or empty.
    bool SeekTo(int32_t ms);
    bool SeekBy(int32_t deltaMs);
    PlayState State() const;
    // Where the listener is in the current pass; 0 when stopped.
    int32_t PositionMs() const;
    const NowPlaying& Now() const { return now; }
    PlayQueue Queue;
    // Grows with every seek, so that the session bus can tell the desktop of it.
    uint32_t Seeks = 0;

private:
    void PlayCatalogueTune(int key);
    void ShowPlayback();
    void ShowFile(const std::string& path);
    void PlayQueueFile(int index);
    void EndOfPass();
    NowPlaying now;
    int32_t passEndMs = 0;  // the play time at which the current pass ends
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
// Holds CurrentTune where it plays, or lets it go on from there; false when it does
// not play.
bool PauseTune(bool paused);
bool TunePaused();
// Plays CurrentTune from `ms` after its start; false without one.
bool PlayTuneFrom(int32_t ms);
// As LoadTuneResource, for a module file on disk. Anything but a regular file (a FIFO,
// a device, a folder) is refused without being opened, so the call never blocks.
bool LoadTuneFile(const char* path);
// Why the last load left the facade empty ("it is a FIFO, not a file", "not an XM
// module"); "" after a load that succeeded.
const std::string& TuneErrorText();
// CurrentTune's length for one pass through its orders, in whole seconds
// (rounded); -1 without a tune. Meant for a stopped tune: it runs the sequencer.
int32_t MeasureTuneSeconds();
// The same in milliseconds; -1 without a tune or a measure.
int32_t MeasureTuneMs();
