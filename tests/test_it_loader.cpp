// The IT loader: the header's fields and flags, orders with their skip and end marks,
// channel pans and volumes, the message, instruments in both layouts, samples (8/16-bit,
// signed or not, stereo, loops, compressed), packed cells, and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "it_fixtures.h"
#include "it_loader.h"
#include "itpack.h"
#include "itwriter.h"
#include "loader_fixtures.h"
#include "render.h"
#include "test_player.h"

namespace {

struct Loaded {
    SongPtr song;
    std::string error;
};

Loaded Load(const std::vector<uint8_t>& bytes) {
    LoadResult result = LoadModuleResult(bytes);
    return {SongPtr(result.song), result.error.text};
}

const PatternNote& CellAt(const Song& song, int pattern, int row, int channel) {
    return song.patterns[pattern].notes[row * song.channelCount + channel];
}

TEST(ItLoader, HeaderOrdersChannelsAndMessage) {
    const Loaded loaded = Load(itw::WriteIT(SmallIt()));
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    const Song& song = *loaded.song;
    EXPECT_EQ(ModelViolation(song), "");
    EXPECT_STREQ(song.text->format, "IT");
    EXPECT_STREQ(song.text->tracker, "Impulse Tracker 2.14");
    EXPECT_STREQ(song.text->name, "small it");
    ASSERT_NE(song.text->message, nullptr);
    EXPECT_STREQ(song.text->message, "first line\nsecond line");
    // 0, a skip mark, 1, then the end mark: what follows it does not play.
    ASSERT_EQ(song.songLength, 2);
    EXPECT_EQ(song.orders[0], 0);
    EXPECT_EQ(song.orders[1], 1);
    EXPECT_EQ(song.channelCount, 4);
    EXPECT_EQ(song.initialGlobalVolume, 128);
    EXPECT_NE(song.flags & SongFlagLinearFrequencies, 0);
    EXPECT_NE(song.flags & SongFlagInstrumentMode, 0);
    EXPECT_TRUE(song.rules.impulseTrackerEffects);
    EXPECT_TRUE(song.rules.screamTrackerEffects);
    EXPECT_FALSE(song.rules.oldEffects);
    EXPECT_FALSE(song.rules.compatibleGxx);
    // Pans 0..64 onto 0..255; the surround value 100 plays at the centre.
    EXPECT_EQ(song.channelPans[0], 0);
    EXPECT_EQ(song.channelPans[1], 255);
    EXPECT_EQ(song.channelPans[2], 128);
    EXPECT_EQ(song.channelPans[3], 128);
    EXPECT_EQ(song.disabledChannels, 1u << 2);
    EXPECT_EQ(song.channelVolumes[1], 48);
    EXPECT_NE(song.text->extensions & ItExtensionSurround, 0u);
    // The second pattern is 32 rows; the break in the first names a row in hex.
    EXPECT_EQ(song.patterns[1].rowCount, 32);
    EXPECT_EQ(CellAt(song, 0, 63, 0).param, 0x10);
}

TEST(ItLoader, HeaderFlagsChooseTheRules) {
    struct Case {
        uint16_t flags;
        bool linear, instruments, oldEffects, compatibleGxx;
    } cases[] = {
        {0x01, false, false, false, false},
        {0x09, true, false, false, false},
        {0x05, false, true, false, false},
        {0x11, false, false, true, false},
        {0x21, false, false, false, true},
        {0x3D, true, true, true, true},
    };
    for (const Case& c : cases) {
        itw::Module module = SmallIt();
        module.flags = c.flags;
        const Loaded loaded = Load(itw::WriteIT(module));
        ASSERT_NE(loaded.song, nullptr) << loaded.error;
        const Song& song = *loaded.song;
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(ModelViolation(song), "");
        EXPECT_EQ((song.flags & SongFlagLinearFrequencies) != 0, c.linear);
        EXPECT_EQ((song.flags & SongFlagInstrumentMode) != 0, c.instruments);
        EXPECT_EQ(song.instrumentCount, c.instruments ? 2 : 0);
        EXPECT_EQ(song.rules.oldEffects, c.oldEffects);
        EXPECT_EQ(song.rules.compatibleGxx, c.compatibleGxx);
        // Mono plays every channel at the centre: no separation.
        EXPECT_EQ(song.panSeparation, (c.flags & 1) ? 128 : 0);
    }
}

TEST(ItLoader, CellsUnpackIntoTheSongModel) {
    const Loaded loaded = Load(itw::WriteIT(SmallIt()));
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    const Song& song = *loaded.song;
    // Notes 0..119 become 1..120; off, cut and fade their own marks.
    EXPECT_EQ(CellAt(song, 0, 0, 0).note, 49);
    EXPECT_EQ(CellAt(song, 0, 0, 0).instrument, 1);
    EXPECT_EQ(CellAt(song, 0, 0, 0).volume, 64 + 1);
    EXPECT_EQ(CellAt(song, 0, 8, 0).note, KeyOffNote);
    EXPECT_EQ(CellAt(song, 0, 20, 0).note, NoteFadeNote);
    EXPECT_EQ(CellAt(song, 0, 24, 1).note, NoteCutNote);
    EXPECT_EQ(CellAt(song, 0, 0, 1).effect, 'H');
    EXPECT_EQ(CellAt(song, 0, 0, 1).param, 0x44);
    EXPECT_EQ(CellAt(song, 0, 8, 1).volume, 203 + 4 + 1);
    // A jump names the stored order 2, the played order 1 (after the skip mark).
    EXPECT_EQ(CellAt(song, 1, 31, 0).effect, 'B');
    EXPECT_EQ(CellAt(song, 1, 31, 0).param, 1);
}

TEST(ItLoader, MasksRepeatTheChannelsLastFields) {
    itw::Module module = OneSampleIt();
    std::vector<uint8_t> bytes = itw::WriteIT(module);
    // Hand-packed rows: channel 1 with a full mask, then twice the mask "last note,
    // last instrument, last effect" (0x10 | 0x20 | 0x80) given once and then implied.
    const std::vector<uint8_t> packed = {0x81, 0x0B, 60, 1, 'D' - 'A' + 1, 0x02, 0,
                                         0x81, 0xB0, 0,
                                         0x01, 0};
    const size_t at = bytes.size();
    bytes.push_back(static_cast<uint8_t>(packed.size()));
    bytes.push_back(0);
    bytes.push_back(4);
    bytes.push_back(0);
    bytes.insert(bytes.end(), 4, 0);
    bytes.insert(bytes.end(), packed.begin(), packed.end());
    // Point pattern 1 (the one the order plays) at it.
    const size_t pointer = 0xC0 + module.orders.size() + 4 * module.samples.size() + 4;
    for (int k = 0; k < 4; ++k) bytes[pointer + k] = static_cast<uint8_t>(at >> (8 * k));
    const Loaded loaded = Load(bytes);
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    const Song& song = *loaded.song;
    ASSERT_EQ(song.patterns[1].rowCount, 4);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(CellAt(song, 1, row, 0).note, 61);
        EXPECT_EQ(CellAt(song, 1, row, 0).instrument, 1);
        EXPECT_EQ(CellAt(song, 1, row, 0).effect, 'D');
        EXPECT_EQ(CellAt(song, 1, row, 0).param, 0x02);
    }
    EXPECT_EQ(CellAt(song, 1, 3, 0).note, 0);
}

