#include "loader_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "memorystream.h"
#include "streamseek.h"
#include "streams.h"
#include "loader.h"

StreamCallbackSet InstallMemoryStream(const uint8_t* data, size_t size) {
    ServeMemoryBytes(data, size);
    return MemoryStreamCallbacks();
}

namespace {
thread_local LoadError LastError;
}  // namespace

const char* LastLoadErrorText() { return LastError.text; }

LoadResult LoadModuleResult(const std::vector<uint8_t>& bytes, SampleLoaderCallback sampleLoader) {
    LoadResult loaded = LoadSong(InstallMemoryStream(bytes.data(), bytes.size()), "memory", sampleLoader);
    LastError = loaded.error;
    return loaded;
}

SongPtr LoadModuleBytes(const std::vector<uint8_t>& bytes, SampleLoaderCallback sampleLoader, LoadError* error) {
    LoadResult loaded = LoadModuleResult(bytes, sampleLoader);
    if (error != nullptr) *error = loaded.error;
    // The fixtures are written for the engine's own rules; a test of another rule set
    // sets it on the song or the player.
    if (loaded.song != nullptr) loaded.song->rules = NativeRules;
    return SongPtr(loaded.song);
}

// ---- a module too large to hold ----

namespace {

const TallModule* ServedTallModule = nullptr;

struct TallStream {
    uint64_t position;
};

void* TallOpen(const char*) { return new TallStream{0}; }
void TallClose(void* handle) { delete static_cast<TallStream*>(handle); }

int32_t TallRead(uint8_t* destination, uint32_t count, void* handle) {
    auto* stream = static_cast<TallStream*>(handle);
    const uint64_t size = ServedTallModule->Size();
    const uint64_t n = std::min<uint64_t>(count, size - std::min(stream->position, size));
    ServedTallModule->Bytes(stream->position, destination, static_cast<size_t>(n));
    stream->position += n;
    return static_cast<int32_t>(n);
}

void TallSeek(void* handle, int32_t offset, uint8_t origin) {
    auto* stream = static_cast<TallStream*>(handle);
    stream->position = ClampedSeekTarget(static_cast<uint32_t>(stream->position),
                                         static_cast<uint32_t>(ServedTallModule->Size()), offset, origin);
}

uint32_t TallTell(void* handle) { return static_cast<uint32_t>(static_cast<TallStream*>(handle)->position); }

}  // namespace

TallModule::TallModule(uint32_t patterns, const std::vector<uint8_t>& orders) : patterns_(patterns) {
    xmw::ModuleData m;
    m.channels = Channels;
    m.orders = orders;
    m.patternCountOverride = static_cast<int>(patterns);
    header_ = xmw::WriteXM(m);
}

uint64_t TallModule::Size() const { return header_.size() + patterns_ * PatternBytes; }

void TallModule::Bytes(uint64_t at, uint8_t* out, size_t count) const {
    for (size_t i = 0; i < count;) {
        const uint64_t position = at + i;
        if (position < header_.size()) {
            out[i++] = header_[position];
            continue;
        }
        const uint64_t inPatterns = position - header_.size();
        if (inPatterns >= patterns_ * PatternBytes) {
            std::memset(out + i, 0, count - i);
            return;
        }
        const uint64_t inPattern = inPatterns % PatternBytes;
        if (inPattern < 9) {
            // Header length 9, packing 0, the rows, a packed size that is not 0: the
            // loader reads as many cells as the rows hold.
            const uint8_t header[9] = {9, 0, 0, 0, 0, Rows & 0xFF, Rows >> 8, 0xFF, 0xFF};
            out[i++] = header[inPattern];
            continue;
        }
        const size_t run = static_cast<size_t>(std::min<uint64_t>(count - i, PatternBytes - inPattern));
        std::memset(out + i, 0x80, run);  // a mask byte naming no field: an empty cell
        i += run;
    }
}

StreamCallbackSet TallModule::Install() const {
    ServedTallModule = this;
    return {TallOpen, TallClose, TallRead, TallSeek, TallTell};
}

bool TallModule::WriteTo(const std::string& path) const {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    std::vector<uint8_t> piece(1 << 20);
    bool written = true;
    for (uint64_t at = 0; at < Size() && written; at += piece.size()) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(piece.size(), Size() - at));
        Bytes(at, piece.data(), count);
        written = std::fwrite(piece.data(), 1, count, file) == count;
    }
    return std::fclose(file) == 0 && written;
}

