// The main form: the skin with its hot spots and screen labels, the handlers of
// every key, the about box, the tune catalogue and the tune facade.
#include "Unit1.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "filestream.h"
#include "resourcestream.h"
#include "loader.h"
#include "output.h"
#include "playlength.h"
#include "streams.h"

#ifndef TUNECRATE_AUTHOR_EMAIL
#define TUNECRATE_AUTHOR_EMAIL "author@example.invalid"
#endif

// The skin pictures, embedded by the build (see cmake/App.cmake).
extern "C" const uint8_t tunecrate_skin_face[];
extern "C" const uint8_t tunecrate_skin_face_end[];
extern "C" const uint8_t tunecrate_skin_pressed[];
extern "C" const uint8_t tunecrate_skin_pressed_end[];

TForm1* Form1 = nullptr;
Song* CurrentTune = nullptr;
const char* const AuthorEmail = TUNECRATE_AUTHOR_EMAIL;
const char* const ArtistText = "Artist   : Vorna";
static std::string TuneError;
static bool TuneHeld = false;  // paused by PauseTune

const CatalogueTune TuneCatalogue[CatalogueSize] = {
    {"MUSIC1", "Tune  : That night", "Time   : 1:57"},
    {"MUSIC2", "Tune  : Titans_of_demo", "Time   : 3:08"},
    {"MUSIC3", "Tune  : I miss You", "Time   : 1:48"},
    {"MUSIC4", "Tune  : Dream", "Time   : 1:42"},
    {"MUSIC5", "Tune  : My Quillon", "Time   : 2:44"},
    {"MUSIC6", "Tune  : Littlegerscener", "Time   : 2:41"},
    {"MUSIC7", "Tune  : Memories", "Time   : 2:02"},
    {"MUSIC8", "Tune  : Flip my friend", "Time   : 2:57"},
    {"MUSIC9", "Tune  : next2me", "Time   : 1:23"},
};

namespace {

// One column entry per line; the panel is narrow.
const char* const ThanksText =
    "thx:\r\rVorna\rSDL\rTTF\rGCC\rXorg\rXvfb\rrsvg\rTux\r\ryou!";

// The ink of the skin's screen signs, and where the progress bar lies: under the third
// line's second row, within the screen.
constexpr uint32_t ScreenInk = 0x23301A;
constexpr int ProgressLeft = 30, ProgressTop = 154, ProgressWidth = 128, ProgressHeight = 2;
// The stop and pause signs: over the skin's faint play sign, left of the first line.
constexpr int SignLeft = 21, SignTop = 97, SignSize = 7;

// Longest name a screen line shows after its caption; longer ones are cut.
constexpr size_t ScreenNameChars = 14;
// A screen line without a caption holds about this many characters of plain text
// (some 130 pixels); the reason a file did not load gets the last two lines.
constexpr size_t ScreenLineChars = 22;
constexpr size_t ReasonLines = 2;

template <class Handler>
TNotifyEvent Bind(TForm1* form, Handler handler) {
    return [form, handler](TObject* sender) { (form->*handler)(sender); };
}

TImage* MakeImage(TForm1* form, int left, int top, int width, int height, TNotifyEvent onClick) {
    auto* image = new TImage(form);
    image->SetBounds(left, top, width, height);
    image->OnClick = std::move(onClick);
    return image;
}

TLabel* MakeLabel(TForm1* form, int left, int top, int width, int height, const char* caption) {
    auto* label = new TLabel(form);
    label->SetBounds(left, top, width, height);
    label->Caption = caption;
    return label;
}

// The first `count` bytes of text, or fewer so as not to split a character.
std::string CutAtCharacter(const std::string& text, size_t count) {
    if (text.size() <= count) return text;
    while (count > 0 && (static_cast<unsigned char>(text[count]) & 0xC0) == 0x80) --count;
    return text.substr(0, count);
}

// Cuts a name for a screen line, at a character boundary.
std::string ScreenName(const std::string& name) {
    if (name.size() <= ScreenNameChars) return name;
    return CutAtCharacter(name, ScreenNameChars - 2) + "..";
}

// A text in screen lines broken between words (a word too long for a line is broken
// where the line ends); whatever needs more than ReasonLines lines is cut with "..".
std::string ScreenLines(const std::string& text) {
    std::vector<std::string> lines{""};
    size_t at = 0;
    while (at < text.size()) {
        const size_t space = text.find(' ', at);
        std::string word = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
        at = space == std::string::npos ? text.size() : space + 1;
        while (!word.empty()) {
            std::string& line = lines.back();
            const size_t room = line.empty() ? ScreenLineChars : ScreenLineChars - std::min(ScreenLineChars, line.size() + 1);
            if (word.size() <= room) {
                line += (line.empty() ? "" : " ") + word;
                word.clear();
            } else if (line.empty()) {
                const std::string piece = CutAtCharacter(word, room);
                line = piece.empty() ? word.substr(0, 1) : piece;
                word.erase(0, line.size());
            } else {
                lines.emplace_back();
            }
        }
    }
    if (lines.size() > ReasonLines) {
        lines.resize(ReasonLines);
        lines.back() = CutAtCharacter(lines.back(), ScreenLineChars - 2) + "..";
    }
    std::string shown;
    for (const std::string& line : lines) shown += (shown.empty() ? "" : "\r") + line;
    return shown;
}

// The length of the well-formed UTF-8 character at text[at] when it is no control
// character (C0, DEL or C1), else 0.
size_t PrintableCharacter(const std::string& text, size_t at) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    if (lead >= 0x20 && lead < 0x7F) return 1;
    const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                      : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    char32_t code = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(k) & 0x3F);
    }
    // Overlong forms, surrogates, beyond Unicode and the C1 controls are refused.
    static constexpr char32_t Smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < Smallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF || code <= 0x9F) return 0;
    return length;
}

