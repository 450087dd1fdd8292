// The playback rules, one switch at a time: each case's module plays with every switch
// off (the engine's own rules, whose sound is pinned by a fingerprint) and with only
// its switch on, and the case checks the difference tick by tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "loader_fixtures.h"
#include "mixer.h"
#include "render.h"
#include "render_fixtures.h"
#include "sequencer.h"
#include "sequencer_fixtures.h"
#include "test_player.h"

namespace {

using xmw::At;
using xmw::Cell;
using xmw::EmptyPattern;
using xmw::InstrumentData;
using xmw::ModuleData;
using xmw::PatternData;

constexpr uint8_t C4 = 49, D4 = 51, E4 = 53, B7 = 96, Off = 97;

// What one tick left behind.
struct Tick {
    int32_t order, row, tick, speed, samplesPerTick, globalVolume;
    Channel channel;  // channel 0
    Voice voice;      // channel 0's voice
};

std::vector<Tick> TraceTicks(const ModuleData& module, const PlaybackRules& rules, int32_t ticks) {
    seqfx::SongPtr song = seqfx::Load(module);
    std::vector<Tick> trace;
    if (!song) return trace;
    song->rules = rules;
    StartRender(FreshTestPlayer(), *song);
    for (int32_t i = 0; i < ticks; ++i) {
        const int32_t tick = TestPlayer().tick;
        TickUpdate(TestPlayer());
        trace.push_back({TestPlayer().order, TestPlayer().row, tick, TestPlayer().speed, TestPlayer().samplesPerTick, TestPlayer().globalVolume,
                         TestPlayer().channels[0], *TestPlayer().channels[0].voice});
    }
    EndRender(TestPlayer());
    return trace;
}

// FNV-1a of the first two seconds of 16-bit PCM under the engine's own rules.
uint64_t NativeFingerprint(const ModuleData& module) {
    SongPtr song = LoadModuleBytes(xmw::WriteXM(module));
    if (!song) return 0;
    uint64_t hash = 0xCBF29CE484222325u;
    for (uint8_t b : RenderedPcm(*song, 2 * 44100 * 4)) hash = (hash ^ b) * 0x100000001B3u;
    return hash;
}

// A one-channel module at speed 6 (unless the rows say otherwise) whose rows are `rows`.
ModuleData OneChannel(const std::vector<Cell>& rows, InstrumentData instrument = seqfx::Instrument()) {
    PatternData pattern = EmptyPattern(static_cast<uint16_t>(rows.size()), 1);
    for (size_t r = 0; r < rows.size(); ++r) At(pattern, 1, static_cast<int>(r), 0) = rows[r];
    ModuleData module = seqfx::Module(1, {pattern}, {0});
    module.instruments = {instrument};
    return module;
}

InstrumentData WithPan(uint8_t pan) {
    InstrumentData instrument = seqfx::Instrument(64);
    instrument.samples[0].panning = pan;
    return instrument;
}

// The rate a voice's step plays its sample at, in Hz.
double RateOf(const Voice& voice) { return (voice.stepInt + voice.stepFrac / 4294967296.0) * MixRate; }

// Ticks that asked the voice to start its sample.
int Triggers(const std::vector<Tick>& trace) {
    int count = 0;
    for (const Tick& t : trace) count += (t.channel.flags & FlagTrigger) != 0;
    return count;
}

std::vector<int32_t> PeriodDeltas(const std::vector<Tick>& trace, size_t from, size_t to) {
    std::vector<int32_t> deltas;
    for (size_t i = from; i < to; ++i) deltas.push_back(trace[i].channel.periodDelta);
    return deltas;
}

std::vector<int32_t> Rows(const std::vector<Tick>& trace) {
    std::vector<int32_t> rows;
    for (const Tick& t : trace)
        if (t.tick == 0) rows.push_back(t.row);
    return rows;
}

struct RuleCase {
    const char* name;
    bool PlaybackRules::*rule;
    ModuleData module;
    int32_t ticks;
    uint64_t nativeFingerprint;
    std::function<void(const std::vector<Tick>& off, const std::vector<Tick>& on)> check;
};

// The same module on the Amiga period scale.
ModuleData Amiga(ModuleData module) {
    module.linearFrequencies = false;
    return module;
}

// An instrument whose looped sample is long enough for sample offsets (4 × 256 frames).
InstrumentData LongInstrument() {
    InstrumentData instrument = seqfx::Instrument(48);
    instrument.samples[0].frames.assign(1024, 40);
    instrument.samples[0].loopLength = 1024;
    return instrument;
}

// ProTracker's switches.
void AddProTrackerCases(std::vector<RuleCase>& cases) {
    cases.push_back({"the channel's own pan outlasts notes", &PlaybackRules::channelPans,
                     OneChannel({Cell{C4, 1, 0, 0, 0}, Cell{D4, 1, 0, 0, 0}}, WithPan(200)), 12, 0xb400b9dc62647201u,
                     [](const auto& off, const auto& on) {
                         EXPECT_EQ(off[0].channel.pan, 200);
                         // The XM loader centres the song's channel pans.
                         EXPECT_EQ(on[0].channel.pan, 128);
                         EXPECT_EQ(on[6].channel.pan, 128);
                     }});
    cases.push_back({"Amiga period limits for slides", &PlaybackRules::amigaPeriodLimits,
                     Amiga(OneChannel({Cell{C4, 1, 0, 1, 0xFF}, Cell{0, 0, 0, 2, 0xFF}})), 12, 0x5a7fe6de2deb3142u,
                     [](const auto& off, const auto& on) {
                         EXPECT_LT(off[2].channel.period, 113 * 4);
                         EXPECT_EQ(on[2].channel.period, 113 * 4);
                         EXPECT_GT(off[11].channel.period, 856 * 4);
                         EXPECT_EQ(on[11].channel.period, 856 * 4);
                     }});
    {
        ModuleData module = OneChannel({Cell{C4, 1, 0, 0, 0}, Cell{0, 2, 0, 0, 0}, Cell{E4, 2, 0, 0, 0}});
        module.instruments.push_back(seqfx::Instrument(32));
        cases.push_back({"an instrument number alone swaps the sample at the loop end", &PlaybackRules::sampleSwapAtLoopEnd,
                         module, 18, 0x3b31e94c8fde21e5u, [](const auto& off, const auto& on) {
                             EXPECT_EQ(off[6].voice.nextSample, nullptr);
                             ASSERT_NE(on[6].voice.nextSample, nullptr);
                             EXPECT_EQ(on[6].voice.nextSample, on[6].channel.sample);
                             EXPECT_NE(on[6].voice.sample, on[6].channel.sample);  // still the old one
                             EXPECT_EQ(on[6].voice.volume, off[6].voice.volume);   // the new volume at once
                             EXPECT_EQ(on[12].voice.nextSample, nullptr);           // a note starts it
                         }});
    }
    cases.push_back({"the PAL Amiga clock", &PlaybackRules::palAmigaClock, Amiga(OneChannel({Cell{C4, 1, 0, 0, 0}})), 1, 0xe4245d882523a713u,
                     [](const auto& off, const auto& on) {
                         EXPECT_EQ(off[0].voice.lastFrequency, 8362);  // 14317056 / 1712
                         EXPECT_EQ(on[0].voice.lastFrequency, 8287);   // 3546895 / 428
                     }});
    cases.push_back({"a tempo takes effect from the next tick", &PlaybackRules::tempoFromNextTick,
                     OneChannel({Cell{C4, 1, 0, 15, 80}, Cell{0, 0, 0, 15, 200}}), 8, 0x19dc6f01b39558c5u,
                     [](const auto& off, const auto& on) {
                         EXPECT_EQ(off[0].samplesPerTick, 1378);  // at once on the first tick either way
                         EXPECT_EQ(on[0].samplesPerTick, 1378);
                         EXPECT_EQ(off[6].samplesPerTick, 551);
                         EXPECT_EQ(on[6].samplesPerTick, 1378);
                         EXPECT_EQ(on[7].samplesPerTick, 551);
                     }});
    cases.push_back({"a sample offset moves the channel's start", &PlaybackRules::sampleOffsetMovesStart,
                     OneChannel({Cell{C4, 1, 0, 9, 1}, Cell{C4, 0, 0, 0, 0}, Cell{C4, 1, 0, 0, 0}}, LongInstrument()), 13, 0x2ce95db3f6c0f6b2u,
                     [](const auto& off, const auto& on) {
                         EXPECT_EQ(off[0].voice.posInt, 256u);
                         EXPECT_EQ(on[0].voice.posInt, 256u);
                         EXPECT_EQ(off[6].voice.posInt, 0u);
                         EXPECT_EQ(on[6].voice.posInt, 512u);  // moved a second time after its note
                         EXPECT_EQ(on[12].voice.posInt, 0u);   // an instrument number resets it
                     }});
    cases.push_back({"retrigger without a note restarts on the row tick", &PlaybackRules::retriggerRowTickWithoutNote,
                     OneChannel({Cell{C4, 1, 0, 0, 0}, Cell{0, 0, 0, 14, 0x94}}), 12, 0x4675738debf0ee78u,
                     [](const auto& off, const auto& on) {
                         EXPECT_EQ(off[6].channel.flags & FlagTrigger, 0);
                         EXPECT_NE(on[6].channel.flags & FlagTrigger, 0);
                         EXPECT_EQ(Triggers(off), 2);  // the note and tick 4 of row 1
                         EXPECT_EQ(Triggers(on), 3);
                     }});
    {
        PatternData pattern = EmptyPattern(2, 2);
        At(pattern, 2, 0, 0) = Cell{C4, 1, 0, 0, 0};
        At(pattern, 2, 1, 0) = Cell{0, 0, 0, 14, 0xB4};
        At(pattern, 2, 1, 1) = Cell{0, 0, 0, 14, 0xE2};
        cases.push_back({"fine slides act again on a pattern delay's repeats", &PlaybackRules::fineEffectsOnRepeats,
                         seqfx::Module(2, {pattern}, {0}), 24, 0xff7543602cdf7878u, [](const auto& off, const auto& on) {
                             EXPECT_EQ(off[6].channel.volume, 44);
                             EXPECT_EQ(off[23].channel.volume, 44);
                             EXPECT_EQ(on[11].channel.volume, 44);
                             EXPECT_EQ(on[12].channel.volume, 40);
                             EXPECT_EQ(on[23].channel.volume, 36);
                         }});
    }
    cases.push_back({"a never-started delayed note's period reaches the next row", &PlaybackRules::delayedNotePeriodNextRow,
                     Amiga(OneChannel({Cell{C4, 1, 0, 0, 0}, Cell{D4, 0, 0, 14, 0xD7}, Cell{0, 0, 0, 0, 0}})), 13, 0x1c7b18fa72318761u,
                     [](const auto& off, const auto& on) {
                         EXPECT_EQ(on[6].channel.period, 1712);  // the row of the delay: unchanged
                         EXPECT_EQ(off[12].channel.period, 1712);
                         EXPECT_EQ(on[12].channel.period, 1525);  // D-4's
                         EXPECT_EQ(Triggers(on), 1);
                     }});
}

std::vector<RuleCase> Cases() {
    std::vector<RuleCase> cases;

    cases.push_back({"square-root pan law: pan 0 is the left side", &PlaybackRules::squareRootPanLaw,
                     OneChannel({Cell{C4, 1, 0, 0, 0}, Cell{0, 0, 0, 8, 128}}, WithPan(0)), 12, 0xdca01358dba28126u,
                     [](const auto& off, const auto& on) {
                         EXPECT_EQ(off[0].voice.leftVolume, 0);  // natively 255 is the left side
                         EXPECT_EQ(off[0].voice.rightVolume, 128);
                         EXPECT_EQ(on[0].voice.leftVolume, 128);
                         EXPECT_EQ(on[0].voice.rightVolume, 0);
                         EXPECT_EQ(off[6].voice.leftVolume, 64);  // pan 128: linear halves
                         EXPECT_EQ(on[6].voice.leftVolume, 91);   // 128 × √(128 / 256)
                         EXPECT_EQ(on[6].voice.rightVolume, 91);
                     }});

    ModuleData slow = OneChannel({Cell{C4, 1, 0, 0, 0}});
    slow.bpm = 33;
    cases.push_back({"truncated tick length", &PlaybackRules::truncatedTickLength, slow, 1, 0xb265cfdc6eb9c3bu,
                     [](const auto& off, const auto& on) {
                         EXPECT_EQ(off[0].samplesPerTick, 3341);  // 3340.9.. rounded
                         EXPECT_EQ(on[0].samplesPerTick, 3340);   // 110250 / 33 truncated
                     }});

    {
        PatternData looped = EmptyPattern(6, 1), next = EmptyPattern(6, 1);
        At(looped, 1, 0, 0) = Cell{C4, 1, 0, 0, 0};
        At(looped, 1, 2, 0) = Cell{0, 0, 0, 14, 0x60};
        At(looped, 1, 4, 0) = Cell{0, 0, 0, 14, 0x61};
        ModuleData module = seqfx::Module(1, {looped, next}, {0, 1});
        module.speed = 1;
        cases.push_back({"pattern loop's row carries over", &PlaybackRules::loopRowCarriesOver, module, 12,
                         0x13fd1348baf18141u, [](const auto& off, const auto& on) {
                             EXPECT_EQ(Rows(off), (std::vector<int32_t>{0, 1, 2, 3, 4, 2, 3, 4, 5, 0, 1, 2}));
                             EXPECT_EQ(Rows(on), (std::vector<int32_t>{0, 1, 2, 3, 4, 2, 3, 4, 5, 2, 3, 4}));
                         }});
    }

    {
        PatternData two = EmptyPattern(2, 2);
        At(two, 2, 0, 0) = Cell{C4, 1, 0, 0, 0};
        At(two, 2, 1, 0) = Cell{0, 0, 0, 14, 0x92};  // retrigger every 2 ticks
        At(two, 2, 1, 1) = Cell{0, 0, 0, 14, 0xE1};  // the row once more
        ModuleData module = seqfx::Module(2, {two}, {0});
        module.speed = 3;
        cases.push_back({"pattern delay repeats the row", &PlaybackRules::patternDelayRepeatsRow, module, 9,
                         0xeb531ae05e950954u, [](const auto& off, const auto& on) {
                             // Row 1 lasts 6 ticks either way; natively its ticks count 0..5
                             // (retriggers at 2 and 4), repeated they count 0..2 twice and the
                             // repeat's tick 0 counts too (2, 0, 2).
                             EXPECT_EQ(Triggers(std::vector<Tick>(off.begin() + 3, off.end())), 2);
                             EXPECT_EQ(Triggers(std::vector<Tick>(on.begin() + 3, on.end())), 3);
                         }});
    }

    {
        ModuleData module = OneChannel({Cell{C4, 1, 0, 0, 0}, Cell{0, 0, 0, 15, 0}, Cell{}, Cell{}});
        module.speed = 2;
        cases.push_back({"speed 0 ends the song", &PlaybackRules::speedZeroHolds, module, 6, 0x13fb1fc938570a19u,
                         [](const auto& off, const auto& on) {
                             // Natively every tick is a row; here the song starts again at its
                             // restart position with the speed it began with.
                             EXPECT_EQ(Rows(off), (std::vector<int32_t>{0, 1, 2, 3, 0}));
                             EXPECT_EQ(Rows(on), (std::vector<int32_t>{0, 1, 0}));
                             EXPECT_EQ(on.back().speed, 2);
                         }});
    }

    cases.push_back({"note delay keeps the old note; ED0 is no delay", &PlaybackRules::noteDelayKeepsOldNote,
                     OneChannel({Cell{C4, 1, 0, 0, 0}, Cell{E4, 1, 0, 14, 0xD0}}), 12, 0x52ff1d40b5280978u,
                     [](const auto& off, const auto& on) {
                         EXPECT_EQ(Triggers(off), 1);  // natively ED0 waits for a tick 0 that never comes
                         EXPECT_EQ(Triggers(on), 2);
                         EXPECT_EQ(on[6].channel.note, E4 - 1);
                     }});

    cases.push_back({"key-off mutes by volume, which a volume command raises", &PlaybackRules::keyOffByVolume,
                     OneChannel({Cell{C4, 1, 0, 0, 0}, Cell{Off, 0, 0, 0, 0}, Cell{0, 0, 0x50, 0, 0}}), 18,
                     0xcf5213262724e069u, [](const auto& off, const auto& on) {
                         EXPECT_EQ(off[6].voice.volume, 0);
                         EXPECT_EQ(on[6].voice.volume, 0);
                         EXPECT_EQ(off[12].voice.volume, 0);  // natively the release cut it for good
                         EXPECT_GT(on[12].voice.volume, 0);
                     }});

    cases.push_back({"arpeggio by the counted-down tick", &PlaybackRules::arpeggioFromTickCountdown,
                     OneChannel({Cell{C4, 1, 0, 0, 0x47}}), 6, 0xc0907daa4cc1f9f4u,
                     [](const auto& off, const auto& on) {
                         EXPECT_EQ(PeriodDeltas(off, 1, 6), (std::vector<int32_t>{256, 448, 0, 256, 448}));
                         EXPECT_EQ(PeriodDeltas(on, 1, 6), (std::vector<int32_t>{448, 256, 0, 448, 256}));
                     }});

    cases.push_back({"E90 restarts the note on the row tick", &PlaybackRules::retriggerOnRowTick,
                     OneChannel({Cell{C4, 1, 0, 0, 0}, Cell{0, 0, 0, 14, 0x90}}), 12, 0x52ff1d40b5280978u,
                     [](const auto& off, const auto& on) {
                         EXPECT_EQ(Triggers(off), 1);
                         EXPECT_EQ(Triggers(on), 2);
                     }});

    {
        InstrumentData enveloped = seqfx::Instrument(64);
        enveloped.volumeEnvelope.points = {{0, 64}, {10, 32}, {20, 0}};
        enveloped.volumeEnvelope.flags = 1 | 2;  // on, sustain at point 0
        enveloped.panningEnvelope.points = {{0, 0}, {20, 64}};
        enveloped.panningEnvelope.flags = 1;
        cases.push_back({"effect 21 moves the panning envelope too", &PlaybackRules::envelopePositionBeforeStep,
                         OneChannel({Cell{C4, 1, 0, 21, 10}}, enveloped), 1, 0x33103e4c6eb53182u,
                         [](const auto& off, const auto& on) {
                             EXPECT_EQ(off[0].channel.panEnvTick, 1);
                             EXPECT_EQ(on[0].channel.panEnvTick, 11);
                             EXPECT_EQ(on[0].channel.envVolume, 32);  // on point 1 after its step
                         }});
    }

    cases.push_back({"fine volume slides keep a memory each", &PlaybackRules::separateFineVolumeMemories,
                     OneChannel({Cell{C4, 1, 0, 0, 0}, Cell{0, 0, 0, 14, 0xB8}, Cell{0, 0, 0, 14, 0xA0}}), 18,
                     0xb30d1f36c26f7b37u, [](const auto& off, const auto& on) {
                         EXPECT_EQ(off[12].channel.volume, 48);  // EA0 slides up by EB8's 8
                         EXPECT_EQ(on[12].channel.volume, 40);   // EA0 has no memory of its own yet
                     }});

    cases.push_back({"sample offset only beside its note", &PlaybackRules::sampleOffsetWithNoteOnly,
                     OneChannel({Cell{C4, 1, 0, 0, 0}, Cell{0, 0, 0, 9, 0x01}, Cell{C4, 1, 0, 0, 0}},
                                [] {
                                    InstrumentData long_ = seqfx::Instrument();
                                    long_.samples[0].frames.assign(1024, 10);
                                    long_.samples[0].loopLength = 1024;
                                    return long_;
                                }()),
                     13, 0xe6d2eafdc0daae38u, [](const auto& off, const auto& on) {
                         EXPECT_EQ(off[12].voice.posInt, 256u);  // the lone 901 waited for this note
                         EXPECT_EQ(on[12].voice.posInt, 0u);
                     }});

    {
        InstrumentData high = seqfx::Instrument();
        high.samples[0].relativeNote = 30;
        cases.push_back({"a note above B-9 is dropped", &PlaybackRules::noteRangeLimits,
                         OneChannel({Cell{C4, 1, 0, 0, 0}, Cell{B7, 1, 0, 0, 0}}, high), 12, 0x865671d2e730e5b1u,
                         [](const auto& off, const auto& on) {
                             EXPECT_EQ(Triggers(off), 2);
                             EXPECT_EQ(Triggers(on), 1);
                             EXPECT_EQ(on[6].channel.period, on[0].channel.period);
                         }});
    }

    {
        ModuleData module = OneChannel({Cell{C4, 1, 0, 27, 0x02}, Cell{0, 0, 0, 27, 0x00}});
        module.speed = 3;
        cases.push_back({"multi-retrigger counts across rows", &PlaybackRules::retriggerCountsAcrossRows, module, 6,
                         0x8d0c59a65b012ef0u, [](const auto& off, const auto& on) {
                             // Natively on the row's ticks 2; counted from the note (which
                             // counts as 1) every second tick, the next row's tick 0 among them.
                             auto triggered = [](const std::vector<Tick>& trace) {
                                 std::vector<int> ticks;
                                 for (size_t i = 0; i < trace.size(); ++i)
                                     if (trace[i].channel.flags & FlagTrigger) ticks.push_back(static_cast<int>(i));
                                 return ticks;
                             };
                             EXPECT_EQ(triggered(off), (std::vector<int>{0, 2, 5}));
                             EXPECT_EQ(triggered(on), (std::vector<int>{0, 1, 3, 5}));
                         }});
    }

    cases.push_back({"tremolo's level holds", &PlaybackRules::heldTremoloLevel,
                     OneChannel({Cell{C4, 1, 0, 7, 0x4F}, Cell{}}), 7, 0xe198f52a159c8497u,
                     [](const auto& off, const auto& on) {
                         EXPECT_NE(off[6].channel.volume, 48);  // handed over into the volume
                         EXPECT_EQ(off[6].channel.volumeDelta, 0);
                         EXPECT_EQ(on[6].channel.volume, 48);
                         EXPECT_EQ(on[6].channel.volumeDelta, on[5].channel.volumeDelta);
                         EXPECT_NE(on[6].channel.volumeDelta, 0);
                     }});

    cases.push_back(
        {"tone portamento stops for good at its target", &PlaybackRules::portamentoStopsAtTarget,
         OneChannel({Cell{C4, 1, 0, 0, 0}, Cell{D4, 0, 0, 3, 0xFF}, Cell{0, 0, 0, 2, 0x10}, Cell{0, 0, 0, 3, 0}}), 24,
         0x21c4c3d82f8d77e8u, [](const auto& off, const auto& on) {
             const int32_t target = off[6].channel.portaTarget;
             EXPECT_EQ(off[23].channel.period, target);  // slides back after the 2xx
             EXPECT_EQ(on[23].channel.period, on[17].channel.period);
             EXPECT_NE(on[23].channel.period, target);
         }});

    {
        InstrumentData panned = seqfx::Instrument(64);
        panned.panningEnvelope.points = {{0, 32}, {4, 0}, {8, 64}};
        panned.panningEnvelope.sustain = 1;
        panned.panningEnvelope.flags = 1 | 2;
        cases.push_back({"a held panning sustain outlasts key-off", &PlaybackRules::panSustainSurvivesKeyOff,
                         OneChannel({Cell{C4, 1, 0, 0, 0}, Cell{}, Cell{Off, 0, 0, 0, 0}, Cell{}}, panned), 24,
                         0xab2a0e4bdab9342u, [](const auto& off, const auto& on) {
                             EXPECT_EQ(off[23].channel.envPan, 64);
                             EXPECT_EQ(on[23].channel.envPan, 0);
                         }});
    }

    {
        InstrumentData looped = seqfx::Instrument(64);
        looped.volumeEnvelope.points = {{0, 64}, {4, 32}, {8, 0}};
        looped.volumeEnvelope.sustain = 1;
        looped.volumeEnvelope.loopStart = 0;
        looped.volumeEnvelope.loopEnd = 1;
        looped.volumeEnvelope.flags = 1 | 2 | 4;
        cases.push_back({"a released sustain ends the envelope loop", &PlaybackRules::releasedSustainEndsLoop,
                         OneChannel({Cell{C4, 1, 0, 0, 0}, Cell{Off, 0, 0, 0, 0}, Cell{}, Cell{}}, looped), 24,
                         0x44e243d0ceaa6bbdu, [](const auto& off, const auto& on) {
                             EXPECT_GT(off[23].channel.envVolume, 0);  // loops on
                             EXPECT_EQ(on[23].channel.envVolume, 0);
                             EXPECT_EQ(on[23].channel.volEnvDone, 1);
                         }});
    }

    cases.push_back({"FT2's period limits", &PlaybackRules::ft2PeriodLimits, OneChannel({Cell{C4, 1, 0, 1, 0xFF}}), 6,
                     0xb2af99c37834b623u, [](const auto& off, const auto& on) {
                         EXPECT_EQ(off[5].channel.period, 56);
                         EXPECT_EQ(on[5].channel.period, 1);
                     }});

    cases.push_back({"volume-column slides on the later ticks only", &PlaybackRules::volumeColumnSlidesLater,
                     OneChannel({Cell{C4, 1, 0x62, 0, 0}}), 6, 0x320622b315e79aa9u,
                     [](const auto& off, const auto& on) {
                         EXPECT_EQ(off[5].channel.volume, 48 - 12);
                         EXPECT_EQ(on[5].channel.volume, 48 - 10);
                     }});

    {
        PatternData pattern = EmptyPattern(2, 2);
        At(pattern, 2, 0, 0) = Cell{C4, 1, 0, 0, 0};
        At(pattern, 2, 0, 1) = Cell{0, 0, 0, 17, 0x04};
        At(pattern, 2, 1, 0) = Cell{0, 0, 0, 17, 0x00};
        cases.push_back({"the global volume slide remembers per channel", &PlaybackRules::globalSlideMemoryPerChannel,
                         seqfx::Module(2, {pattern}, {0}), 12, 0x7929110f24a7372fu,
                         [](const auto& off, const auto& on) {
                             EXPECT_EQ(off[11].globalVolume, 64 - 5 * 4 - 5 * 4);
                             EXPECT_EQ(on[11].globalVolume, 64 - 5 * 4);
                         }});
    }
    {
        PatternData pattern = EmptyPattern(2, 2);
        At(pattern, 2, 0, 0) = Cell{C4, 1, 0, 0, 0};
        At(pattern, 2, 1, 1) = Cell{0, 0, 0, 16, 0x20};
        cases.push_back({"every channel follows the global volume on every tick", &PlaybackRules::globalVolumeEveryTick,
                         seqfx::Module(2, {pattern}, {0}), 9, 0x51f5f8b7758d420au,
                         [](const auto& off, const auto& on) {
                             // Channel 1 halves the global volume on row 1; channel 0, to its
                             // left, follows one tick later, or not until its volume changes.
                             EXPECT_EQ(off[6].globalVolume, 32);
                             EXPECT_EQ(on[6].voice.volume, 96);
                             EXPECT_EQ(on[7].voice.volume, 48);
                             EXPECT_EQ(off[8].voice.volume, 96);
                         }});
    }
    {
        ModuleData amiga = OneChannel({Cell{C4, 1, 0, 0, 0}});
        amiga.linearFrequencies = false;
        cases.push_back({"the Amiga rate keeps its fraction", &PlaybackRules::amigaRateKeepsFraction, amiga, 1,
                         0xe4245d882523a713u,
                         [](const auto& off, const auto& on) {
                             EXPECT_NEAR(RateOf(off[0].voice), 8362.0, 0.01);
                             EXPECT_NEAR(RateOf(on[0].voice), 8363.0, 0.05);
                         }});
    }
    {
        // 30 later ticks of 2xx 80 slide C-4 down by 30 × 512 to period 19968.
        ModuleData slid = OneChannel({Cell{C4, 1, 0, 2, 0x80}});
        slid.speed = 31;
        cases.push_back({"a linear pitch beyond the octaves wraps", &PlaybackRules::linearPitchWraps, slid, 31,
                         0xf4ac3f77419fe6ceu,
                         [](const auto& off, const auto& on) {
                             EXPECT_EQ(off[30].channel.period, 19968);
                             EXPECT_NEAR(RateOf(off[30].voice), 100.0, 0.01);  // the native floor
                             EXPECT_NEAR(RateOf(on[30].voice), 21073.0, 1.0);  // come round as an E-5
                             EXPECT_NEAR(RateOf(on[9].voice), RateOf(off[9].voice), 0.01);  // period 9216: the lowest octave
                         }});
    }
    {
        // 110 at speed 1 has no later tick; then 100 at speed 4 slides by whatever is remembered.
        PatternData pattern = EmptyPattern(2, 2);
        At(pattern, 2, 0, 0) = Cell{C4, 1, 0, 1, 0x10};
        At(pattern, 2, 1, 0) = Cell{0, 0, 0, 1, 0x00};
        At(pattern, 2, 1, 1) = Cell{0, 0, 0, 0x0F, 4};
        ModuleData module = seqfx::Module(2, {pattern}, {0});
        module.speed = 1;
        cases.push_back({"slides remember their parameter on the later ticks only",
                         &PlaybackRules::slideMemoryOnLaterTicks, module, 5, 0xaf3a6a01825a936eu,
                         [](const auto& off, const auto& on) {
                             EXPECT_EQ(on[4].speed, 4);
                             EXPECT_EQ(off[4].channel.period, 4608 - 3 * 4 * 0x10);
                             EXPECT_EQ(on[4].channel.period, 4608);
                         }});
    }
    {
        // A vibrato with speed 4 and depth 8, then the volume column's A0 beside 400.
        ModuleData module = OneChannel({Cell{C4, 1, 0, 4, 0x48}, Cell{0, 0, 0xA0, 4, 0x00}});
        cases.push_back({"a volume-column vibrato speed of 0 keeps the speed",
                         &PlaybackRules::volumeColumnVibratoSpeedZeroKeeps, module, 12, 0x63a8a0d73d840c9bu,
                         [](const auto& off, const auto& on) {
                             EXPECT_EQ(off[11].channel.vibSpeed, 0);
                             EXPECT_EQ(on[11].channel.vibSpeed, 4);
                         }});
    }
    cases.push_back({"an instrument number alone keeps the sample that plays",
                     &PlaybackRules::instrumentAloneKeepsSample,
                     OneChannel({Cell{C4, 1, 0x30, 0, 0}, Cell{0, 5, 0, 0, 0}}), 7, 0x427c05e545aede56u,
                     [](const auto& off, const auto& on) {
                         // Row 1 names instrument 5, which the module lacks.
                         EXPECT_EQ(off[5].channel.volume, 32);
                         EXPECT_EQ(off[6].channel.volume, 0);
                         EXPECT_EQ(on[6].channel.volume, 48);  // instrument 1's sample again
                         EXPECT_EQ(on[6].voice.sample, on[5].voice.sample);
                         EXPECT_GT(on[6].voice.volume, 0);
                     }});
    {
        ModuleData amiga = OneChannel({Cell{53, 1, 0, 0, 0}});  // E-4
        amiga.linearFrequencies = false;
        cases.push_back({"Amiga periods from FT2's table", &PlaybackRules::ft2AmigaPeriodTable, amiga, 1,
                         0x8cf1691d2436ea56u,
                         [](const auto& off, const auto& on) {
                             EXPECT_EQ(off[0].channel.period, 1359);
                             EXPECT_EQ(on[0].channel.period, 1356);
                         }});
    }
    cases.push_back({"tremor counts on the later ticks only", &PlaybackRules::tremorCountsLaterTicks,
                     OneChannel({Cell{C4, 1, 0, 29, 0x11}, Cell{0, 0, 0, 29, 0x11}}), 12, 0xa8c4a8627190a4d2u,
                     [](const auto& off, const auto& on) {
                         // Two ticks on, two off: counted from the row tick, or from the tick after.
                         for (int k : {0, 1, 4, 5}) EXPECT_EQ(off[k].voice.volume, 96) << k;
                         for (int k : {2, 3}) EXPECT_EQ(off[k].voice.volume, 0) << k;
                         for (int k : {0, 1, 2}) EXPECT_EQ(on[k].voice.volume, 96) << k;
                         for (int k : {3, 4}) EXPECT_EQ(on[k].voice.volume, 0) << k;
                     }});
    cases.push_back({"tremolo's waveform 3 is a square", &PlaybackRules::ft2TremoloWaveforms,
                     OneChannel({Cell{C4, 1, 0, 14, 0x73}, Cell{0, 0, 0, 7, 0x48}}), 12, 0xc350bd4ba7717568u,
                     [](const auto& off, const auto& on) {
                         // The sine rises from 0; the square starts at its full depth.
                         EXPECT_EQ(off[7].channel.volumeDelta, 0);
                         EXPECT_EQ(off[8].channel.volumeDelta, 12);
                         EXPECT_EQ(on[7].channel.volumeDelta, 16);
                         EXPECT_EQ(on[8].channel.volumeDelta, 16);
                     }});
    {
        InstrumentData enveloped = seqfx::Instrument(64);
        enveloped.volumeEnvelope.points = {{0, 64}, {4, 32}, {20, 0}};
        enveloped.volumeEnvelope.flags = 1;
        cases.push_back({"the envelopes step after the tick's effects", &PlaybackRules::envelopesStepAfterEffects,
                         OneChannel({Cell{C4, 1, 0, 14, 0xD2}}, enveloped), 6, 0xf32e1f9498772a41u,
                         [](const auto& off, const auto& on) {
                             // ED2 starts the note again on tick 2; its envelope steps on that
                             // very tick only when the step follows the effects.
                             EXPECT_EQ(off[2].channel.volEnvTick, 0);
                             EXPECT_EQ(on[2].channel.volEnvTick, 1);
                             EXPECT_EQ(off[3].channel.envVolume, 64);
                             EXPECT_EQ(on[3].channel.envVolume, 56);
                         }});
    }
    AddProTrackerCases(cases);
    return cases;
}

TEST(PlaybackRules, EachSwitchAloneChangesOnlyItsBehaviour) {
    for (const RuleCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        PlaybackRules one = NativeRules;
        one.*c.rule = true;
        const std::vector<Tick> off = TraceTicks(c.module, NativeRules, c.ticks);
        const std::vector<Tick> on = TraceTicks(c.module, one, c.ticks);
        ASSERT_EQ(off.size(), static_cast<size_t>(c.ticks));
        ASSERT_EQ(on.size(), static_cast<size_t>(c.ticks));
        c.check(off, on);
    }
}

TEST(PlaybackRules, TheEnginesOwnRulesKeepTheirSound) {
    for (const RuleCase& c : Cases()) {
        const uint64_t fingerprint = NativeFingerprint(c.module);
        EXPECT_EQ(fingerprint, c.nativeFingerprint) << c.name << std::hex << " 0x" << fingerprint;
    }
}

// ProTracker's own switches: off in FT2's preset, on in ProTracker's.
bool ProTrackerSwitch(bool PlaybackRules::*rule) {
    for (bool PlaybackRules::*own :
         {&PlaybackRules::channelPans, &PlaybackRules::amigaPeriodLimits, &PlaybackRules::sampleSwapAtLoopEnd,
          &PlaybackRules::palAmigaClock, &PlaybackRules::tempoFromNextTick, &PlaybackRules::sampleOffsetMovesStart,
          &PlaybackRules::retriggerRowTickWithoutNote, &PlaybackRules::fineEffectsOnRepeats,
          &PlaybackRules::delayedNotePeriodNextRow}) {
        if (own == rule) return true;
    }
    return false;
}

// Every switch has its case; the native preset has them all off, FT2's all but
// ProTracker's own on, and ProTracker's these and FT2's but where ProTracker differs.
TEST(PlaybackRules, PresetsSetTheirSwitches) {
    // Scream Tracker 3's five switches act on S3M cells only, Impulse Tracker's eleven on IT
    // cells: their rows are in test_playback_rules_st3.cpp and test_playback_rules_it.cpp;
    // ProTracker's eleven that MOD cells ask for are in test_playback_rules_pt.cpp. The
    // hard-pan default acts on the mix, not the ticks: its row is in test_sound_settings.cpp.
    EXPECT_EQ(Cases().size() + 5 + 11 + 11 + 1, sizeof(PlaybackRules) / sizeof(bool));
    for (const RuleCase& c : Cases()) {
        const bool own = ProTrackerSwitch(c.rule);
        EXPECT_FALSE(NativeRules.*c.rule) << c.name;
        EXPECT_EQ(Ft2Rules.*c.rule, !own) << c.name;
        // FT2's ways that ProTracker does not share: its arpeggio and E90, and the last
        // mile of its pitch, memories and instrument numbers.
        const bool ft2ButNotProTracker =
            c.rule == &PlaybackRules::arpeggioFromTickCountdown || c.rule == &PlaybackRules::retriggerOnRowTick ||
            c.rule == &PlaybackRules::amigaRateKeepsFraction || c.rule == &PlaybackRules::linearPitchWraps ||
            c.rule == &PlaybackRules::slideMemoryOnLaterTicks ||
            c.rule == &PlaybackRules::volumeColumnVibratoSpeedZeroKeeps ||
            c.rule == &PlaybackRules::instrumentAloneKeepsSample || c.rule == &PlaybackRules::ft2AmigaPeriodTable;
        EXPECT_EQ(ProTrackerRules.*c.rule, own || !ft2ButNotProTracker) << c.name;
    }
}

}  // namespace

