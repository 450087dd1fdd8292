// The output stage on the manual wave device: pre-fill, the feeder's catch-up,
// stalls, jumps and the byte-count wrap, starting and stopping, the position
// queries, and start/stop under load.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "mixer.h"
#include "output.h"
#include "loader_fixtures.h"
#include "output_fixtures.h"
#include "render_fixtures.h"
#include "sequencer.h"
#include "streams.h"
#include "waveout.h"
#include "loader.h"
#include "test_player.h"

namespace {

// Four bytes per frame: two channels of 16-bit samples, the same block alignment the device format
// is expected to carry.
constexpr uint32_t FrameBytes = 4;
// 884 frames of 4 bytes each, so 3536 bytes per block.
constexpr uint32_t BlockBytes = 884 * FrameBytes;
// 100 blocks of 3536 bytes, 353600 in all, which is the buffer length the device is expected to be
// handed.
constexpr uint32_t RingBytes = 100 * BlockBytes;

// Maps a device byte count to the block being played: bytes to frames, frames modulo the
// 88400-frame ring, then whole blocks. For example, 3 * 3536 + 100 = 10708 bytes is frame 2677,
// which is block 3; RingBytes + 10 * BlockBytes + 8 comes back round to frame 8842, which is block
// 10.
int32_t BlockAt(uint32_t bytes) { return int32_t((bytes / FrameBytes) % 88400 / 884); }

// Copies the ring's block info one atomic load per entry, so a snapshot taken before a step can be
// compared with one taken after.
std::vector<BlockInfo> Entries() {
    std::vector<BlockInfo> entries;
    for (int32_t i = 0; i < RingBlocks; ++i) entries.push_back(UnpackBlockInfo(BlockInfoRing[i].load()));
    return entries;
}

// True once the feeder has advanced to `block` and finished the block it was
// rendering then (it advances PlayingBlock before it renders).
bool WaitForCatchUp(int32_t block) {
    // Both conditions are needed: PlayingBlock can already show the target while the feeder is
    // still rendering, so comparing entries then would catch a block half done.
    return WaitFor([block] { return PlayingBlock.load() == block && !FeederBusy.load(); });
}

// Checks that exactly the blocks from `from` up to (not including) `to`, in ring
// order, were rendered anew between `before` and `after`, each later than the one
// before it, and that every other block kept its entry.
void ExpectRenderedInRingOrder(const std::vector<BlockInfo>& before, const std::vector<BlockInfo>& after,
                               int32_t from, int32_t to) {
    // Counts the blocks from `from` up to `to` in ring order, modulo 100 so a wrap counts forward.
    // From 99 to 10 gives (10 - 99 + 100) % 100 = 11 blocks: 99 and 0 to 9. From equal to `to`
    // gives 0, meaning nothing may change.
    const int32_t count = (to - from + 100) % 100;
    // Starts from the entry of the block just before `from` (block 99 when `from` is 0), which
    // kept its time, so the first rerendered block must be later than its predecessor in the ring.
    int32_t latest = before[(from + 99) % 100].timeMs;
    for (int32_t k = 0; k < 100; ++k) {
        const int32_t block = (from + k) % 100;
        if (k < count) {
            EXPECT_GT(after[block].timeMs, latest) << "block " << block << " not rendered after its predecessor";
            latest = after[block].timeMs;
        } else {
            // Blocks outside the range must keep exactly the time they had, so a feeder that
            // renders too far, or a block twice, fails here.
            EXPECT_EQ(after[block].timeMs, before[block].timeMs) << "block " << block << " was touched";
        }
    }
}

// Each test starts on the manual device with both failure switches off, the global tick counter at
// zero and a fresh clock song. TearDown stops and frees that song even after a failed assertion.
class OutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        SelectWaveBackend(WaveBackend::Manual);
        SetManualWaveOpenFails(false);
        SetManualWavePositionFails(false);
        ClockTicks.store(0);
        song = MakeClockSong();
    }
    void TearDown() override {
        // The song is stopped before it is freed, because a stop also finishes the feeder thread
        // that renders from it.
        StopSong(song);
        FreeClockSong(song);
    }
    Song* song = nullptr;
};

}  // namespace