// A file's name as the screen shows it, escaped as the command-line tool prints
// names: a control character or a byte that is not UTF-8 becomes \xHH, so that no
// newline breaks it over the next screen line.
std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string shown;
    for (size_t at = 0; at < name.size();) {
        const size_t length = PrintableCharacter(name, at);
        if (length > 0) {
            shown.append(name, at, length);
            at += length;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", static_cast<unsigned char>(name[at]));
            shown += escaped;
            ++at;
        }
    }
    return shown;
}

// The song name the loader read from the current module, printable ASCII only; "" if
// there is none.
std::string ModuleName() {
    std::string name;
    const char* text = CurrentTune != nullptr && CurrentTune->text != nullptr ? CurrentTune->text->name : "";
    for (const char* c = text; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        name += byte >= 32 && byte < 127 ? static_cast<char>(byte) : '?';
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    size_t first = name.find_first_not_of(' ');
    return first == std::string::npos ? "" : name.substr(first);
}

// What a screen line says after its caption ("Tune  : Dream" -> "Dream").
std::string CaptionValue(const std::string& line) {
    const size_t colon = line.find(": ");
    return colon == std::string::npos ? line : line.substr(colon + 2);
}

std::string TimeText(int32_t seconds) {
    if (seconds < 0) return "Time   : -:--";
    char text[32];
    if (seconds >= 3600) return "Time   : 60:00+";
    std::snprintf(text, sizeof text, "Time   : %d:%02d", seconds / 60, seconds % 60);
    return text;
}

}  // namespace

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) {
    Caption = "Telmar's TuneCrate - rwk0371";
    BorderStyle = bsNone;
    Position = poScreenCenter;
    ClientWidth = 229;  // the design size; the window takes the skin's size
    ClientHeight = 349;
    Font.Name = "DejaVu Sans";
    Font.Height = -11;
    Font.Color = 0x000000;
    OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
    OnKeyPress = [this](TObject* sender, char& key) { FormKeyPress(sender, key); };
    OnDropFile = [this](TObject* sender, const std::string& path) { FormDropFile(sender, path); };
    OnDropFiles = [this](TObject* sender, const std::vector<std::string>& paths) { FormDropFiles(sender, paths); };
    OnKeyDown = [this](TObject* sender, uint16_t& key) { FormKeyDown(sender, key); };

    LMDFormShape1 = new TLMDFormShape(this);
    LMDFormShape1->ShowFormCaption = false;
    LMDFormShape1->FormDragable = true;
    LMDFormShape1->LoadSkin(tunecrate_skin_face,
                            static_cast<size_t>(tunecrate_skin_face_end - tunecrate_skin_face));
    LMDFormShape1->LoadPressedSkin(tunecrate_skin_pressed,
                                   static_cast<size_t>(tunecrate_skin_pressed_end - tunecrate_skin_pressed));

    Image2 = MakeImage(this, 33, 223, 25, 17, Bind(this, &TForm1::Image2Click));
    Image3 = MakeImage(this, 65, 221, 41, 17, Bind(this, &TForm1::Image3Click));
    Image4 = MakeImage(this, 65, 246, 41, 17, Bind(this, &TForm1::Image4Click));
    Image5 = MakeImage(this, 65, 272, 41, 18, Bind(this, &TForm1::Image5Click));
    Image6 = MakeImage(this, 33, 247, 25, 17, Bind(this, &TForm1::Image6Click));
    Image7 = MakeImage(this, 115, 247, 25, 17, Bind(this, &TForm1::Image7Click));
    Image8 = MakeImage(this, 33, 272, 25, 17, Bind(this, &TForm1::Image8Click));
    Image9 = MakeImage(this, 114, 271, 25, 17, Bind(this, &TForm1::Image9Click));
    Image10 = MakeImage(this, 115, 222, 25, 17, Bind(this, &TForm1::Image10Click));
    Label1 = MakeLabel(this, 30, 94, 103, 13, "   PocketTuneCrate by");
    Label2 = MakeLabel(this, 30, 110, 101, 13, "   Telmar Ostrev");
    Label3 = MakeLabel(this, 30, 126, 110, 26, "  Norvalia,Tesk 2006\r          rwk0371");
    Image11 = MakeImage(this, 46, 180, 17, 17, Bind(this, &TForm1::Image11Click));
    Image12 = MakeImage(this, 78, 192, 17, 9, Bind(this, &TForm1::Image12Click));
    Image13 = MakeImage(this, 76, 39, 25, 25, Bind(this, &TForm1::Image13Click));
    Image14 = MakeImage(this, 78, 177, 17, 9, Bind(this, &TForm1::Image14Click));
    Image15 = MakeImage(this, 111, 180, 17, 17, Bind(this, &TForm1::Image15Click));
    Label4 = MakeLabel(this, 184, 41, 31, 260, ThanksText);
    Label5 = MakeLabel(this, 19, 93, 10, 13, "");
    Label6 = MakeLabel(this, 132, 126, 30, 13, "");
    // The progress bar in the screen's ink, on a track of the ink faint as the skin's
    // unlit signs are (35 %).
    const uint32_t lcd = LMDFormShape1->SkinPixel(ProgressLeft + ProgressWidth / 2, ProgressTop);
    uint32_t faint = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t mixed = (((lcd >> shift) & 0xFF) * 65 + ((ScreenInk >> shift) & 0xFF) * 35) / 100;
        faint |= mixed << shift;
    }
    Shape1 = new TShape(this);
    Shape1->SetBounds(ProgressLeft, ProgressTop, ProgressWidth, ProgressHeight);
    Shape1->Color = faint;
    Shape1->Visible = false;
    Shape2 = new TShape(this);
    Shape2->SetBounds(ProgressLeft, ProgressTop, 0, ProgressHeight);
    Shape2->Color = ScreenInk;
    Shape2->Visible = false;
    Shape3 = new TShape(this);
    Shape3->Color = ScreenInk;
    Shape3->Visible = false;
    Shape4 = new TShape(this);
    Shape4->SetBounds(SignLeft + 4, SignTop, 2, SignSize);
    Shape4->Color = ScreenInk;
    Shape4->Visible = false;
    Timer1 = new TTimer(this);
    Timer1->Interval = TimerMs;
    Timer1->OnTimer = Bind(this, &TForm1::Timer1Timer);
}