namespace {

// Key-off by effect 20 under FT2's rules: on the row tick with parameter 0 (the note
// beside it held back), on its own tick otherwise.
TEST(PlaybackRules, KeyOffEffectActsOnItsTick) {
    struct Case {
        const char* name;
        Cell cell;             // row 1, after C-4 with instrument 1 (volume 48) at volume 32 on row 0
        int32_t releasedTick;  // the tick of row 1 from which the key is released, -1 never
        int32_t volume;        // the channel's volume once released
        bool newNote;          // the cell's note starts
    };
    const Case cases[] = {
        {"K00 mutes an instrument without volume envelope", Cell{0, 0, 0, 20, 0}, 0, 0, false},
        {"K00 holds the note beside it back", Cell{E4, 0, 0, 20, 0}, 0, 0, false},
        {"K00 with an instrument number: its defaults, released", Cell{0, 1, 0, 20, 0}, 0, 48, false},
        {"K00 beside a volume-column portamento: released, not muted", Cell{0, 0, 0xF0, 20, 0}, 0, 32, false},
        {"K03 on tick 3", Cell{0, 0, 0, 20, 3}, 3, 0, false},
        {"K09 after the row's last tick: never", Cell{0, 0, 0, 20, 9}, -1, 32, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Tick> trace = TraceTicks(OneChannel({Cell{C4, 1, 0x30, 0, 0}, c.cell}), Ft2Rules, 12);
        ASSERT_EQ(trace.size(), 12u);
        for (int32_t tick = 0; tick < 6; ++tick) {
            const Channel& channel = trace[6 + tick].channel;
            const bool released = c.releasedTick >= 0 && tick >= c.releasedTick;
            EXPECT_EQ(channel.keyOff != 0, released) << "tick " << tick;
            if (released) {
                EXPECT_EQ(channel.volume, c.volume) << "tick " << tick;
            }
        }
        EXPECT_EQ((trace[6].channel.flags & FlagTrigger) != 0, c.newNote);
    }
}

}  // namespace
