// The MOD loader: 31 samples and a signature after the order list (ProTracker and the
// trackers that share its layout), or 15 samples and none (Soundtracker).
#include "mod_loader.h"

#include <cstring>

#include "module_reader.h"
#include "sample_data.h"
#include "sequencer.h"
#include "streams.h"
#include "support.h"

namespace {

constexpr uint32_t TitleBytes = 20;
constexpr uint32_t SampleHeaderBytes = 30;
constexpr uint32_t Rows = 64;
constexpr uint32_t CellBytes = 4;
constexpr uint32_t MaxOrders = 128;
constexpr int32_t MaxModSamples = 31;
constexpr int32_t OldModSamples = 15;
constexpr uint8_t MaxVolume = 64;

// ProTracker's periods without finetune, C-1 to B-3; the octaves below and above are
// doubled and halved (the extended range multichannel trackers use).
constexpr uint16_t MiddlePeriods[36] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  //
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  //
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};
// The extended table runs from C-0 (1712) to B-4 (56); the engine's note of C-0 is 25.
constexpr int32_t ExtendedNotes = 60;
constexpr int32_t FirstNote = 25;

uint32_t ExtendedPeriod(int32_t k) {
    if (k < 12) return MiddlePeriods[k] * 2u;
    if (k >= 48) return MiddlePeriods[k - 24] / 2u;
    return MiddlePeriods[k - 12];
}

struct Signature {
    char text[5];
    int32_t channels;
};
constexpr Signature Signatures[] = {
    {"M.K.", 4}, {"M!K!", 4}, {"M&K!", 4}, {"FLT4", 4}, {"4CHN", 4}, {"6CHN", 6},
    {"8CHN", 8}, {"FLT8", 8}, {"CD81", 8}, {"OKTA", 8}, {"OCTA", 8},
};

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The tracker a signature names.
const char* SignatureTracker(const char* signature) {
    const auto is = [&](const char* text) { return std::memcmp(signature, text, 4) == 0; };
    if (is("M.K.") || is("M!K!") || is("M&K!")) return "ProTracker";
    if (is("FLT4") || is("FLT8")) return "StarTrekker";
    if (is("OKTA")) return "Oktalyzer";
    if (is("CD81") || is("OCTA")) return "Octalyser";
    return "FastTracker";  // xCHN, xxCH
}

// Text of a title or sample name: printable ASCII or NUL padding.
bool PlausibleText(const uint8_t* text, uint32_t bytes) {
    for (uint32_t k = 0; k < bytes; ++k) {
        if (text[k] != 0 && (text[k] < 32 || text[k] > 126)) return false;
    }
    return true;
}

struct Layout {
    int32_t samples;       // 31 or 15
    int32_t channels;      // 1..32
    uint32_t ordersAt;     // the song length byte; orders follow its restart byte
    uint32_t patternsAt;   // first pattern
    bool splitPatterns;    // FLT8
};

// The number of stored patterns: one past the highest the order list names. All 128
// entries count when the file holds that many patterns, only the played ones otherwise
// (trackers leave stray numbers beyond the song length).
uint32_t StoredPatterns(const uint8_t* orders, uint32_t songLength, uint32_t patternBytes, uint64_t room) {
    uint32_t highestPlayed = 0, highestAll = 0;
    for (uint32_t k = 0; k < MaxOrders; ++k) {
        if (k < songLength && orders[k] > highestPlayed) highestPlayed = orders[k];
        if (orders[k] > highestAll) highestAll = orders[k];
    }
    if (uint64_t{highestAll + 1} * patternBytes <= room) return highestAll + 1;
    return highestPlayed + 1;
}

struct SampleHeader {
    uint32_t length, loopStart, loopLength;  // bytes
    int8_t finetune;                          // -8..7
    uint8_t volume;
};

SampleHeader ParseSampleHeader(const uint8_t* h) {
    SampleHeader s;
    s.length = GetBig16(h + 22) * 2u;
    s.finetune = static_cast<int8_t>(static_cast<int8_t>(h[24] << 4) >> 4);
    s.volume = h[25];
    s.loopStart = GetBig16(h + 26) * 2u;
    s.loopLength = GetBig16(h + 28) * 2u;
    return s;
}

