// The main form driven in-process: its screen texts, keys, about box, tune
// catalogue and facade. The embedded tunes here are the test's own: MUSICn is a
// short module at tempo 100 + n, and BROKEN a header the loader refuses.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "resourcestream.h"
#include "streams.h"
#include "window/window_harness.h"
#include "xmwriter.h"
#include "loader.h"
#include "output.h"

namespace {

// Turns the loaded tune's default tempo back into its key number: MUSIC5 plays at 105, so 105 -
// 100 gives 5. With no tune it gives 0, which no key uses, so a test can tell "nothing loaded"
// apart from any key.
int LoadedKey() { return CurrentTune ? CurrentTune->defaultBpm - 100 : 0; }

// One tune key: its number, the form's picture that acts as that key, and the title and time lines
// the screen must show once it is pressed.
struct KeyRow {
    int key;
    // A pointer to member rather than a pointer, so the table holds for whichever form the fixture
    // builds; it is applied as Form1->*row.image.
    TImage* TForm1::*image;
    const char* title;
    const char* time;
};

// Rows are in key order, so Keys[key - 1] is the row of a key, as the shortcut test relies on. The
// pictures are not in that order: key 3 is Image10 and key 5 is Image4.
const KeyRow Keys[] = {
    {1, &TForm1::Image2, "Tune  : That night", "Time   : 1:57"},
    {2, &TForm1::Image3, "Tune  : Titans_of_demo", "Time   : 3:08"},
    {3, &TForm1::Image10, "Tune  : I miss You", "Time   : 1:48"},
    {4, &TForm1::Image6, "Tune  : Dream", "Time   : 1:42"},
    {5, &TForm1::Image4, "Tune  : My Quillon", "Time   : 2:44"},
    {6, &TForm1::Image7, "Tune  : Littlegerscener", "Time   : 2:41"},
    {7, &TForm1::Image8, "Tune  : Memories", "Time   : 2:02"},
    {8, &TForm1::Image5, "Tune  : Flip my friend", "Time   : 2:57"},
    {9, &TForm1::Image9, "Tune  : next2me", "Time   : 1:23"},
};

// The three screen lines after the about key; no key other than a tune key replaces them.
const std::vector<std::string> AboutTexts = {"Music's : by Vorna", "Code,GfX : by Telmar", "Thanks   : Vorna"};

}  // namespace

using FormStart = WindowTest;

// At start the screen holds the design texts, no tune is loaded and the wave output has been
// opened no more often than when the fixture began. Only the first four characters of Label4 are
// checked.
TEST_F(FormStart, ShowsTheDesignTextsAndPlaysNothing) {
    EXPECT_EQ(Screen(), DesignTexts);
    EXPECT_EQ(Form1->Label4->Caption.substr(0, 4), "thx:");
    EXPECT_EQ(CurrentTune, nullptr);
    EXPECT_EQ(GetManualWaveState().opens, opensAtStart);
    EXPECT_STREQ(SDL_GetWindowTitle(Form1->Handle()), "PocketTuneCrate - rwk0371");
}

// Image14 is stop and Image15 play again. With nothing loaded, neither opens the output nor
// touches the screen.
TEST_F(FormStart, StopAndPlayAgainDoNothingWithoutATune) {
    Click(Form1->Image14);
    Click(Form1->Image15);
    EXPECT_EQ(Screen(), DesignTexts);
    EXPECT_EQ(CurrentTune, nullptr);
    EXPECT_EQ(GetManualWaveState().opens, opensAtStart);
}