TEST_F(OutputTest, PlaySongLaysOutTheRingAndHandsTheDeviceOneLoopingBuffer) {
    ASSERT_TRUE(PlaySong(song));
    EXPECT_EQ(BlockFrames, 884);
    EXPECT_EQ(RingFrames, 88400);
    EXPECT_EQ(RingBlocks, 100);
    EXPECT_EQ(TestPlayer().mixer.rampLength, 128);
    // The mix ring must start on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(MixRing) % 16, 0u);

    const ManualWaveState device = GetManualWaveState();
    EXPECT_TRUE(device.started);
    EXPECT_EQ(device.format.formatTag, WaveFormatPcm);
    EXPECT_EQ(device.format.channels, 2);
    EXPECT_EQ(device.format.framesPerSecond, 44100u);
    // 44100 frames per second times 4 bytes per frame gives 176400.
    EXPECT_EQ(device.format.bytesPerSecond, 176400u);
    EXPECT_EQ(device.format.blockAlign, 4);
    EXPECT_EQ(device.format.bitsPerSample, 16);
    EXPECT_EQ(device.format.extraSize, 0);
    EXPECT_EQ(device.header.data, reinterpret_cast<uint8_t*>(PcmRing));
    EXPECT_EQ(device.header.bufferLength, 353600u);
    EXPECT_EQ(device.header.flags, WaveHeaderBeginLoop | WaveHeaderEndLoop | WaveHeaderPrepared);
    // Together with the begin-loop and end-loop flags, an all-ones loop count is what is expected
    // for the one buffer the device plays round and round.
    EXPECT_EQ(device.header.loops, 0xFFFFFFFFu);
}

TEST_F(OutputTest, PlaySongRendersAllHundredBlocksBeforeTheDeviceStarts) {
    // The lambda captures nothing, so the wrapped routine and the counter are kept in statics the
    // lambda can reach.
    static TickRoutine clock;
    static int ticksWithDeviceStarted;
    clock = song->tickRoutine;
    ticksWithDeviceStarted = 0;
    song->tickRoutine = [](Player& s) {
        if (GetManualWaveState().started) ++ticksWithDeviceStarted;
        clock(s);
    };
    ASSERT_TRUE(PlaySong(song));
    // 88400 frames hold the ticks at 0, 882, ..., 88200: 101 of them.
    EXPECT_EQ(ClockTicks.load(), 101);
    // No tick ran after the device started, so the whole ring was rendered before playback began.
    EXPECT_EQ(ticksWithDeviceStarted, 0);
    EXPECT_TRUE(GetManualWaveState().started);
    EXPECT_EQ(FillBlock, 0);
    EXPECT_EQ(PlayingBlock.load(), 0);
    const std::vector<BlockInfo> entries = Entries();
    EXPECT_EQ(entries[0].timeMs, 20);
    // Pre-fill renders the blocks in ring order, each one later than the one before.
    for (int32_t block = 1; block < 100; ++block) EXPECT_GT(entries[block].timeMs, entries[block - 1].timeMs);
}

TEST_F(OutputTest, FeederRendersEveryBlockTheDeviceLeftInRingOrder) {
    ASSERT_TRUE(PlaySong(song));
    // Device positions in bytes, each step a catch-up of its own.
    const uint32_t positions[] = {
        3 * BlockBytes + 100,          // a few blocks
        50 * BlockBytes,               // to the exact start of a block
        99 * BlockBytes + BlockBytes - 1,  // into the last block
        RingBytes + 10 * BlockBytes + 8,   // past the ring's end, round to block 10
        RingBytes + 10 * BlockBytes + 900, // within the same block: nothing to do
    };
    int32_t fill = 0;
    for (uint32_t bytes : positions) {
        const std::vector<BlockInfo> before = Entries();
        SetManualWavePosition(bytes);
        // The positions map to blocks 3, 50, 99, 10 and 10.
        const int32_t playing = BlockAt(bytes);
        ASSERT_TRUE(WaitForCatchUp(playing)) << "position " << bytes;
        // When the block has not moved there is no catch-up to wait for, so the test sleeps to
        // give a wrong render time to happen before it checks that nothing changed.
        if (playing == fill) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ExpectRenderedInRingOrder(before, Entries(), fill, playing);
        EXPECT_EQ(FillBlock, playing);
        fill = playing;
    }
}

TEST_F(OutputTest, StalledDeviceGetsNothingRendered) {
    ASSERT_TRUE(PlaySong(song));
    SetManualWavePosition(7 * BlockBytes);
    ASSERT_TRUE(WaitForCatchUp(7));
    // Recorded after catch-up, so any tick from here on would be a render with nothing played.
    const int64_t ticks = ClockTicks.load();
    const std::vector<BlockInfo> before = Entries();
    // Several of the feeder's looks at an unmoving position.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(ClockTicks.load(), ticks);
    // With from equal to to, every entry must stay as it was.
    ExpectRenderedInRingOrder(before, Entries(), 7, 7);
}