// ---- fixture modules ----

namespace {

using xmw::Cell;
using xmw::InstrumentData;
using xmw::ModuleData;
using xmw::PatternData;
using xmw::SampleData;

constexpr double Pi = 3.14159265358979323846;

// One cycle of `frames` frames; at note C-4 it sounds close to middle C.
std::vector<int16_t> Wave(int frames, double amplitude, double (*shape)(double)) {
    std::vector<int16_t> out;
    for (int k = 0; k < frames; ++k) out.push_back(static_cast<int16_t>(std::lround(amplitude * shape(double(k) / frames))));
    return out;
}
double Triangle(double phase) { return phase < 0.5 ? 4 * phase - 1 : 3 - 4 * phase; }
double Sine(double phase) { return std::sin(2 * Pi * phase); }
double Square(double phase) { return phase < 0.5 ? 1 : -1; }

InstrumentData OneSampleInstrument(const char* name, SampleData sample) {
    InstrumentData ins;
    ins.name = name;
    ins.samples.push_back(std::move(sample));
    return ins;
}

Cell N(uint8_t note, uint8_t instrument, uint8_t volume = 0, uint8_t effect = 0, uint8_t param = 0) {
    return Cell{note, instrument, volume, effect, param};
}

// Notes as XM numbers: C-4 is 49.
constexpr uint8_t C3 = 37, F3 = 42, G3 = 44, A3 = 46, B3 = 48;
constexpr uint8_t C4 = 49, D4 = 51, E4 = 53, F4 = 54, G4 = 56, A4 = 58;
constexpr uint8_t C5 = 61;
constexpr uint8_t KeyOff = 97;

}  // namespace