// The window takes the skin's size, and the skin's outline cuts off every corner and edge.
TEST_F(FormStart, WindowIsTheSkinCutToTheDevice) {
    int width = 0, height = 0;
    SDL_GetWindowSize(Form1->Handle(), &width, &height);
    EXPECT_EQ(width, 225);
    EXPECT_EQ(height, 371);
    const TLMDFormShape* shape = Form1->LMDFormShape1;
    ASSERT_EQ(shape->SkinWidth(), 225);
    ASSERT_EQ(shape->SkinHeight(), 371);
    // The four corners, the top middle and two points near the right and bottom edges all lie
    // outside the outline.
    for (auto [x, y] : {std::pair{0, 0}, {224, 0}, {0, 370}, {224, 370}, {112, 0}, {224, 5}, {200, 360}})
        EXPECT_FALSE(shape->InRegion(x, y)) << x << "," << y;
    // The outline stays within (1, 1)..(224, 370): the edge rows and columns are background.
    for (int x = 0; x < 225; ++x) EXPECT_FALSE(shape->InRegion(x, 0) || shape->InRegion(x, 370)) << x;
    // Together with the loop above, this rules out the whole one-pixel border on all four sides.
    for (int y = 0; y < 371; ++y) EXPECT_FALSE(shape->InRegion(0, y) || shape->InRegion(224, y)) << y;
    // Every hot spot and label lies wholly on the device.
    for (TControl* control : std::vector<TControl*>{Form1->Image2, Form1->Image3, Form1->Image4, Form1->Image5,
                                                    Form1->Image6, Form1->Image7, Form1->Image8, Form1->Image9,
                                                    Form1->Image10, Form1->Image11, Form1->Image12, Form1->Image13,
                                                    Form1->Image14, Form1->Image15, Form1->Label1, Form1->Label2,
                                                    Form1->Label3, Form1->Label4})
        for (int y = control->Top; y < control->Top + control->Height; ++y)
            for (int x = control->Left; x < control->Left + control->Width; ++x)
                ASSERT_TRUE(shape->InRegion(x, y)) << "control at " << control->Left << "," << control->Top;
}

// Points on the bare face start a drag. (0, 0) is off the outline, and a point just inside each
// listed control's top-left corner belongs to the control, so neither drags.
TEST_F(FormStart, PressOnTheBareFaceDragsButNotOnAControlOrOffTheDevice) {
    EXPECT_TRUE(Form1->IsDragPoint(20, 340));
    EXPECT_TRUE(Form1->IsDragPoint(200, 318));
    EXPECT_FALSE(Form1->IsDragPoint(0, 0));
    for (TControl* control : std::vector<TControl*>{Form1->Image4, Form1->Image11, Form1->Image13, Form1->Label2,
                                                    Form1->Label4})
        EXPECT_FALSE(Form1->IsDragPoint(control->Left + 1, control->Top + 1));
}

using TuneKeys = WindowTest;

// Presses every key in turn without stopping in between; each press must load that key's tune,
// play it and replace all three screen lines.
TEST_F(TuneKeys, EachKeyPlaysItsResourceAndShowsItsTexts) {
    for (const KeyRow& row : Keys) {
        SCOPED_TRACE(row.key);
        Click(Form1->*row.image);
        EXPECT_EQ(LoadedKey(), row.key);
        EXPECT_TRUE(Playing());
        EXPECT_EQ(Screen(), (std::vector<std::string>{"Artist   : Vorna", row.title, row.time}));
    }
}

// Key 5 (Image4) must change the screen area. Stop may redraw the state sign and progress bar
// there, but not the three text lines inside Lines.
TEST_F(TuneKeys, ScreenLinesArePaintedOnTheFace) {
    // The three lines: right of the state sign, above the progress bar, which stop changes.
    constexpr SDL_Rect Lines{30, 82, 138, 70};
    std::vector<uint32_t> design = WindowPixels(ScreenArea);
    Click(Form1->Image4);
    EXPECT_NE(WindowPixels(ScreenArea), design);
    std::vector<uint32_t> tune = WindowPixels(Lines);
    Click(Form1->Image14);
    EXPECT_EQ(WindowPixels(Lines), tune);
}

// Moving from key 1 to key 2 closes the output exactly once and opens it exactly once, so the
// first tune is stopped before the second is loaded.
TEST_F(TuneKeys, AnotherKeyStopsTheTuneThatPlaysBeforeLoading) {
    Click(Form1->Image2);
    ManualWaveState first = GetManualWaveState();
    Click(Form1->Image3);
    ManualWaveState second = GetManualWaveState();
    EXPECT_EQ(LoadedKey(), 2);
    EXPECT_TRUE(Playing());
    EXPECT_EQ(second.closes, first.closes + 1);
    EXPECT_EQ(second.opens, first.opens + 1);
}

// The output is run on between the two presses. An unchanged RingStart after the second press
// shows that the tune began again rather than carrying on.
TEST_F(TuneKeys, TheKeyOfThePlayingTuneStartsItAgainFromItsBeginning) {
    Click(Form1->Image4);
    std::vector<uint8_t> start = RingStart();
    PlayManualWave(100000, nullptr);
    Click(Form1->Image4);
    EXPECT_EQ(LoadedKey(), 5);
    EXPECT_TRUE(Playing());
    EXPECT_EQ(RingStart(), start);
}