TEST(ItLoader, InstrumentsInBothLayouts) {
    for (bool old : {false, true}) {
        itw::Module module = SmallIt();
        module.oldInstruments = old;
        const Loaded loaded = Load(itw::WriteIT(module));
        ASSERT_NE(loaded.song, nullptr) << loaded.error;
        const Song& song = *loaded.song;
        SCOPED_TRACE(old);
        EXPECT_EQ(ModelViolation(song), "");
        EXPECT_EQ((song.text->extensions & ItExtensionOldInstruments) != 0, old);
        ASSERT_EQ(song.instrumentCount, 2);
        const Instrument& lead = song.instruments[0];
        EXPECT_STREQ(song.text->instrumentNames[0], "lead");
        EXPECT_EQ(lead.keyboard[59].sample, 1);
        EXPECT_EQ(lead.keyboard[60].sample, 2);
        EXPECT_EQ(lead.keyboard[60].note, 60);
        // Fade-out counts of 1024 (new) or 512 (old) onto 65536.
        EXPECT_EQ(lead.fadeout, old ? 64 * 128 : 64 * 64);
        const ItEnvelope& volume = lead.envelopes[ItVolumeEnvelope];
        EXPECT_EQ(volume.flags, EnvelopeOn | ItEnvelopeSustainLoop);
        ASSERT_EQ(volume.count, 4);
        EXPECT_EQ(volume.nodes[1].tick, 10);
        EXPECT_EQ(volume.nodes[1].value, 32);
        EXPECT_EQ(volume.sustainStart, 1);
        EXPECT_EQ(volume.sustainEnd, 2);
        // The old layout has a volume envelope only.
        EXPECT_EQ(lead.envelopes[ItPanningEnvelope].count, old ? 0 : 2);
        EXPECT_EQ(lead.envelopes[ItPitchEnvelope].count, old ? 0 : 3);
        EXPECT_EQ(lead.globalVolume, 128);
        EXPECT_EQ(song.instruments[1].keyboard[10].sample, 3);
    }
}

