// The S3M loader: the header with its order list and parapointers (offsets in 16-byte
// paragraphs), the instruments (samples, or AdLib ones that play silent), the packed
// patterns and the sample data, into the song model.
#include "s3m_loader.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "module_reader.h"
#include "sample_data.h"
#include "sequencer.h"
#include "streams.h"
#include "support.h"

namespace {

constexpr uint32_t TitleBytes = 28;
constexpr uint32_t InstrumentBytes = 80;
constexpr uint32_t Rows = 64;
constexpr uint32_t StoredChannels = 32;
constexpr uint32_t MaxOrders = 256;
constexpr uint32_t MaxPatterns = 256;
constexpr uint8_t MaxVolume = 64;
constexpr uint8_t OrderSkip = 254;
constexpr uint8_t OrderEnd = 255;
constexpr uint8_t DefaultPanTable = 252;

// Header flags (offset 38).
constexpr uint16_t FlagAmigaLimits = 0x10;
constexpr uint16_t FlagFastSlides = 0x40;
// Tracker version (offset 40) whose volume slides always act on the row tick too.
constexpr uint16_t ScreamTracker300 = 0x1300;

// Instrument flags (offset 31).
constexpr uint8_t SampleLoops = 0x01;
constexpr uint8_t SampleStereo = 0x02;
constexpr uint8_t Sample16Bit = 0x04;

// Fields read from the fixed-size S3M header; ParseHeader fills them by byte offset, and
// channelSettings keeps one raw setting per stored channel so that ChannelEnabled and
// SetChannelPans can read it later.
struct Header {
    uint16_t orderCount, instrumentCount, patternCount, flags, version, sampleFormat;
    uint8_t globalVolume, speed, tempo, masterVolume, defaultPans;
    uint8_t channelSettings[StoredChannels];
};

// Reads little-endian fields at fixed offsets from a buffer the caller has already filled with
// S3mHeaderBytes bytes, so no bounds check is done here; bytes 44..47 and 52 are not read.
Header ParseHeader(const uint8_t* h) {
    Header header{};
    header.orderCount = Get16(h + 32);
    header.instrumentCount = Get16(h + 34);
    header.patternCount = Get16(h + 36);
    header.flags = Get16(h + 38);
    header.version = Get16(h + 40);
    header.sampleFormat = Get16(h + 42);
    header.globalVolume = h[48];
    header.speed = h[49];
    header.tempo = h[50];
    header.masterVolume = h[51];
    header.defaultPans = h[53];
    MemCopy(header.channelSettings, h + 64, StoredChannels);
    return header;
}

// The tracker the version word names, with its version: "Scream Tracker 3.20".
void NameTracker(uint16_t version, ModuleText& text) {
    static const char* const Trackers[] = {"", "Scream Tracker", "Imago Orpheus", "Impulse Tracker",
                                           "Schism Tracker", "OpenMPT", "BeRoTracker", "CreamTracker"};
    // The top nibble picks the tracker and the rest is the version, so 0x1320 gives kind 1, major
    // 3 and minor 0x20, which prints as "Scream Tracker 3.20"; kind 0 and kinds 8..15 fall back to
    // "unknown tracker".
    const uint32_t kind = version >> 12;
    const char* name = kind < sizeof(Trackers) / sizeof(Trackers[0]) ? Trackers[kind] : "";
    if (name[0] == '\0') name = "unknown tracker";
    std::snprintf(text.tracker, sizeof(text.tracker), "%s %X.%02X", name, (version >> 8) & 0x0F, version & 0xFF);
}

// A channel setting: 0..7 left, 8..15 right, 16..31 AdLib; bit 7 switches it off and 255 is unused.
bool ChannelEnabled(uint8_t setting) { return setting < 128; }

// Pans 0..255: each channel's side by its setting when the master volume says stereo
// (ST3's 3 and 12 of 0..15), centre in mono; a pan table after the parapointers
// overrides the channels whose entry has bit 5.
void SetChannelPans(Song& song, const Header& header, const uint8_t* panTable) {
    // Bit 7 of the master volume selects stereo; its low seven bits are the level that LoadS3M
    // turns into levelDb.
    const bool stereo = (header.masterVolume & 0x80) != 0;
    for (uint32_t c = 0; c < StoredChannels; ++c) {
        uint32_t pan = 8;  // of 0..15
        const uint8_t setting = header.channelSettings[c] & 0x7F;
        // Only settings 0..15 are given a side; AdLib and unused channels stay at the centre value
        // 8.
        if (stereo && setting < 16) pan = setting < 8 ? 3 : 12;
        // A pan table entry counts only when bit 5 is set, and its low nibble then replaces
        // whatever side the setting gave.
        if (panTable != nullptr && (panTable[c] & 0x20)) pan = panTable[c] & 0x0F;
        // Scales 0..15 to 0..255: 3 gives 51, 8 gives 136, 12 gives 204 and 15 gives 255.
        song.channelPans[c] = static_cast<uint8_t>(pan * 17);
    }
}

// One packed pattern: rows of (what, fields) entries, a zero byte ending each row.
// Cells of switched-off channels or beyond the song's channels are dropped.
void UnpackPattern(const uint8_t* data, uint32_t bytes, Pattern& pattern, const Header& header, int32_t channels,
                   int32_t instruments) {
    // A row ends only at a zero byte, so running out of bytes stops the unpacking early and leaves
    // the remaining rows empty.
    uint32_t at = 0;
    for (uint32_t row = 0; row < Rows && at < bytes; ++row) {
        while (at < bytes) {
            const uint8_t what = data[at++];
            if (what == 0) break;
            const uint32_t c = what & 31;
            // Counts the bytes that the what byte says follow: 0x20 adds note and instrument (2),
            // 0x40 adds volume (1) and 0x80 adds effect and parameter (2), so 0xE3 needs 5.
            const uint32_t need = ((what & 0x20) ? 2 : 0) + ((what & 0x40) ? 1 : 0) + ((what & 0x80) ? 2 : 0);
            // An entry cut off by the end of the data ends the whole pattern rather than reading
            // past the buffer.
            if (at + need > bytes) {
                at = bytes;
                break;
            }
            PatternNote cell{};
            if (what & 0x20) {
                const uint8_t note = data[at++];
                const uint8_t instrument = data[at++];
                if (note == NoteCutNote) {
                    cell.note = NoteCutNote;
                } else if (note != 0xFF && (note & 0x0F) < 12 && (note >> 4) < 8) {
                    // The high nibble is the octave and the low nibble the semitone, so 0x45
                    // becomes 4*12+5+1 = 54; semitones of 12 or more, octaves of 8 or more and
                    // 0xFF leave the note empty.
                    cell.note = static_cast<uint8_t>((note >> 4) * 12 + (note & 0x0F) + 1);
                }
                // Instrument numbers above the song's instrument count become 0.
                cell.instrument = instrument <= instruments ? instrument : 0;
            }
            if (what & 0x40) {
                const uint8_t volume = data[at++];
                // A stored volume is offset by 0x10 and clamped to 64, so 0 becomes 0x10 and 80
                // becomes 0x50, while a cell with no volume keeps 0.
                if (volume != 0xFF) cell.volume = static_cast<uint8_t>(0x10 + (volume > MaxVolume ? MaxVolume : volume));
            }
            if (what & 0x80) {
                const uint8_t effect = data[at++];
                const uint8_t param = data[at++];
                // Letters A..Z as the cell's effect, so that they never meet FT2's numbers.
                if (effect >= 1 && effect <= 26) {
                    cell.effect = static_cast<uint8_t>('A' - 1 + effect);
                    cell.param = param;
                }
            }
            // The skip comes after the entry's bytes have been consumed, so a dropped cell never
            // shifts the entries that follow it.
            if (static_cast<int32_t>(c) >= channels || !ChannelEnabled(header.channelSettings[c])) continue;
            // Cells are laid out row by row at channels columns each, so in a 4-channel song row
            // 2, channel 3 lands at index 11.
            pattern.notes[row * static_cast<uint32_t>(channels) + c] = cell;
        }
    }
}

bool LoadPatterns(Song& song, Source& source, const Header& header, const uint16_t* pointers, LoadError& error) {
    // Marks every pattern that the played order list reaches; only those patterns get a note grid.
    bool named[MaxPatterns] = {};
    for (int32_t k = 0; k < song.songLength; ++k) named[song.orders[k]] = true;
    // A packed pattern is at most 64 rows of 32 full entries and their ends.
    static constexpr uint32_t MaxPackedBytes = Rows * (StoredChannels * 6 + 1);
    auto* packed = static_cast<uint8_t*>(MemAllocZeroed(MaxPackedBytes, 1));
    if (packed == nullptr) {
        error.Set("out of memory");
        return false;
    }
    bool ok = true;
    for (int32_t p = 0; p < song.patternSlotCount && ok; ++p) {
        Pattern& pattern = song.patterns[p];
        pattern.rowCount = Rows;
        // Patterns no order plays keep 64 rows but no notes array.
        if (!named[p]) continue;
        pattern.notes = static_cast<PatternNote*>(MemAllocZeroed(int64_t{Rows} * song.channelCount, sizeof(PatternNote)));
        if (pattern.notes == nullptr) {
            error.Set("out of memory");
            ok = false;
            break;
        }
        // A pattern the header does not hold, or at parapointer 0, is empty.
        if (p >= header.patternCount || pointers[p] == 0) continue;
        // Parapointers count 16-byte paragraphs, so 0x0123 points at byte 0x1230.
        const uint64_t at = uint64_t{pointers[p]} * 16;
        // A pointer past the end of the file flags truncation and leaves this pattern empty
        // without stopping the load.
        if (at + 2 > source.size) {
            song.text->extensions |= S3mExtensionTruncated;
            continue;
        }
        SeekTo(source, at);
        const uint32_t stated = Read16(source);
        // The stated length includes its own two bytes, so 0x0102 leaves 256 bytes of packed data.
        uint32_t bytes = stated > 2 ? stated - 2 : 0;
        if (bytes > MaxPackedBytes) bytes = MaxPackedBytes;
        const uint32_t got = ReadBytes(source, packed, bytes);
        if (got < bytes) song.text->extensions |= S3mExtensionTruncated;
        // Only the bytes actually read are unpacked, so a short read gives the leading rows and
        // leaves the rest empty.
        UnpackPattern(packed, got, pattern, header, song.channelCount, song.instrumentCount);
    }
    MemFree(packed);
    return ok;
}

// Fields read from one 80-byte instrument record; dataAt is already converted from paragraphs to a
// byte offset.
struct InstrumentHeader {
    uint8_t type;
    uint32_t dataAt, length, loopStart, loopEnd, c2spd;
    uint8_t volume, pack, flags;
};

InstrumentHeader ParseInstrument(const uint8_t* h) {
    InstrumentHeader s{};
    s.type = h[0];
    // The data pointer is 24 bits, with byte 13 as its high byte and the word at 14 as its low
    // part: 0x01 and 0x0234 give 0x10234 paragraphs, which is byte 0x102340.
    s.dataAt = ((uint32_t{h[13]} << 16) | Get16(h + 14)) * 16u;
    s.length = Get32(h + 16);
    s.loopStart = Get32(h + 20);
    s.loopEnd = Get32(h + 24);
    s.volume = h[28];
    s.pack = h[30];
    s.flags = h[31];
    s.c2spd = Get32(h + 32) & 0xFFFF;  // ST3 keeps the low word
    return s;
}

// Reads `frames` frames of one stored channel into 16-bit frames; the right channel of a
// stereo sample (`mix`) is averaged into what is there.
void ReadFrames(Source& source, int16_t* frames, uint32_t count, bool wide, bool isUnsigned, bool mix) {
    uint8_t chunk[4096];
    const uint32_t width = wide ? 2 : 1;
    uint32_t done = 0;
    while (done < count) {
        // Reads at most one chunk at a time, which is 4096 frames of 8-bit data or 2048 frames of
        // 16-bit data.
        const uint32_t n = count - done < sizeof(chunk) / width ? count - done : sizeof(chunk) / width;
        ReadBytes(source, chunk, n * width);
        for (uint32_t k = 0; k < n; ++k) {
            // 8-bit values are widened by 256, so -128 becomes -32768 and 127 becomes 32512.
            int32_t v = wide ? static_cast<int16_t>(Get16(chunk + 2 * k)) : static_cast<int8_t>(chunk[k]) * 256;
            if (isUnsigned) v = static_cast<int16_t>(v ^ 0x8000);  // the sign bit of either width, as 16 bits
            int16_t& f = frames[done + k];
            // When mixing, the frame already holds the left value: left 1000 and right 3000 give
            // 2000.
            f = mix ? static_cast<int16_t>((f + v) / 2) : static_cast<int16_t>(v);
        }
        done += n;
    }
}

// One instrument: its sample and its data from the file, or a silent one.
bool LoadInstrument(Song& song, Source& source, int32_t i, const InstrumentHeader& h, bool isUnsigned,
                    LoadError& error) {
    Instrument& instrument = song.instruments[i];
    auto* sample = static_cast<Sample*>(MemAllocZeroed(1, sizeof(Sample)));
    if (sample == nullptr) {
        error.Set("out of memory");
        return false;
    }
    // Slot numbers step by MaxInstrumentSamples per instrument, starting at 1.
    sample->slot = static_cast<uint16_t>(i * MaxInstrumentSamples + 1);
    instrument.sampleCount = 1;
    instrument.samples[0] = sample;
    // The unused sample entries point at the shared EmptySample instead of being left null.
    for (int32_t j = 1; j < MaxInstrumentSamples; ++j) instrument.samples[j] = &EmptySample;
    sample->volume = h.volume > MaxVolume ? MaxVolume : h.volume;
    sample->panning = 128;
    sample->c2spd = h.c2spd;
    sample->bits = 16;
    sample->loopMode = LoopNone;
    // Only type 1 carries sample data; the sample still gets the volume and C2SPD set above.
    if (h.type != 1) return true;  // no sample: an empty slot, or an AdLib instrument
    // Packed sample data is not decoded: the sample stays silent and an extension flag records it.
    if (h.pack != 0) {
        song.text->extensions |= S3mExtensionPackedSamples;
        return true;
    }
    const bool wide = (h.flags & Sample16Bit) != 0;
    const bool stereo = (h.flags & SampleStereo) != 0;
    const uint32_t width = wide ? 2 : 1;
    const uint32_t channels = stereo ? 2 : 1;
    uint32_t length = h.length;
    // Data the file does not hold plays as nothing: the sample ends where the file does.
    const uint64_t room = h.dataAt < source.size ? source.size - h.dataAt : 0;
    // Example: 1000 frames of 16-bit stereo need 4000 bytes; with only 2500 bytes left in the
    // file, the length becomes 2500/4 = 625 frames.
    if (uint64_t{length} * width * channels > room) {
        song.text->extensions |= S3mExtensionTruncated;
        length = static_cast<uint32_t>(room / (width * channels));
    }
    if (stereo) song.text->extensions |= S3mExtensionStereoSamples;
    sample->length = length;
    sample->loopLength = length;
    // A loop is kept only if it is flagged, its start is below its end and its start lies inside
    // the possibly shortened length.
    if ((h.flags & SampleLoops) && h.loopStart < h.loopEnd && h.loopStart < length) {
        sample->loopMode = LoopForward;
        sample->loopStart = h.loopStart;
        // The loop end is clipped to the length: start 100, end 5000 and length 625 give a loop
        // length of 525.
        sample->loopLength = (h.loopEnd < length ? h.loopEnd : length) - h.loopStart;
    }
    if (length == 0) {
        sample->loopMode = LoopNone;
        sample->loopStart = 0;
        sample->loopLength = 0;
        return true;
    }
    int16_t* frames = AllocSampleFrames(length);
    if (frames == nullptr) {
        error.Set("out of memory");
        return false;
    }
    // A caller-supplied sampleLoader, if present, fills the frames instead of the file; it is
    // handed the buffer size in bytes (two per frame) and 16 bits.
    if (song.sampleLoader != nullptr) {
        song.sampleLoader(reinterpret_cast<uint8_t*>(frames), static_cast<int32_t>(length * 2), 16, i, 0);
    } else {
        SeekTo(source, h.dataAt);
        ReadFrames(source, frames, length, wide, isUnsigned, false);
        // Stereo data is stored as a whole left channel followed by a whole right channel, so the
        // second pass continues reading from where the first stopped and averages into the same
        // frames.
        if (stereo) ReadFrames(source, frames, length, wide, isUnsigned, true);
    }
    sample->data = frames;
    SetGuardFrames(*sample);
    return true;
}

}  // namespace