// Stop keeps the same tune object and leaves the title on the screen. Play again then restarts key
// 8's tune from the start, so the ring start matches its first start.
TEST_F(TuneKeys, StopKeepsTheTuneAndPlayAgainStartsItFromItsBeginning) {
    Click(Form1->Image5);
    std::vector<uint8_t> start = RingStart();
    Song* tune = CurrentTune;
    Click(Form1->Image14);
    EXPECT_EQ(CurrentTune, tune);
    EXPECT_FALSE(GetManualWaveState().started);
    EXPECT_EQ(Screen()[1], "Tune  : Flip my friend");
    Click(Form1->Image15);
    EXPECT_TRUE(Playing());
    EXPECT_EQ(LoadedKey(), 8);
    EXPECT_EQ(RingStart(), start);
    EXPECT_EQ(Screen()[1], "Tune  : Flip my friend");
}

// Image12 minimises; playback and the screen's tune line carry on as before.
TEST_F(TuneKeys, MinimiseKeepsPlayingAndKeepsTheScreen) {
    Click(Form1->Image7);
    Click(Form1->Image12);
    EXPECT_TRUE(Playing());
    EXPECT_EQ(Screen()[1], "Tune  : Littlegerscener");
}

// Neither gesture counts as a click. The first is a press on key 5 released off it; the second is
// a press on the bare face released on key 5. Nothing loads and the screen keeps its design texts.
TEST_F(TuneKeys, AClickIsAPressAndAReleaseOnTheSameKey) {
    Mouse(SDL_MOUSEBUTTONDOWN, 85, 254);                 // key 5
    Mouse(SDL_MOUSEMOTION, 85, 300);
    Mouse(SDL_MOUSEBUTTONUP, 85, 300);                   // released off it
    Mouse(SDL_MOUSEBUTTONDOWN, 20, 340);                 // on the bare face
    Mouse(SDL_MOUSEBUTTONUP, 85, 254);                   // released on key 5
    EXPECT_EQ(CurrentTune, nullptr);
    EXPECT_EQ(Screen(), DesignTexts);
}

// A key holds its pressed picture only while the pointer is on it. Pulling off shows it up again,
// and returning and releasing there still clicks it.
TEST_F(TuneKeys, AHeldKeyShowsThePressedPictureUntilReleased) {
    const TLMDFormShape* shape = Form1->LMDFormShape1;
    const int x = 70, y = 250;  // on key 5, away from its digit
    // Pressed and up pictures must differ at this point, or the pixel checks below could pass
    // without anything being drawn.
    ASSERT_NE(shape->SkinPixel(x, y, true), shape->SkinPixel(x, y));
    EXPECT_EQ(WindowPixel(x, y), shape->SkinPixel(x, y));
    Mouse(SDL_MOUSEBUTTONDOWN, x, y);
    EXPECT_EQ(WindowPixel(x, y), shape->SkinPixel(x, y, true));
    EXPECT_EQ(WindowPixel(45, 231), shape->SkinPixel(45, 231));  // key 1 stays up
    Mouse(SDL_MOUSEMOTION, x, y + 40);
    EXPECT_EQ(WindowPixel(x, y), shape->SkinPixel(x, y));  // pulled off: up again
    Mouse(SDL_MOUSEMOTION, x, y);
    Mouse(SDL_MOUSEBUTTONUP, x, y);
    EXPECT_EQ(WindowPixel(x, y), shape->SkinPixel(x, y));
    EXPECT_EQ(LoadedKey(), 5);
}

using AboutBox = WindowTest;

// Runs once for each answer the fake box returns. Only Yes opens the mail link with its subject;
// No leaves the list of opened URLs empty.
TEST_F(AboutBox, ShowsTheAboutTextsAndOffersAMailOnlyOnYes) {
    for (int answer : {IdYes, IdNo}) {
        SCOPED_TRACE(answer == IdYes ? "Yes" : "No");
        WindowFakes::Answer = answer;
        WindowFakes::Boxes.clear();
        WindowFakes::Urls.clear();
        Click(Form1->Image13);
        EXPECT_EQ(Screen(), AboutTexts);
        ASSERT_EQ(WindowFakes::Boxes.size(), 1u);
        EXPECT_EQ(WindowFakes::Boxes[0].text,
                  "Music's by Vorna,\n\rCode & gfx by Telmar\n\rAre you want write me mail?");
        EXPECT_EQ(WindowFakes::Boxes[0].caption, "About rwk0371");
        EXPECT_EQ(WindowFakes::Boxes[0].flags, MbYesNo);
        std::vector<std::string> expected;
        if (answer == IdYes) expected.push_back(std::string("mailto:") + AuthorEmail + "?subject=rwk0371");
        EXPECT_EQ(WindowFakes::Urls, expected);
    }
}

