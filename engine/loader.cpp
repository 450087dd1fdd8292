#include "loader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "output.h"
#include "sequencer.h"
#include "streams.h"
#include "support.h"

namespace {

constexpr char Identification[] = "Extended Module: ";
constexpr uint32_t IdentificationBytes = 17;
constexpr uint32_t ModuleHeaderEnd = 80 + 256;  // the order table ends the fixed header
constexpr uint32_t PatternHeaderBytes = 9;
constexpr int32_t CreatedPatternRows = 64;
constexpr uint32_t MaxOrders = 256;
constexpr uint32_t MaxInstruments = 128;  // cell instrument numbers stop here
constexpr uint32_t MaxSamplesPerInstrument = 16;
constexpr uint8_t MaxEnvelopePoints = 12;
constexpr uint16_t MaxEnvelopeValue = 64;
constexpr uint32_t MaxCellBytes = 6;  // a mask byte and all five fields
// Patterns without cell data in the file (packed size 0, missing or created) cost the
// file a few bytes but the song rowCount × channelCount cells each. The largest set a
// player can reach, 256 patterns of 256 rows on 32 channels, takes 10 MiB.
constexpr uint64_t MaxEmptyPatternBytes = 16u << 20;

char ErrorText[128];
ModuleText LastModuleText;

void SetError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(ErrorText, sizeof(ErrorText), format, args);
    va_end(args);
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The stream being loaded and how many bytes it holds. Positions in the stream layer
// are signed 32-bit, so no stream is taken as longer than INT32_MAX.
struct Source {
    SongStream* stream;
    uint32_t size;
};

uint32_t MeasureSize(SongStream* stream) {
    StreamSeek(stream, 0, 2);
    int32_t end = StreamTell(stream);
    StreamSeek(stream, 0, 0);
    return end > 0 ? static_cast<uint32_t>(end) : 0;
}

uint32_t Position(const Source& source) {
    int32_t position = StreamTell(source.stream);
    return position > 0 ? static_cast<uint32_t>(position) : 0;
}

uint32_t BytesLeft(const Source& source) {
    uint32_t position = Position(source);
    return position < source.size ? source.size - position : 0;
}

// Reads count bytes. Whatever the stream does not deliver reads as zeros, so a file
// that ends early never leaves stale values behind. Gives the bytes delivered.
uint32_t ReadBytes(Source& source, uint8_t* destination, uint32_t count) {
    MemFill(destination, 0, count);
    int32_t delivered = StreamRead(destination, count, source.stream);
    if (delivered <= 0) return 0;
    return static_cast<uint32_t>(delivered) < count ? static_cast<uint32_t>(delivered) : count;
}

uint8_t Read8(Source& source) {
    uint8_t b[1];
    ReadBytes(source, b, 1);
    return b[0];
}
uint16_t Read16(Source& source) {
    uint8_t b[2];
    ReadBytes(source, b, 2);
    return Get16(b);
}
uint32_t Read32(Source& source) {
    uint8_t b[4];
    ReadBytes(source, b, 4);
    return Get32(b);
}

// Absolute seek computed in 64 bits; a target past the end lands at the end.
void SeekTo(Source& source, uint64_t position) {
    if (position > source.size) position = source.size;
    StreamSeek(source.stream, static_cast<int32_t>(position), 0);
}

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
void DecodeCells(Source& source, PatternNote* cells, uint64_t count) {
    CellReader reader;
    reader.source = &source;
    reader.bytesWanted = count * MaxCellBytes;
    reader.used = reader.filled = 0;
    reader.ended = false;
    for (uint64_t i = 0; i < count; ++i) {
        PatternNote& cell = cells[i];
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

// Cells of a pattern with no data in the file: all empty, but counted against the budget.
bool AllocEmptyCells(Pattern& pattern, int32_t rows, int32_t channels, uint64_t& emptyBytes) {
    pattern.rowCount = rows;
    uint64_t cells = static_cast<uint64_t>(rows) * static_cast<uint64_t>(channels);
    emptyBytes += cells * sizeof(PatternNote);
    if (emptyBytes > MaxEmptyPatternBytes) {
        SetError("the empty patterns would take more than %u MiB", static_cast<unsigned>(MaxEmptyPatternBytes >> 20));
        return false;
    }
    pattern.notes = static_cast<PatternNote*>(MemAllocZeroed(static_cast<int64_t>(cells), sizeof(PatternNote)));
    return true;
}

bool LoadPatterns(Song& song, Source& source, uint32_t storedCount) {
    const int32_t channels = song.channelCount;
    uint64_t emptyBytes = 0;
    for (uint32_t p = 0; p < storedCount; ++p) {
        Pattern& pattern = song.patterns[p];
        uint8_t header[PatternHeaderBytes];
        // The header length field is ignored: the cells follow the nine bytes.
        if (ReadBytes(source, header, PatternHeaderBytes) < PatternHeaderBytes) {
            // The file ends before this pattern. One that the order list names plays like a
            // pattern the file never had; one it does not name can never play and stays empty.
            if (static_cast<int32_t>(p) < song.usedPatternCount &&
                !AllocEmptyCells(pattern, CreatedPatternRows, channels, emptyBytes)) {
                return false;
            }
            continue;
        }
        int32_t rows = Get16(header + 5);
        uint16_t packedSize = Get16(header + 7);
        if (packedSize == 0) {
            if (!AllocEmptyCells(pattern, rows, channels, emptyBytes)) return false;
            continue;
        }
        pattern.rowCount = rows;
        uint64_t cells = static_cast<uint64_t>(rows) * static_cast<uint64_t>(channels);
        pattern.notes = static_cast<PatternNote*>(MemAllocZeroed(static_cast<int64_t>(cells), sizeof(PatternNote)));
        // Each cell takes at least one byte of the file, so only a pattern the file cuts
        // short allocates more than its bytes pay for, and there is at most one such.
        DecodeCells(source, pattern.notes, cells);
    }
    for (int32_t p = static_cast<int32_t>(storedCount); p < song.usedPatternCount; ++p) {
        if (!AllocEmptyCells(song.patterns[p], CreatedPatternRows, channels, emptyBytes)) return false;
    }
    return true;
}

// ---- instruments and samples ----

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

// The sample's header; its name goes to `name` (23 bytes: the 22 stored and a NUL).
void ReadSampleHeader(Source& source, Sample& sample, char* name) {
    uint8_t h[14];
    ReadBytes(source, h, sizeof(h));
    sample.length = Get32(h);
    sample.loopStart = Get32(h + 4);
    sample.loopLength = Get32(h + 8);
    sample.volume = h[12];
    sample.finetune = static_cast<int8_t>(h[13]);

    uint8_t type = Read8(source);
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
    sample.panning = Read8(source);
    sample.relativeNote = static_cast<int8_t>(Read8(source));
    uint8_t reservedAndName[23];
    ReadBytes(source, reservedAndName, sizeof(reservedAndName));
    MemCopy(name, reservedAndName + 1, 22);
    FitLoop(sample);
}

void LoadSampleFrames(Song& song, Source& source, Sample& sample, int32_t instrumentIndex, int32_t sampleIndex) {
    if (sample.length == 0) return;
    const uint32_t bytesPerFrame = sample.bits / 8;
    // Never more frames than the rest of the stream holds. The data is in the file even
    // when a sample loader supplies it, so this bounds that case as well; it also keeps
    // the loader's byte count within a signed 32-bit number.
    const uint32_t framesLeft = BytesLeft(source) / bytesPerFrame;
    if (sample.length > framesLeft) {
        sample.length = framesLeft;
        FitLoop(sample);
        if (sample.length == 0) return;
    }
    const uint32_t length = sample.length;
    const uint32_t byteCount = length * bytesPerFrame;

    int16_t* frames = AllocSampleFrames(length);
    auto* bytes = reinterpret_cast<uint8_t*>(frames);
    if (song.sampleLoader != nullptr) {
        song.sampleLoader(bytes, static_cast<int32_t>(byteCount), sample.bits, instrumentIndex, sampleIndex);
        StreamSeek(source.stream, static_cast<int32_t>(byteCount), 1);
    } else {
        ReadBytes(source, bytes, byteCount);
    }

    // Widen in place: 8-bit from the top down so no byte is overwritten before it is read.
    if (sample.bits == 8) {
        for (uint32_t k = length; k-- > 0;) frames[k] = static_cast<int16_t>(static_cast<int8_t>(bytes[k]) * 256);
        sample.bits = 16;
    } else {
        for (uint32_t k = 0; k < length; ++k) {
            frames[k] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * k] | bytes[2 * k + 1] << 8));
        }
    }
    if (song.sampleLoader == nullptr) {
        uint16_t sum = 0;
        for (uint32_t k = 0; k < length; ++k) {
            sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(frames[k]));
            frames[k] = static_cast<int16_t>(sum);
        }
    }

    frames[-1] = frames[0];
    const uint32_t end = sample.loopStart + sample.loopLength;
    if (sample.loopMode == LoopForward) {
        frames[end] = frames[sample.loopStart];
    } else if (sample.loopMode == LoopPingPong) {
        frames[end] = frames[end - 1];
    }
    sample.data = frames;
}

