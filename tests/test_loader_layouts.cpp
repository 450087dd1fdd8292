// Modules as other trackers write them: the old 1.02/1.03 layout, declared header sizes,
// 4-bit ADPCM samples, instruments of more than 16 samples, chunks after the last sample.
// Each loads to the same song as its twin in the usual 1.04 layout; damaged ones are
// refused with a reason or load within the song model.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "loader_fixtures.h"
#include "render_fixtures.h"
#include "xmwriter.h"
#include "loader.h"
#include "xm_loader.h"

namespace {

using xmw::Cell;
using xmw::InstrumentData;
using xmw::ModuleData;
using xmw::PatternData;
using xmw::SampleData;

// The XM version word sits after the 17-byte ID text, the 20-byte song name, one marker byte and
// the 20-byte tracker name, so 17 + 20 + 1 + 20 = 58.
constexpr size_t VersionAt = 58;

// Frames that step by three different differences only, so that ADPCM packs them exactly.
std::vector<int16_t> Stepped(int frames, int step, int first) {
    std::vector<int16_t> out;
    // The value climbs by `step` for eight frames and then restarts, so neighbours differ only by
    // `step` or by -7 * `step`, and the first frame differs from zero by `first`; Stepped(15, 6,
    // -20) gives -20, -14, ..., 22, then -20, ..., 16.
    for (int k = 0; k < frames; ++k) out.push_back(static_cast<int16_t>(first + step * (k % 8)));
    return out;
}

// By default the sample has no loop and a loop of zero frames at zero.
SampleData Frames(std::vector<int16_t> frames, uint8_t loopType = xmw::NoLoop, uint32_t loopStart = 0,
                  uint32_t loopLength = 0) {
    SampleData s;
    s.frames = std::move(frames);
    s.loopType = loopType;
    s.loopStart = loopStart;
    s.loopLength = loopLength;
    return s;
}

// Patterns of 1, 256 and 33 rows and an empty one of 64; an instrument of three samples
// (odd and even 8-bit lengths, 16-bit, each loop kind), one without samples, one more.
ModuleData RichModule(uint16_t version) {
    ModuleData m;
    m.version = version;
    m.channels = 4;
    // Pattern 1 is ordered twice, so the song plays it a second time after the empty one and the
    // unpacked one.
    m.orders = {0, 1, 2, 3, 1};
    PatternData one = xmw::EmptyPattern(1, 4);
    xmw::At(one, 4, 0, 0) = Cell{49, 1, 0x40, 0, 0};
    PatternData longest = xmw::EmptyPattern(256, 4);
    xmw::At(longest, 4, 0, 1) = Cell{37, 3, 0, 0x0C, 0x20};
    xmw::At(longest, 4, 100, 2) = Cell{61, 1, 0x30, 0x04, 0x42};
    xmw::At(longest, 4, 255, 3) = Cell{97, 0, 0, 0, 0};
    PatternData plain = xmw::EmptyPattern(33, 4);
    // This pattern is written unpacked, so the loader's reading of plain cells is checked in every
    // layout next to the packed ones.
    plain.packing = xmw::Packing::Plain;
    xmw::At(plain, 4, 32, 0) = Cell{50, 2, 0x20, 0x0F, 0x03};
    m.patterns = {one, longest, xmw::EmptyPattern(64, 4), plain};

    InstrumentData three;
    three.name = "three";
    // The lengths are 15 and 16 frames, one odd and one even; the forward loop covers frames 3 to
    // 12, and the ping-pong loop covers the whole sample.
    three.samples = {Frames(Stepped(15, 6, -20), xmw::ForwardLoop, 3, 10),
                     Frames(Stepped(16, -5, 30), xmw::PingPongLoop, 0, 16), Frames({})};
    // The third sample starts empty and is refilled here as 16-bit, with extreme values and a
    // forward loop over all five frames.
    three.samples[2].sixteenBit = true;
    three.samples[2].frames = {1000, -30000, 32767, 5, -1};
    three.samples[2].loopType = xmw::ForwardLoop;
    three.samples[2].loopLength = 5;
    // Notes cycle over the three samples, so every sample is reachable from the key map.
    for (int n = 0; n < 96; ++n) three.noteSampleMap[n] = static_cast<uint8_t>(n % 3);
    three.volumeEnvelope.points = {{0, 64}, {10, 32}, {20, 0}};
    three.volumeEnvelope.sustain = 1;
    // In the XM envelope type, 0x03 sets the on bit and the sustain bit, so the sustain at point 1
    // is used.
    three.volumeEnvelope.flags = 0x03;
    three.vibratoDepth = 4;
    three.vibratoRate = 9;
    three.fadeout = 0x200;
    InstrumentData none;
    none.name = "no samples";
    InstrumentData last;
    // 1001 frames give an odd, longer length with a loop over the whole sample.
    last.samples = {Frames(Stepped(1001, 3, -100), xmw::ForwardLoop, 0, 1001)};
    m.instruments = {three, none, last};
    return m;
}

ModuleData WithAdpcm(ModuleData m) {
    for (InstrumentData& ins : m.instruments) {
        // Only the 8-bit samples are marked, because ADPCM is read for 8-bit samples only; 16-bit
        // ones stay plain.
        for (SampleData& s : ins.samples) s.adpcm = !s.sixteenBit;
    }
    return m;
}

// Header sizes other than the usual ones, all within the file; the sample header sizes
// are stored only, as players ignore them.
ModuleData WithDeclaredSizes(ModuleData m) {
    // A 24-byte pattern header stands in place of the usual 9 bytes, so the loader has to skip by
    // the declared length.
    for (PatternData& p : m.patterns) p.headerLength = 24;
    m.instruments[0].headerSize = 300;
    m.instruments[0].sampleHeaderSize = 64;
    m.instruments[1].headerSize = 29;
    m.instruments[2].sampleHeaderSize = 41;
    return m;
}

// The loader keeps only the first 16 samples of an instrument, so the twin of a many-samples file
// is cut to 16 before it is compared.
ModuleData FirstSixteenSamples(ModuleData m) {
    for (InstrumentData& ins : m.instruments) {
        if (ins.samples.size() > 16) ins.samples.resize(16);
    }
    return m;
}

std::vector<uint8_t> WithTrailingChunk(std::vector<uint8_t> bytes) {
    // The loader must ignore these bytes after the last sample instead of reading them as more
    // data.
    const std::string text = "TEXT0042 a song message some trackers append after the last sample";
    bytes.insert(bytes.end(), text.begin(), text.end());
    // Padding of 300 bytes makes the trailing chunk longer than a header, so a loader that reads
    // it as a record would be led astray.
    bytes.resize(bytes.size() + 300, 0x55);
    return bytes;
}

std::vector<uint8_t> WithVersion(std::vector<uint8_t> bytes, uint16_t version) {
    // Only the version word changes; the records stay in the layout they were written in.
    Put16(bytes, VersionAt, version);
    return bytes;
}

TEST(LoaderLayouts, EachKindLoadsAsItsUsualTwin) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        ModuleData twin;
        // The extension bits the loader must report after meeting this kind of file.
        uint32_t extensions;
    };
    // The last two cases expect no extension bit: a file that says 1.03 but has 1.04 records is
    // read by its layout and not by its number, and 1.01 loads in the usual layout.
    const Case cases[] = {
        {"1.02 layout", xmw::WriteXM(RichModule(0x0102)), RichModule(0x0104), ExtensionOldLayout},
        {"1.03 layout, the demo", xmw::WriteXM([] {
             ModuleData m = DemoModule();
             m.version = 0x0103;
             return m;
         }()),
         DemoModule(), ExtensionOldLayout},
        {"declared header sizes", xmw::WriteXM(WithDeclaredSizes(RichModule(0x0104))), RichModule(0x0104),
         ExtensionDeclaredSizes},
        {"declared header sizes, 1.03 layout", xmw::WriteXM(WithDeclaredSizes(RichModule(0x0103))),
         RichModule(0x0104), ExtensionOldLayout | ExtensionDeclaredSizes},
        {"ADPCM samples", xmw::WriteXM(WithAdpcm(RichModule(0x0104))), RichModule(0x0104), ExtensionAdpcmSamples},
        {"ADPCM samples, 1.02 layout, declared sizes", xmw::WriteXM(WithDeclaredSizes(WithAdpcm(RichModule(0x0102)))),
         RichModule(0x0104), ExtensionOldLayout | ExtensionDeclaredSizes | ExtensionAdpcmSamples},
        {"23 samples", xmw::WriteXM(ManySamplesModule(0x0104)), FirstSixteenSamples(ManySamplesModule(0x0104)),
         ExtensionManySamples | ExtensionAdpcmSamples},
        {"23 samples, 1.03 layout", xmw::WriteXM(ManySamplesModule(0x0103)),
         FirstSixteenSamples(ManySamplesModule(0x0104)),
         ExtensionOldLayout | ExtensionManySamples | ExtensionAdpcmSamples},
        {"a chunk after the last sample", WithTrailingChunk(xmw::WriteXM(RichModule(0x0104))), RichModule(0x0104),
         0},
        {"a chunk after the last sample, 1.02 layout", WithTrailingChunk(xmw::WriteXM(RichModule(0x0102))),
         RichModule(0x0104), ExtensionOldLayout},
        // A file that says 1.03 but starts its records with a 9-byte pattern header.
        {"1.04 layout that says 1.03", WithVersion(xmw::WriteXM(RichModule(0x0104)), 0x0103), RichModule(0x0104), 0},
        {"version 1.01", xmw::WriteXM(RichModule(0x0101)), RichModule(0x0104), 0},
    };
    // Each file is compared with its twin in three ways: by the extension bits, by the song-model
    // check, and by the song difference, where an empty string means no fault or no difference.
    for (const Case& c : cases) {
        SongPtr twin = LoadModuleBytes(xmw::WriteXM(c.twin));
        ASSERT_NE(twin, nullptr) << c.what;
        SongPtr song = LoadModuleBytes(c.bytes);
        ASSERT_NE(song, nullptr) << c.what << ": " << LastLoadErrorText();
        EXPECT_EQ((*song->text).extensions, c.extensions) << c.what;
        EXPECT_EQ(ModelViolation(*song), "") << c.what;
        EXPECT_EQ(SongDifference(*song, *twin), "") << c.what;
    }
}