// screenWhileOpen is what the window showed while the box was up. It already differs from the
// design and equals the screen after the box closes, so the about texts are painted before the box
// appears.
TEST_F(AboutBox, ScreenShowsTheAboutTextsWhileTheBoxIsOpenAndAfter) {
    std::vector<uint32_t> design = WindowPixels(ScreenArea);
    Click(Form1->Image13);
    ASSERT_EQ(WindowFakes::Boxes.size(), 1u);
    EXPECT_NE(WindowFakes::Boxes[0].screenWhileOpen, design);
    EXPECT_EQ(WindowPixels(ScreenArea), WindowFakes::Boxes[0].screenWhileOpen);
}

// Neither answer to the about box stops the tune or changes it. Stop, play again and minimise keep
// the about texts; only key 9 (Image9) brings the tune lines back.
TEST_F(AboutBox, TheTuneKeepsPlayingAndTheAboutTextsStayUntilATuneKey) {
    Click(Form1->Image10);
    Song* tune = CurrentTune;
    for (int answer : {IdYes, IdNo}) {
        WindowFakes::Answer = answer;
        Click(Form1->Image13);
        EXPECT_TRUE(Playing());
        EXPECT_EQ(CurrentTune, tune);
    }
    Click(Form1->Image14);
    Click(Form1->Image15);
    Click(Form1->Image12);
    EXPECT_EQ(Screen(), AboutTexts);
    Click(Form1->Image9);
    EXPECT_EQ(Screen()[1], "Tune  : next2me");
}

using Quitting = WindowTest;

// Image11 quits. The tune is freed, the playing song is cleared, the output stops and the
// application is marked terminated.
TEST_F(Quitting, TheQuitKeyReleasesTheTuneAndEndsTheApplication) {
    Click(Form1->Image6);
    ASSERT_TRUE(Playing());
    Click(Form1->Image11);
    EXPECT_EQ(CurrentTune, nullptr);
    EXPECT_EQ(PlayingSong, nullptr);
    EXPECT_FALSE(GetManualWaveState().started);
    EXPECT_TRUE(Application->Terminated);
}

// Covers a window close event and SDL_QUIT. The same event struct also fills the window fields,
// which SDL_QUIT leaves unread.
TEST_F(Quitting, ClosingTheWindowAnyOtherWayReleasesTheTuneToo) {
    for (Uint32 type : {Uint32{SDL_WINDOWEVENT}, Uint32{SDL_QUIT}}) {
        SCOPED_TRACE(type);
        // Terminated is cleared and the form shown again each round, so the second round starts
        // from a running window.
        Application->Terminated = false;
        Click(Form1->Image8);
        ASSERT_TRUE(Playing());
        SDL_Event event{};
        event.type = type;
        event.window.windowID = Form1->WindowId();
        event.window.event = SDL_WINDOWEVENT_CLOSE;
        Send(event);
        EXPECT_EQ(CurrentTune, nullptr);
        EXPECT_FALSE(GetManualWaveState().started);
        EXPECT_TRUE(Application->Terminated);
        Form1->Show();
    }
}

using Shortcuts = WindowTest;

// SDL keycodes for the digits are their character codes, so SDLK_0 + key gives the keycode of
// digit key. The keypad 5 also plays key 5.
TEST_F(Shortcuts, NumberKeysPlayTheirTunes) {
    for (int key = 1; key <= 9; ++key) {
        Key(SDLK_0 + key);
        EXPECT_EQ(LoadedKey(), key);
        EXPECT_TRUE(Playing());
        EXPECT_EQ(Screen()[1], Keys[key - 1].title);
    }
    Key(SDLK_KP_5);
    EXPECT_EQ(LoadedKey(), 5);
}