TEST_F(OutputTest, FeederFallenBehindByMoreThanTheRingRendersOnlyUpToThePlayingBlock) {
    ASSERT_TRUE(PlaySong(song));
    SetManualWavePosition(10 * BlockBytes);
    ASSERT_TRUE(WaitForCatchUp(10));
    const std::vector<BlockInfo> before = Entries();
    // The device went once round the ring and five blocks on while the feeder slept.
    SetManualWavePosition(10 * BlockBytes + RingBytes + 5 * BlockBytes);
    // Block 15 is five blocks past block 10, so only blocks 10 to 14 may be rerendered, not a
    // whole ring plus five.
    ASSERT_TRUE(WaitForCatchUp(15));
    ExpectRenderedInRingOrder(before, Entries(), 10, 15);
}

TEST_F(OutputTest, ByteCountWrapAt2To32MovesTheBlockLikeAnyJump) {
    ASSERT_TRUE(PlaySong(song));
    // 2^32 minus 4000 bytes. Because 2^30 frames is not a multiple of 88400, the block jumps at
    // the wrap instead of moving on evenly.
    const uint32_t nearWrap = 0xFFFFFFFFu - 4 * 1000 + 1;  // 1000 frames before the wrap
    const int32_t beforeWrap = BlockAt(nearWrap);
    SetManualWavePosition(nearWrap);
    ASSERT_TRUE(WaitForCatchUp(beforeWrap));
    const std::vector<BlockInfo> before = Entries();

    // 8000 bytes on from 2^32 - 4000 is 2^32 + 4000, which the 32-bit count keeps as 4000.
    PlayManualWave(4 * 2000, nullptr);  // across the wrap: the count is now 4000
    EXPECT_EQ(GetManualWaveState().playedBytes, 4000u);
    const int32_t afterWrap = BlockAt(4000);
    // 4000 bytes is 1000 frames, which is block 1 (frames 884 to 1767).
    ASSERT_EQ(afterWrap, 1);
    ASSERT_TRUE(WaitForCatchUp(afterWrap));
    ExpectRenderedInRingOrder(before, Entries(), beforeWrap, afterWrap);
}

TEST_F(OutputTest, FailedPositionQueryIsNotTakenForAPosition) {
    ASSERT_TRUE(PlaySong(song));
    SetManualWavePositionFails(true);
    SetManualWavePosition(30 * BlockBytes);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The failed query leaves PlayingBlock at 0 and the ticks at the 101 of pre-fill: nothing was
    // rendered for block 30.
    EXPECT_EQ(PlayingBlock.load(), 0);
    EXPECT_EQ(ClockTicks.load(), 101);
    SetManualWavePositionFails(false);
    // Once queries succeed again, the same position is caught up.
    EXPECT_TRUE(WaitForCatchUp(30));
}

TEST_F(OutputTest, StopSongReleasesEverythingAndASecondStopFindsNothing) {
    ASSERT_TRUE(PlaySong(song));
    SetManualWavePosition(12 * BlockBytes);
    ASSERT_TRUE(WaitForCatchUp(12));
    const uint32_t closes = GetManualWaveState().closes;

    // A stop resets the block counters, drops all three rings and the song, lets the feeder finish
    // and closes the device exactly once.
    EXPECT_TRUE(StopSong(song));
    EXPECT_EQ(PlayingSong, nullptr);
    EXPECT_EQ(FillBlock, 0);
    EXPECT_EQ(PlayingBlock.load(), 0);
    EXPECT_EQ(MixRing, nullptr);
    EXPECT_EQ(PcmRing, nullptr);
    EXPECT_EQ(BlockInfoRing, nullptr);
    EXPECT_TRUE(FeederFinished.load());
    EXPECT_FALSE(GetManualWaveState().open);
    EXPECT_EQ(GetManualWaveState().closes, closes + 1);

    // A second stop of the same song still reports success but closes nothing; only a null song is
    // refused.
    EXPECT_TRUE(StopSong(song));
    EXPECT_EQ(GetManualWaveState().closes, closes + 1);
    EXPECT_FALSE(StopSong(nullptr));
}

