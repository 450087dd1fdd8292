// The resonant filter as an IT song plays it: Zxx through the default and the embedded
// macros with SFx, the instrument's cutoff and resonance, the filter envelope, when the
// filter switches on and off, and when its history starts anew (a new note, a filter
// switched on) or carries on (a change of cutoff on a running filter).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "it_fixtures.h"
#include "itwriter.h"
#include "loader_fixtures.h"
#include "render.h"
#include "sequencer.h"
#include "test_player.h"

namespace {

using itw::Cell;

struct Tick {
    int32_t row;
    uint8_t cutoff, resonance, channelFilterOn, voiceFilterOn;
    ResonantFilter filter;  // channel 0's voice's, after the tick
};

std::vector<Tick> Trace(const itw::Module& module, int32_t ticks) {
    SongPtr song(LoadModuleResult(itw::WriteIT(module)).song);
    std::vector<Tick> trace;
    if (!song) return trace;
    StartRender(FreshTestPlayer(), *song);
    std::vector<float> mix(2 * 64);
    for (int32_t i = 0; i < ticks; ++i) {
        TickUpdate(TestPlayer());
        const Channel& c = TestPlayer().channels[0];
        trace.push_back({TestPlayer().row, c.cutoff, c.resonance, c.filterOn, c.voice->filterOn, c.voice->filter});
        MixVoices(TestPlayer().mixer, mix.data(), 64);  // the filter's history moves on
    }
    EndRender(TestPlayer());
    return trace;
}

Cell With(Cell cell, char letter, uint8_t param) {
    cell.effect = static_cast<uint8_t>(letter - 'A' + 1);
    cell.param = param;
    return cell;
}

// Channel 0's rows (speed 2: two ticks a row) in sample mode, or with `module`'s instruments.
itw::Module Rows(const std::vector<Cell>& rows, itw::Module module = OneSampleIt()) {
    module.speed = 2;
    for (size_t r = 0; r < rows.size(); ++r) module.patterns[module.orders[0]].At(static_cast<int>(r), 0) = rows[r];
    return module;
}

ResonantFilter Expected(int32_t halfSteps, int32_t resonance) {
    ResonantFilter f{};
    SetResonantFilter(f, halfSteps, resonance, MixRate);
    return f;
}

void ExpectCoefficients(const Tick& t, int32_t halfSteps, int32_t resonance, const char* what) {
    const ResonantFilter e = Expected(halfSteps, resonance);
    EXPECT_EQ(t.filter.a0, e.a0) << what;
    EXPECT_EQ(t.filter.b0, e.b0) << what;
    EXPECT_EQ(t.filter.b1, e.b1) << what;
}

const Cell Empty{};

TEST(ItFilterPlayback, ZxxThroughTheDefaultMacrosSetsCutoffAndResonance) {
    const std::vector<Tick> t =
        Trace(Rows({With(itw::Note(60, 1), 'Z', 0x40), With(Empty, 'Z', 0x85), With(Empty, 'Z', 0x7F),
                    With(Empty, 'Z', 0x80), With(Empty, 'Z', 0x7F)}),
              10);
    ASSERT_EQ(t.size(), 10u);
    EXPECT_EQ(t[0].cutoff, 0x40);
    EXPECT_EQ(t[0].voiceFilterOn, 1);
    ExpectCoefficients(t[0], 0x80, 0, "Z40");
    EXPECT_EQ(t[2].resonance, 40);
    ExpectCoefficients(t[2], 0x80, 40, "Z85: resonance 40");
    // A full cutoff keeps the filter while there is resonance...
    EXPECT_EQ(t[4].voiceFilterOn, 1);
    ExpectCoefficients(t[4], 254, 40, "Z7F with resonance");
    // ...and switches it off without.
    EXPECT_EQ(t[6].resonance, 0);
    EXPECT_EQ(t[6].voiceFilterOn, 0);
    EXPECT_EQ(t[6].channelFilterOn, 0);
    EXPECT_EQ(t[8].voiceFilterOn, 0);
}

TEST(ItFilterPlayback, SfxSelectsAnEmbeddedParameteredMacro) {
    itw::Module module = OneSampleIt();
    module.midiConfiguration = true;
    module.parameteredMacros = {"F0F000z", "F0F001z", "9c n v"};
    const std::vector<Tick> t = Trace(Rows({With(itw::Note(60, 1), 'S', 0xF1), With(Empty, 'Z', 0x30),
                                            With(Empty, 'S', 0xF2), With(Empty, 'Z', 0x10),
                                            With(Empty, 'S', 0xF0), With(Empty, 'Z', 0x10)},
                                           module),
                                      12);
    ASSERT_EQ(t.size(), 12u);
    EXPECT_EQ(t[2].resonance, 0x30);
    EXPECT_EQ(t[2].cutoff, 127);
    EXPECT_EQ(t[2].voiceFilterOn, 1);
    EXPECT_EQ(t[6].cutoff, 127);  // a macro with no filter message changes nothing
    EXPECT_EQ(t[6].resonance, 0x30);
    EXPECT_EQ(t[10].cutoff, 0x10);
}

// Instrument mode: one instrument on the square sample.
itw::Module WithInstrument(const itw::Instrument& instrument) {
    itw::Module module = OneSampleIt();
    module.flags = 0x0D;
    module.instruments = {instrument};
    return module;
}

TEST(ItFilterPlayback, AnInstrumentsCutoffAndResonanceApplyWhereTheirTopBitsAreSet) {
    itw::Instrument both;
    both.filterCutoff = 0x80 | 30;
    both.filterResonance = 0x80 | 20;
    std::vector<Tick> t = Trace(Rows({itw::Note(60, 1)}, WithInstrument(both)), 2);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].cutoff, 30);
    EXPECT_EQ(t[0].resonance, 20);
    ExpectCoefficients(t[0], 60, 20, "instrument");

    itw::Instrument unused;
    unused.filterCutoff = 30;  // top bits clear: the channel's own values stay
    unused.filterResonance = 20;
    t = Trace(Rows({With(itw::Note(60, 1), 'Z', 0x50), itw::Note(60, 1)}, WithInstrument(unused)), 4);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[2].cutoff, 0x50);
    EXPECT_EQ(t[2].resonance, 0);
    EXPECT_EQ(t[2].voiceFilterOn, 1);
}