TEST(ItLoader, SamplesTheirFormatsAndLoops) {
    const Loaded loaded = Load(itw::WriteIT(SmallIt()));
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    const Song& song = *loaded.song;
    ASSERT_EQ(song.sampleCount, 3);
    const Sample& square = song.samples[0];
    EXPECT_STREQ(song.text->songSampleNames[0], "square");
    EXPECT_EQ(square.length, 2000u);
    EXPECT_EQ(square.loopMode, LoopForward);
    EXPECT_EQ(square.loopStart, 1000u);
    EXPECT_EQ(square.loopLength, 1000u);
    EXPECT_EQ(square.data[0], 24000 / 256 * 256);  // 8-bit: the top byte
    EXPECT_EQ(square.c2spd, 8363u);
    const Sample& pong = song.samples[1];
    EXPECT_EQ(pong.loopMode, LoopPingPong);
    EXPECT_EQ(pong.sustainMode, LoopForward);
    EXPECT_EQ(pong.sustainStart, 100u);
    EXPECT_EQ(pong.sustainLength, 500u);
    EXPECT_EQ(pong.c2spd, 16726u);
    EXPECT_EQ(pong.globalVolume, 48);
    EXPECT_EQ(pong.panUsed, 1);
    EXPECT_EQ(pong.panning, 64u);
    EXPECT_EQ(pong.data[10], SmallIt().samples[1].frames[10]);  // 16-bit as written
    // Unsigned stereo: both sides read back signed and averaged (here they cancel).
    const Sample& stereo = song.samples[2];
    EXPECT_EQ(stereo.length, 800u);
    EXPECT_NEAR(stereo.data[0], 0, 128);  // the top bytes, 62 and -63
    EXPECT_NE(song.text->extensions & ItExtensionStereoSamples, 0u);
    EXPECT_NE(song.text->extensions & ItExtensionSustainLoops, 0u);
}

// The sample keeps its own loop (none here); its sustain view behind the song's samples
// shares its frames and loops the sustain loop, for notes whose key is held.
TEST(ItLoader, ASustainLoopLoopsTheSamplesSustainView) {
    itw::Module module = OneSampleIt();
    module.samples[0].loopEnd = 0;
    module.samples[0].sustainStart = 200;
    module.samples[0].sustainEnd = 700;
    module.samples[0].sustainPingPong = true;
    const Loaded loaded = Load(itw::WriteIT(module));
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    const Sample& s = loaded.song->samples[0];
    EXPECT_EQ(s.loopMode, LoopNone);
    const Sample& view = loaded.song->samples[loaded.song->sampleCount];
    EXPECT_EQ(view.data, s.data);
    EXPECT_EQ(view.loopMode, LoopPingPong);
    EXPECT_EQ(view.loopStart, 200u);
    EXPECT_EQ(view.loopLength, 500u);
}

