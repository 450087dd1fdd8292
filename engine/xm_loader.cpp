// The XM loader: a FastTracker 2 Extended Module, in the 1.04 layout or the older
// 1.02/1.03 one, into a zero-filled Song.
#include "xm_loader.h"

#include <algorithm>
#include <cstring>

#include "module_reader.h"
#include "sample_data.h"
#include "sequencer.h"
#include "streams.h"
#include "support.h"

namespace {

constexpr char Identification[] = "Extended Module: ";
constexpr uint32_t IdentificationBytes = 17;
constexpr uint32_t ModuleHeaderEnd = 80 + 256;  // the order table ends the fixed header
// The usual size of each record, which is also the size of the fields the loader reads
// from it (an instrument header's reserved bytes aside).
constexpr uint32_t PatternHeaderBytes = 9;
constexpr uint32_t ShortPatternHeaderBytes = 8;  // version 1.02: the row count takes one byte
constexpr uint32_t InstrumentHeaderBytes = 263;
constexpr uint32_t OldInstrumentHeaderBytes = 243;
constexpr uint32_t SampleHeaderBytes = 40;
constexpr uint8_t AdpcmMark = 0xAD;  // in the reserved byte of an 8-bit sample's header
constexpr int32_t CreatedPatternRows = 64;
constexpr uint32_t MaxOrders = 256;
constexpr uint8_t MaxEnvelopePoints = 12;
constexpr uint16_t MaxEnvelopeValue = 64;
constexpr uint32_t MaxCellBytes = 6;  // a mask byte and all five fields
// The cells a song may hold, all its patterns together. The most any player can reach,
// 256 patterns of 256 rows on 32 channels, take 10 MiB; a file that asks for more than
// this costs memory far beyond its own size (an empty pattern costs the file nine bytes).
constexpr uint64_t MaxPatternCellBytes = uint64_t{64} << 20;
// All of a module's sample frames, as 16-bit frames with their guards. Real songs hold
// some megabytes; a file may declare far more than it stores (4-bit ADPCM expands four
// times), so the frames are counted before any is allocated or decoded.
constexpr uint64_t MaxSampleFrameBytes = uint64_t{512} << 20;

// The size a record from `start` on declares for itself. Trackers honour it, so the next
// record starts where it says; but a size smaller than the fields the record holds, or
// one that reaches past the end of the file, is damage, and the record is taken at its
// usual size.
uint32_t RecordSize(const Source& source, ModuleText& text, uint32_t start, uint32_t declared, uint32_t usual) {
    if (declared < usual || uint64_t{start} + declared > source.size) return usual;
    if (declared != usual) text.extensions |= ExtensionDeclaredSizes;
    return declared;
}

// One load: the stream, its layout, and how each sample's data is stored, kept from the
// headers to the data, which the old layout stores after the patterns.
struct Loading {
    Source source;
    ModuleText& text;
    LoadError& error;
    bool oldLayout = false;            // instrument and sample headers before the patterns, sample data after them
    bool shortPatternHeaders = false;  // version 1.02's pattern headers
    uint16_t adpcmSlots[MaxInstruments] = {};          // bit j: the data of slot j is ADPCM
    uint64_t skippedSampleBytes[MaxInstruments] = {};  // the data of the samples beyond 16
    uint64_t sampleFrameBytes = 0;                     // allocated for sample frames so far
};

// ---- patterns ----

// Reads the packed cells through a small buffer instead of one stream call per byte;
// the bytes read ahead of the last cell are given back with a seek at the end.
struct CellReader {
    Source* source;
    uint64_t bytesWanted;  // most bytes the remaining cells can take
    uint32_t used;
    uint32_t filled;
    bool ended;
    uint8_t buffer[4096];
};

uint8_t NextByte(CellReader& reader) {
    if (reader.used == reader.filled) {
        if (reader.ended) return 0;
        uint32_t ask = sizeof(reader.buffer);
        if (reader.bytesWanted < ask) ask = static_cast<uint32_t>(reader.bytesWanted);
        reader.filled = ReadBytes(*reader.source, reader.buffer, ask);
        reader.used = 0;
        if (reader.filled == 0) {
            reader.ended = true;
            return 0;
        }
    }
    --reader.bytesWanted;
    return reader.buffer[reader.used++];
}

void NormaliseCell(PatternNote& cell) {
    if (cell.note == 97) {
        cell.note = 255;  // key off
    } else if (cell.note > 97 && cell.note < 255) {
        cell.note = 0;  // beyond the note range: no note
    }
    if (cell.instrument > 128) cell.instrument = 0;
}

// Decodes count cells in order; at the end of the stream the remaining cells stay empty.
// With cells nullptr the cells are read and dropped, which leaves the stream where
// decoding them would.
void DecodeCells(Source& source, PatternNote* cells, uint64_t count) {
    CellReader reader;
    reader.source = &source;
    reader.bytesWanted = count * MaxCellBytes;
    reader.used = reader.filled = 0;
    reader.ended = false;
    PatternNote dropped;
    for (uint64_t i = 0; i < count; ++i) {
        PatternNote& cell = cells != nullptr ? cells[i] : dropped;
        uint8_t lead = NextByte(reader);
        if (reader.ended) break;
        if (lead & 0x80) {
            if (lead & 0x01) cell.note = NextByte(reader);
            if (lead & 0x02) cell.instrument = NextByte(reader);
            if (lead & 0x04) cell.volume = NextByte(reader);
            if (lead & 0x08) cell.effect = NextByte(reader);
            if (lead & 0x10) cell.param = NextByte(reader);
        } else {
            cell.note = lead;
            cell.instrument = NextByte(reader);
            cell.volume = NextByte(reader);
            cell.effect = NextByte(reader);
            cell.param = NextByte(reader);
        }
        NormaliseCell(cell);
        if (reader.ended) break;
    }
    uint32_t unread = reader.filled - reader.used;
    if (unread != 0) StreamSeek(source.stream, -static_cast<int32_t>(unread), 1);
}

// Zeroed cells for a pattern the order list names, counted against the song's budget.
bool AllocCells(Pattern& pattern, int32_t rows, int32_t channels, uint64_t& cellBytes, LoadError& error) {
    pattern.rowCount = rows;
    const uint64_t cells = static_cast<uint64_t>(rows) * static_cast<uint64_t>(channels);
    cellBytes += cells * sizeof(PatternNote);
    if (cellBytes > MaxPatternCellBytes) {
        error.Set("the patterns would take more than %u MiB", static_cast<unsigned>(MaxPatternCellBytes >> 20));
        return false;
    }
    pattern.notes = static_cast<PatternNote*>(MemAllocZeroed(static_cast<int64_t>(cells), sizeof(PatternNote)));
    return true;
}

// Patterns the order list does not name can never play: they keep their row count, so
// that they still count as the module's patterns, but get no cells. Those the file
// holds are read all the same, to reach what follows them.
bool LoadPatterns(Song& song, Loading& load, uint32_t storedCount) {
    Source& source = load.source;
    const int32_t channels = song.channelCount;
    const uint32_t headerBytes = load.shortPatternHeaders ? ShortPatternHeaderBytes : PatternHeaderBytes;
    bool named[MaxOrders] = {};
    for (int32_t k = 0; k < song.songLength; ++k) named[song.orders[k]] = true;
    const auto isNamed = [&](uint32_t p) { return p < MaxOrders && named[p]; };
    uint64_t cellBytes = 0;
    for (uint32_t p = 0; p < storedCount; ++p) {
        Pattern& pattern = song.patterns[p];
        const uint32_t start = Position(source);
        uint8_t header[PatternHeaderBytes];
        if (ReadBytes(source, header, headerBytes) < headerBytes) {
            // The file ends before this pattern. One that the order list names plays like a
            // pattern the file never had; one it does not name stays empty.
            if (isNamed(p) && !AllocCells(pattern, CreatedPatternRows, channels, cellBytes, load.error)) return false;
            continue;
        }
        // The short header stores rows - 1 in one byte.
        const int32_t rows = load.shortPatternHeaders ? header[5] + 1 : Get16(header + 5);
        const uint16_t packedSize = load.shortPatternHeaders ? Get16(header + 6) : Get16(header + 7);
        SeekTo(source, uint64_t{start} + RecordSize(source, load.text, start, Get32(header), headerBytes));
        const uint64_t cells = static_cast<uint64_t>(rows) * static_cast<uint64_t>(channels);
        if (!isNamed(p)) {
            pattern.rowCount = rows;
            if (packedSize != 0) DecodeCells(source, nullptr, cells);
            continue;
        }
        if (!AllocCells(pattern, rows, channels, cellBytes, load.error)) return false;
        // Each cell takes at least one byte of the file, so only a pattern the file cuts
        // short holds more cells than its bytes pay for, and there is at most one such.
        if (packedSize != 0) DecodeCells(source, pattern.notes, cells);
    }
    for (int32_t p = static_cast<int32_t>(storedCount); p < song.usedPatternCount; ++p) {
        if (!isNamed(static_cast<uint32_t>(p))) {
            song.patterns[p].rowCount = CreatedPatternRows;
        } else if (!AllocCells(song.patterns[p], CreatedPatternRows, channels, cellBytes, load.error)) {
            return false;
        }
    }
    return true;
}

// ---- instruments and samples ----

// Playback sees a song's samples as const; the loader fills the ones it allocated.
Sample& Filling(const Sample* sample) { return *const_cast<Sample*>(sample); }

// Brings an envelope that breaks the model into range; a valid envelope is unchanged.
void MendEnvelope(EnvelopePoint* points, uint8_t& count, uint8_t& sustain, uint8_t& loopStart, uint8_t& loopEnd) {
    if (count > MaxEnvelopePoints) count = MaxEnvelopePoints;
    for (uint8_t k = 0; k < count; ++k) {
        if (points[k].value > MaxEnvelopeValue) points[k].value = MaxEnvelopeValue;
        // Ticks that went backwards would never be reached again.
        if (k > 0 && points[k].tick < points[k - 1].tick) points[k].tick = points[k - 1].tick;
    }
    uint8_t last = count > 0 ? static_cast<uint8_t>(count - 1) : 0;
    if (sustain > last) sustain = last;
    if (loopStart > last) loopStart = last;
    if (loopEnd > last) loopEnd = last;
}

void ReadEnvelopePoints(Source& source, EnvelopePoint* points) {
    uint8_t bytes[MaxEnvelopePoints * 4];
    ReadBytes(source, bytes, sizeof(bytes));
    for (int k = 0; k < MaxEnvelopePoints; ++k) {
        points[k].tick = Get16(bytes + 4 * k);
        points[k].value = Get16(bytes + 4 * k + 2);
    }
}

// The instrument fields after the sample header size: the key map, the envelopes, the
// auto-vibrato and the fade-out.
void ReadInstrumentFields(Source& source, Instrument& instrument) {
    ReadBytes(source, instrument.noteSampleMap, sizeof(instrument.noteSampleMap));
    ReadEnvelopePoints(source, instrument.volumeEnvelope);
    ReadEnvelopePoints(source, instrument.panningEnvelope);
    uint8_t t[16];
    ReadBytes(source, t, sizeof(t));
    instrument.volumePointCount = t[0];
    instrument.panningPointCount = t[1];
    instrument.volumeSustain = t[2];
    instrument.volumeLoopStart = t[3];
    instrument.volumeLoopEnd = t[4];
    instrument.panningSustain = t[5];
    instrument.panningLoopStart = t[6];
    instrument.panningLoopEnd = t[7];
    instrument.volumeEnvelopeFlags = t[8];
    instrument.panningEnvelopeFlags = t[9];
    instrument.vibratoType = t[10];
    instrument.vibratoSweep = t[11];
    instrument.vibratoDepth = t[12];
    instrument.vibratoRate = t[13];
    instrument.fadeout = static_cast<uint16_t>(Get16(t + 14) * 2);

    MendEnvelope(instrument.volumeEnvelope, instrument.volumePointCount, instrument.volumeSustain,
                 instrument.volumeLoopStart, instrument.volumeLoopEnd);
    MendEnvelope(instrument.panningEnvelope, instrument.panningPointCount, instrument.panningSustain,
                 instrument.panningLoopStart, instrument.panningLoopEnd);
    if (instrument.volumePointCount < 2) instrument.volumeEnvelopeFlags = 0;
    if (instrument.panningPointCount < 2) instrument.panningEnvelopeFlags = 0;
}

// Keeps loopStart + loopLength the frame where playing ends or wraps, inside the sample.
void FitLoop(Sample& sample) {
    if (sample.length == 0) {
        sample.loopMode = LoopNone;
        sample.loopStart = 0;
        sample.loopLength = 0;
    } else if (sample.loopMode == LoopNone || sample.loopStart >= sample.length) {
        sample.loopMode = LoopNone;
        sample.loopStart = 0;
        sample.loopLength = sample.length;
    } else if (static_cast<uint64_t>(sample.loopStart) + sample.loopLength > sample.length) {
        sample.loopLength = sample.length - sample.loopStart;
    }
}

// A sample's header fields from its 40 bytes; the name goes to `name` (23 bytes: the 22
// stored and a NUL) unless that is nullptr. Gives how the sample's data is stored.
SampleCoding ParseSampleHeader(const uint8_t* h, Sample& sample, char* name) {
    sample.length = Get32(h);
    sample.loopStart = Get32(h + 4);
    sample.loopLength = Get32(h + 8);
    sample.volume = h[12];
    sample.finetune = static_cast<int8_t>(h[13]);

    const uint8_t type = h[14];
    sample.loopMode = LoopNone;
    sample.bits = 8;
    if (type & 0x01) sample.loopMode = LoopForward;
    if (type & 0x02) sample.loopMode = LoopPingPong;  // both bits set: ping-pong
    if (type & 0x10) sample.bits = 16;
    if (sample.loopMode == LoopNone) {
        sample.loopStart = 0;
        sample.loopLength = sample.length;
    }
    if (sample.bits == 16) {  // bytes to frames
        sample.length >>= 1;
        sample.loopStart >>= 1;
        sample.loopLength >>= 1;
    }
    if (sample.loopLength == 0) {
        sample.loopStart = 0;
        sample.loopLength = sample.length;
        sample.loopMode = LoopNone;
    }
    sample.panning = h[15];
    sample.relativeNote = static_cast<int8_t>(h[16]);
    if (name != nullptr) MemCopy(name, h + 18, 22);
    FitLoop(sample);
    return sample.bits == 8 && h[17] == AdpcmMark ? SampleCoding::Adpcm : SampleCoding::Delta;
}

bool LoadSampleFrames(Song& song, Loading& load, Sample& sample, SampleCoding stored, int32_t instrumentIndex,
                      int32_t sampleIndex) {
    Source& source = load.source;
    if (sample.length == 0) return true;
    // Never more frames than the rest of the stream holds. The data is in the file even
    // when a sample loader supplies it, so this bounds that case as well.
    const uint32_t framesLeft = FramesStoredIn(BytesLeft(source), sample.bits, stored);
    if (sample.length > framesLeft) {
        sample.length = framesLeft;
        FitLoop(sample);
        if (sample.length == 0) return true;
    }
    const uint32_t length = sample.length;
    const uint64_t storedBytes = StoredSampleBytes(length, sample.bits, stored);
    const uint64_t frameBytes = (uint64_t{SampleFrontGuardFrames} + length + 8) * sizeof(int16_t);
    if (load.sampleFrameBytes + frameBytes > MaxSampleFrameBytes) {
        sample.length = 0;  // no frames of its own: the song is released as it stands
        load.error.Set("the samples would take more than %u MiB", static_cast<unsigned>(MaxSampleFrameBytes >> 20));
        return false;
    }
    load.sampleFrameBytes += frameBytes;

    int16_t* frames = AllocSampleFrames(length);
    SampleCoding coding = stored;
    if (song.sampleLoader != nullptr) {
        // The callback gives plain frames of the declared width, whatever the file's coding.
        const uint64_t plainBytes = StoredSampleBytes(length, sample.bits, SampleCoding::Plain);
        song.sampleLoader(reinterpret_cast<uint8_t*>(frames), static_cast<int32_t>(plainBytes), sample.bits,
                          instrumentIndex, sampleIndex);
        SeekTo(source, Position(source) + storedBytes);
        coding = SampleCoding::Plain;
    } else {
        ReadBytes(source, StoredBytesPlace(frames, length, sample.bits, coding), static_cast<uint32_t>(storedBytes));
    }
    DecodeSampleFrames(frames, length, sample.bits, coding);
    sample.bits = 16;
    sample.data = frames;
    SetGuardFrames(sample);
    return true;
}

// The instrument's header and its samples' headers. The samples' data is read by
// LoadInstrumentFrames: next in the 1.04 layout, after the patterns in the old one.
bool ReadInstrumentHeaders(Song& song, Loading& load, int32_t index) {
    Source& source = load.source;
    Instrument& instrument = song.instruments[index];
    const uint32_t start = Position(source);
    const uint32_t headerSize = Read32(source);
    uint8_t nameAndType[23];
    ReadBytes(source, nameAndType, sizeof(nameAndType));
    MemCopy(load.text.instrumentNames[index], nameAndType, 22);
    const uint32_t sampleCount = Read16(source);
    if (sampleCount == 0) {
        for (const Sample*& slot : instrument.samples) slot = &EmptySample;
        SeekTo(source, uint64_t{start} + headerSize);
        return true;
    }
    // The sample header size is not used: players take every sample header as 40 bytes,
    // whatever the field says.
    Read32(source);
    ReadInstrumentFields(source, instrument);
    if (headerSize != (load.oldLayout ? OldInstrumentHeaderBytes : InstrumentHeaderBytes)) {
        load.text.extensions |= ExtensionDeclaredSizes;
    }

    SeekTo(source, uint64_t{start} + headerSize);
    const uint32_t headersStart = Position(source);
    if (sampleCount > static_cast<uint32_t>(MaxInstrumentSamples)) {
        // The song keeps 16; the headers of the others are read for the size of their data.
        // A count whose headers cannot all be in the file is damage.
        if (uint64_t{headersStart} + uint64_t{sampleCount} * SampleHeaderBytes > source.size) {
            load.error.Set("instrument %d has %u samples, more than the file holds", index + 1,
                     static_cast<unsigned>(sampleCount));
            return false;
        }
        load.text.extensions |= ExtensionManySamples;
    }
    const uint32_t kept = std::min<uint32_t>(sampleCount, MaxInstrumentSamples);
    instrument.sampleCount = static_cast<int32_t>(kept);
    for (uint32_t j = 0; j < static_cast<uint32_t>(MaxInstrumentSamples); ++j) {
        if (j >= kept) {
            instrument.samples[j] = &EmptySample;
            continue;
        }
        auto* sample = static_cast<Sample*>(MemAllocZeroed(1, sizeof(Sample)));
        sample->slot = static_cast<uint16_t>(index * MaxInstrumentSamples + static_cast<int32_t>(j) + 1);
        instrument.samples[j] = sample;
    }
    for (uint32_t j = 0; j < sampleCount; ++j) {
        uint8_t header[SampleHeaderBytes];
        ReadBytes(source, header, sizeof(header));
        Sample extra{};
        Sample& sample = j < kept ? Filling(instrument.samples[j]) : extra;
        char* name = j < kept ? load.text.sampleNames[index][j] : nullptr;
        const SampleCoding coding = ParseSampleHeader(header, sample, name);
        if (coding == SampleCoding::Adpcm && sample.length > 0) {
            load.text.extensions |= ExtensionAdpcmSamples;
            if (j < kept) load.adpcmSlots[index] |= static_cast<uint16_t>(1u << j);
        }
        if (j >= kept) load.skippedSampleBytes[index] += StoredSampleBytes(sample.length, sample.bits, coding);
    }
    return true;
}

// The data of the instrument's samples, in sample order; that of the samples beyond 16
// is passed over.
bool LoadInstrumentFrames(Song& song, Loading& load, int32_t index) {
    Instrument& instrument = song.instruments[index];
    for (int32_t j = 0; j < instrument.sampleCount; ++j) {
        const SampleCoding coding = (load.adpcmSlots[index] >> j) & 1 ? SampleCoding::Adpcm : SampleCoding::Delta;
        if (!LoadSampleFrames(song, load, Filling(instrument.samples[j]), coding, index, j)) return false;
    }
    if (load.skippedSampleBytes[index] != 0) {
        SeekTo(load.source, Position(load.source) + load.skippedSampleBytes[index]);
    }
    return true;
}

// The old layout holds the headers of instruments beyond the 128 a song can use before
// the patterns; they are passed over to reach the patterns.
void SkipInstrumentHeaders(Source& source, uint32_t count) {
    for (uint32_t i = 0; i < count && Position(source) < source.size; ++i) {
        const uint32_t start = Position(source);
        uint8_t h[29];  // up to the sample count
        ReadBytes(source, h, sizeof(h));
        const uint32_t sampleCount = Get16(h + 27);
        SeekTo(source, uint64_t{start} + Get32(h));
        if (sampleCount != 0) SeekTo(source, Position(source) + uint64_t{sampleCount} * SampleHeaderBytes);
    }
}

// Versions 1.02 and 1.03 store the instruments first. A file that says so but begins its
// records with a header declaring 9 bytes, a 1.04 pattern header (no instrument header is
// that short), is laid out as 1.04, as it loaded before. (A 1.02 file without instruments
// whose first short pattern header declares 9 is read so too; its cells land one byte late.)
bool UsesOldLayout(Source& source, uint16_t version) {
    if (version != 0x0102 && version != 0x0103) return false;
    const uint32_t at = Position(source);
    const uint32_t firstRecordSize = Read32(source);
    SeekTo(source, at);
    return firstRecordSize != PatternHeaderBytes;
}


// The nine tunes come from our own composer, which writes for the engine's own rules;
// it signs the tracker field of every module it writes.
bool WrittenByComposer(const ModuleText& text) {
    constexpr char Composer[] = "TuneCrate compose";
    return std::strncmp(text.tracker, Composer, sizeof(Composer) - 1) == 0;
}

}  // namespace