TImage* TForm1::TuneKey(int key) const {
    TImage* const keys[CatalogueSize] = {Image2, Image3, Image10, Image6, Image4, Image7, Image8, Image5, Image9};
    return key >= 1 && key <= CatalogueSize ? keys[key - 1] : nullptr;
}

// A tune key: release the old tune, load the key's tune, show it, start it.
void TForm1::PlayCatalogueTune(int key) {
    const CatalogueTune& tune = TuneCatalogue[key - 1];
    FreeTune();
    LoadTuneResource(tune.resource, "TUN");
    Label1->Caption = ArtistText;
    Label2->Caption = tune.titleText;
    Label3->Caption = tune.timeText;
    PlayTune();
    now = NowPlaying{};
    now.source = Source::Catalogue;
    now.key = key;
    now.title = CaptionValue(tune.titleText);
    now.artist = CaptionValue(ArtistText);
    now.lengthMs = MeasureTuneMs();
}

void TForm1::Image2Click(TObject*) { PlayCatalogueTune(1); }
void TForm1::Image3Click(TObject*) { PlayCatalogueTune(2); }
void TForm1::Image4Click(TObject*) { PlayCatalogueTune(5); }
void TForm1::Image5Click(TObject*) { PlayCatalogueTune(8); }
void TForm1::Image10Click(TObject*) { PlayCatalogueTune(3); }
void TForm1::Image6Click(TObject*) { PlayCatalogueTune(4); }
void TForm1::Image7Click(TObject*) { PlayCatalogueTune(6); }
void TForm1::Image8Click(TObject*) { PlayCatalogueTune(7); }
void TForm1::Image9Click(TObject*) { PlayCatalogueTune(9); }