ModuleData DemoModule() {
    ModuleData m;
    m.name = "TuneCrate demo";
    m.channels = 4;
    m.speed = 6;
    m.bpm = 118;
    m.orders = {0, 1, 0, 2};
    m.restartPosition = 0;

    SampleData lead;
    lead.name = "triangle";
    lead.frames = Wave(32, 100, Triangle);
    lead.loopType = xmw::ForwardLoop;
    lead.loopLength = 32;
    lead.volume = 48;
    InstrumentData leadIns = OneSampleInstrument("lead", lead);
    leadIns.volumeEnvelope.points = {{0, 0}, {2, 64}, {10, 44}, {40, 30}, {120, 0}};
    leadIns.volumeEnvelope.sustain = 3;
    leadIns.volumeEnvelope.flags = 0x03;
    leadIns.fadeout = 0x300;
    leadIns.vibratoType = 0;
    leadIns.vibratoSweep = 24;
    leadIns.vibratoDepth = 6;
    leadIns.vibratoRate = 12;

    SampleData bass;
    bass.name = "square";
    bass.frames = Wave(32, 9000, Square);
    bass.sixteenBit = true;
    bass.loopType = xmw::PingPongLoop;
    bass.loopStart = 0;
    bass.loopLength = 32;
    bass.volume = 40;
    bass.relativeNote = -12;
    InstrumentData bassIns = OneSampleInstrument("bass", bass);
    bassIns.volumeEnvelope.points = {{0, 64}, {8, 40}, {30, 24}};
    bassIns.volumeEnvelope.sustain = 2;
    bassIns.volumeEnvelope.flags = 0x03;
    bassIns.fadeout = 0x400;

    SampleData chord;
    chord.name = "sine";
    chord.frames = Wave(64, 20000, Sine);
    chord.sixteenBit = true;
    chord.loopType = xmw::ForwardLoop;
    chord.loopLength = 64;
    chord.volume = 24;
    chord.relativeNote = 12;
    chord.panning = 96;
    InstrumentData chordIns = OneSampleInstrument("chords", chord);
    chordIns.panningEnvelope.points = {{0, 24}, {32, 40}, {64, 24}};
    chordIns.panningEnvelope.loopStart = 0;
    chordIns.panningEnvelope.loopEnd = 2;
    chordIns.panningEnvelope.flags = 0x05;

    SampleData hat;
    hat.name = "noise";
    uint32_t seed = 0x2F6E2B1u;
    for (int k = 0; k < 600; ++k) {
        seed = seed * 1664525u + 1013904223u;
        double decay = std::exp(-k / 90.0);
        hat.frames.push_back(static_cast<int16_t>(std::lround(((seed >> 24) - 128) * 0.8 * decay)));
    }
    hat.volume = 28;
    hat.panning = 160;
    InstrumentData hatIns = OneSampleInstrument("hat", hat);

    m.instruments = {leadIns, bassIns, chordIns, hatIns};

    // Two bars per pattern: C, A minor | F, G; the third pattern ends on C.
    const uint8_t roots[3][2] = {{C3, A3}, {F3, G3}, {F3, C3}};
    const uint8_t arps[3][2] = {{0x47, 0x37}, {0x47, 0x47}, {0x47, 0x47}};
    const uint8_t melodies[3][16] = {
        {E4, 0, G4, 0, C5, 0, G4, E4, A4, 0, G4, E4, C4, 0, E4, 0},
        {F4, 0, A4, 0, C5, 0, A4, F4, G4, 0, B3, D4, G4, 0, F4, E4},
        {F4, 0, A4, G4, F4, 0, E4, D4, C4, 0, E4, G4, C5, 0, 0, KeyOff},
    };
    for (int p = 0; p < 3; ++p) {
        PatternData pat = xmw::EmptyPattern(32, m.channels);
        for (int half = 0; half < 2; ++half) {
            int base = half * 16;
            uint8_t root = roots[p][half];
            xmw::At(pat, m.channels, base, 1) = N(root, 2);
            xmw::At(pat, m.channels, base + 6, 1) = N(root + 12, 2, 0x30);
            xmw::At(pat, m.channels, base + 10, 1) = N(root, 2);
            xmw::At(pat, m.channels, base + 14, 1) = N(KeyOff, 0);
            xmw::At(pat, m.channels, base, 2) = N(root + 12, 3, 0, 0x0, arps[p][half]);
            for (int r = 1; r < 16; ++r) xmw::At(pat, m.channels, base + r, 2) = N(0, 0, 0, 0x0, arps[p][half]);
            for (int r = 0; r < 16; r += 2) {
                xmw::At(pat, m.channels, base + r, 3) = N(C5, 4, r % 4 == 0 ? 0x40 : 0x28);
            }
        }
        for (int r = 0; r < 16; ++r) {
            uint8_t note = melodies[p][r];
            if (note) xmw::At(pat, m.channels, r * 2, 0) = N(note, note == KeyOff ? 0 : 1);
        }
        xmw::At(pat, m.channels, 4, 0).effect = 0x4;  // a touch of vibrato
        xmw::At(pat, m.channels, 4, 0).param = 0x42;
        m.patterns.push_back(pat);
    }
    return m;
}

ModuleData ManySamplesModule(uint16_t version) {
    ModuleData m;
    m.name = "many samples";
    m.version = version;
    m.channels = 3;
    m.orders = {0};
    InstrumentData many;
    many.name = "23 samples";
    for (int j = 0; j < 23; ++j) {
        SampleData s;
        s.name = "sample " + std::to_string(j + 1);
        s.frames = Wave(16 + j, 40 + 2 * j, j % 3 == 0 ? Square : Triangle);
        s.sixteenBit = j % 4 == 1;
        if (s.sixteenBit) {
            for (int16_t& frame : s.frames) frame = static_cast<int16_t>(frame * 200);
        }
        s.adpcm = j % 4 == 2;
        s.loopType = xmw::ForwardLoop;
        s.loopLength = static_cast<uint32_t>(s.frames.size());
        s.relativeNote = static_cast<int8_t>(j);
        many.samples.push_back(s);
    }
    for (int n = 0; n < 96; ++n) many.noteSampleMap[n] = static_cast<uint8_t>(n / 4);  // up to slot 23
    SampleData after;
    after.name = "after";
    after.frames = Wave(24, 90, Sine);
    after.loopType = xmw::PingPongLoop;
    after.loopLength = 24;
    m.instruments = {many, OneSampleInstrument("after the many", after)};

    PatternData pat = xmw::EmptyPattern(16, m.channels);
    for (int r = 0; r < 16; ++r) {
        // Notes 1 to 61 walk the key map through slots 0 to 15; 65 and up name slots past 16.
        xmw::At(pat, m.channels, r, 0) = N(static_cast<uint8_t>(1 + r * 4), 1);
        if (r % 4 == 0) xmw::At(pat, m.channels, r, 1) = N(static_cast<uint8_t>(65 + r), 1);
        if (r % 2 == 0) xmw::At(pat, m.channels, r, 2) = N(static_cast<uint8_t>(C4 + r % 5), 2);
    }
    m.patterns = {pat};
    return m;
}