TEST_F(OutputTest, PlaySongOnThePlayingSongStartsItAgain) {
    ASSERT_TRUE(PlaySong(song));
    SetManualWavePosition(40 * BlockBytes);
    ASSERT_TRUE(WaitForCatchUp(40));
    const ManualWaveState first = GetManualWaveState();

    ClockTicks.store(0);
    ASSERT_TRUE(PlaySong(song));
    const ManualWaveState second = GetManualWaveState();
    // Starting the playing song again closes and reopens the device, renders the 101 pre-fill
    // ticks again, and puts the position queries back at the start.
    EXPECT_EQ(second.closes, first.closes + 1);
    EXPECT_EQ(second.opens, first.opens + 1);
    EXPECT_EQ(ClockTicks.load(), 101);
    EXPECT_EQ(PlayingBlock.load(), 0);
    EXPECT_EQ(GetPlayingRow(song), 0);
    EXPECT_EQ(GetPlayingTime(song), 20);
}

TEST_F(OutputTest, PlaySongOnAnotherSongStopsTheFirst) {
    Song* other = MakeClockSong(3, 150);
    ASSERT_TRUE(PlaySong(song));
    const uint32_t closes = GetManualWaveState().closes;
    ASSERT_TRUE(PlaySong(other));
    EXPECT_EQ(PlayingSong, other);
    EXPECT_EQ(GetManualWaveState().closes, closes + 1);
    EXPECT_TRUE(GetManualWaveState().started);
    StopSong(other);
    FreeClockSong(other);
}

TEST_F(OutputTest, PlaySongRefusesNothingToPlayAndLeavesWhatPlays) {
    EXPECT_FALSE(PlaySong(nullptr));

    ASSERT_TRUE(PlaySong(song));
    // A null song is refused without stopping the one that is playing.
    EXPECT_FALSE(PlaySong(nullptr));
    EXPECT_EQ(PlayingSong, song);
    EXPECT_TRUE(GetManualWaveState().open);
}

TEST_F(OutputTest, DeviceThatWillNotOpenLeavesPlaybackHalfStarted) {
    SetManualWaveOpenFails(true);
    // The song is already registered and its block info ring allocated when the open fails. The
    // PCM ring is not, and no tick has run, so the queries still read 0.
    EXPECT_FALSE(PlaySong(song));
    EXPECT_EQ(PlayingSong, song);
    ASSERT_NE(BlockInfoRing, nullptr);
    EXPECT_EQ(PcmRing, nullptr);
    EXPECT_EQ(GetPlayingOrder(song), 0);
    EXPECT_EQ(GetPlayingRow(song), 0);
    EXPECT_EQ(GetPlayingTime(song), 0);
    EXPECT_EQ(ClockTicks.load(), 0);

    // A stop cleans up this half-started state like any other.
    EXPECT_TRUE(StopSong(song));
    EXPECT_EQ(PlayingSong, nullptr);
    EXPECT_EQ(BlockInfoRing, nullptr);
}

TEST_F(OutputTest, PositionQueriesGiveZeroWhenStoppedOrWithoutASong) {
    EXPECT_EQ(GetPlayingOrder(song), 0);
    EXPECT_EQ(GetPlayingRow(song), 0);
    EXPECT_EQ(GetPlayingTime(song), 0);
    ASSERT_TRUE(PlaySong(song));
    EXPECT_EQ(GetPlayingOrder(nullptr), 0);
    EXPECT_EQ(GetPlayingRow(nullptr), 0);
    EXPECT_EQ(GetPlayingTime(nullptr), 0);
    StopSong(song);
    // After a stop the time query is 0 again, even for the song that played.
    EXPECT_EQ(GetPlayingTime(song), 0);
}

TEST_F(OutputTest, PositionQueriesFollowTheAudibleBlock) {
    ASSERT_TRUE(PlaySong(song));
    // Speed 6 at 125 BPM: ticks of 882 frames, row 1 from frame 5292 (block 5),
    // row 2 from frame 10584 (block 11).
    struct Case {
        int32_t block;
        int32_t row;
    };
    // Each expected row is the one that has started by the end of the block. Row 1 starts at frame
    // 5292, inside block 5 (frames 4420 to 5303); row 2 starts at frame 10584, inside block 11
    // (frames 9724 to 10607).
    const Case cases[] = {{0, 0}, {4, 0}, {5, 1}, {10, 1}, {11, 2}};
    int32_t lastTime = 0;
    for (const Case& c : cases) {
        if (c.block > 0) {
            SetManualWavePosition(uint32_t(c.block) * BlockBytes);
            ASSERT_TRUE(WaitForCatchUp(c.block));
        }
        EXPECT_EQ(GetPlayingOrder(song), 0) << "block " << c.block;
        EXPECT_EQ(GetPlayingRow(song), c.row) << "block " << c.block;
        const int32_t time = GetPlayingTime(song);
        // Only block 0's time is pinned; later times need only not go backwards.
        if (c.block == 0) {
            EXPECT_EQ(time, 20);
        }
        EXPECT_GE(time, lastTime);
        lastTime = time;
    }
}

