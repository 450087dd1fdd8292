// Starting a song somewhere in its middle (StartRenderAt), as a player's seek does:
// the sequencer's state is what playing from the start gives there, and the sound
// from that row on is the full render's once the old notes have faded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "loader_fixtures.h"
#include "output_fixtures.h"
#include "playlength.h"
#include "render.h"
#include "sequencer.h"
#include "test_player.h"

namespace {

struct RowState {
    FlowRow row;
    int32_t bpm;
    int32_t speed;
    int32_t globalVolume;
};

// Every row start of one pass, found by playing the song tick by tick from its start.
std::vector<RowState> PlayedRowStarts(const Song& song, int rows) {
    std::vector<RowState> states;
    StartRender(FreshTestPlayer(), song);
    int64_t frame = 0;
    while (int(states.size()) < rows) {
        if (TestPlayer().tick == 0 && !TestPlayer().repeatingRow) {
            const SongPosition next = NextRowPosition(TestPlayer());
            states.push_back({FlowRow{frame, next.order, next.row, 0}, TestPlayer().bpm, TestPlayer().speed, TestPlayer().globalVolume});
        }
        TickUpdate(TestPlayer());
        frame += TestPlayer().samplesPerTick;
    }
    EndRender(TestPlayer());
    return states;
}

// Every channel starts a note at row 0 of each order; order 1 changes the tempo
// and the global volume, which later orders keep.
xmw::ModuleData TempoChangingMelody() {
    xmw::ModuleData data = MelodyModule(3, 4);
    xmw::At(data.patterns[1], data.channels, 5, 0).effect = 0x0F;  // tempo 97
    xmw::At(data.patterns[1], data.channels, 5, 0).param = 97;
    xmw::At(data.patterns[1], data.channels, 9, 1).effect = 0x10;  // global volume 40
    xmw::At(data.patterns[1], data.channels, 9, 1).param = 40;
    return data;
}

void Record(void* context, const FlowRow& row) { static_cast<std::vector<FlowRow>*>(context)->push_back(row); }

TEST(RenderSeek, EveryRowStartHasTheStateOfPlayingThereFromTheStart) {
    SongPtr song = LoadModuleBytes(xmw::WriteXM(TempoChangingMelody()));
    ASSERT_NE(song, nullptr);
    // The map a player makes of the song names the rows where playing finds them.
    std::vector<FlowRow> walked;
    WalkPlayFlow(*song, 1, int64_t{1} << 40, Record, &walked);
    ASSERT_EQ(walked.size(), 4u * 32);
    const std::vector<RowState> played = PlayedRowStarts(*song, int(walked.size()));
    for (size_t k = 0; k < walked.size(); ++k) {
        EXPECT_EQ(walked[k].frame, played[k].row.frame) << "row start " << k;
        EXPECT_EQ(walked[k].order, played[k].row.order) << "row start " << k;
        EXPECT_EQ(walked[k].row, played[k].row.row) << "row start " << k;
    }
    for (const RowState& expected : played) {
        EXPECT_EQ(StartRenderAt(TestPlayer(), *song, expected.row.frame), expected.row.frame);
        const SongPosition next = NextRowPosition(TestPlayer());
        EXPECT_EQ(next.order, expected.row.order);
        EXPECT_EQ(next.row, expected.row.row);
        EXPECT_EQ(TestPlayer().bpm, expected.bpm) << "order " << next.order << " row " << next.row;
        EXPECT_EQ(TestPlayer().speed, expected.speed);
        EXPECT_EQ(TestPlayer().globalVolume, expected.globalVolume);
        EXPECT_NEAR(TestPlayer().playTimeMs, expected.row.frame * 1000.0 / MixRate, 0.5);
        EndRender(TestPlayer());
    }
    // A frame inside a tick starts at the next tick.
    const int64_t inside = played[1].row.frame - 1;
    EXPECT_EQ(StartRenderAt(TestPlayer(), *song, inside), played[1].row.frame);
    EndRender(TestPlayer());
}

TEST(RenderSeek, FromAnOrderStartTheSoundIsTheFullRendersOnceTheOldNotesHaveFaded) {
    SongPtr song = LoadModuleBytes(xmw::WriteXM(TempoChangingMelody()));
    ASSERT_NE(song, nullptr);
    const int64_t orderTwo = PlayedRowStarts(*song, 2 * 32 + 1)[2 * 32].row.frame;
    const int64_t frames = 44100;

    std::vector<float> mix(2 * static_cast<size_t>(RenderBlockFrames));
    std::vector<uint32_t> pcm(RenderBlockFrames);
    std::vector<uint32_t> full;
    StartRender(FreshTestPlayer(), *song);
    while (int64_t(full.size()) < orderTwo + frames) {
        RenderSongBlock(TestPlayer(), mix.data(), pcm.data(), RenderBlockFrames);
        full.insert(full.end(), pcm.begin(), pcm.end());
    }
    EndRender(TestPlayer());
    std::vector<uint32_t> sought;
    StartRenderAt(TestPlayer(), *song, orderTwo);
    while (int64_t(sought.size()) < frames) {
        RenderSongBlock(TestPlayer(), mix.data(), pcm.data(), RenderBlockFrames);
        sought.insert(sought.end(), pcm.begin(), pcm.end());
    }
    EndRender(TestPlayer());
    // The notes before the order ramp out over 128 frames in the full render; after
    // that the two differ at most by the rounding of a different order of voices.
    int worst = 0;
    for (int64_t k = 128; k < frames; ++k)
        for (int side = 0; side < 2; ++side) {
            const int a = static_cast<int16_t>(full[size_t(orderTwo + k)] >> (16 * side));
            const int b = static_cast<int16_t>(sought[size_t(k)] >> (16 * side));
            worst = std::max(worst, std::abs(a - b));
        }
    EXPECT_LE(worst, 3);
}

}  // namespace