// Compressed samples as our packer writes them decode to the frames packed: 8-bit ones
// as their top bytes, a stereo one as the average of its two channels.
TEST(ItLoader, CompressedSamplesDecodeToTheFramesPacked) {
    struct Case {
        const char* name;
        bool sixteenBit, it215, stereo;
    };
    const Case cases[] = {
        {"8-bit 2.14", false, false, false},  {"8-bit 2.15", false, true, false},
        {"16-bit 2.14", true, false, false},  {"16-bit 2.15", true, true, false},
        {"8-bit stereo 2.15", false, true, true}, {"16-bit stereo 2.14", true, false, true},
    };
    constexpr uint32_t count = 40000;  // past one block of either width
    for (const Case& c : cases) {
        std::vector<int16_t> left(count), right(count);
        for (uint32_t k = 0; k < count; ++k) {
            left[k] = static_cast<int16_t>(20000 * std::sin(k * 0.01) + (k * 7919 % 613));
            right[k] = static_cast<int16_t>(-left[k] / 3);
        }
        std::vector<uint8_t> packed;
        auto pack = [&](const std::vector<int16_t>& frames) {
            std::vector<uint8_t> bytes;
            if (c.sixteenBit) {
                bytes = PackItSample16(frames.data(), count, c.it215);
            } else {
                std::vector<int8_t> top(count);
                for (uint32_t k = 0; k < count; ++k) top[k] = static_cast<int8_t>(frames[k] >> 8);
                bytes = PackItSample8(top.data(), count, c.it215);
            }
            packed.insert(packed.end(), bytes.begin(), bytes.end());
        };
        pack(left);
        if (c.stereo) pack(right);
        itw::Module module = OneSampleIt();
        itw::Sample& sample = module.samples[0];
        sample.frames.assign(count, 0);
        if (c.stereo) sample.right.assign(count, 0);
        sample.sixteenBit = c.sixteenBit;
        sample.loopEnd = 0;
        sample.compressed = true;
        sample.it215 = c.it215;
        sample.compressedBytes = packed;
        const Loaded loaded = Load(itw::WriteIT(module));
        ASSERT_NE(loaded.song, nullptr) << c.name << ": " << loaded.error;
        const Song& song = *loaded.song;
        EXPECT_EQ(ModelViolation(song), "") << c.name;
        EXPECT_EQ(song.text->extensions & ItExtensionCompressedNotDecoded, 0u) << c.name;
        ASSERT_EQ(song.samples[0].length, count) << c.name;
        uint32_t wrong = 0;
        for (uint32_t k = 0; k < count; ++k) {
            auto stored = [&](int16_t v) { return c.sixteenBit ? int32_t{v} : int32_t{v >> 8} * 256; };
            const int32_t expected = c.stereo ? (stored(left[k]) + stored(right[k])) / 2 : stored(left[k]);
            if (song.samples[0].data[k] != expected) ++wrong;
        }
        EXPECT_EQ(wrong, 0u) << c.name;
    }
}

TEST(ItLoader, DamagedCompressedDataStaysWithinWhatItsBytesCanHold) {
    itw::Module module = OneSampleIt();
    module.samples[0].compressed = true;
    module.samples[0].compressedBytes = std::vector<uint8_t>(100, 0x33);
    const Loaded loaded = Load(itw::WriteIT(module));
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    const Song& song = *loaded.song;
    EXPECT_EQ(ModelViolation(song), "");
    EXPECT_NE(song.text->extensions & ItExtensionCompressedSamples, 0u);
    // No more frames than the stored bytes can hold, eight to a byte.
    EXPECT_LE(song.samples[0].length, 100u * 8);
}

TEST(ItLoader, RefusesWithAReason) {
    itw::Module noOrders = OneSampleIt();
    noOrders.orders = {255, 0};
    EXPECT_EQ(Load(itw::WriteIT(noOrders)).error, "the IT order list plays no pattern");
    itw::Module skipsOnly = OneSampleIt();
    skipsOnly.orders = {254, 254};
    EXPECT_EQ(Load(itw::WriteIT(skipsOnly)).error, "the IT order list plays no pattern");
    std::vector<uint8_t> header = itw::WriteIT(OneSampleIt());
    header.resize(100);
    EXPECT_EQ(Load(header).error, "the file ends inside the IT header");
}