bool RecognisesXM(const uint8_t* head, uint32_t headBytes, uint32_t) {
    return headBytes >= IdentificationBytes && std::memcmp(head, Identification, IdentificationBytes) == 0;
}

bool LoadXM(Song& song, SongStream* stream, LoadError& error) {
    if (BeginLoad(song, "XM", error) == nullptr) return false;
    Loading load{Source{stream, MeasureSize(stream)}, *song.text, error};
    Source& source = load.source;

    StreamSeek(stream, 0, 0);
    uint8_t id[IdentificationBytes];
    ReadBytes(source, id, IdentificationBytes);
    if (!RecognisesXM(id, IdentificationBytes, source.size)) {
        error.Set("not an XM module");
        return false;
    }
    uint8_t text[43];  // name, separator, tracker and version: offsets 17 to 59
    ReadBytes(source, text, sizeof(text));
    MemCopy(load.text.name, text, 20);
    MemCopy(load.text.tracker, text + 21, 20);
    load.text.version = Get16(text + 41);
    song.tickRoutine = TickUpdate;
    song.initialGlobalVolume = 64;
    // XM pans by sample; should a preset that pans by channel be chosen, its channels start centred.
    for (uint8_t& pan : song.channelPans) pan = 128;
    song.rules = WrittenByComposer(load.text) ? NativeRules : Ft2Rules;
    if (source.size < ModuleHeaderEnd) {
        error.Set("the file ends inside the module header");
        return false;
    }

    StreamSeek(stream, 60, 0);
    const uint32_t headerSize = Read32(source);
    uint8_t counts[6];
    ReadBytes(source, counts, sizeof(counts));
    const uint32_t storedPatternCount = Read16(source);
    uint8_t rest[264];
    ReadBytes(source, rest, sizeof(rest));

    // Counts are unsigned in the file; each is brought into the model's range before use.
    uint32_t songLength = Get16(counts);
    uint32_t restartPosition = Get16(counts + 2);
    const uint32_t channelCount = Get16(counts + 4);
    const uint32_t storedInstrumentCount = Get16(rest);
    uint32_t instrumentCount = storedInstrumentCount;
    if (channelCount == 0) {
        error.Set("the module has no channels");
        return false;
    }
    if (channelCount > static_cast<uint32_t>(MaxChannels)) {
        error.Set("the module has %u channels; at most %u are supported", static_cast<unsigned>(channelCount),
                 static_cast<unsigned>(MaxChannels));
        return false;
    }
    if (songLength == 0) songLength = 1;  // play the first order entry rather than nothing
    if (songLength > MaxOrders) songLength = MaxOrders;
    if (restartPosition >= songLength) restartPosition = 0;
    // Cells name instruments 1 to 128 only; any further instrument could never sound.
    if (instrumentCount > static_cast<uint32_t>(MaxInstruments)) instrumentCount = MaxInstruments;

    song.songLength = static_cast<int16_t>(songLength);
    song.restartPosition = static_cast<int16_t>(restartPosition);
    song.channelCount = static_cast<int16_t>(channelCount);
    song.instrumentCount = static_cast<int16_t>(instrumentCount);
    song.flags = Get16(rest + 2);
    song.defaultSpeed = static_cast<int16_t>(Get16(rest + 4));
    song.defaultBpm = static_cast<int16_t>(Get16(rest + 6));
    MemCopy(song.orders, rest + 8, sizeof(song.orders));

    SeekTo(source, uint64_t{60} + headerSize);
    load.oldLayout = UsesOldLayout(source, load.text.version);
    load.shortPatternHeaders = load.oldLayout && load.text.version == 0x0102;
    if (load.oldLayout) load.text.extensions |= ExtensionOldLayout;

    int32_t highest = 0;
    for (uint32_t k = 0; k < songLength; ++k) {
        if (song.orders[k] > highest) highest = song.orders[k];
    }
    song.usedPatternCount = highest + 1;
    song.patternSlotCount = song.usedPatternCount > static_cast<int32_t>(storedPatternCount)
                                ? song.usedPatternCount
                                : static_cast<int32_t>(storedPatternCount);
    song.patterns = static_cast<Pattern*>(MemAllocZeroed(song.patternSlotCount, sizeof(Pattern)));
    song.instruments = static_cast<Instrument*>(MemAllocZeroed(instrumentCount, sizeof(Instrument)));

    if (load.oldLayout) {
        // Every header first, then the patterns, then the data of every sample.
        for (uint32_t i = 0; i < instrumentCount; ++i) {
            if (!ReadInstrumentHeaders(song, load, static_cast<int32_t>(i))) return false;
        }
        SkipInstrumentHeaders(source, storedInstrumentCount - instrumentCount);
        if (!LoadPatterns(song, load, storedPatternCount)) return false;
        for (uint32_t i = 0; i < instrumentCount; ++i) {
            if (!LoadInstrumentFrames(song, load, static_cast<int32_t>(i))) return false;
        }
        return true;
    }
    if (!LoadPatterns(song, load, storedPatternCount)) return false;
    for (uint32_t i = 0; i < instrumentCount; ++i) {
        if (!ReadInstrumentHeaders(song, load, static_cast<int32_t>(i))) return false;
        if (!LoadInstrumentFrames(song, load, static_cast<int32_t>(i))) return false;
    }
    return true;
}