bool RecognisesS3M(const uint8_t* head, uint32_t headBytes, uint32_t) {
    // Only the header length and the signature decide recognition; the file size argument is
    // ignored.
    return headBytes >= S3mHeaderBytes && std::memcmp(head + S3mSignatureOffset, "SCRM", 4) == 0;
}

bool LoadS3M(Song& song, SongStream* stream, LoadError& error) {
    ModuleText* const started = BeginLoad(song, "S3M", error);
    if (started == nullptr) return false;
    ModuleText& text = *started;
    Source source{stream, MeasureSize(stream)};
    // Reading starts again at byte 0 after the size has been measured.
    StreamSeek(stream, 0, 0);
    uint8_t h[S3mHeaderBytes];
    if (ReadBytes(source, h, sizeof(h)) < sizeof(h)) {
        error.Set("the file ends inside the S3M header");
        return false;
    }
    if (!RecognisesS3M(h, sizeof(h), source.size)) {
        error.Set("not an S3M module");
        return false;
    }
    const Header header = ParseHeader(h);
    // The order buffer and the song's order list hold 256 entries, so a larger count is rejected
    // before any orders are read.
    if (header.orderCount > MaxOrders) {
        error.Set("the S3M header names %u orders (at most %u)", header.orderCount, MaxOrders);
        return false;
    }
    if (header.patternCount > MaxPatterns) {
        error.Set("the S3M header names %u patterns (at most %u)", header.patternCount, MaxPatterns);
        return false;
    }
    MemCopy(text.name, h, 20);  // the song model keeps 20 of the 28 title bytes
    NameTracker(header.version, text);
    text.version = header.version;

    uint8_t orders[MaxOrders] = {};
    ReadBytes(source, orders, header.orderCount);
    const uint32_t instrumentsStored = header.instrumentCount;
    const uint32_t instrumentsKept = instrumentsStored < MaxInstruments ? instrumentsStored : MaxInstruments;
    uint16_t instrumentPointers[MaxInstruments] = {};
    // Every stored pointer is read, even beyond MaxInstruments, so that the pattern pointers that
    // follow are read from the right place.
    for (uint32_t k = 0; k < instrumentsStored; ++k) {
        const uint16_t pointer = Read16(source);
        if (k < instrumentsKept) instrumentPointers[k] = pointer;
    }
    uint16_t patternPointers[MaxPatterns] = {};
    // The parts after the header are read in sequence: orders, instrument pointers, pattern
    // pointers and then the optional pan table, so this order cannot change.
    for (uint32_t k = 0; k < header.patternCount; ++k) patternPointers[k] = Read16(source);
    uint8_t panTable[StoredChannels];
    const bool hasPans = header.defaultPans == DefaultPanTable;
    if (hasPans) ReadBytes(source, panTable, sizeof(panTable));

    // The played orders: 254 marks are skipped, 255 ends the list.
    int32_t length = 0, highest = 0;
    // Orders are not checked against the header's pattern count; the pattern slots below make room
    // for the highest one.
    for (uint32_t k = 0; k < header.orderCount && orders[k] != OrderEnd; ++k) {
        if (orders[k] == OrderSkip) continue;
        song.orders[length++] = orders[k];
        if (orders[k] > highest) highest = orders[k];
    }
    if (length == 0) {
        error.Set("the S3M order list plays no pattern");
        return false;
    }
    int32_t channels = 0;
    for (uint32_t c = 0; c < StoredChannels; ++c) {
        // The channel count is the highest enabled channel plus one, so switched-off channels
        // below it still take a column.
        if (ChannelEnabled(header.channelSettings[c])) channels = static_cast<int32_t>(c) + 1;
    }
    if (channels == 0) {
        error.Set("the S3M module has no channel switched on");
        return false;
    }
    song.channelCount = static_cast<int16_t>(channels);
    song.songLength = static_cast<int16_t>(length);
    song.restartPosition = 0;
    song.instrumentCount = static_cast<int16_t>(instrumentsKept);
    song.flags = 0;  // periods, not the linear table
    // A speed of 0 or 255 becomes 6, and a tempo below 33 becomes 125.
    song.defaultSpeed = static_cast<int16_t>(header.speed == 0 || header.speed == 255 ? 6 : header.speed);
    song.defaultBpm = static_cast<int16_t>(header.tempo < 33 ? 125 : header.tempo);
    song.initialGlobalVolume = header.globalVolume > 64 ? 64 : header.globalVolume;
    song.tickRoutine = TickUpdate;
    song.rules = ScreamTracker3Rules;
    if (header.flags & FlagAmigaLimits) {
        song.flags |= SongFlagAmigaLimits;
        text.extensions |= S3mExtensionAmigaLimits;
    }
    song.rules.fastVolumeSlides = (header.flags & FlagFastSlides) || header.version == ScreamTracker300;
    if (song.rules.fastVolumeSlides) text.extensions |= S3mExtensionFastSlides;
    SetChannelPans(song, header, hasPans ? panTable : nullptr);
    // The master volume scales the mix, 64 as it stands; ST3 takes less than 16 as 16.
    const int32_t master = header.masterVolume & 0x7F;
    // The level is in decibels against 64: a master of 48 gives about -2.5 dB, 8 is read as 16 and
    // gives about -12 dB, and 127 gives about +6 dB.
    song.levelDb = 20.0 * std::log10((master < 16 ? 16 : master) / 64.0);

    song.usedPatternCount = highest + 1;
    // Enough slots for both the header's patterns and the highest pattern played.
    song.patternSlotCount = header.patternCount > song.usedPatternCount ? header.patternCount : song.usedPatternCount;
    song.patterns = static_cast<Pattern*>(MemAllocZeroed(song.patternSlotCount, sizeof(Pattern)));
    song.instruments = static_cast<Instrument*>(MemAllocZeroed(song.instrumentCount, sizeof(Instrument)));
    // The instrument allocation counts as failed only when instruments were asked for, since with
    // a count of 0 a null result is not treated as an error.
    if (song.patterns == nullptr || (song.instrumentCount > 0 && song.instruments == nullptr)) {
        error.Set("out of memory");
        return false;
    }
    if (!LoadPatterns(song, source, header, patternPointers, error)) return false;

    // Only a sample format of 1 reads as signed; any other value reads as unsigned.
    const bool isUnsigned = header.sampleFormat != 1;
    for (int32_t i = 0; i < song.instrumentCount; ++i) {
        uint8_t ih[InstrumentBytes] = {};
        const uint64_t at = uint64_t{instrumentPointers[i]} * 16;
        // A zero pointer leaves the record zeroed: type 0, so the instrument is silent with empty
        // names.
        if (instrumentPointers[i] != 0) {
            SeekTo(source, at);
            if (ReadBytes(source, ih, sizeof(ih)) < sizeof(ih)) text.extensions |= S3mExtensionTruncated;
        }
        const InstrumentHeader instrument = ParseInstrument(ih);
        if (instrument.type >= 2) text.extensions |= S3mExtensionAdlib;
        // The 28-byte title at offset 48 is cut to 22 bytes, and the 12-byte file name comes from
        // offset 1.
        MemCopy(text.instrumentNames[i], ih + 48, 22);
        MemCopy(text.sampleNames[i][0], ih + 1, 12);
        if (!LoadInstrument(song, source, i, instrument, isUnsigned, error)) return false;
    }
    return true;
}