// Fills the sample's fields from its header.
void ShapeSample(Sample& sample, const SampleHeader& h, ModuleText& text) {
    sample.length = h.length;
    sample.volume = h.volume > MaxVolume ? MaxVolume : h.volume;
    sample.finetune = static_cast<int8_t>(h.finetune * 16);  // eighths of a semitone to 1/128
    sample.panning = 128;
    sample.bits = 8;
    sample.loopMode = LoopNone;
    sample.loopStart = 0;
    sample.loopLength = sample.length;
    uint32_t start = h.loopStart;
    // A loop of one word is ProTracker's "no loop".
    if (h.loopLength <= 2 || sample.length == 0) return;
    if (uint64_t{start} + h.loopLength > sample.length && uint64_t{start / 2} + h.loopLength <= sample.length) {
        start /= 2;  // old trackers stored the start in bytes
        text.extensions |= ModExtensionByteLoopStart;
    }
    if (start >= sample.length) return;
    sample.loopMode = LoopForward;
    sample.loopStart = start;
    sample.loopLength = start + h.loopLength > sample.length ? sample.length - start : h.loopLength;
}

void DecodeCell(const uint8_t* b, PatternNote& cell, int32_t samples) {
    const uint32_t period = static_cast<uint32_t>(b[0] & 0x0F) << 8 | b[1];
    cell.note = ModPeriodToNote(period);
    cell.instrument = static_cast<uint8_t>((b[0] & 0xF0) | (b[2] >> 4));
    if (cell.instrument > samples) cell.instrument = 0;  // a sample the file does not have
    cell.volume = 0;
    cell.effect = b[2] & 0x0F;
    cell.param = b[3];
    if (cell.effect == 0x0C && cell.param > MaxVolume) cell.param = MaxVolume;
}

// Reads every stored pattern; those the order list plays get cells. FLT8 stores each
// 8-channel pattern as two 4-channel ones, its orders counting the halves in twos.
bool LoadPatterns(Song& song, Source& source, const Layout& layout, uint32_t stored, LoadError& error) {
    const uint32_t channels = static_cast<uint32_t>(layout.channels);
    const uint32_t storedChannels = layout.splitPatterns ? 4 : channels;
    const uint32_t rowBytes = storedChannels * CellBytes;
    bool named[256] = {};
    for (int32_t k = 0; k < song.songLength; ++k) named[song.orders[k]] = true;
    for (int32_t p = 0; p < song.patternSlotCount; ++p) {
        Pattern& pattern = song.patterns[p];
        pattern.rowCount = Rows;
        if (!named[p]) continue;
        pattern.notes = static_cast<PatternNote*>(MemAllocZeroed(int64_t{Rows} * channels, sizeof(PatternNote)));
        if (pattern.notes == nullptr) {
            error.Set("out of memory");
            return false;
        }
    }
    uint8_t row[32 * CellBytes];
    for (uint32_t s = 0; s < stored; ++s) {
        const uint32_t p = layout.splitPatterns ? s / 2 : s;
        const uint32_t firstChannel = layout.splitPatterns ? (s % 2) * 4 : 0;
        Pattern* pattern = p < static_cast<uint32_t>(song.patternSlotCount) ? &song.patterns[p] : nullptr;
        for (uint32_t r = 0; r < Rows; ++r) {
            if (ReadBytes(source, row, rowBytes) < rowBytes) song.text->extensions |= ModExtensionTruncated;
            if (pattern == nullptr || pattern->notes == nullptr) continue;
            for (uint32_t c = 0; c < storedChannels; ++c) {
                DecodeCell(row + c * CellBytes, pattern->notes[r * channels + firstChannel + c], song.instrumentCount);
            }
        }
    }
    return true;
}

bool LoadSamples(Song& song, Source& source, const SampleHeader* headers, LoadError& error) {
    for (int32_t i = 0; i < song.instrumentCount; ++i) {
        Instrument& instrument = song.instruments[i];
        auto* sample = static_cast<Sample*>(MemAllocZeroed(1, sizeof(Sample)));
        if (sample == nullptr) {
            error.Set("out of memory");
            return false;
        }
        sample->slot = static_cast<uint16_t>(i * MaxInstrumentSamples + 1);
        instrument.sampleCount = 1;
        instrument.samples[0] = sample;
        for (int32_t j = 1; j < MaxInstrumentSamples; ++j) instrument.samples[j] = &EmptySample;
        ShapeSample(*sample, headers[i], *song.text);
        const uint32_t declared = sample->length;
        // Data the file does not hold plays as nothing: the sample ends where the file does.
        const uint32_t left = BytesLeft(source);
        if (declared > left) {
            song.text->extensions |= ModExtensionTruncated;
            sample->length = left;
            if (sample->loopMode != LoopNone && sample->loopStart + sample->loopLength > left) {
                if (sample->loopStart >= left) {
                    sample->loopMode = LoopNone;
                    sample->loopStart = 0;
                    sample->loopLength = left;
                } else {
                    sample->loopLength = left - sample->loopStart;
                }
            }
            if (sample->loopMode == LoopNone) sample->loopLength = left;
        }
        if (sample->length == 0) {
            sample->loopMode = LoopNone;
            sample->loopStart = 0;
            sample->loopLength = 0;
            sample->bits = 16;
            continue;
        }
        int16_t* frames = AllocSampleFrames(sample->length);
        if (frames == nullptr) {
            error.Set("out of memory");
            return false;
        }
        if (song.sampleLoader != nullptr) {
            song.sampleLoader(reinterpret_cast<uint8_t*>(frames), static_cast<int32_t>(sample->length), 8, i, 0);
            SeekTo(source, uint64_t{Position(source)} + sample->length);
        } else {
            ReadBytes(source, StoredBytesPlace(frames, sample->length, 8, SampleCoding::Plain), sample->length);
        }
        DecodeSampleFrames(frames, sample->length, 8, SampleCoding::Plain);
        sample->bits = 16;
        sample->data = frames;
        SetGuardFrames(*sample);
    }
    return true;
}