ModuleData SmallModule() {
    ModuleData m;
    m.name = "small";
    m.channels = 2;
    m.orders = {0};
    PatternData pat = xmw::EmptyPattern(4, 2);
    xmw::At(pat, 2, 0, 0) = N(C4, 1, 0x40);
    xmw::At(pat, 2, 2, 1) = N(G4, 1, 0x30, 0xC, 0x20);
    xmw::At(pat, 2, 3, 0) = N(KeyOff, 0);
    m.patterns.push_back(pat);
    SampleData s;
    s.frames = Wave(16, 60, Triangle);
    s.loopType = xmw::ForwardLoop;
    s.loopLength = 16;
    m.instruments.push_back(OneSampleInstrument("tri", s));
    return m;
}

std::vector<NamedModule> SeedModules() {
    std::vector<NamedModule> seeds;
    seeds.push_back({"demo", DemoModule()});
    seeds.push_back({"small", SmallModule()});

    ModuleData plain = SmallModule();
    plain.patterns[0].packing = xmw::Packing::Plain;
    plain.linearFrequencies = false;
    seeds.push_back({"plain-cells-amiga", plain});

    ModuleData masked = DemoModule();
    for (PatternData& p : masked.patterns) p.packing = xmw::Packing::Mask;
    masked.orders = {0, 5, 1};  // names patterns the file does not hold
    seeds.push_back({"mask-cells-created-patterns", masked});

    ModuleData many = SmallModule();
    InstrumentData ins;
    ins.name = "many";
    for (int j = 0; j < 16; ++j) {
        SampleData s;
        s.frames = Wave(8 + j, 50 + j, j % 2 ? Sine : Square);
        s.sixteenBit = j % 3 == 0;
        s.loopType = static_cast<uint8_t>(j % 4);
        s.loopStart = 2;
        s.loopLength = 4;
        ins.samples.push_back(s);
        ins.noteSampleMap[j * 6] = static_cast<uint8_t>(j);
    }
    for (int k = 0; k < 12; ++k) {
        ins.volumeEnvelope.points.push_back({static_cast<uint16_t>(k * 5), static_cast<uint16_t>(64 - k * 5)});
        ins.panningEnvelope.points.push_back({static_cast<uint16_t>(k * 3), static_cast<uint16_t>(k * 5)});
    }
    ins.volumeEnvelope.flags = 0x07;
    ins.volumeEnvelope.sustain = 5;
    ins.volumeEnvelope.loopStart = 3;
    ins.volumeEnvelope.loopEnd = 9;
    ins.panningEnvelope.flags = 0x05;
    ins.panningEnvelope.loopEnd = 11;
    many.instruments.push_back(ins);
    many.instruments.push_back(InstrumentData{});  // no samples
    seeds.push_back({"sixteen-samples-envelopes", many});

    ModuleData odd = SmallModule();
    odd.headerSize = 300;
    odd.patterns[0].headerLength = 5;
    odd.instruments[0].headerSize = 300;
    odd.instruments[0].sampleHeaderSize = 0;
    seeds.push_back({"odd-header-sizes", odd});

    // What trackers other than ours write.
    ModuleData old = DemoModule();
    old.version = 0x0102;
    seeds.push_back({"old-layout", old});

    ModuleData declared = SmallModule();
    declared.patterns[0].headerLength = 16;
    declared.instruments[0].headerSize = 280;
    declared.instruments[0].sampleHeaderSize = 48;
    seeds.push_back({"declared-header-sizes", declared});

    ModuleData adpcm = DemoModule();
    for (InstrumentData& instrument : adpcm.instruments) {
        for (SampleData& sample : instrument.samples) sample.adpcm = !sample.sixteenBit;
    }
    seeds.push_back({"adpcm-samples", adpcm});

    seeds.push_back({"many-samples", ManySamplesModule(0x0104)});
    seeds.push_back({"old-layout-many-samples", ManySamplesModule(0x0103)});
    return seeds;
}

// ---- comparing songs ----