TEST(LoaderLayouts, OldLayoutKeepsTheTextsAndTheVersion) {
    ModuleData m = ManySamplesModule(0x0102);
    m.instruments[0].name = "first";
    SongPtr song = LoadModuleBytes(xmw::WriteXM(m));
    ASSERT_NE(song, nullptr) << LastLoadErrorText();
    const ModuleText& text = (*song->text);
    // The version is kept as stored, even though the song itself matches its 1.04 twin.
    EXPECT_EQ(text.version, 0x0102);
    EXPECT_STREQ(text.name, "many samples");
    EXPECT_STREQ(text.instrumentNames[0], "first");
    EXPECT_STREQ(text.instrumentNames[1], "after the many");
    EXPECT_STREQ(text.sampleNames[0][15], "sample 16");  // the names of the samples past 16 are not kept
    EXPECT_STREQ(text.sampleNames[1][0], "after");
}

// ---- the sample loader callback ----

struct Call {
    // The arguments of one call to the sample-loader callback, compared field by field so that the
    // order and the sizes of the requests can be checked.
    int32_t byteCount, bits, instrument, sample;
    bool operator==(const Call& o) const {
        return byteCount == o.byteCount && bits == o.bits && instrument == o.instrument && sample == o.sample;
    }
};
// Calls are recorded globally and cleared before each load, because a plain function pointer
// cannot carry state.
std::vector<Call> Calls;