// Closing the window by any other way than the quit key releases the tune too.
void TForm1::FormClose(TObject*, TCloseAction&) {
    StopTune();
    FreeTune();
}

void TForm1::Image11Click(TObject*) {
    StopTune();
    FreeTune();
    Application->Terminate();
}

void TForm1::Image12Click(TObject*) { Application->Minimize(); }

void TForm1::Image13Click(TObject*) {
    Label1->Caption = "Music's : by Vorna";
    Label2->Caption = "Code,GfX : by Telmar";
    Label3->Caption = "Thanks   : Vorna";
    const std::string text = std::string("Music's by Vorna,") + "\n\r" + "Code & gfx by Telmar" + "\n\r" +
                             "Are you want write me mail?";
    if (Application->MessageBox(text.c_str(), "About rwk0371", MbYesNo) == IdYes) {
        const std::string link = std::string("mailto:") + AuthorEmail + "?subject=rwk0371";
        OpenUrl(link.c_str());  // without a mail program nothing visible happens
    }
}

void TForm1::Image14Click(TObject*) { StopTune(); }
void TForm1::Image15Click(TObject*) {
    PlayTune();
    passEndMs = now.lengthMs;
}

void TForm1::FormKeyPress(TObject*, char& Key) {
    TImage* image = nullptr;
    switch (Key) {
    case 's': case 'S': case ' ': image = Image14; break;
    case 'p': case 'P': case '\r': image = Image15; break;
    case 'm': case 'M': image = Image12; break;
    case 'a': case 'A': image = Image13; break;
    case 'q': case 'Q': case 27: image = Image11; break;
    case ',': case '<': PreviousFile(); break;
    case '.': case '>': NextFile(); break;
    default: image = TuneKey(Key - '0'); break;
    }
    if (image != nullptr) image->Click();  // the key's handler, with the key shown pressed
}

void TForm1::FormKeyDown(TObject*, uint16_t& Key) {
    if (Key == VK_LEFT) SeekBy(-SeekStepMs);
    else if (Key == VK_RIGHT) SeekBy(SeekStepMs);
}

void TForm1::FormDropFile(TObject*, const std::string& Path) { OpenFiles({Path}, false); }

void TForm1::FormDropFiles(TObject*, const std::vector<std::string>& Paths) { OpenFiles(Paths, false); }