// The layout the header shows, or false when it is no MOD this loader reads.
bool FindLayout(const uint8_t* head, uint32_t headBytes, uint32_t size, Layout& layout) {
    if (headBytes >= ModSignatureOffset + 4) {
        const int32_t channels = ModSignatureChannels(head + ModSignatureOffset);
        if (channels > 0) {
            layout = {MaxModSamples, channels, TitleBytes + MaxModSamples * SampleHeaderBytes, ModSignatureOffset + 4,
                      std::memcmp(head + ModSignatureOffset, "FLT8", 4) == 0};
            return true;
        }
    }
    if (!RecognisesSoundtracker(head, headBytes, size)) return false;
    layout = {OldModSamples, 4, TitleBytes + OldModSamples * SampleHeaderBytes, SoundtrackerHeaderBytes, false};
    return true;
}

}  // namespace

int32_t ModSignatureChannels(const uint8_t signature[4]) {
    for (const Signature& s : Signatures) {
        if (std::memcmp(signature, s.text, 4) == 0) return s.channels;
    }
    const auto* t = signature;
    if (IsDigit(t[0]) && t[0] != '0' && t[1] == 'C' && t[2] == 'H' && t[3] == 'N') return t[0] - '0';
    if (IsDigit(t[0]) && IsDigit(t[1]) && t[2] == 'C' && (t[3] == 'H' || t[3] == 'N')) {
        const int32_t channels = (t[0] - '0') * 10 + (t[1] - '0');
        if (channels >= 10 && channels <= MaxChannels) return channels;
    }
    return 0;
}

uint8_t ModPeriodToNote(uint32_t period) {
    if (period == 0) return 0;
    int32_t best = 0;
    uint32_t distance = UINT32_MAX;
    for (int32_t k = 0; k < ExtendedNotes; ++k) {
        const uint32_t p = ExtendedPeriod(k);
        const uint32_t d = p > period ? p - period : period - p;
        if (d < distance) {
            distance = d;
            best = k;
        }
    }
    return static_cast<uint8_t>(FirstNote + best);
}

bool RecognisesMOD(const uint8_t* head, uint32_t headBytes, uint32_t) {
    return headBytes >= ModSignatureOffset + 4 && ModSignatureChannels(head + ModSignatureOffset) > 0;
}

// Soundtracker's files have no mark of their own: the header is taken as one only when
// every field is in its range and the file holds at least the patterns it names.
bool RecognisesSoundtracker(const uint8_t* head, uint32_t headBytes, uint32_t size) {
    if (headBytes < SoundtrackerHeaderBytes || size < SoundtrackerHeaderBytes + Rows * 4 * CellBytes) return false;
    if (!PlausibleText(head, TitleBytes)) return false;
    uint64_t sampleBytes = 0;
    for (int32_t i = 0; i < OldModSamples; ++i) {
        const uint8_t* h = head + TitleBytes + i * SampleHeaderBytes;
        if (!PlausibleText(h, 22) || h[24] > 15 || h[25] > MaxVolume) return false;
        sampleBytes += GetBig16(h + 22) * 2u;
    }
    const uint32_t lengthAt = TitleBytes + OldModSamples * SampleHeaderBytes;
    const uint32_t songLength = head[lengthAt];
    if (songLength == 0 || songLength > MaxOrders) return false;
    uint32_t highest = 0;
    for (uint32_t k = 0; k < MaxOrders; ++k) {
        const uint8_t order = head[lengthAt + 2 + k];
        if (order > 63) return false;  // Soundtracker holds 64 patterns at most
        if (k < songLength && order > highest) highest = order;
    }
    const uint64_t patternBytes = uint64_t{highest + 1} * Rows * 4 * CellBytes;
    if (SoundtrackerHeaderBytes + patternBytes > size) return false;
    // Nearly all of the declared sample data is there (some rips lose a few bytes).
    return SoundtrackerHeaderBytes + patternBytes + sampleBytes <= uint64_t{size} + 4096 || sampleBytes == 0;
}