void RecordAndFill(uint8_t* buffer, int32_t byteCount, int32_t bits, int32_t instrument, int32_t sample) {
    Calls.push_back({byteCount, bits, instrument, sample});
    // The bytes depend only on position, instrument and sample; for example, byte 2 of instrument
    // 1, sample 0 is 2*7 + 3 + 0 = 17. Identical calls therefore give identical data, and the song
    // difference can check where it landed.
    for (int32_t k = 0; k < byteCount; ++k) buffer[k] = static_cast<uint8_t>(k * 7 + instrument * 3 + sample);
}

TEST(LoaderLayouts, TheSampleLoaderIsAskedTheSameInEveryLayout) {
    struct Case {
        const char* what;
        ModuleData module, twin;
    };
    const Case cases[] = {
        {"1.02 layout", RichModule(0x0102), RichModule(0x0104)},
        {"ADPCM: plain 8-bit frames are asked for", WithAdpcm(RichModule(0x0104)), RichModule(0x0104)},
        {"23 samples, 1.03 layout", ManySamplesModule(0x0103), FirstSixteenSamples(ManySamplesModule(0x0104))},
    };
    // The twin's calls are taken first as the reference, then the module's must match them in
    // number, order, byte count and bits. For ADPCM, this means the callback is asked for plain
    // 8-bit frames, just as in the twin.
    for (const Case& c : cases) {
        Calls.clear();
        SongPtr twin = LoadModuleBytes(xmw::WriteXM(c.twin), RecordAndFill);
        ASSERT_NE(twin, nullptr) << c.what;
        const std::vector<Call> want = Calls;
        Calls.clear();
        SongPtr song = LoadModuleBytes(xmw::WriteXM(c.module), RecordAndFill);
        ASSERT_NE(song, nullptr) << c.what;
        EXPECT_TRUE(Calls == want) << c.what;
        EXPECT_EQ(SongDifference(*song, *twin), "") << c.what;
    }
}