namespace {

template <typename T>
std::string Differs(const char* what, const T& a, const T& b) {
    if (a == b) return "";
    return std::string(what) + " differs: " + std::to_string(a) + " and " + std::to_string(b);
}

std::string SampleDifference(const Sample& a, const Sample& b) {
    std::string d;
    if (!(d = Differs("length", a.length, b.length)).empty()) return d;
    if (!(d = Differs("loop start", a.loopStart, b.loopStart)).empty()) return d;
    if (!(d = Differs("loop length", a.loopLength, b.loopLength)).empty()) return d;
    if (!(d = Differs("volume", a.volume, b.volume)).empty()) return d;
    if (!(d = Differs("finetune", a.finetune, b.finetune)).empty()) return d;
    if (!(d = Differs("panning", a.panning, b.panning)).empty()) return d;
    if (!(d = Differs("bits", a.bits, b.bits)).empty()) return d;
    if (!(d = Differs("loop mode", a.loopMode, b.loopMode)).empty()) return d;
    if (!(d = Differs("relative note", a.relativeNote, b.relativeNote)).empty()) return d;
    if ((a.data == nullptr) != (b.data == nullptr)) return "one sample has frames, the other none";
    if (a.data == nullptr) return "";
    for (int64_t k = -1; k < int64_t{a.length} + 8; ++k) {
        if (a.data[k] != b.data[k]) return Differs(("frame " + std::to_string(k)).c_str(), a.data[k], b.data[k]);
    }
    return "";
}

std::string InstrumentDifference(const Instrument& a, const Instrument& b) {
    std::string d;
    if (!(d = Differs("sample count", a.sampleCount, b.sampleCount)).empty()) return d;
    for (int j = 0; j < 16; ++j) {
        const bool emptyA = a.samples[j] == &EmptySample, emptyB = b.samples[j] == &EmptySample;
        if (emptyA != emptyB) return "slot " + std::to_string(j) + " is EmptySample in one song only";
        if (emptyA) continue;
        d = SampleDifference(*a.samples[j], *b.samples[j]);
        if (!d.empty()) return "sample " + std::to_string(j) + ": " + d;
    }
    if (std::memcmp(a.noteSampleMap, b.noteSampleMap, sizeof(a.noteSampleMap)) != 0) return "key map differs";
    if (std::memcmp(a.volumeEnvelope, b.volumeEnvelope, sizeof(a.volumeEnvelope)) != 0) {
        return "volume envelope differs";
    }
    if (std::memcmp(a.panningEnvelope, b.panningEnvelope, sizeof(a.panningEnvelope)) != 0) {
        return "panning envelope differs";
    }
    // volumePointCount to fadeout: the fields after the envelopes, up to the end of the record.
    const size_t from = offsetof(Instrument, volumePointCount);
    const size_t to = offsetof(Instrument, fadeout) + sizeof(a.fadeout);
    const auto* bytesA = reinterpret_cast<const char*>(&a);
    const auto* bytesB = reinterpret_cast<const char*>(&b);
    if (std::memcmp(bytesA + from, bytesB + from, to - from) != 0) {
        return "envelope settings, auto-vibrato or fade-out differ";
    }
    return "";
}

}  // namespace

std::string SongDifference(const Song& a, const Song& b) {
    std::string d;
    if (!(d = Differs("song length", a.songLength, b.songLength)).empty()) return d;
    if (!(d = Differs("restart position", a.restartPosition, b.restartPosition)).empty()) return d;
    if (!(d = Differs("channel count", a.channelCount, b.channelCount)).empty()) return d;
    if (!(d = Differs("used pattern count", a.usedPatternCount, b.usedPatternCount)).empty()) return d;
    if (!(d = Differs("pattern slot count", a.patternSlotCount, b.patternSlotCount)).empty()) return d;
    if (!(d = Differs("instrument count", a.instrumentCount, b.instrumentCount)).empty()) return d;
    if (!(d = Differs("flags", a.flags, b.flags)).empty()) return d;
    if (!(d = Differs("default speed", a.defaultSpeed, b.defaultSpeed)).empty()) return d;
    if (!(d = Differs("default BPM", a.defaultBpm, b.defaultBpm)).empty()) return d;
    if (!(d = Differs("initial global volume", a.initialGlobalVolume, b.initialGlobalVolume)).empty()) return d;
    if (std::memcmp(a.orders, b.orders, sizeof(a.orders)) != 0) return "orders differ";
    if (a.tickRoutine != b.tickRoutine || a.sampleLoader != b.sampleLoader) return "routines differ";
    for (int p = 0; p < a.patternSlotCount; ++p) {
        const Pattern& pa = a.patterns[p];
        const Pattern& pb = b.patterns[p];
        const std::string where = "pattern " + std::to_string(p) + ": ";
        if (!(d = Differs("row count", pa.rowCount, pb.rowCount)).empty()) return where + d;
        if ((pa.notes == nullptr) != (pb.notes == nullptr)) return where + "cells in one song only";
        const size_t bytes = size_t(pa.rowCount) * size_t(a.channelCount) * sizeof(PatternNote);
        if (pa.notes != nullptr && std::memcmp(pa.notes, pb.notes, bytes) != 0) return where + "cells differ";
    }
    for (int i = 0; i < a.instrumentCount; ++i) {
        d = InstrumentDifference(a.instruments[i], b.instruments[i]);
        if (!d.empty()) return "instrument " + std::to_string(i) + ": " + d;
    }
    return "";
}