bool LoadInstrument(Song& song, Source& source, int32_t index) {
    Instrument& instrument = song.instruments[index];
    const uint32_t start = Position(source);
    const uint32_t headerSize = Read32(source);
    uint8_t nameAndType[23];
    ReadBytes(source, nameAndType, sizeof(nameAndType));
    MemCopy(LastModuleText.instrumentNames[index], nameAndType, 22);
    const uint16_t sampleCount = Read16(source);
    if (sampleCount > MaxSamplesPerInstrument) {
        SetError("instrument %d has %u samples; at most %u are supported", index + 1,
                 static_cast<unsigned>(sampleCount), static_cast<unsigned>(MaxSamplesPerInstrument));
        return false;
    }
    instrument.sampleCount = sampleCount;
    if (sampleCount == 0) {
        for (Sample*& slot : instrument.samples) slot = &EmptySample;
        SeekTo(source, static_cast<uint64_t>(start) + headerSize);
        return true;
    }

    Read32(source);  // sample header size: every sample header is 40 bytes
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

    SeekTo(source, static_cast<uint64_t>(start) + headerSize);
    for (uint32_t j = 0; j < sampleCount; ++j) {
        auto* sample = static_cast<Sample*>(MemAllocZeroed(1, sizeof(Sample)));
        instrument.samples[j] = sample;
        ReadSampleHeader(source, *sample, LastModuleText.sampleNames[index][j]);
    }
    for (uint32_t j = sampleCount; j < MaxSamplesPerInstrument; ++j) instrument.samples[j] = &EmptySample;
    for (uint32_t j = 0; j < sampleCount; ++j) {
        LoadSampleFrames(song, source, *instrument.samples[j], index, static_cast<int32_t>(j));
    }
    return true;
}

}  // namespace

