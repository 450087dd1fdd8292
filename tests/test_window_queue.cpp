// The window as a desktop player, driven in-process: a drop of several files plays
// them in turn, the repeat modes at the end of the queue, the next, previous and
// seeking keys, pause, and the nine tunes looping as they always did.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "window/window_harness.h"
#include "xmwriter.h"

namespace {

constexpr uint32_t BytesPerFrame = 4;
constexpr int32_t ShortPassMs = 960;  // 8 rows × 6 ticks of 20 ms

// A module of `rows` rows (one pattern, `orders` times) named `name`, sounding a note.
std::vector<uint8_t> Module(const std::string& name, int rows, int orders = 1) {
    xmw::ModuleData module;
    module.name = name;
    module.channels = 2;
    module.orders.assign(static_cast<size_t>(orders), 0);
    xmw::PatternData pattern = xmw::EmptyPattern(static_cast<uint16_t>(rows), 2);
    xmw::At(pattern, 2, 0, 0) = {49, 1, 0, 0, 0};
    module.patterns.push_back(pattern);
    xmw::InstrumentData instrument;
    xmw::SampleData sample;
    for (int i = 0; i < 64; ++i) sample.frames.push_back(i < 32 ? 50 : -50);
    sample.loopType = xmw::ForwardLoop;
    sample.loopLength = 64;
    instrument.samples.push_back(sample);
    module.instruments.push_back(instrument);
    return xmw::WriteXM(module);
}

struct Folder {
    std::filesystem::path path = std::filesystem::path(::testing::TempDir()) /
                                 ("tunecrate-queue-" + std::to_string(getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string file = (path / name).string();
        if (FILE* out = std::fopen(file.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
        return file;
    }
};

class WindowQueue : public WindowTest {
protected:
    // Three short files, "a.xm" to "c.xm", named "song a" to "song c".
    std::vector<std::string> ThreeFiles() {
        std::vector<std::string> paths;
        for (char c : std::string("abc"))
            paths.push_back(folder.Write(std::string(1, c) + ".xm", Module(std::string("song ") + c, 8)));
        return paths;
    }

    // A drop of several files as the desktop sends it: a begin, the files, an end.
    static void DropAll(const std::vector<std::string>& paths) {
        SDL_Event event{};
        event.type = SDL_DROPBEGIN;
        event.drop.windowID = Form1->WindowId();
        Send(event);
        for (const std::string& path : paths) {
            event.type = SDL_DROPFILE;
            event.drop.file = SDL_strdup(path.c_str());
            SDL_PushEvent(&event);
        }
        event.type = SDL_DROPCOMPLETE;
        event.drop.file = nullptr;
        Send(event);
    }

    // The device plays on for `ms`, a block at a time, and the feeder keeps up; then
    // the window's timer runs.
    static void PlayFor(int32_t ms) {
        const uint32_t block = static_cast<uint32_t>(BlockFrames) * BytesPerFrame;
        for (int32_t played = 0; played < ms; played += 20) {
            PlayManualWave(block, nullptr);
            const uint32_t frame = (GetManualWaveState().playedBytes / BytesPerFrame) % static_cast<uint32_t>(RingFrames);
            const int32_t expected = static_cast<int32_t>(frame / static_cast<uint32_t>(BlockFrames));
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (PlayingBlock.load() != expected && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(PlayingBlock.load(), expected) << "the feeder did not keep up";
        }
        Form1->Timer1Timer(Form1->Timer1);
    }

    static std::string Shown() { return Form1->Label1->Caption; }

    Folder folder;
};

}  // namespace

TEST_F(WindowQueue, ADropOfSeveralFilesPlaysTheFirstThenEachInTurn) {
    DropAll(ThreeFiles());
    EXPECT_TRUE(Playing());
    EXPECT_EQ(Form1->Queue.Size(), 3);
    EXPECT_EQ(Screen(), (std::vector<std::string>{"File   : a.xm", "Tune  : song a", "Time   : 0:01"}));
    EXPECT_EQ(Form1->Now().lengthMs, ShortPassMs);
    PlayFor(ShortPassMs / 2);
    EXPECT_EQ(Shown(), "File   : a.xm");
    PlayFor(ShortPassMs / 2 + 60);
    EXPECT_EQ(Shown(), "File   : b.xm");
    EXPECT_TRUE(Playing());
    EXPECT_LT(Form1->PositionMs(), 100);
    PlayFor(ShortPassMs + 60);
    EXPECT_EQ(Shown(), "File   : c.xm");
}

TEST_F(WindowQueue, TheRepeatModeSaysWhatFollowsTheLastFile) {
    struct Row {
        RepeatMode repeat;
        bool plays;
        const char* shown;
        bool playedOn;  // into a second pass without loading again
    };
    const Row rows[] = {
        {RepeatMode::None, false, "File   : c.xm", false},
        {RepeatMode::One, true, "File   : c.xm", true},
        {RepeatMode::All, true, "File   : a.xm", false},
    };
    DropAll(ThreeFiles());
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.repeat));
        Form1->Queue.Repeat = RepeatMode::All;
        for (int i = 0; i < 3 && Shown() != "File   : c.xm"; ++i) Key(SDLK_PERIOD);
        ASSERT_EQ(Shown(), "File   : c.xm");
        Form1->Play();
        Form1->Queue.Repeat = row.repeat;
        Song* song = CurrentTune;
        PlayFor(ShortPassMs + 60);
        EXPECT_EQ(Playing(), row.plays);
        EXPECT_EQ(Shown(), row.shown);
        EXPECT_EQ(row.playedOn, CurrentTune == song && GetPlayingTime(CurrentTune) >= ShortPassMs);
    }
}

TEST_F(WindowQueue, OneFileAloneLoopsAsBefore) {
    Form1->OpenFiles({folder.Write("alone.xm", Module("alone", 8))}, false);
    Song* song = CurrentTune;
    for (int pass = 0; pass < 3; ++pass) PlayFor(ShortPassMs / 2 + 20);
    EXPECT_EQ(CurrentTune, song);
    EXPECT_TRUE(Playing());
    EXPECT_EQ(Form1->Queue.Size(), 1);
    EXPECT_GE(GetPlayingTime(CurrentTune), ShortPassMs);  // it played on into its second pass
}

TEST_F(WindowQueue, NextAndPreviousKeysGoThroughTheQueue) {
    DropAll(ThreeFiles());
    struct Step {
        SDL_Keycode key;
        Uint16 mod;
        const char* shown;
    };
    const Step steps[] = {
        {SDLK_PERIOD, KMOD_NONE, "File   : b.xm"}, {SDLK_PERIOD, KMOD_NONE, "File   : c.xm"},
        {SDLK_PERIOD, KMOD_NONE, "File   : a.xm"},  // under "all" the queue goes round
        {SDLK_COMMA, KMOD_NONE, "File   : c.xm"},  {SDLK_LESS, KMOD_SHIFT, "File   : b.xm"},
        {SDLK_GREATER, KMOD_SHIFT, "File   : c.xm"},
    };
    for (const Step& step : steps) {
        Key(step.key, step.mod);
        EXPECT_EQ(Shown(), step.shown);
        EXPECT_TRUE(Playing());
    }
    Form1->Queue.Repeat = RepeatMode::None;
    Key(SDLK_PERIOD);  // the end of the queue: nothing changes
    EXPECT_EQ(Shown(), "File   : c.xm");
    EXPECT_TRUE(Playing());
}

TEST_F(WindowQueue, ArrowKeysSeekTenSecondsAndPauseStaysPaused) {
    // 2 × 64 rows × 6 ticks of 20 ms: 15.36 s.
    Form1->OpenFiles({folder.Write("long.xm", Module("long", 64, 2))}, false);
    ASSERT_EQ(Form1->Now().lengthMs, 15360);
    Key(SDLK_RIGHT);
    EXPECT_NEAR(Form1->PositionMs(), 10000, 60);
    EXPECT_EQ(Form1->Seeks, 1u);
    Key(SDLK_LEFT);
    EXPECT_NEAR(Form1->PositionMs(), 0, 100);
    Key(SDLK_LEFT);  // not before the start
    EXPECT_NEAR(Form1->PositionMs(), 0, 100);
    ASSERT_TRUE(Form1->Pause());
    Key(SDLK_RIGHT);
    EXPECT_EQ(Form1->State(), TForm1::PlayState::Paused);
    EXPECT_TRUE(GetManualWaveState().paused);
    EXPECT_NEAR(Form1->PositionMs(), 10000, 100);
    Key(SDLK_RIGHT);  // past the end of the only file: the start of its next pass
    EXPECT_NEAR(Form1->PositionMs(), 0, 60);
    EXPECT_EQ(Form1->Seeks, 5u);
}

TEST_F(WindowQueue, PauseHoldsTheDeviceAndPlayGoesOnFromThere) {
    Form1->OpenFiles({folder.Write("long.xm", Module("long", 64, 2))}, false);
    PlayFor(1000);
    const int32_t at = Form1->PositionMs();
    ASSERT_TRUE(Form1->PlayPause());
    EXPECT_EQ(Form1->State(), TForm1::PlayState::Paused);
    EXPECT_TRUE(GetManualWaveState().paused);
    const uint32_t bytes = GetManualWaveState().playedBytes;
    PlayManualWave(44100 * BytesPerFrame, nullptr);
    EXPECT_EQ(GetManualWaveState().playedBytes, bytes);
    EXPECT_EQ(Form1->PositionMs(), at);
    ASSERT_TRUE(Form1->PlayPause());
    EXPECT_EQ(Form1->State(), TForm1::PlayState::Playing);
    EXPECT_FALSE(GetManualWaveState().paused);
    EXPECT_EQ(Form1->PositionMs(), at);
    EXPECT_TRUE(Form1->Stop());
    EXPECT_EQ(Form1->State(), TForm1::PlayState::Stopped);
    EXPECT_EQ(Form1->PositionMs(), 0);
    EXPECT_FALSE(Form1->Pause());
    EXPECT_TRUE(Form1->Play());  // from the start
    EXPECT_TRUE(Playing());
}

TEST_F(WindowQueue, EnqueueAddsWithoutInterruptingUnlessNothingIsLoaded) {
    const std::vector<std::string> files = ThreeFiles();
    Form1->OpenFiles({files[0]}, true);
    EXPECT_EQ(Shown(), "File   : a.xm");
    EXPECT_TRUE(Playing());
    Song* song = CurrentTune;
    Form1->OpenFiles({files[1], files[2]}, true);
    EXPECT_EQ(CurrentTune, song);
    EXPECT_EQ(Form1->Queue.Size(), 3);
    PlayFor(ShortPassMs + 60);
    EXPECT_EQ(Shown(), "File   : b.xm");
}

TEST_F(WindowQueue, AFileTheLoaderRefusesIsPassedOverAtTheEndOfAPass) {
    std::vector<std::string> files = ThreeFiles();
    files[1] = folder.Write("b.txt", {'n', 'o'});
    DropAll(files);
    PlayFor(ShortPassMs + 60);
    EXPECT_EQ(Shown(), "File   : c.xm");
    EXPECT_TRUE(Playing());
}

TEST_F(WindowQueue, TheNineTunesLoopWhateverTheQueueHolds) {
    DropAll(ThreeFiles());
    Key(SDLK_5);
    Song* tune = CurrentTune;
    const int32_t length = Form1->Now().lengthMs;
    ASSERT_GT(length, 0);
    EXPECT_EQ(Form1->Now().title, "My Quillon");
    EXPECT_EQ(Form1->Now().artist, "Vorna");
    Form1->Queue.Repeat = RepeatMode::None;
    for (int32_t played = 0; played < length + 500; played += 500) PlayFor(500);
    EXPECT_EQ(CurrentTune, tune);
    EXPECT_TRUE(Playing());
    EXPECT_EQ(Screen()[1], "Tune  : My Quillon");
}

namespace {

// The screen's pixels in an area, and whether two pictures of it differ there.
bool Differs(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) { return a != b; }

constexpr SDL_Rect StateSign{17, 92, 12, 14};
constexpr SDL_Rect Progress{30, 154, 128, 2};

void SaveScreen(const char* name) {
    // For looking at the screen: TUNECRATE_SCREENSHOTS=DIR keeps a BMP of each state.
    const char* dir = std::getenv("TUNECRATE_SCREENSHOTS");
    if (dir != nullptr) SDL_SaveBMP(SDL_GetWindowSurface(Form1->Handle()), (std::string(dir) + "/" + name).c_str());
}

}  // namespace

TEST_F(WindowQueue, TheScreenShowsPlayingPausedStoppedTheProgressAndWhichFile) {
    const std::vector<uint32_t> design = WindowPixels(ScreenArea);
    const std::vector<std::string> files = ThreeFiles();
    DropAll({files[0], folder.Write("long.xm", Module("long", 64, 2))});
    Key(SDLK_PERIOD);
    Form1->Timer1Timer(Form1->Timer1);
    Application->ProcessMessages();
    EXPECT_EQ(Form1->Label6->Caption, "2/2");
    const std::vector<uint32_t> playing = WindowPixels(StateSign);
    const std::vector<uint32_t> start = WindowPixels(Progress);
    SaveScreen("playing.bmp");
    PlayFor(7680);  // half of the pass
    Application->ProcessMessages();
    EXPECT_EQ(Form1->Shape2->Width, 64);
    EXPECT_TRUE(Differs(WindowPixels(Progress), start));
    EXPECT_EQ(WindowPixel(31, 155), 0x23301Au);
    EXPECT_NE(WindowPixel(156, 155), 0x23301Au);
    Form1->Pause();
    Form1->Timer1Timer(Form1->Timer1);
    Application->ProcessMessages();
    const std::vector<uint32_t> paused = WindowPixels(StateSign);
    SaveScreen("paused.bmp");
    Form1->Stop();
    Form1->Timer1Timer(Form1->Timer1);
    Application->ProcessMessages();
    const std::vector<uint32_t> stopped = WindowPixels(StateSign);
    SaveScreen("stopped.bmp");
    EXPECT_TRUE(Differs(playing, paused));
    EXPECT_TRUE(Differs(paused, stopped));
    EXPECT_TRUE(Differs(playing, stopped));
    EXPECT_EQ(Form1->Shape2->Width, 0);  // stopped: back at the start
    EXPECT_EQ(WindowPixels(Progress), start);
    // The three lines keep their texts.
    EXPECT_EQ(Screen(), (std::vector<std::string>{"File   : long.xm", "Tune  : long", "Time   : 0:15"}));
    EXPECT_NE(WindowPixels(ScreenArea), design);
}
