// The main form as the session bus sees it, in-process: the published state, the
// commands the media controls send, the file URIs, and a start without a bus.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "MediaPlayer.h"
#include "waveout.h"
#include "window/window_harness.h"
#include "xmwriter.h"

namespace {

std::string WriteModule(const std::string& name) {
    xmw::ModuleData module;
    module.name = "media song";
    module.channels = 2;
    module.orders = {0, 0};
    module.patterns.push_back(xmw::EmptyPattern(64, 2));  // 2 × 64 rows × 6 ticks of 20 ms: 15.36 s
    const std::vector<uint8_t> bytes = xmw::WriteXM(module);
    const std::string path = (std::filesystem::path(::testing::TempDir()) /
                              (std::to_string(getpid()) + "-" + name)).string();
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    return path;
}

}  // namespace

TEST(FileUris, PathsAndUrisBothWays) {
    struct Row {
        const char* path;
        const char* uri;
    };
    const Row rows[] = {
        {"/music/a.xm", "file:///music/a.xm"},
        {"/music/two words.xm", "file:///music/two%20words.xm"},
        {"/m/100%#?.xm", "file:///m/100%25%23%3F.xm"},
        {"/m/\xc3\xa9t\xc3\xa9.xm", "file:///m/%C3%A9t%C3%A9.xm"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(FileUriOfPath(row.path), row.uri);
        EXPECT_EQ(PathOfFileUri(row.uri), row.path);
    }
    EXPECT_EQ(PathOfFileUri("file://localhost/a%2fb.xm"), "/a/b.xm");
    EXPECT_EQ(PathOfFileUri("file:///a.xm?query#part"), "/a.xm");
    for (const char* refused : {"http://host/a.xm", "file://host/a.xm", "a.xm", "", "file:///a%00b.xm"})
        EXPECT_EQ(PathOfFileUri(refused), "") << refused;
}

TEST(MediaBusStart, WithoutASessionBusThePlayerGoesOnAlone) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tunecrate-bus", 1);
    unsetenv("XDG_RUNTIME_DIR");
    MediaBus bus;
    EXPECT_EQ(bus.Connect(PlayerIdentity(), MediaCommands{}, false), MediaBus::Claim::NoBus);
    EXPECT_FALSE(bus.HandOver({"/a.xm"}, false));
    bus.Poll();  // nothing to do, and no harm
    bus.Seeked(0);
}

using FormOnTheBus = WindowTest;

TEST_F(FormOnTheBus, PublishesWhatPlaysAndHow) {
    MediaState state = FormMediaState(*Form1);
    EXPECT_EQ(state.playbackStatus, "Stopped");
    EXPECT_EQ(state.metadata.trackId, MediaBus::NoTrack);
    EXPECT_EQ(state.loopStatus, "Playlist");
    EXPECT_FALSE(state.canPlay || state.canGoNext || state.canGoPrevious || state.canSeek);

    Key(SDLK_5);
    state = FormMediaState(*Form1);
    EXPECT_EQ(state.playbackStatus, "Playing");
    EXPECT_EQ(state.metadata.trackId, "/org/tunecrate/tune/5");
    EXPECT_EQ(state.metadata.title, "My Quillon");
    EXPECT_EQ(state.metadata.artist, "Vorna");
    EXPECT_EQ(state.metadata.url, "");
    EXPECT_GT(state.metadata.lengthUs, 0);
    EXPECT_TRUE(state.canPlay && state.canPause && state.canSeek);

    const std::string path = WriteModule("media.xm");
    Form1->OpenFiles({path, path}, false);
    state = FormMediaState(*Form1);
    EXPECT_EQ(state.metadata.trackId, "/org/tunecrate/queue/0");
    EXPECT_EQ(state.metadata.title, "media song");
    EXPECT_EQ(state.metadata.artist, "");
    EXPECT_EQ(state.metadata.url, FileUriOfPath(path));
    EXPECT_EQ(state.metadata.lengthUs, 15360000);
    EXPECT_TRUE(state.canGoNext && state.canGoPrevious);

    Form1->Queue.Repeat = RepeatMode::None;
    state = FormMediaState(*Form1);
    EXPECT_EQ(state.loopStatus, "None");
    EXPECT_TRUE(state.canGoNext);
    EXPECT_FALSE(state.canGoPrevious);
    Form1->Pause();
    EXPECT_EQ(FormMediaState(*Form1).playbackStatus, "Paused");
    Form1->Stop();
    EXPECT_EQ(FormMediaState(*Form1).playbackStatus, "Stopped");
    std::filesystem::remove(path);
}