Song* LoadSong(const char* name, SampleLoaderCallback sampleLoader) {
    ErrorText[0] = '\0';
    LastModuleText = ModuleText{};
    auto* song = static_cast<Song*>(MemAllocZeroed(1, sizeof(Song)));
    SongStream* stream = StreamOpen(name, 0, 0);
    if (stream == nullptr) {
        MemFree(song);
        SetError("the module could not be opened");
        return nullptr;
    }
    song->sampleLoader = sampleLoader;
    bool loaded = LoadXM(*song, stream);
    StreamClose(stream);
    if (!loaded) {
        FreeSong(song);
        return nullptr;
    }
    return song;
}

bool LoadXM(Song& song, SongStream* stream) {
    ErrorText[0] = '\0';
    LastModuleText = ModuleText{};
    Source source{stream, MeasureSize(stream)};

    StreamSeek(stream, 0, 0);
    uint8_t id[IdentificationBytes];
    ReadBytes(source, id, IdentificationBytes);
    if (std::memcmp(id, Identification, IdentificationBytes) != 0) {
        SetError("not an XM module");
        return false;
    }
    uint8_t text[43];  // name, separator, tracker and version: offsets 17 to 59
    ReadBytes(source, text, sizeof(text));
    MemCopy(LastModuleText.name, text, 20);
    MemCopy(LastModuleText.tracker, text + 21, 20);
    LastModuleText.version = Get16(text + 41);
    song.tickRoutine = TickUpdate;
    song.initialGlobalVolume = 64;
    if (source.size < ModuleHeaderEnd) {
        SetError("the file ends inside the module header");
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
    uint32_t instrumentCount = Get16(rest);
    if (channelCount == 0) {
        SetError("the module has no channels");
        return false;
    }
    if (channelCount > static_cast<uint32_t>(MaxChannels)) {
        SetError("the module has %u channels; at most %u are supported", static_cast<unsigned>(channelCount),
                 static_cast<unsigned>(MaxChannels));
        return false;
    }
    if (songLength == 0) songLength = 1;  // play the first order entry rather than nothing
    if (songLength > MaxOrders) songLength = MaxOrders;
    if (restartPosition >= songLength) restartPosition = 0;
    // Cells name instruments 1 to 128 only; any further instrument could never sound.
    if (instrumentCount > MaxInstruments) instrumentCount = MaxInstruments;

    song.songLength = static_cast<int16_t>(songLength);
    song.restartPosition = static_cast<int16_t>(restartPosition);
    song.channelCount = static_cast<int16_t>(channelCount);
    song.instrumentCount = static_cast<int16_t>(instrumentCount);
    song.flags = Get16(rest + 2);
    song.defaultSpeed = static_cast<int16_t>(Get16(rest + 4));
    song.defaultBpm = static_cast<int16_t>(Get16(rest + 6));
    MemCopy(song.orders, rest + 8, sizeof(song.orders));

    SeekTo(source, uint64_t{60} + headerSize);

    int32_t highest = 0;
    for (uint32_t k = 0; k < songLength; ++k) {
        if (song.orders[k] > highest) highest = song.orders[k];
    }
    song.usedPatternCount = highest + 1;
    song.patternSlotCount = song.usedPatternCount > static_cast<int32_t>(storedPatternCount)
                                ? song.usedPatternCount
                                : static_cast<int32_t>(storedPatternCount);
    song.patterns = static_cast<Pattern*>(MemAllocZeroed(song.patternSlotCount, sizeof(Pattern)));
    if (!LoadPatterns(song, source, storedPatternCount)) return false;

    song.instruments = static_cast<Instrument*>(MemAllocZeroed(instrumentCount, sizeof(Instrument)));
    for (uint32_t i = 0; i < instrumentCount; ++i) {
        if (!LoadInstrument(song, source, static_cast<int32_t>(i))) return false;
    }
    return true;
}

const char* LoadErrorText() { return ErrorText; }

const ModuleText& LoadedModuleText() { return LastModuleText; }