TEST(ItFilterPlayback, TheFilterEnvelopeScalesTheCutoffEachTick) {
    itw::Instrument enveloped;
    enveloped.filterCutoff = 0x80 | 100;
    enveloped.pitch.flags = 0x81;  // on, filter
    enveloped.pitch.nodes = {{-32, 0}, {32, 4}, {0, 8}};
    const std::vector<Tick> t = Trace(Rows({itw::Note(60, 1)}, WithInstrument(enveloped)), 12);
    ASSERT_EQ(t.size(), 12u);
    // Ticks 0..4 climb from -32 to 32 (16 a tick), 4..8 fall back to 0.
    const int32_t values[] = {-32, -16, 0, 16, 32, 24, 16, 8, 0};
    for (int k = 0; k <= 8; ++k) ExpectCoefficients(t[k], 100 * (values[k] + 32) / 32, 0, "envelope tick");

    // The full cutoff: at the top, with no resonance, the running filter keeps its last setting.
    itw::Instrument open;
    open.pitch = enveloped.pitch;
    const std::vector<Tick> top = Trace(Rows({itw::Note(60, 1)}, WithInstrument(open)), 6);
    ASSERT_EQ(top.size(), 6u);
    ExpectCoefficients(top[3], 127 * 48 / 32, 0, "below the top");
    ExpectCoefficients(top[4], 127 * 48 / 32, 0, "at the top");
    EXPECT_EQ(top[4].voiceFilterOn, 1);
    ExpectCoefficients(top[5], 127 * 56 / 32, 0, "below it again");
}

TEST(ItFilterPlayback, HistoryStartsAnewWithANoteButCarriesThroughACutoffChange) {
    const std::vector<Tick> t = Trace(
        Rows({With(itw::Note(60, 1), 'Z', 0x20), With(Empty, 'Z', 0x30), With(itw::Note(60, 1), 'Z', 0x30)}), 6);
    ASSERT_EQ(t.size(), 6u);
    // Before the tick's frames are mixed the history is where the last tick left it.
    EXPECT_NE(t[1].filter.y1, 0.0);
    EXPECT_NE(t[2].filter.y1, 0.0);  // Z30 on a running filter: the frames go on through it
    EXPECT_EQ(t[4].filter.y1, 0.0);  // a new note's voice starts from silence
    EXPECT_EQ(t[4].filter.y2, 0.0);
}

TEST(ItFilterPlayback, OtherFormatsNeverFilter) {
    SongPtr song(LoadModuleResult(itw::WriteIT(OneSampleIt())).song);
    ASSERT_NE(song, nullptr);
    song->rules = ScreamTracker3Rules;
    StartRender(FreshTestPlayer(), *song);
    for (int i = 0; i < 4; ++i) TickUpdate(TestPlayer());
    for (const Voice& v : TestPlayer().mixer.voices) EXPECT_EQ(v.filterOn, 0);
    EndRender(TestPlayer());
}

}  // namespace