TEST_F(FormOnTheBus, CommandsSteerTheForm) {
    const std::string path = WriteModule("steered.xm");
    MediaCommands commands = FormMediaCommands();
    commands.open({path}, false);
    ASSERT_TRUE(Playing());
    commands.playPause();
    EXPECT_EQ(Form1->State(), TForm1::PlayState::Paused);
    commands.play();
    EXPECT_EQ(Form1->State(), TForm1::PlayState::Playing);

    commands.seek(5000000);
    EXPECT_NEAR(commands.positionUs(), 5000000, 60000);
    // Another track's id, a place before the start or past the end: nothing happens.
    for (auto [track, at] : {std::pair<std::string, int64_t>{"/org/tunecrate/queue/7", 1000000},
                             {"/org/tunecrate/queue/0", -1}, {"/org/tunecrate/queue/0", 16000000}}) {
        commands.setPosition(track, at);
        EXPECT_NEAR(commands.positionUs(), 5000000, 60000) << track << " " << at;
    }
    commands.setPosition("/org/tunecrate/queue/0", 12000000);
    EXPECT_NEAR(commands.positionUs(), 12000000, 60000);
    EXPECT_EQ(Form1->Seeks, 2u);

    for (auto [loop, repeat] : {std::pair{"None", RepeatMode::None}, {"Track", RepeatMode::One},
                                {"Playlist", RepeatMode::All}}) {
        commands.setLoopStatus(loop);
        EXPECT_EQ(Form1->Queue.Repeat, repeat) << loop;
        EXPECT_EQ(FormMediaState(*Form1).loopStatus, loop);
    }
    commands.setShuffle(true);
    EXPECT_TRUE(FormMediaState(*Form1).shuffle);

    commands.open({path}, true);  // queued behind, the music goes on
    EXPECT_EQ(Form1->Queue.Size(), 2);
    EXPECT_EQ(Form1->Queue.Current(), 0);
    commands.next();
    EXPECT_EQ(Form1->Queue.Current(), 1);
    commands.previous();
    EXPECT_EQ(Form1->Queue.Current(), 0);
    commands.stop();
    EXPECT_EQ(Form1->State(), TForm1::PlayState::Stopped);
    commands.quit();
    EXPECT_TRUE(Application->Terminated);
    EXPECT_EQ(CurrentTune, nullptr);
    std::filesystem::remove(path);
}

// The desktop learns every module type the loader table takes, as the desktop entry names them.
TEST(MediaIdentityTypes, EveryLoadableFormatIsASupportedMimeType) {
    const std::vector<std::string> types = PlayerIdentity().mimeTypes;
    for (const char* type : {"audio/x-xm", "audio/x-mod", "audio/x-s3m"})
        EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
}

// Volume is the device's level: 1 the player's own, less scales it, beyond 0..1 clamps.
TEST_F(FormOnTheBus, VolumeSetsTheDeviceLevelAndReadsBack) {
    MediaCommands commands = FormMediaCommands();
    EXPECT_EQ(FormMediaState(*Form1).volume, 1.0);
    for (auto [asked, played] : {std::pair{0.5, 0.5}, {0.0, 0.0}, {2.0, 1.0}, {-1.0, 0.0}, {0.25, 0.25}}) {
        commands.setVolume(asked);
        EXPECT_EQ(WaveVolume(), played) << asked;
        EXPECT_EQ(FormMediaState(*Form1).volume, played) << asked;
    }
    commands.setVolume(1.0);
}