// The rows run in order against one tune, so each expected state follows from the row before. s,
// Shift+s and Space stop; p, Return and keypad Enter play again; m leaves it playing; Ctrl+s does
// nothing.
TEST_F(Shortcuts, StopPlayAgainAndQuitKeys) {
    struct Row {
        SDL_Keycode code;
        Uint16 mod;
        bool playsAfter;
    };
    const Row rows[] = {
        {SDLK_s, KMOD_NONE, false}, {SDLK_p, KMOD_NONE, true}, {SDLK_SPACE, KMOD_NONE, false},
        {SDLK_RETURN, KMOD_NONE, true}, {SDLK_s, KMOD_LSHIFT, false}, {SDLK_KP_ENTER, KMOD_NONE, true},
        {SDLK_m, KMOD_NONE, true}, {SDLK_s, KMOD_CTRL, true},  // not a shortcut with Ctrl
    };
    Key(SDLK_2);
    for (const Row& row : rows) {
        Key(row.code, row.mod);
        EXPECT_EQ(Playing(), row.playsAfter) << SDL_GetKeyName(row.code) << " mod " << row.mod;
        // None of these keys loads another tune, so key 2 stays loaded throughout.
        EXPECT_EQ(LoadedKey(), 2);
    }
    // q and Escape both quit. Each round clears Terminated and loads key 3 first, so a tune is
    // there to be freed.
    for (SDL_Keycode quit : {SDLK_q, SDLK_ESCAPE}) {
        Application->Terminated = false;
        Key(SDLK_3);
        Key(quit);
        EXPECT_EQ(CurrentTune, nullptr);
        EXPECT_TRUE(Application->Terminated);
    }
}

// The a key opens the about box. A digit key shows its key's pressed picture briefly: key 5's
// pressed pixel is on screen right away, and a nonzero NextFlashEnd means a time to end the flash
// has been set.
TEST_F(Shortcuts, AboutKeyOpensTheBoxAndTheKeyShowsPressedBriefly) {
    Key(SDLK_a);
    EXPECT_EQ(WindowFakes::Boxes.size(), 1u);
    EXPECT_EQ(Screen(), AboutTexts);
    Key(SDLK_5);
    const TLMDFormShape* shape = Form1->LMDFormShape1;
    EXPECT_EQ(WindowPixel(70, 250), shape->SkinPixel(70, 250, true));
    EXPECT_NE(Form1->NextFlashEnd(), 0u);
}

using DroppedFile = WindowTest;