// ---- ADPCM ----

// One 8-bit ADPCM sample of `frames` frames, whose stored bytes the test then writes.
std::vector<uint8_t> AdpcmModule(uint32_t frames, size_t* dataAt) {
    ModuleData m = SmallModule();
    // The frames are all zero, so every decoded value comes from the bytes the test writes over
    // the stored data.
    m.instruments[0].samples = {Frames(std::vector<int16_t>(frames, 0))};
    m.instruments[0].samples[0].adpcm = true;
    xmw::Layout layout;
    std::vector<uint8_t> bytes = xmw::WriteXM(m, &layout);
    *dataAt = layout.sampleDataOffsets[0][0];
    return bytes;
}

TEST(LoaderAdpcm, IndexesStepARunningEightBitValueLowNibbleFirst) {
    size_t at = 0;
    std::vector<uint8_t> bytes = AdpcmModule(7, &at);
    const int8_t steps[16] = {0, 1, -1, 100, -128, 127, 2, 3, 4, 5, 6, 7, 8, 9, 10, -2};
    std::memcpy(&bytes[at], steps, 16);
    // Indexes 1, 3, 3, 4, 15, 2, 0: values 1, 101, 201 -> -55, -183 -> 73, 71, 70, 70.
    const uint8_t indexes[4] = {0x31, 0x43, 0x2F, 0xF0};  // the last high nibble is padding
    std::memcpy(&bytes[at + 16], indexes, 4);
    SongPtr song = LoadModuleBytes(bytes);
    ASSERT_NE(song, nullptr);
    const Sample& s = *song->instruments[0].samples[0];
    // Seven frames take the 16-byte table plus four index bytes, one of them half used.
    ASSERT_EQ(s.length, 7u);
    const int16_t want[] = {1, 101, -55, 73, 71, 70, 70};
    // The decoded 8-bit values are scaled by 256 into the 16-bit data.
    for (int k = 0; k < 7; ++k) EXPECT_EQ(s.data[k], want[k] * 256) << k;
    for (int k = 7; k < 15; ++k) EXPECT_EQ(s.data[k], 0) << k;  // no stored byte left behind
    // The sample keeps a frame before index 0, and it must equal the first frame.
    EXPECT_EQ(s.data[-1], s.data[0]);
}

TEST(LoaderAdpcm, OnlyEightBitSamplesWithTheMarkAreAdpcm) {
    struct Case {
        bool sixteenBit;
        uint8_t reserved;
    };
    const Case cases[] = {{true, 0xAD}, {false, 0xAC}, {false, 0x08}, {false, 0x00}};
    for (const Case& c : cases) {
        ModuleData m = SmallModule();
        m.instruments[0].samples = {Frames({100, -100, 50, 0}), Frames({1, 2})};
        m.instruments[0].samples[0].sixteenBit = c.sixteenBit;
        xmw::Layout layout;
        std::vector<uint8_t> bytes = xmw::WriteXM(m, &layout);
        // Offset 17 in an XM sample header is the reserved byte after the relative note. No case
        // here is an 8-bit sample carrying the mark, so each must load as plain frames and set no
        // extension bit.
        bytes[layout.sampleHeaderOffsets[0][0] + 17] = c.reserved;
        SongPtr song = LoadModuleBytes(bytes);
        ASSERT_NE(song, nullptr);
        // 8-bit frames are scaled by 256, while 16-bit ones keep their value.
        const int scale = c.sixteenBit ? 1 : 256;
        EXPECT_EQ(song->instruments[0].samples[0]->data[1], -100 * scale) << int(c.reserved);
        // The second sample checks that the first was read at its plain size, leaving the next
        // data where it belongs.
        EXPECT_EQ(song->instruments[0].samples[1]->data[1], 2 * 256) << int(c.reserved);
        EXPECT_EQ((*song->text).extensions, 0u) << int(c.reserved);
    }
}