// Loads, shows and plays a file as a drop did before there was a queue.
void TForm1::ShowFile(const std::string& path) {
    FreeTune();
    LoadTuneFile(path.c_str());
    Label1->Caption = "File   : " + ScreenName(FileName(path));
    now = NowPlaying{};
    now.source = Source::Queue;
    now.path = path;
    now.title = FileName(path);
    if (CurrentTune != nullptr) {
        std::string name = ModuleName();
        if (!name.empty()) now.title = name;
        Label2->Caption = "Tune  : " + ScreenName(now.title);
        // The measure runs on a player of its own, so the song already sounds meanwhile.
        PlayTune();
        now.lengthMs = MeasureTuneMs();
        Label3->Caption = TimeText(now.lengthMs < 0 ? -1 : static_cast<int32_t>((int64_t{now.lengthMs} + 500) / 1000));
    } else {
        // Nothing will play: say why where the time would be.
        Label2->Caption = "Tune  : -";
        Label3->Caption = ScreenLines(TuneErrorText());
        PlayTune();
    }
    passEndMs = now.lengthMs;
}

void TForm1::PlayQueueFile(int index) {
    Queue.Select(index);
    ShowFile(Queue.At(index));
}

void TForm1::OpenFiles(const std::vector<std::string>& paths, bool enqueue) {
    if (paths.empty()) return;
    const int first = Queue.Append(paths);
    if (!enqueue || now.source == Source::None) PlayQueueFile(first);
}

bool TForm1::NextFile() {
    const int next = Queue.Next();
    if (next < 0) return false;
    PlayQueueFile(next);
    return true;
}

bool TForm1::PreviousFile() {
    const int previous = Queue.Previous();
    if (previous < 0) return false;
    PlayQueueFile(previous);
    return true;
}

// The current file's pass is over: the repeat mode says what follows. Files the
// loader refuses on the way are passed over, each at most once.
void TForm1::EndOfPass() {
    for (int tries = 0; tries < Queue.Size(); ++tries) {
        const int next = Queue.AfterPass();
        if (next == Queue.Current() && CurrentTune != nullptr) {
            passEndMs += now.lengthMs;  // the song plays on into its next pass
            return;
        }
        if (next < 0) {
            StopTune();
            return;
        }
        PlayQueueFile(next);
        if (CurrentTune != nullptr) return;
    }
}

void TForm1::Timer1Timer(TObject*) {
    if (now.source == Source::Queue && now.lengthMs > 0 && State() == PlayState::Playing &&
        GetPlayingTime(CurrentTune) >= passEndMs)
        EndOfPass();
    ShowPlayback();
}

void TForm1::ShowPlayback() {
    const bool loaded = CurrentTune != nullptr && now.source != Source::None;
    const PlayState state = State();
    Label5->Caption = loaded && state == PlayState::Playing ? "\u25B6" : "";
    Shape3->Visible = loaded && state != PlayState::Playing;
    if (state == PlayState::Paused) Shape3->SetBounds(SignLeft, SignTop, 2, SignSize);  // the first bar
    else Shape3->SetBounds(SignLeft, SignTop, SignSize - 1, SignSize - 1);             // a square
    Shape4->Visible = loaded && state == PlayState::Paused;
    Label6->Caption = loaded && now.source == Source::Queue && Queue.Size() > 1
                          ? std::to_string(Queue.Current() + 1) + "/" + std::to_string(Queue.Size())
                          : "";
    Shape1->Visible = Shape2->Visible = loaded && now.lengthMs > 0;
    if (Shape2->Visible)
        Shape2->Width = static_cast<int>(int64_t{ProgressWidth} * std::clamp(PositionMs(), 0, now.lengthMs) / now.lengthMs);
}

TForm1::PlayState TForm1::State() const {
    if (CurrentTune == nullptr || PlayingSong != CurrentTune) return PlayState::Stopped;
    return TunePaused() ? PlayState::Paused : PlayState::Playing;
}

int32_t TForm1::PositionMs() const {
    if (State() == PlayState::Stopped) return 0;
    const int32_t time = GetHeardTime(CurrentTune);
    return now.lengthMs > 0 ? time % now.lengthMs : time;
}