// Each drop happens while key 1 plays. A module replaces it and shows its file name, song name and
// length. A long file name is cut to twelve characters followed by "..". A file the loader does
// not know leaves nothing playing and puts "unknown format" on the third line, so that row's third
// entry goes unread.
TEST_F(DroppedFile, PlaysThroughTheFacadeAndShowsItsNameAndLength) {
    xmw::ModuleData module;
    module.name = "dropped tune";
    module.channels = 2;
    module.orders = {0, 0};
    module.patterns.push_back(xmw::EmptyPattern(64, 2));  // 2 × 64 rows × 6 ticks of 20 ms: 15.36 s
    std::vector<uint8_t> good = xmw::WriteXM(module);
    const std::string dir = ::testing::TempDir();
    struct Row {
        std::string file;
        std::vector<uint8_t> bytes;
        std::vector<std::string> screen;
        bool plays;
    };
    std::vector<Row> rows = {
        {"a tune.xm", good, {"File   : a tune.xm", "Tune  : dropped tune", "Time   : 0:15"}, true},
        {"a-rather-long-file-name.xm", good, {"File   : a-rather-lon..", "Tune  : dropped tune", "Time   : 0:15"}, true},
        {"notes.txt", {'h', 'e', 'l', 'l', 'o'}, {"File   : notes.txt", "Tune  : -", ""}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        Key(SDLK_1);
        const std::string path = dir + "/" + row.file;
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(row.bytes.data(), 1, row.bytes.size(), file);
        std::fclose(file);
        SDL_Event event{};
        event.type = SDL_DROPFILE;
        event.drop.windowID = Form1->WindowId();
        // SDL leaves it to whoever receives a drop event to SDL_free its file, so the path is
        // copied onto SDL's heap instead of pointing into path.
        event.drop.file = SDL_strdup(path.c_str());
        Send(event);
        EXPECT_EQ(Playing(), row.plays);
        EXPECT_EQ(Screen()[0], row.screen[0]);
        EXPECT_EQ(Screen()[1], row.screen[1]);
        if (row.plays) EXPECT_EQ(Screen()[2], row.screen[2]);
        else EXPECT_EQ(Screen()[2], std::string("unknown format"));
        std::filesystem::remove(path);
    }
}

// Drops a path on the window as the desktop does.
void Drop(const std::string& path) {
    // Goes through SDL's event queue, then has the application handle what is pending, so the drop
    // has been dealt with by the time this returns.
    SDL_Event event{};
    event.type = SDL_DROPFILE;
    event.drop.windowID = Form1->WindowId();
    event.drop.file = SDL_strdup(path.c_str());
    SDL_PushEvent(&event);
    Application->ProcessMessages();
}

// A folder of its own for a test's files, removed at the end.
struct DropFolder {
    // The process id keeps test processes running at once out of each other's folders. The
    // destructor removes everything made inside, including FIFOs, sockets and subfolders.
    std::filesystem::path path = std::filesystem::path(::testing::TempDir()) /
                                 ("tunecrate-drops-" + std::to_string(getpid()));
    DropFolder() { std::filesystem::create_directories(path); }
    ~DropFolder() { std::filesystem::remove_all(path); }
    // Returns the path even when the file could not be opened. An empty byte list still creates an
    // empty file, which huge.xm relies on before it is extended.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string file = (path / name).string();
        FILE* out = std::fopen(file.c_str(), "wb");
        if (out != nullptr) {
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
        return file;
    }
};

// Each kind of path that is not a plain file gets a refusal with its reason on the third line, no
// tune and a stopped output. Key 2 still plays afterwards, so the window is not stuck.
TEST_F(DroppedFile, WhatIsNotARegularFileIsRefusedAtOnceWithItsReasonAndTheWindowGoesOn) {
    DropFolder folder;
    const std::string fifo = (folder.path / "pipe.xm").string();
    // Opening a FIFO for reading blocks until a writer appears, so the test would hang if the
    // window opened it before checking what it is.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = (folder.path / "socket.xm").string();
    // Binding the Unix socket leaves a socket entry at socketPath. The descriptor is closed at the
    // end, and the entry goes with the folder.
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socketPath.c_str());
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Sparse: a file one byte longer than the loader's signed 32-bit positions reach.
    const std::string huge = (folder.path / "huge.xm").string();
    // The sum is taken in off_t, so INT32_MAX + 1 = 2147483648 does not overflow int.
    ASSERT_EQ(truncate(folder.Write("huge.xm", {}).c_str(), off_t{INT32_MAX} + 1), 0);
    std::filesystem::create_directory(folder.path / "folder.xm");
    struct Row {
        std::string path;
        std::string name;  // on the screen's first line
        std::string reason;
    };
    // A \r in a reason splits it where the screen wraps. The name shown is the last part of the
    // path, so /dev/zero appears as "zero". A missing file shows the system's error text.
    const Row rows[] = {
        {fifo, "pipe.xm", "it is a FIFO, not a\rfile"},
        {socketPath, "socket.xm", "it is a socket, not a\rfile"},
        {"/dev/zero", "zero", "it is a device, not a\rfile"},
        {(folder.path / "folder.xm").string(), "folder.xm", "it is a directory"},
        {huge, "huge.xm", "it is over 2 GiB, too\rlarge for the loader"},
        {(folder.path / "missing.xm").string(), "missing.xm", "No such file or\rdirectory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Key 1 first, so there is a tune playing that the refused drop must stop.
        Key(SDLK_1);
        Drop(row.path);
        EXPECT_EQ(Screen(), (std::vector<std::string>{"File   : " + row.name, "Tune  : -", row.reason}));
        EXPECT_EQ(CurrentTune, nullptr);
        EXPECT_FALSE(GetManualWaveState().started);
        Key(SDLK_2);
        EXPECT_EQ(LoadedKey(), 2);
        EXPECT_TRUE(Playing());
    }
    close(listening);
}

TEST_F(DroppedFile, ControlBytesOfAFileNameAreShownEscapedAsTheCliPrintsThem) {
    // Without a song name the name of the file stands on the tune's line too.
    xmw::ModuleData module;
    module.channels = 2;
    module.orders = {0};
    module.patterns.push_back(xmw::EmptyPattern(64, 2));
    const std::vector<uint8_t> good = xmw::WriteXM(module);
    DropFolder folder;
    struct Row {
        std::string file;
        std::string shown;  // after the captions, cut as any name is
    };
    // Control bytes appear as \x and two upper-case hex digits, byte by byte, including DEL, a
    // stray 0xFF and the two bytes of a UTF-8 C1 control; valid UTF-8 letters pass unchanged.
    const Row rows[] = {
        {"a\nb.xm", "a\\x0Ab.xm"},
        {"\t\x1b[2J", "\\x09\\x1B[2J"},
        {"\x7f\xff.xm", "\\x7F\\xFF.xm"},
        {"\xc2\x85" "c1.xm", "\\xC2\\x85c1.xm"},  // a C1 control in UTF-8
        {"\xc3\xa9t\xc3\xa9.xm", "\xc3\xa9t\xc3\xa9.xm"},  // UTF-8 stays as it is
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        Key(SDLK_1);
        Drop(folder.Write(row.file, good));
        // Every row is a valid module, so the drop must load it; otherwise the screen checks below
        // would test a refusal.
        ASSERT_NE(CurrentTune, nullptr);
        EXPECT_EQ(Screen()[0], "File   : " + row.shown);
        EXPECT_EQ(Screen()[1], "Tune  : " + row.shown);
    }
}

// Refusal reasons are compared in full, and after each drop no pixel outside the screen area may
// differ from the window at start. The first row is the wide module cut to 200 bytes; the tall
// one's seven patterns declare 65535 rows each across 32 channels.
TEST_F(DroppedFile, TheReasonForARefusalStaysOnTheScreen) {
    DropFolder folder;
    xmw::ModuleData wide;
    wide.channels = 33;
    wide.orders = {0};
    wide.patterns = {xmw::EmptyPattern(4, 33)};
    xmw::ModuleData tall;
    tall.channels = 32;
    tall.orders = {0, 1, 2, 3, 4, 5, 6};
    tall.patterns.assign(7, xmw::EmptyPattern(0xFFFF, 0));
    std::vector<uint8_t> cut = xmw::WriteXM(wide);
    cut.resize(200);
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string reason;
    };
    const Row rows[] = {
        {"cut.xm", cut, "the file ends inside\rthe module header"},
        {"wide.xm", xmw::WriteXM(wide), "the module has 33\rchannels; at most 32.."},
        {"tall.xm", xmw::WriteXM(tall), "the patterns would\rtake more than 64 MiB"},
    };
    const SDL_Rect window{0, 0, 225, 371};
    const std::vector<uint32_t> design = WindowPixels(window);
    // Half-open bounds: x from ScreenArea.x up to but not including ScreenArea.x + ScreenArea.w,
    // and likewise for y.
    const auto onScreen = [](int x, int y) {
        return x >= ScreenArea.x && x < ScreenArea.x + ScreenArea.w && y >= ScreenArea.y &&
               y < ScreenArea.y + ScreenArea.h;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Drop(folder.Write(row.name, row.bytes));
        EXPECT_EQ(Screen()[2], row.reason);
        const std::vector<uint32_t> now = WindowPixels(window);
        ASSERT_EQ(now.size(), design.size());
        int outside = 0;
        for (int y = 0; y < window.h; ++y)
            for (int x = 0; x < window.w; ++x)
                if (!onScreen(x, y) && now[size_t(y) * window.w + x] != design[size_t(y) * window.w + x]) ++outside;
        EXPECT_EQ(outside, 0) << "pixels changed off the screen";
    }
}