TEST_F(OutputTest, DeviceHearsTheSameBytesAsAnOfflineRender) {
    const std::vector<uint8_t> module = xmw::WriteXM(MelodyModule(6));
    Song* melody = LoadModuleBytes(module).release();
    ASSERT_NE(melody, nullptr);

    // Three times round the ring in uneven steps, the feeder catching up behind.
    const uint32_t total = 3 * RingBytes + 12345 * FrameBytes;
    std::vector<uint8_t> heard(total);
    ASSERT_TRUE(PlaySong(melody));
    // The steps mix a single frame, a whole block and sizes that end partway through a block, so
    // reads cross block edges in many ways.
    const uint32_t steps[] = {4, 1000, BlockBytes, 7776, 3 * BlockBytes + 12, 40000};
    uint32_t done = 0;
    for (int i = 0; done < total; ++i) {
        uint32_t step = steps[i % 6];
        // The last step is cut down so the total is met exactly.
        if (step > total - done) step = total - done;
        PlayManualWave(step, heard.data() + done);
        done += step;
        // Waiting after each step keeps the feeder caught up before the device reads further.
        ASSERT_TRUE(WaitForCatchUp(BlockAt(done)));
    }
    StopSong(melody);

    const std::vector<uint8_t> rendered = RenderedPcm(*melody, total);
    // The device's bytes must match an offline render of the same length exactly.
    EXPECT_TRUE(heard == rendered);
    size_t firstSound = 0;
    while (firstSound < total && heard[firstSound] == 0) ++firstSound;
    EXPECT_LT(firstSound, 64u) << "the melody should sound from its start";
    FreeSong(melody);
}

TEST_F(OutputTest, APausedSongHoldsItsPlaceAndPlaysOnFromThereWithNothingLost) {
    const std::vector<uint8_t> module = xmw::WriteXM(MelodyModule(4));
    Song* melody = LoadModuleBytes(module).release();
    ASSERT_NE(melody, nullptr);
    // Pausing is refused while no song plays.
    EXPECT_FALSE(PauseSong(melody, true)) << "nothing plays yet";

    const uint32_t part = 30 * BlockBytes;
    std::vector<uint8_t> heard(2 * part);
    ASSERT_TRUE(PlaySong(melody));
    PlayManualWave(part, heard.data());
    ASSERT_TRUE(WaitForCatchUp(BlockAt(part)));
    const int32_t time = GetPlayingTime(melody);

    ASSERT_TRUE(PauseSong(melody, true));
    std::vector<uint8_t> held(part, 0xAA);
    PlayManualWave(part, held.data());
    // The paused read overwrites the 0xAA fill with zeros and does not move the position or the
    // playing time.
    EXPECT_EQ(held, std::vector<uint8_t>(part, 0)) << "a paused device plays silence";
    EXPECT_EQ(GetManualWaveState().playedBytes, part) << "and its position stays";
    EXPECT_EQ(GetPlayingTime(melody), time);

    ASSERT_TRUE(PauseSong(melody, false));
    PlayManualWave(part, heard.data() + part);
    ASSERT_TRUE(WaitForCatchUp(BlockAt(2 * part)));
    StopSong(melody);
    // The bytes heard before and after the pause, joined together, must be one continuous render:
    // the paused stretch cost no sound.
    EXPECT_TRUE(heard == RenderedPcm(*melody, 2 * part)) << "the sound goes on where it stopped";
    FreeSong(melody);
}