TEST(ItLoader, DamagedFilesLoadWhatIsThere) {
    const std::vector<uint8_t> good = itw::WriteIT(SmallIt());
    // Cut anywhere after the header: what is there loads, the rest is silent or empty.
    for (size_t size = 200; size < good.size(); size += 97) {
        const Loaded loaded = Load(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(size)));
        if (loaded.song == nullptr) continue;
        SCOPED_TRACE(size);
        EXPECT_EQ(ModelViolation(*loaded.song), "");
        EXPECT_NE(loaded.song->text->extensions & ItExtensionTruncated, 0u);
    }
    // Offsets, counts and lengths far past the file.
    std::vector<uint8_t> wild = good;
    const size_t orders = 0xC0 + SmallIt().orders.size();
    for (size_t k = orders; k < orders + 4 * 7; ++k) wild[k] = 0xFF;
    wild[0x26] = 0xFF;  // patterns
    const Loaded loaded = Load(wild);
    if (loaded.song != nullptr) {
        EXPECT_EQ(ModelViolation(*loaded.song), "");
    }
}

// Headers that all name the same data claim no more frames together than the song's budget.
TEST(ItLoader, SamplesSharingTheirDataStayWithinTheBudget) {
    itw::Module module = OneSampleIt();
    module.samples[0].frames.assign(1 << 20, 1000);
    module.samples[0].loopEnd = 0;
    std::vector<uint8_t> bytes = itw::WriteIT(module);
    // 200 more sample headers, each a copy of the first (naming its data).
    const size_t header = 0xC0 + module.orders.size();
    const uint32_t first = bytes[header] | bytes[header + 1] << 8 | bytes[header + 2] << 16 | bytes[header + 3] << 24;
    const std::vector<uint8_t> copy(bytes.begin() + first, bytes.begin() + first + 80);
    std::vector<uint8_t> table;
    for (int k = 0; k < 201; ++k) {
        const uint32_t at = static_cast<uint32_t>(bytes.size() + 80 * k);
        for (int b = 0; b < 4; ++b) table.push_back(static_cast<uint8_t>(at >> (8 * b)));
    }
    std::vector<uint8_t> headers;
    for (int k = 0; k < 201; ++k) headers.insert(headers.end(), copy.begin(), copy.end());
    // The new sample table replaces the old one in place of the pattern table, which moves after it.
    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + static_cast<long>(header));
    const std::vector<uint8_t> patterns(bytes.begin() + static_cast<long>(header) + 4,
                                        bytes.begin() + static_cast<long>(header) + 4 + 4 * 2);
    const size_t shift = 4 * 200;
    out.insert(out.end(), table.begin(), table.end());
    for (size_t k = 0; k < patterns.size(); k += 4) {
        uint32_t at = patterns[k] | patterns[k + 1] << 8 | patterns[k + 2] << 16 | patterns[k + 3] << 24;
        at += static_cast<uint32_t>(shift);
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(at >> (8 * b)));
    }
    out.insert(out.end(), bytes.begin() + static_cast<long>(header) + 12, bytes.end());
    // The table names the headers appended after the old end.
    std::vector<uint8_t> shifted;
    for (int k = 0; k < 201; ++k) {
        const uint32_t at = static_cast<uint32_t>(out.size() + 80 * k);
        for (int b = 0; b < 4; ++b) out[header + 4 * k + b] = static_cast<uint8_t>(at >> (8 * b));
    }
    // Each header's data pointer moved with the file.
    for (int k = 0; k < 201; ++k) {
        std::vector<uint8_t> h = copy;
        const uint32_t data = (h[0x48] | h[0x49] << 8 | h[0x4A] << 16 | h[0x4B] << 24) + static_cast<uint32_t>(shift);
        for (int b = 0; b < 4; ++b) h[0x48 + b] = static_cast<uint8_t>(data >> (8 * b));
        shifted.insert(shifted.end(), h.begin(), h.end());
    }
    out.insert(out.end(), shifted.begin(), shifted.end());
    out[0x24] = 201;
    const Loaded loaded = Load(out);
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    const Song& song = *loaded.song;
    ASSERT_EQ(song.sampleCount, 201);
    uint64_t frames = 0;
    for (int k = 0; k < song.sampleCount; ++k) frames += song.samples[k].length;
    EXPECT_EQ(frames, uint64_t{1} << 27);
    EXPECT_EQ(song.samples[0].length, 1u << 20);
    EXPECT_NE(song.text->extensions & ItExtensionTruncated, 0u);
    EXPECT_EQ(ModelViolation(song), "");
}