// One empty pattern of 65535 rows at all 256 orders, at speed 31 and tempo 32767: more
// than 16 million rows, some eleven hours, in a few hundred bytes.
TEST_F(DroppedFile, AModuleTooLongToMeasureQuicklyPlaysWithoutATimeAndTheWindowGoesOn) {
    // Measuring gives up, so the time shows "-:--", yet the tune still plays and key 3 afterwards
    // still loads and plays.
    DropFolder folder;
    xmw::ModuleData module;
    module.name = "long";
    module.channels = 32;
    module.speed = 31;
    module.bpm = 32767;
    // All 256 orders point at the one pattern, so it is played 256 times.
    module.orders.assign(256, 0);
    module.patterns = {xmw::EmptyPattern(0xFFFF, 0)};
    Drop(folder.Write("long.xm", xmw::WriteXM(module)));
    EXPECT_EQ(Screen(), (std::vector<std::string>{"File   : long.xm", "Tune  : long", "Time   : -:--"}));
    EXPECT_TRUE(Playing());
    Key(SDLK_3);
    EXPECT_EQ(LoadedKey(), 3);
    EXPECT_TRUE(Playing());
}

using TuneFacade = WindowTest;

// With nothing loaded, free, play and stop all return false and the output is never opened.
TEST_F(TuneFacade, EmptyFacadeRefusesFreePlayAndStop) {
    EXPECT_FALSE(FreeTune());
    EXPECT_FALSE(PlayTune());
    EXPECT_FALSE(StopTune());
    EXPECT_EQ(CurrentTune, nullptr);
    EXPECT_EQ(GetManualWaveState().opens, opensAtStart);
}