TEST(LoaderAdpcm, AFileEndingInsideTheDataKeepsTheFramesItHolds) {
    ModuleData m = SmallModule();
    m.instruments[0].samples = {Frames(Stepped(40, 9, -30), xmw::ForwardLoop, 10, 30)};
    m.instruments[0].samples[0].adpcm = true;
    xmw::Layout layout;
    const std::vector<uint8_t> full = xmw::WriteXM(m, &layout);
    SongPtr whole = LoadModuleBytes(full);
    ASSERT_NE(whole, nullptr);
    struct Case {
        size_t storedBytes;  // of the 16 + 20 the sample stores
        uint32_t frames;
        uint8_t loopMode;
    };
    // Frames come from the index bytes past the 16-byte table, two per byte. 15 or 16 bytes give
    // none; 17 give 2; 21 give 5 * 2 = 10, where a loop starting at 10 has no frame left and turns
    // off. 27 give 22 and 35 give 38, each keeping a shortened forward loop.
    const Case cases[] = {{0, 0, LoopNone}, {15, 0, LoopNone}, {16, 0, LoopNone}, {17, 2, LoopNone},
                          {21, 10, LoopNone}, {27, 22, LoopForward}, {35, 38, LoopForward}};
    for (const Case& c : cases) {
        const size_t length = layout.sampleDataOffsets[0][0] + c.storedBytes;
        std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<ptrdiff_t>(length));
        // A cut file must still load, keeping exactly the frames its bytes hold.
        SongPtr song = LoadModuleBytes(cut);
        ASSERT_NE(song, nullptr) << c.storedBytes;
        ASSERT_EQ(ModelViolation(*song), "") << c.storedBytes;
        const Sample& s = *song->instruments[0].samples[0];
        EXPECT_EQ(s.length, c.frames) << c.storedBytes;
        EXPECT_EQ(s.loopMode, c.loopMode) << c.storedBytes;
        for (uint32_t k = 0; k < c.frames; ++k) {
            if (k != s.loopStart + s.loopLength) {
                EXPECT_EQ(s.data[k], whole->instruments[0].samples[0]->data[k]) << c.storedBytes << " frame " << k;
            }
        }
    }
}

// ---- more than 16 samples ----

TEST(LoaderManySamples, KeyMapEntriesPastSlot16PlayNothing) {
    struct Case {
        uint8_t note;  // the key map sends note n to slot (n - 1) / 4
        bool sounds;
    };
    // By the key map, note 61 goes to slot (61 - 1) / 4 = 15, the last one kept; 65 goes to slot
    // 16 and 90 to slot 22, both dropped, so they must render silence.
    const Case cases[] = {{1, true}, {61, true}, {65, false}, {90, false}};
    for (const Case& c : cases) {
        ModuleData m = ManySamplesModule(0x0104);
        // A single note in a four-row pattern means any sound comes from that note alone.
        m.patterns = {xmw::EmptyPattern(4, m.channels)};
        xmw::At(m.patterns[0], m.channels, 0, 0) = Cell{c.note, 1, 0, 0, 0};
        SongPtr song = LoadModuleBytes(xmw::WriteXM(m));
        ASSERT_NE(song, nullptr);
        const std::vector<uint8_t> pcm = RenderedPcm(*song, 44100);
        bool silent = true;
        // The rendering counts as silent only when every PCM byte is zero.
        for (uint8_t b : pcm) silent = silent && b == 0;
        EXPECT_EQ(!silent, c.sounds) << int(c.note);
    }
}