// The volume acts on the very next bytes the device takes, each sample scaled and
// rounded; at 1 the bytes are the render's own.
TEST_F(OutputTest, TheVolumeScalesWhatTheDeviceTakesFromItsNextRead) {
    const std::vector<uint8_t> module = xmw::WriteXM(MelodyModule(4));
    Song* melody = LoadModuleBytes(module).release();
    ASSERT_NE(melody, nullptr);
    const uint32_t part = 20 * BlockBytes;
    std::vector<uint8_t> heard(3 * part);
    ASSERT_TRUE(PlaySong(melody));
    PlayManualWave(part, heard.data());
    SetWaveVolume(0.5);
    PlayManualWave(part, heard.data() + part);
    SetWaveVolume(1.0);
    PlayManualWave(part, heard.data() + 2 * part);
    ASSERT_TRUE(WaitForCatchUp(BlockAt(3 * part)));
    StopSong(melody);
    const std::vector<uint8_t> rendered = RenderedPcm(*melody, 3 * part);
    // Reads the little-endian 16-bit sample at byte i.
    auto sample = [](const std::vector<uint8_t>& bytes, size_t i) { return int16_t(bytes[i] | bytes[i + 1] << 8); };
    int32_t loudest = 0;
    for (size_t i = 0; i < heard.size(); i += 2) {
        const bool halved = i >= part && i < 2 * part;
        // Only the middle part, played at volume 0.5, is expected to be scaled and rounded; the
        // other parts match the render exactly.
        const int16_t expected = halved ? int16_t(std::lrint(sample(rendered, i) * 0.5f)) : sample(rendered, i);
        ASSERT_EQ(sample(heard, i), expected) << "byte " << i;
        // Records the loudest sample of the halved part, so a part that was silent anyway cannot
        // pass the check.
        if (halved) loudest = std::max<int32_t>(loudest, std::abs(sample(rendered, i)));
    }
    EXPECT_GT(loudest, 1000) << "the halved part should sound";
    FreeSong(melody);
}

TEST_F(OutputTest, SdlCallbackReadsTheRingWhileTheFeederRewritesItBehind) {
    // SDL's disk driver: a real audio thread that calls our callback in real time
    // and writes what it gets to a file.
    const std::string raw = TempPath("disk-audio", ".raw");
    // The environment is set before the SDL backend is selected and the song is played, so the
    // driver opens with it.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    SelectWaveBackend(WaveBackend::Sdl);
    const std::vector<uint8_t> module = xmw::WriteXM(MelodyModule(6));
    Song* melody = LoadModuleBytes(module).release();
    ASSERT_NE(melody, nullptr);
    const bool playing = PlaySong(melody);
    // Well past one round of the ring, so the callback reads blocks the feeder rewrote,
    // and until the driver has written that much (its file lags the callback on a busy
    // machine).
    const bool pastTheRing = playing && WaitFor([melody, &raw] {
        std::error_code error;
        const auto written = std::filesystem::file_size(raw, error);
        // Past 2600 ms of playing time and with at least one and a half rings written to the file.
        return GetPlayingTime(melody) >= 2600 && !error && written >= 3 * uintmax_t(RingBytes) / 2;
    });
    // Playback is stopped and the environment undone before the assertions, because a failing
    // ASSERT returns early.
    StopSong(melody);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    ASSERT_TRUE(playing) << "SDL's disk audio driver did not open";
    ASSERT_TRUE(pastTheRing);

    const std::vector<uint8_t> heard = ReadWholeFile(raw);
    std::remove(raw.c_str());
    const std::vector<uint8_t> rendered = RenderedPcm(*melody, heard.size());
    FreeSong(melody);
    // Skip the silent buffers SDL writes while the device is open but paused.
    size_t start = 0;
    while (start < heard.size() && heard[start] == 0) ++start;
    // Rounds the start back to a 4096-byte boundary, so zero bytes that open the render itself are
    // not skipped.
    start -= start % 4096;
    // At most two rings are compared.
    const size_t common = std::min(heard.size() - start, size_t(2 * RingBytes));
    // More than one ring must be compared, so the file covers blocks the feeder rewrote.
    ASSERT_GT(common, size_t(RingBytes));
    EXPECT_TRUE(std::equal(heard.begin() + start, heard.begin() + start + common, rendered.begin()));
}

TEST_F(OutputTest, StartingAndStoppingAThousandTimesWhileTheDevicePlays) {
    std::atomic<bool> done{false};
    std::thread device([&done] {
        while (!done.load()) {
            // The device thread plays half a block every 3 ms, so every start and stop meets a
            // device that is moving.
            PlayManualWave(BlockBytes / 2, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    int failures = 0;
    for (int i = 0; i < 1000 && failures == 0; ++i) {
        if (!PlaySong(song)) ++failures;
        // Some stops come before the new feeder has run at all.
        if (i % 3 != 0) std::this_thread::sleep_for(std::chrono::microseconds(500 * (i % 7)));
        // Each stop must report success and leave no song playing; the loop ends at the first
        // failure.
        if (!StopSong(song) || PlayingSong != nullptr) ++failures;
    }
    done.store(true);
    device.join();
    EXPECT_EQ(failures, 0);
}