// ---- the model's requirements ----

namespace {

std::string Describe(const char* what, long a = 0, long b = 0) {
    return std::string(what) + " (" + std::to_string(a) + ", " + std::to_string(b) + ")";
}

std::string EnvelopeViolation(const EnvelopePoint* points, uint8_t count, uint8_t flags, uint8_t sustain,
                              uint8_t loopStart, uint8_t loopEnd) {
    if (count > 12) return Describe("envelope has more than 12 points", count);
    if ((flags & 1) && count < 2) return Describe("envelope on with fewer than 2 points", count);
    if (count > 0 && (sustain >= count || loopStart >= count || loopEnd >= count)) {
        return Describe("envelope sustain or loop point beyond the points", sustain * 10000 + loopStart * 100 + loopEnd,
                        count);
    }
    for (int k = 0; k < count; ++k) {
        if (points[k].value > 64) return Describe("envelope value above 64", k, points[k].value);
        if (k > 0 && points[k].tick < points[k - 1].tick) return Describe("envelope tick goes backwards", k);
    }
    return "";
}

std::string SampleViolation(const Sample& s) {
    if (s.loopMode != 1 && s.loopMode != 2 && s.loopMode != 4) return Describe("loop mode", s.loopMode);
    if (static_cast<uint64_t>(s.loopStart) + s.loopLength > s.length) {
        return Describe("loop reaches past the end", s.loopStart + static_cast<long>(s.loopLength), s.length);
    }
    if (s.length > 0 && s.loopLength == 0) return Describe("empty loop", s.length);
    if (s.loopMode == 1 && (s.loopStart != 0 || s.loopLength != s.length)) return Describe("no-loop sample bounds");
    if ((s.data != nullptr) != (s.length > 0)) return Describe("frames present exactly when length > 0", s.length);
    if (s.length > 0) {
        if (s.bits != 16) return Describe("loaded sample not 16-bit", s.bits);
        if (s.data[-1] != s.data[0]) return Describe("front guard frame differs from frame 0");
        volatile int16_t last = s.data[s.length + 7];
        (void)last;
    }
    return "";
}

}  // namespace