bool TForm1::Play() {
    if (State() == PlayState::Paused) return PauseTune(false);
    if (State() == PlayState::Playing) return true;
    if (!PlayTune()) return false;
    passEndMs = now.lengthMs;
    return true;
}

bool TForm1::Pause() { return State() == PlayState::Playing && PauseTune(true); }

bool TForm1::PlayPause() { return State() == PlayState::Playing ? Pause() : Play(); }

bool TForm1::Stop() { return StopTune(); }

bool TForm1::SeekTo(int32_t ms) {
    const PlayState state = State();
    if (state == PlayState::Stopped) return false;
    ms = std::max(ms, 0);
    if (now.lengthMs > 0 && ms >= now.lengthMs) {
        // Past the end: another file if one follows, else the start of the next pass.
        if (now.source == Source::Queue && Queue.AfterPass() != Queue.Current()) {
            passEndMs = 0;
            EndOfPass();
            ++Seeks;
            return true;
        }
        ms = 0;
    }
    if (!PlayTuneFrom(ms)) return false;
    if (state == PlayState::Paused) PauseTune(true);
    passEndMs = now.lengthMs;
    ++Seeks;
    return true;
}

bool TForm1::SeekBy(int32_t deltaMs) {
    if (State() == PlayState::Stopped) return false;
    return SeekTo(static_cast<int32_t>(std::clamp<int64_t>(int64_t{PositionMs()} + deltaMs, 0, INT32_MAX)));
}

bool LoadTuneResource(const char* name, const char* type) {
    if (CurrentTune != nullptr) return false;
    TuneResourceType = type;
    LoadResult loaded = LoadSong(ResourceStreamCallbacks(), name);
    CurrentTune = loaded.song;
    TuneError = loaded.error.text;
    return true;
}

bool LoadTuneFile(const char* path) {
    if (CurrentTune != nullptr) return false;
    TuneError = FileOpenProblem(path);
    if (!TuneError.empty()) return true;
    // Each module plays by the rules its loader chose for it (the nine tunes by the
    // engine's own, whatever they are dropped as).
    LoadResult loaded = LoadSong(FileStreamCallbacks(), path);
    CurrentTune = loaded.song;
    TuneError = loaded.error.text;
    return true;
}

const std::string& TuneErrorText() { return TuneError; }

bool FreeTune() {
    bool freed = FreeSong(CurrentTune);
    CurrentTune = nullptr;
    TuneHeld = false;
    return freed;
}

bool PlayTune() {
    TuneHeld = false;
    return PlaySong(CurrentTune);
}

bool StopTune() {
    TuneHeld = false;
    return StopSong(CurrentTune);
}

bool PauseTune(bool paused) {
    if (CurrentTune == nullptr || !PauseSong(CurrentTune, paused)) return false;
    TuneHeld = paused;
    return true;
}

bool TunePaused() { return TuneHeld && CurrentTune != nullptr && PlayingSong == CurrentTune; }

bool PlayTuneFrom(int32_t ms) {
    TuneHeld = false;
    return PlaySongFrom(CurrentTune, int64_t{std::max(ms, 0)} * MixRate / 1000);
}

int32_t MeasureTuneSeconds() {
    const int32_t ms = MeasureTuneMs();
    return ms < 0 ? -1 : static_cast<int32_t>((int64_t{ms} + 500) / 1000);
}

int32_t MeasureTuneMs() {
    if (CurrentTune == nullptr) return -1;
    // An hour and a little: longer tunes show as "60:00+". A dropped file is measured
    // while the window waits, so the work is kept to about a million rows (some tens
    // of milliseconds), which any song of an hour at tempo 255 or less stays within.
    constexpr int64_t Limit = int64_t{3601} * MixRate;
    constexpr int64_t Rows = int64_t{1} << 20;
    int64_t frames = MeasurePlayLength(*CurrentTune, 1, Limit, Rows);
    if (frames < 0) return -1;  // not measured within the budget: no time shown
    return static_cast<int32_t>(std::min<int64_t>(frames * 1000 / MixRate, int64_t{3600} * 1000));
}