bool LoadMOD(Song& song, SongStream* stream, LoadError& error) {
    ModuleText* const started = BeginLoad(song, "MOD", error);
    if (started == nullptr) return false;
    ModuleText& text = *started;
    Source source{stream, MeasureSize(stream)};
    StreamSeek(stream, 0, 0);
    uint8_t header[ModSignatureOffset + 4];
    const uint32_t headerBytes = ReadBytes(source, header, sizeof(header));
    Layout layout{};
    if (!FindLayout(header, headerBytes, source.size, layout)) {
        error.Set(headerBytes < ModSignatureOffset + 4 ? "the file ends inside the MOD header" : "not a MOD module");
        return false;
    }
    if (layout.samples == OldModSamples) {
        text.extensions |= ModExtensionFifteenSamples;
        std::strncpy(text.tracker, "Soundtracker", sizeof(text.tracker) - 1);
    } else {
        MemCopy(text.signature, header + ModSignatureOffset, 4);
        std::strncpy(text.tracker, SignatureTracker(text.signature), sizeof(text.tracker) - 1);
        if (layout.splitPatterns) text.extensions |= ModExtensionSplitPatterns;
    }
    MemCopy(text.name, header, TitleBytes);

    SampleHeader samples[MaxModSamples];
    for (int32_t i = 0; i < layout.samples; ++i) {
        const uint8_t* h = header + TitleBytes + i * SampleHeaderBytes;
        samples[i] = ParseSampleHeader(h);
        MemCopy(text.instrumentNames[i], h, 22);
        MemCopy(text.sampleNames[i][0], h, 22);
    }
    uint32_t songLength = header[layout.ordersAt];
    const uint32_t restart = header[layout.ordersAt + 1];
    const uint8_t* orders = header + layout.ordersAt + 2;
    if (songLength == 0) songLength = 1;
    if (songLength > MaxOrders) songLength = MaxOrders;

    uint64_t sampleBytes = 0;
    for (int32_t i = 0; i < layout.samples; ++i) sampleBytes += samples[i].length;
    const uint32_t storedChannels = layout.splitPatterns ? 4 : static_cast<uint32_t>(layout.channels);
    const uint32_t patternBytes = Rows * storedChannels * CellBytes;
    const uint64_t room = source.size > layout.patternsAt + sampleBytes ? source.size - layout.patternsAt - sampleBytes : 0;
    uint32_t stored = StoredPatterns(orders, songLength, patternBytes, room);
    if (layout.splitPatterns) stored = (stored + 1) & ~1u;

    song.channelCount = static_cast<int16_t>(layout.channels);
    song.songLength = static_cast<int16_t>(songLength);
    song.restartPosition = static_cast<int16_t>(restart < songLength ? restart : 0);
    song.instrumentCount = static_cast<int16_t>(layout.samples);
    song.flags = 0;  // Amiga periods
    song.defaultSpeed = 6;
    song.defaultBpm = 125;
    song.initialGlobalVolume = 64;
    song.tickRoutine = TickUpdate;
    song.rules = ProTrackerRules;
    // The Amiga's own limits hold for ProTracker's four channels; the multichannel
    // trackers play the octaves above and below.
    song.rules.amigaPeriodLimits = layout.channels == 4 && layout.samples == MaxModSamples;
    int32_t highest = 0;
    for (uint32_t k = 0; k < songLength; ++k) {
        song.orders[k] = layout.splitPatterns ? static_cast<uint8_t>(orders[k] / 2) : orders[k];
        if (song.orders[k] > highest) highest = song.orders[k];
    }
    song.usedPatternCount = highest + 1;
    const int32_t storedPatterns = static_cast<int32_t>(layout.splitPatterns ? stored / 2 : stored);
    song.patternSlotCount = storedPatterns > song.usedPatternCount ? storedPatterns : song.usedPatternCount;
    song.patterns = static_cast<Pattern*>(MemAllocZeroed(song.patternSlotCount, sizeof(Pattern)));
    song.instruments = static_cast<Instrument*>(MemAllocZeroed(song.instrumentCount, sizeof(Instrument)));
    if (song.patterns == nullptr || song.instruments == nullptr) {
        error.Set("out of memory");
        return false;
    }
    // Hard left, right, right, left on every four channels.
    for (int32_t c = 0; c < layout.channels; ++c) song.channelPans[c] = (c % 4 == 0 || c % 4 == 3) ? 0 : 255;

    SeekTo(source, layout.patternsAt);
    if (source.size < layout.patternsAt) {
        error.Set("the file ends inside the MOD header");
        return false;
    }
    if (!LoadPatterns(song, source, layout, stored, error)) return false;
    return LoadSamples(song, source, samples, error);
}