std::string ModelViolation(const Song& song) {
    if (song.channelCount < 1 || song.channelCount > 32) return Describe("channel count", song.channelCount);
    if (song.songLength < 1 || song.songLength > 256) return Describe("song length", song.songLength);
    if (song.restartPosition < 0 || song.restartPosition >= song.songLength) {
        return Describe("restart position", song.restartPosition, song.songLength);
    }
    if (song.patterns == nullptr || song.usedPatternCount < 1 || song.patternSlotCount < song.usedPatternCount) {
        return Describe("pattern slots", song.patternSlotCount, song.usedPatternCount);
    }
    for (int k = 0; k < song.songLength; ++k) {
        if (song.orders[k] >= song.usedPatternCount) return Describe("order names a missing pattern", k);
    }
    bool named[256] = {};
    for (int k = 0; k < song.songLength; ++k) named[song.orders[k]] = true;
    uint64_t cellBytes = 0;
    for (int p = 0; p < song.patternSlotCount; ++p) {
        const Pattern& pattern = song.patterns[p];
        if (pattern.rowCount < 0 || pattern.rowCount > 65535) return Describe("row count", p, pattern.rowCount);
        // A pattern no order entry names never plays and holds no cells.
        if (p >= 256 || !named[p]) {
            if (pattern.notes != nullptr) return Describe("cells of a pattern no order names", p);
            continue;
        }
        if ((pattern.notes != nullptr) != (pattern.rowCount > 0)) return Describe("cells present exactly with rows", p);
        cellBytes += uint64_t(pattern.rowCount) * song.channelCount * sizeof(PatternNote);
        if (cellBytes > uint64_t{64} << 20) return Describe("cells beyond 64 MiB", p);
        const int64_t cells = int64_t{pattern.rowCount} * song.channelCount;
        for (int64_t k = 0; k < cells; ++k) {
            const PatternNote& cell = pattern.notes[k];
            // An S3M cell may cut its note; an IT cell has 120 notes, cuts and fades and
            // names up to 255 samples in sample mode, or one slot past the song's.
            const bool it = song.rules.impulseTrackerEffects;
            const bool cut = cell.note == NoteCutNote && song.rules.screamTrackerEffects;
            const bool itNote = it && (cell.note <= HighestItNote || cell.note == NoteFadeNote);
            const int numbers = it ? std::max<int>(song.instrumentCount, song.sampleCount) + 1 : 128;
            if (cell.instrument > numbers || (cell.note > 96 && cell.note != 255 && !cut && !itNote)) {
                return Describe("cell out of range", p, static_cast<long>(k));
            }
        }
    }
    if (song.instrumentCount < 0 || song.instrumentCount > 128) return Describe("instrument count", song.instrumentCount);
    if (song.sampleCount < 0 || song.sampleCount > MaxSongSamplesIt || (song.sampleCount > 0 && song.samples == nullptr)) {
        return Describe("song sample count", song.sampleCount);
    }
    for (int k = 0; k < song.sampleCount; ++k) {
        std::string v = SampleViolation(song.samples[k]);
        if (!v.empty()) return "song sample " + std::to_string(k) + ": " + v;
    }
    if (song.instrumentCount > 0 && song.instruments == nullptr) return Describe("instrument table missing");
    for (int i = 0; i < song.instrumentCount; ++i) {
        const Instrument& ins = song.instruments[i];
        if (ins.sampleCount < 0 || ins.sampleCount > 16) return Describe("sample count", i, ins.sampleCount);
        for (int j = 0; j < 16; ++j) {
            const Sample* s = ins.samples[j];
            if (j >= ins.sampleCount) {
                if (s != &EmptySample) return Describe("slot beyond the samples is not EmptySample", i, j);
                continue;
            }
            if (s == nullptr || s == &EmptySample) return Describe("own sample slot empty", i, j);
            std::string v = SampleViolation(*s);
            if (!v.empty()) return "instrument " + std::to_string(i) + " sample " + std::to_string(j) + ": " + v;
        }
        for (const ItEnvelope& e : ins.envelopes) {
            const bool loopsOk = e.loopStart <= e.loopEnd && e.sustainStart <= e.sustainEnd &&
                                 (e.count == 0 || (e.loopEnd < e.count && e.sustainEnd < e.count));
            if (e.count > ItEnvelopeNodes || !loopsOk) return "instrument " + std::to_string(i) + ": IT envelope";
            for (int n = 1; n < e.count; ++n) {
                if (e.nodes[n].tick < e.nodes[n - 1].tick) return "instrument " + std::to_string(i) + ": IT envelope ticks";
            }
        }
        // A key's sample may lie past the song's samples: it plays an empty slot.
        for (const ItKey& key : ins.keyboard) {
            if (key.note >= 120) return "instrument " + std::to_string(i) + ": keyboard";
        }
        std::string v = EnvelopeViolation(ins.volumeEnvelope, ins.volumePointCount, ins.volumeEnvelopeFlags,
                                          ins.volumeSustain, ins.volumeLoopStart, ins.volumeLoopEnd);
        if (v.empty()) {
            v = EnvelopeViolation(ins.panningEnvelope, ins.panningPointCount, ins.panningEnvelopeFlags,
                                  ins.panningSustain, ins.panningLoopStart, ins.panningLoopEnd);
        }
        if (!v.empty()) return "instrument " + std::to_string(i) + ": " + v;
    }
    return "";
}