TEST(LoaderManySamples, DamagedCountsAndLengthsAreRefusedOrStayInTheFile) {
    ModuleData m = ManySamplesModule(0x0104);
    xmw::Layout layout;
    const std::vector<uint8_t> full = xmw::WriteXM(m, &layout);
    // In an XM instrument header, the sample count follows the 4-byte size, the 22-byte name and
    // the 1-byte type, so it sits at 4 + 22 + 1 = 27.
    const size_t countAt = layout.instrumentOffsets[0] + 27;

    // A count whose headers cannot all be in the file.
    for (uint16_t count : {uint16_t(200), uint16_t(0xFFFF)}) {
        std::vector<uint8_t> bytes = full;
        // The refusal reason names the instrument from 1 and the count exactly as stored.
        Put16(bytes, countAt, count);
        EXPECT_EQ(LoadModuleBytes(bytes), nullptr) << count;
        EXPECT_EQ(std::string(LastLoadErrorText()),
                  "instrument 1 has " + std::to_string(count) + " samples, more than the file holds");
    }
    // Cut inside the headers of the samples past 16.
    std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<ptrdiff_t>(layout.sampleHeaderOffsets[0][20]));
    EXPECT_EQ(LoadModuleBytes(cut), nullptr);
    EXPECT_STREQ(LastLoadErrorText(), "instrument 1 has 23 samples, more than the file holds");

    // A sample past 16 whose data would run past the end: the rest of the file is passed over.
    std::vector<uint8_t> bytes = full;
    // The first field of an XM sample header is its length, so the 19th sample claims almost 4
    // GiB, more than the file can hold.
    Put32(bytes, layout.sampleHeaderOffsets[0][18], 0xFFFFFFF0u);
    SongPtr song = LoadModuleBytes(bytes);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(ModelViolation(*song), "");
    // The first 16 samples stay intact, and the next instrument gets no samples, because the
    // loader stops at the oversized data.
    EXPECT_EQ(song->instruments[0].sampleCount, 16);
    EXPECT_EQ(song->instruments[0].samples[15]->length, 31u);
    EXPECT_EQ(song->instruments[1].sampleCount, 0);
}

// ---- the old layout ----

TEST(LoaderOldLayout, InstrumentsBeyond128ArePassedOverToReachThePatterns) {
    ModuleData m = RichModule(0x0102);
    // Three copies of the third instrument are added beyond 128, and one of them gets a different
    // sample header size, so the loader has to step over them by their declared sizes.
    m.instruments.resize(131, m.instruments[2]);
    m.instruments[129].sampleHeaderSize = 48;
    SongPtr song = LoadModuleBytes(xmw::WriteXM(m));
    ASSERT_NE(song, nullptr) << LastLoadErrorText();
    EXPECT_EQ(ModelViolation(*song), "");
    m.version = 0x0104;
    m.instruments.resize(128);
    // The twin keeps only 128 instruments in the 1.04 layout, which is what the loader must have
    // made of the old file.
    SongPtr twin = LoadModuleBytes(xmw::WriteXM(m));
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(SongDifference(*song, *twin), "");
}

TEST(LoaderOldLayout, EveryPrefixIsRefusedWithAReasonOrLoadsWithinTheModel) {
    const ModuleData modules[] = {WithDeclaredSizes(WithAdpcm(RichModule(0x0102))), ManySamplesModule(0x0103),
                                  ManySamplesModule(0x0104)};
    for (const ModuleData& module : modules) {
        const std::vector<uint8_t> full = xmw::WriteXM(module);
        // Prefixes start at 336 bytes, where a song header with the standard declared size of 276,
        // counted from offset 60, ends; every cut after that is tried byte by byte.
        for (size_t length = 336; length <= full.size(); ++length) {
            std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<ptrdiff_t>(length));
            SongPtr song = LoadModuleBytes(prefix);
            if (song == nullptr) {
                // A refusal always has to carry a non-empty reason.
                ASSERT_STRNE(LastLoadErrorText(), "") << length;
                continue;
            }
            // A prefix that loads must satisfy the song model, however much of it was lost.
            ASSERT_EQ(ModelViolation(*song), "") << length;
        }
    }
}

}  // namespace