// Loading alone does not start the output; PlayTune does. Stop keeps the tune loaded, and a second
// FreeTune reports that nothing is left to free.
TEST_F(TuneFacade, LoadedPlayingAndBackToEmpty) {
    ASSERT_TRUE(LoadTuneResource("MUSIC6", "TUN"));
    ASSERT_NE(CurrentTune, nullptr);
    EXPECT_EQ(LoadedKey(), 6);
    EXPECT_FALSE(GetManualWaveState().started);
    EXPECT_TRUE(PlayTune());
    EXPECT_TRUE(Playing());
    EXPECT_TRUE(PlayTune());  // again: from the beginning
    EXPECT_TRUE(Playing());
    EXPECT_TRUE(StopTune());
    EXPECT_FALSE(GetManualWaveState().started);
    EXPECT_EQ(LoadedKey(), 6);
    EXPECT_TRUE(FreeTune());
    EXPECT_EQ(CurrentTune, nullptr);
    EXPECT_FALSE(FreeTune());
}

// Once a tune is loaded, any further load returns false and leaves the tune and its resource type
// as they were, whether the new load names a resource or a file.
TEST_F(TuneFacade, LoadingOverALoadedTuneChangesNothing) {
    ASSERT_TRUE(LoadTuneResource("MUSIC3", "TUN"));
    Song* tune = CurrentTune;
    const char* type = TuneResourceType;
    EXPECT_FALSE(LoadTuneResource("MUSIC4", "XYZ"));
    EXPECT_EQ(CurrentTune, tune);
    EXPECT_STREQ(TuneResourceType, type);
    EXPECT_FALSE(LoadTuneFile("/nonexistent.xm"));
    EXPECT_EQ(CurrentTune, tune);
}

// LoadTuneResource still returns true for a missing resource, a wrong type or a header the loader
// refuses, but CurrentTune stays null and PlayTune fails. With no tune, MeasureTuneSeconds gives
// -1.
TEST_F(TuneFacade, AMissingOrRefusedResourceLeavesTheFacadeEmpty) {
    for (auto [name, type] : {std::pair{"MUSIC0", "TUN"}, {"MUSIC1", "XYZ"}, {"BROKEN", "TUN"}}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(LoadTuneResource(name, type));
        EXPECT_EQ(CurrentTune, nullptr);
        EXPECT_FALSE(PlayTune());
        EXPECT_EQ(GetManualWaveState().opens, opensAtStart);
    }
    EXPECT_EQ(MeasureTuneSeconds(), -1);
}

// 96 × 2.5 / 105 is about 2.29 s, which comes out as 2 whole seconds.
TEST_F(TuneFacade, MeasuresTheLoadedTune) {
    ASSERT_TRUE(LoadTuneResource("MUSIC5", "TUN"));
    // 16 rows × 6 ticks at 105 BPM: 96 × 2.5 / 105 s.
    EXPECT_EQ(MeasureTuneSeconds(), 2);
}

// The measure plays on a player of its own: it runs while the tune sounds and leaves
// the sound where it was.
TEST_F(TuneFacade, MeasuresTheTuneWhileItPlays) {
    // Order and row are read before measuring and compared after. The output player must still
    // hold the same song and be playing, so the measure ran on a player of its own.
    ASSERT_TRUE(LoadTuneResource("MUSIC5", "TUN"));
    ASSERT_TRUE(PlayTune());
    const int32_t order = GetPlayingOrder(CurrentTune);
    const int32_t row = GetPlayingRow(CurrentTune);
    EXPECT_EQ(MeasureTuneSeconds(), 2);
    EXPECT_TRUE(Playing());
    EXPECT_EQ(GetPlayingOrder(CurrentTune), order);
    EXPECT_EQ(GetPlayingRow(CurrentTune), row);
    EXPECT_EQ(OutputPlayer().song, CurrentTune);
}