TEST(ItLoader, ChannelsBeyondThirtyTwoAreDropped) {
    itw::Module module = OneSampleIt();
    module.patterns[1].At(0, 40) = itw::Note(60, 1);
    const Loaded loaded = Load(itw::WriteIT(module));
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    EXPECT_EQ(loaded.song->channelCount, 32);
    EXPECT_NE(loaded.song->text->extensions & ItExtensionChannelsDropped, 0u);
    EXPECT_EQ(ModelViolation(*loaded.song), "");
}

// Every seed the fuzzer starts from keeps the model and plays without fault.
TEST(ItLoader, KeepsTheEmbeddedMidiMacrosBeyondTheEditHistory) {
    itw::Module module = SmallIt();
    const Loaded plain = Load(itw::WriteIT(module));
    ASSERT_NE(plain.song, nullptr) << plain.error;
    EXPECT_EQ(plain.song->midiMacros, nullptr);  // none embedded: the defaults play

    module.midiConfiguration = true;
    module.parameteredMacros = {"F0F000z", "F0F001z"};
    module.fixedMacros.assign(128, "");
    module.fixedMacros[0] = "F0F00140";
    module.fixedMacros[127] = "0123456789ABCDEF0123456789ABCDEFXYZ";  // longer than its 32 bytes
    for (const uint16_t history : {0, 3}) {
        module.editHistoryEntries = history;
        const Loaded loaded = Load(itw::WriteIT(module));
        ASSERT_NE(loaded.song, nullptr) << loaded.error;
        const ItMidiMacros* macros = loaded.song->midiMacros;
        ASSERT_NE(macros, nullptr) << history;
        EXPECT_STREQ(macros->parametered[0], "F0F000z");
        EXPECT_STREQ(macros->parametered[1], "F0F001z");
        EXPECT_STREQ(macros->parametered[2], "");
        EXPECT_STREQ(macros->fixed[0], "F0F00140");
        EXPECT_STREQ(macros->fixed[127], "0123456789ABCDEF0123456789ABCDE");
        // The instruments after it still load where their pointers say.
        EXPECT_EQ(loaded.song->instrumentCount, plain.song->instrumentCount);
        EXPECT_EQ(std::memcmp(loaded.song->instruments[0].keyboard, plain.song->instruments[0].keyboard,
                              sizeof(plain.song->instruments[0].keyboard)),
                  0);
    }
}

TEST(ItLoader, AMidiConfigurationPastTheFileEndIsLeftOut) {
    itw::Module module = SmallIt();
    module.midiConfiguration = true;
    module.parameteredMacros = {"F0F000z"};
    std::vector<uint8_t> bytes = itw::WriteIT(module);
    // An edit history that claims more entries than the file holds pushes the
    // configuration beyond its end; everything else still loads.
    const size_t historyAt = 0xC0 + module.orders.size() +
                             4 * (module.instruments.size() + module.samples.size() + module.patterns.size());
    bytes[0x2E] |= 2;
    bytes[historyAt] = 0xFF;
    bytes[historyAt + 1] = 0xFF;
    const Loaded loaded = Load(bytes);
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    EXPECT_EQ(loaded.song->midiMacros, nullptr);
    EXPECT_EQ(ModelViolation(*loaded.song), "");
    // A file that ends inside the configuration.
    module.cutTo = historyAt + 1000;
    const Loaded cut = Load(itw::WriteIT(module));
    if (cut.song != nullptr) {
        EXPECT_EQ(cut.song->midiMacros, nullptr);
    }
}

TEST(ItLoader, SeedsLoadAndPlay) {
    std::vector<float> mix(2 * RenderBlockFrames);
    std::vector<uint32_t> pcm(RenderBlockFrames);
    for (const NamedIt& seed : SeedIts()) {
        SCOPED_TRACE(seed.name);
        const Loaded loaded = Load(itw::WriteIT(seed.module));
        ASSERT_NE(loaded.song, nullptr) << loaded.error;
        EXPECT_EQ(ModelViolation(*loaded.song), "");
        Player& player = FreshTestPlayer();
        StartRender(player, *loaded.song);
        for (int block = 0; block < 100; ++block) RenderSongBlock(player, mix.data(), pcm.data(), RenderBlockFrames);
        EndRender(player);
    }
}

}  // namespace
