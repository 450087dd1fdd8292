// The IT loader: the header with its order list and offsets, the song message, the
// instruments (new and old layout) with their keyboards and envelopes, the samples and
// their data, and the packed patterns, into the song model.
#include "it_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "it_sample_unpack.h"
#include "module_reader.h"
#include "sample_data.h"
#include "sequencer.h"
#include "streams.h"
#include "support.h"

namespace {

constexpr uint32_t StoredChannels = 64;
constexpr uint32_t MaxOrders = 256;
constexpr uint32_t MaxPatterns = 256;
constexpr uint32_t MaxRows = 1024;
constexpr uint32_t InstrumentBytes = 554;
constexpr uint32_t SampleHeaderBytes = 80;
constexpr uint32_t MaxMessageBytes = 65535;
constexpr uint8_t OrderSkip = 254;
constexpr uint8_t OrderEnd = 255;
// The frames all compressed samples of one song may claim together (their stored size
// does not bound them as plain data does), and all its samples: many headers may name
// the same data.
constexpr uint64_t CompressedFrameBudget = uint64_t{1} << 26;
constexpr uint64_t SongFrameBudget = uint64_t{1} << 27;

// Header flags (offset 0x2C) and special bits (0x2E).
constexpr uint16_t FlagStereo = 0x01;
constexpr uint16_t FlagInstruments = 0x04;
constexpr uint16_t FlagLinear = 0x08;
constexpr uint16_t FlagOldEffects = 0x10;
constexpr uint16_t FlagCompatibleGxx = 0x20;
constexpr uint16_t SpecialMessage = 0x01;
constexpr uint16_t SpecialEditHistory = 0x02;
constexpr uint16_t SpecialMidiConfiguration = 0x08;
// The embedded MIDI configuration: 9 macros for the song's events, then the parametered
// and the fixed ones, 32 bytes each.
constexpr uint32_t MidiEventMacros = 9;
constexpr uint32_t MidiConfigurationBytes = (MidiEventMacros + 16 + 128) * ItMacroChars;

// Sample flags (offset 0x12 of IMPS).
constexpr uint8_t SampleHasData = 0x01;
constexpr uint8_t Sample16Bit = 0x02;
constexpr uint8_t SampleStereo = 0x04;
constexpr uint8_t SampleCompressed = 0x08;
constexpr uint8_t SampleLoops = 0x10;
constexpr uint8_t SampleSustains = 0x20;
constexpr uint8_t SamplePingPong = 0x40;
constexpr uint8_t SampleSustainPingPong = 0x80;

struct Header {
    uint16_t orderCount, instrumentCount, sampleCount, patternCount, version, compatible, flags, special;
    uint8_t globalVolume, mixVolume, speed, tempo, separation;
    uint16_t messageLength;
    uint32_t messageAt;
    uint8_t pans[StoredChannels], volumes[StoredChannels];
};

Header ParseHeader(const uint8_t* h) {
    Header header{};
    header.orderCount = Get16(h + 0x20);
    header.instrumentCount = Get16(h + 0x22);
    header.sampleCount = Get16(h + 0x24);
    header.patternCount = Get16(h + 0x26);
    header.version = Get16(h + 0x28);
    header.compatible = Get16(h + 0x2A);
    header.flags = Get16(h + 0x2C);
    header.special = Get16(h + 0x2E);
    header.globalVolume = h[0x30];
    header.mixVolume = h[0x31];
    header.speed = h[0x32];
    header.tempo = h[0x33];
    header.separation = h[0x34];
    header.messageLength = Get16(h + 0x36);
    header.messageAt = Get32(h + 0x38);
    MemCopy(header.pans, h + 0x40, StoredChannels);
    MemCopy(header.volumes, h + 0x80, StoredChannels);
    return header;
}

// "Impulse Tracker 2.14" from the version word (other trackers mark their own in the top nibble).
void NameTracker(uint16_t version, ModuleText& text) {
    const char* name = "unknown tracker";
    switch (version >> 12) {
        case 0: name = "Impulse Tracker"; break;
        case 1: name = "Schism Tracker"; break;
        case 5: name = "OpenMPT"; break;
        default: break;
    }
    std::snprintf(text.tracker, sizeof(text.tracker), "%s %X.%02X", name, (version >> 8) & 0x0F, version & 0xFF);
}

uint8_t Pan64(uint8_t pan) { return static_cast<uint8_t>(pan >= 64 ? 255 : pan * 4); }

void SetChannels(Song& song, const Header& header) {
    for (uint32_t c = 0; c < MaxChannels; ++c) {
        const uint8_t pan = header.pans[c] & 0x7F;
        song.channelPans[c] = pan <= 64 ? Pan64(pan) : 128;
        if (pan == 100) {
            song.text->extensions |= ItExtensionSurround;
            song.surroundChannels |= 1u << c;
        }
        if (header.pans[c] & 0x80) song.disabledChannels |= 1u << c;
        song.channelVolumes[c] = header.volumes[c] > 64 ? 64 : header.volumes[c];
    }
    song.panSeparation = (header.flags & FlagStereo) ? (header.separation > 128 ? 128 : header.separation) : 0;
}

// The song message: carriage returns become line ends, the text ends at its first NUL.
bool LoadMessage(Song& song, Source& source, const Header& header, LoadError& error) {
    if (!(header.special & SpecialMessage) || header.messageLength == 0 || header.messageAt >= source.size) return true;
    uint32_t bytes = header.messageLength;
    if (bytes > source.size - header.messageAt) bytes = source.size - header.messageAt;
    if (bytes > MaxMessageBytes) bytes = MaxMessageBytes;
    auto* message = static_cast<char*>(MemAllocZeroed(int64_t{bytes} + 1, 1));
    if (message == nullptr) {
        error.Set("out of memory");
        return false;
    }
    SeekTo(source, header.messageAt);
    ReadBytes(source, reinterpret_cast<uint8_t*>(message), bytes);
    for (uint32_t k = 0; k < bytes; ++k) {
        if (message[k] == '\r') message[k] = '\n';
    }
    song.text->message = message;
    return true;
}

// The cell's note byte into the song model: 1..120 notes, the key released, cut or faded.
uint8_t CellNote(uint8_t note) {
    if (note < HighestItNote) return static_cast<uint8_t>(note + 1);
    if (note == 255) return KeyOffNote;
    if (note == 254) return NoteCutNote;
    return NoteFadeNote;
}

struct PatternLayout {
    int32_t channels;    // cells kept per row
    int32_t named;       // instruments (or samples) a cell may name
    const uint8_t* orderOf;  // stored order index to played index (for Bxx)
    int32_t storedOrders;  // entries orderOf holds
};

// One packed pattern: per channel a mask (or the channel's last one) saying which fields
// follow and which repeat the channel's last ones. Gives 1 + the highest channel holding
// anything, counted over all 64; cells go into `notes` when it is given.
uint32_t UnpackPattern(const uint8_t* data, uint32_t bytes, uint32_t rows, PatternNote* notes,
                       const PatternLayout& layout) {
    uint8_t masks[StoredChannels] = {};
    PatternNote last[StoredChannels] = {};
    uint32_t highest = 0, at = 0;
    for (uint32_t row = 0; row < rows && at < bytes; ++row) {
        while (at < bytes) {
            const uint8_t what = data[at++];
            if (what == 0) break;
            const uint32_t c = (what - 1) & 63;
            if (what & 0x80) {
                if (at >= bytes) return highest;
                masks[c] = data[at++];
            }
            const uint8_t mask = masks[c];
            const uint32_t need = (mask & 1) + ((mask >> 1) & 1) + ((mask >> 2) & 1) + ((mask & 8) ? 2 : 0);
            if (at + need > bytes) return highest;
            PatternNote& memory = last[c];
            PatternNote cell{};
            if (mask & 1) memory.note = CellNote(data[at++]);
            if (mask & 2) memory.instrument = data[at++];
            if (mask & 4) memory.volume = static_cast<uint8_t>(data[at++] + 1);
            if (mask & 8) {
                memory.effect = data[at++];
                memory.param = data[at++];
            }
            if (mask & 0x11) cell.note = memory.note;
            if (mask & 0x22) cell.instrument = memory.instrument;
            if (mask & 0x44) cell.volume = memory.volume > 213 ? 0 : memory.volume;
            if (mask & 0x88) {
                // Letters A..Z as the cell's effect, so that they never meet FT2's numbers.
                if (memory.effect >= 1 && memory.effect <= 26) {
                    cell.effect = static_cast<uint8_t>('A' - 1 + memory.effect);
                    cell.param = memory.param;
                }
            }
            if (cell.note == 0 && cell.instrument == 0 && cell.volume == 0 && cell.effect == 0) continue;
            if (c + 1 > highest) highest = c + 1;
            if (notes == nullptr || static_cast<int32_t>(c) >= layout.channels) continue;
            // Every number past the song's own names the one slot it lacks: an instrument
            // that changes nothing, or in sample mode an empty sample.
            if (cell.instrument > layout.named) cell.instrument = static_cast<uint8_t>(layout.named + 1);
            if (cell.effect == 'B') {
                cell.param = cell.param < layout.storedOrders ? layout.orderOf[cell.param] : 0;
            }
            notes[row * static_cast<uint32_t>(layout.channels) + c] = cell;
        }
    }
    return highest;
}

struct StoredPattern {
    uint32_t rows, bytes;
};

// The pattern's row count and its packed bytes into `packed`; none for a pattern at offset 0.
StoredPattern ReadPattern(Song& song, Source& source, uint32_t at, uint8_t* packed) {
    if (at == 0) return {64, 0};
    if (uint64_t{at} + 8 > source.size) {
        song.text->extensions |= ItExtensionTruncated;
        return {64, 0};
    }
    SeekTo(source, at);
    uint8_t h[8];
    ReadBytes(source, h, sizeof(h));
    const uint32_t stated = Get16(h);
    uint32_t rows = Get16(h + 2);
    if (rows == 0) rows = 64;
    if (rows > MaxRows) rows = MaxRows;
    const uint32_t got = ReadBytes(source, packed, stated);
    if (got < stated) song.text->extensions |= ItExtensionTruncated;
    return {rows, got};
}

bool LoadPatterns(Song& song, Source& source, const Header& header, const uint32_t* pointers,
                  PatternLayout layout, LoadError& error) {
    bool named[MaxPatterns] = {};
    for (int32_t k = 0; k < song.songLength; ++k) named[song.orders[k]] = true;
    auto* packed = static_cast<uint8_t*>(MemAllocZeroed(65536, 1));
    if (packed == nullptr) {
        error.Set("out of memory");
        return false;
    }
    const uint32_t stored = header.patternCount < MaxPatterns ? header.patternCount : MaxPatterns;
    // First the channels the song uses, then the cells of those.
    uint32_t highest = 0;
    for (uint32_t p = 0; p < stored; ++p) {
        if (!named[p]) continue;
        const StoredPattern pattern = ReadPattern(song, source, pointers[p], packed);
        const uint32_t used = UnpackPattern(packed, pattern.bytes, pattern.rows, nullptr, layout);
        if (used > highest) highest = used;
    }
    if (highest > MaxChannels) song.text->extensions |= ItExtensionChannelsDropped;
    layout.channels = highest == 0 ? 1 : highest > MaxChannels ? MaxChannels : static_cast<int32_t>(highest);
    song.channelCount = static_cast<int16_t>(layout.channels);
    bool ok = true;
    for (int32_t p = 0; p < song.patternSlotCount && ok; ++p) {
        Pattern& pattern = song.patterns[p];
        pattern.rowCount = 64;
        if (!named[p]) continue;
        StoredPattern stream{64, 0};
        if (static_cast<uint32_t>(p) < stored) stream = ReadPattern(song, source, pointers[p], packed);
        pattern.rowCount = static_cast<int32_t>(stream.rows);
        pattern.notes = static_cast<PatternNote*>(
            MemAllocZeroed(int64_t{pattern.rowCount} * song.channelCount, sizeof(PatternNote)));
        if (pattern.notes == nullptr) {
            error.Set("out of memory");
            ok = false;
            break;
        }
        UnpackPattern(packed, stream.bytes, stream.rows, pattern.notes, layout);
    }
    MemFree(packed);
    return ok;
}

void ReadEnvelope(ItEnvelope& envelope, const uint8_t* e) {
    envelope.flags = e[0];
    envelope.count = e[1] > ItEnvelopeNodes ? ItEnvelopeNodes : e[1];
    const auto node = [&](uint8_t n) { return static_cast<uint8_t>(n < envelope.count ? n : 0); };
    envelope.loopStart = node(e[2]);
    envelope.loopEnd = node(e[3]);
    envelope.sustainStart = node(e[4]);
    envelope.sustainEnd = node(e[5]);
    if (envelope.loopEnd < envelope.loopStart) envelope.loopEnd = envelope.loopStart;
    if (envelope.sustainEnd < envelope.sustainStart) envelope.sustainEnd = envelope.sustainStart;
    uint16_t previous = 0;
    for (uint32_t k = 0; k < envelope.count; ++k) {
        envelope.nodes[k].value = static_cast<int8_t>(e[6 + 3 * k]);
        // Ticks never run backwards.
        uint16_t tick = Get16(e + 7 + 3 * k);
        if (tick < previous) tick = previous;
        envelope.nodes[k].tick = previous = tick;
    }
    if (envelope.count == 0) envelope.flags = 0;
}

void ReadKeyboard(Instrument& instrument, const uint8_t* keys) {
    for (uint32_t n = 0; n < 120; ++n) {
        const uint8_t note = keys[2 * n];
        const uint8_t sample = keys[2 * n + 1];
        instrument.keyboard[n].note = note < 120 ? note : static_cast<uint8_t>(n);
        // A number past the song's samples stays: its key plays an empty slot.
        instrument.keyboard[n].sample = sample;
    }
}

// An instrument in the layout of IT 2.0 and after (`IMPI`, three envelopes).
void ParseInstrument(Instrument& instrument, const uint8_t* h) {
    instrument.newNoteAction = h[0x11] & 3;
    instrument.duplicateCheckType = h[0x12] & 3;
    instrument.duplicateCheckAction = h[0x13] & 3;
    const uint32_t fade = Get16(h + 0x14);
    instrument.fadeout = static_cast<uint16_t>((fade > 1023 ? 1023 : fade) * 64);
    const auto separation = static_cast<int8_t>(h[0x16]);
    instrument.pitchPanSeparation = static_cast<int8_t>(separation < -32 ? -32 : separation > 32 ? 32 : separation);
    instrument.pitchPanCentre = h[0x17] < 120 ? h[0x17] : 60;
    instrument.globalVolume = h[0x18] > 128 ? 128 : h[0x18];
    instrument.panUsed = (h[0x19] & 0x80) == 0 && h[0x19] <= 64;
    instrument.defaultPan = Pan64(h[0x19] & 0x7F);
    instrument.randomVolume = h[0x1A] > 100 ? 100 : h[0x1A];
    instrument.randomPan = h[0x1B] > 64 ? 64 : h[0x1B];
    instrument.filterCutoff = h[0x3A];
    instrument.filterResonance = h[0x3B];
    ReadKeyboard(instrument, h + 0x40);
    for (uint32_t e = 0; e < 3; ++e) ReadEnvelope(instrument.envelopes[e], h + 0x130 + 82 * e);
}

// An instrument in the layout of IT 1.x: one volume envelope of (tick, value) byte pairs.
void ParseOldInstrument(Instrument& instrument, const uint8_t* h) {
    ItEnvelope& volume = instrument.envelopes[ItVolumeEnvelope];
    volume.flags = h[0x11] & 0x07;
    const uint32_t fade = Get16(h + 0x18);
    instrument.fadeout = static_cast<uint16_t>((fade > 511 ? 511 : fade) * 128);
    instrument.newNoteAction = h[0x1A] & 3;
    // A duplicate check on the note cuts the old one.
    instrument.duplicateCheckType = h[0x1B] ? 1 : 0;
    instrument.globalVolume = 128;
    instrument.pitchPanCentre = 60;
    ReadKeyboard(instrument, h + 0x40);
    uint16_t previous = 0;
    while (volume.count < ItEnvelopeNodes && h[0x1F8 + 2 * volume.count] != 0xFF) {
        const uint8_t* node = h + 0x1F8 + 2 * volume.count;
        const uint16_t tick = node[0] < previous ? previous : node[0];
        volume.nodes[volume.count].tick = previous = tick;
        volume.nodes[volume.count].value = static_cast<int8_t>(node[1] > 64 ? 64 : node[1]);
        ++volume.count;
    }
    const auto node = [&](uint8_t n) { return static_cast<uint8_t>(n < volume.count ? n : 0); };
    volume.loopStart = node(h[0x12]);
    volume.loopEnd = node(h[0x13]);
    volume.sustainStart = node(h[0x14]);
    volume.sustainEnd = node(h[0x15]);
    if (volume.loopEnd < volume.loopStart) volume.loopEnd = volume.loopStart;
    if (volume.sustainEnd < volume.sustainStart) volume.sustainEnd = volume.sustainStart;
    if (volume.count == 0) volume.flags = 0;
}

void LoadInstruments(Song& song, Source& source, const Header& header, const uint32_t* pointers) {
    const bool old = header.compatible < 0x200;
    if (old && song.instrumentCount > 0) song.text->extensions |= ItExtensionOldInstruments;
    uint8_t h[InstrumentBytes];
    for (int32_t i = 0; i < song.instrumentCount; ++i) {
        Instrument& instrument = song.instruments[i];
        for (int32_t j = 0; j < MaxInstrumentSamples; ++j) instrument.samples[j] = &EmptySample;
        MemFill(h, 0, sizeof(h));
        if (pointers[i] != 0) {
            SeekTo(source, pointers[i]);
            if (ReadBytes(source, h, sizeof(h)) < sizeof(h)) song.text->extensions |= ItExtensionTruncated;
        }
        if (old)
            ParseOldInstrument(instrument, h);
        else
            ParseInstrument(instrument, h);
        if (instrument.newNoteAction != 0) song.text->extensions |= ItExtensionNewNoteActions;
        if ((instrument.filterCutoff & 0x80) || (instrument.filterResonance & 0x80) ||
            (instrument.envelopes[ItPitchEnvelope].flags & (EnvelopeOn | ItEnvelopeFilter)) ==
                (EnvelopeOn | ItEnvelopeFilter)) {
            song.text->extensions |= ItExtensionFilters;
        }
        MemCopy(song.text->instrumentNames[i], h + 0x20, 22);
    }
}

struct SampleHeader {
    uint8_t globalVolume, flags, volume, convert, pan;
    uint32_t length, loopStart, loopEnd, c5speed, sustainStart, sustainEnd, dataAt;
    uint8_t vibratoSpeed, vibratoDepth, vibratoRate, vibratoType;
};

SampleHeader ParseSample(const uint8_t* h) {
    SampleHeader s{};
    s.globalVolume = h[0x11];
    s.flags = h[0x12];
    s.volume = h[0x13];
    s.convert = h[0x2E];
    s.pan = h[0x2F];
    s.length = Get32(h + 0x30);
    s.loopStart = Get32(h + 0x34);
    s.loopEnd = Get32(h + 0x38);
    s.c5speed = Get32(h + 0x3C);
    s.sustainStart = Get32(h + 0x40);
    s.sustainEnd = Get32(h + 0x44);
    s.dataAt = Get32(h + 0x48);
    s.vibratoSpeed = h[0x4C];
    s.vibratoDepth = h[0x4D];
    s.vibratoRate = h[0x4E];
    s.vibratoType = h[0x4F];
    return s;
}

// Reads `count` frames of one stored channel into 16-bit frames; a second channel of a
// stereo sample (`mix`) is averaged into what is there.
void ReadFrames(Source& source, int16_t* frames, uint32_t count, bool wide, bool isUnsigned, bool mix) {
    uint8_t chunk[4096];
    const uint32_t width = wide ? 2 : 1;
    uint32_t done = 0;
    while (done < count) {
        const uint32_t n = count - done < sizeof(chunk) / width ? count - done : sizeof(chunk) / width;
        ReadBytes(source, chunk, n * width);
        for (uint32_t k = 0; k < n; ++k) {
            int32_t v = wide ? static_cast<int16_t>(Get16(chunk + 2 * k)) : static_cast<int8_t>(chunk[k]) * 256;
            if (isUnsigned) v = static_cast<int16_t>(v ^ 0x8000);
            int16_t& f = frames[done + k];
            f = mix ? static_cast<int16_t>((f + v) / 2) : static_cast<int16_t>(v);
        }
        done += n;
    }
}

// A loop within the sample's frames: false when it holds no frame.
bool ClipLoop(uint32_t start, uint32_t end, uint32_t length, uint32_t& loopStart, uint32_t& loopLength) {
    if (end > length) end = length;
    if (start >= end) return false;
    loopStart = start;
    loopLength = end - start;
    return true;
}

void SetLoops(Song& song, Sample& sample, const SampleHeader& h) {
    sample.loopMode = LoopNone;
    sample.loopStart = 0;
    sample.loopLength = sample.length;
    uint32_t start = 0, length = 0;
    if ((h.flags & SampleSustains) && ClipLoop(h.sustainStart, h.sustainEnd, sample.length, start, length)) {
        sample.sustainMode = (h.flags & SampleSustainPingPong) ? LoopPingPong : LoopForward;
        sample.sustainStart = start;
        sample.sustainLength = length;
        song.text->extensions |= ItExtensionSustainLoops;
    }
    if ((h.flags & SampleLoops) && ClipLoop(h.loopStart, h.loopEnd, sample.length, start, length)) {
        sample.loopMode = (h.flags & SamplePingPong) ? LoopPingPong : LoopForward;
        sample.loopStart = start;
        sample.loopLength = length;
    }
}

// A sample with a sustain loop gets its sustain view: the same frames (not owned) with
// the sustain loop as its loop, which a note plays while its key is held.
void SetSustainView(Song& song, int32_t k) {
    const Sample& sample = song.samples[k];
    if (sample.sustainMode == 0 || sample.data == nullptr) return;
    Sample& view = song.samples[song.sampleCount + k];
    view = sample;
    view.loopMode = sample.sustainMode;
    view.loopStart = sample.sustainStart;
    view.loopLength = sample.sustainLength;
}

// A compressed sample: its bytes from the pointer to the end of the file, decoded.
bool ReadCompressed(Song& song, Source& source, const SampleHeader& h, int16_t* frames, uint32_t length,
                    LoadError& error) {
    // Each block of frames starts with its 16-bit byte count, so the data of `length`
    // frames spans at most that many blocks of 2 + 0xFFFF bytes.
    const uint32_t blockFrames = (h.flags & Sample16Bit) != 0 ? 0x4000 : 0x8000;
    const bool stereo = (h.flags & SampleStereo) != 0;
    const uint64_t most = (uint64_t{length} + blockFrames - 1) / blockFrames * 0x10001 * (stereo ? 2 : 1);
    const uint32_t bytes = static_cast<uint32_t>(std::min<uint64_t>(source.size - h.dataAt, most));
    auto* data = static_cast<uint8_t*>(MemAllocZeroed(bytes == 0 ? 1 : bytes, 1));
    if (data == nullptr) {
        error.Set("out of memory");
        return false;
    }
    SeekTo(source, h.dataAt);
    ReadBytes(source, data, bytes);
    const bool it215 = (h.convert & 0x04) != 0;
    const bool wide = (h.flags & Sample16Bit) != 0;
    bool ok = DecodeCompressedItSample(data, bytes, wide, it215, frames, length);
    if (stereo) {
        // The right channel's blocks follow the left's; the two are averaged.
        const size_t left = ItSampleBlockBytes(data, bytes, wide, length);
        auto* right = static_cast<int16_t*>(MemAllocZeroed(length, sizeof(int16_t)));
        if (right == nullptr) {
            MemFree(data);
            error.Set("out of memory");
            return false;
        }
        ok = DecodeCompressedItSample(data + left, bytes - left, wide, it215, right, length) && ok;
        for (uint32_t k = 0; k < length; ++k) frames[k] = static_cast<int16_t>((int32_t{frames[k]} + right[k]) / 2);
        MemFree(right);
    }
    if (!ok) song.text->extensions |= ItExtensionCompressedNotDecoded;
    MemFree(data);
    return true;
}

struct FrameBudget {
    uint64_t compressed, all;  // frames claimed so far
};

bool LoadSample(Song& song, Source& source, int32_t k, const SampleHeader& h, FrameBudget& claimed,
                LoadError& error) {
    Sample& sample = song.samples[k];
    sample.slot = static_cast<uint16_t>(k + 1);
    sample.volume = h.volume > 64 ? 64 : h.volume;
    sample.globalVolume = h.globalVolume > 64 ? 64 : h.globalVolume;
    sample.panUsed = (h.pan & 0x80) != 0;
    sample.panning = Pan64(h.pan & 0x7F);
    sample.c2spd = h.c5speed == 0 ? 8363 : h.c5speed;
    sample.bits = 16;
    sample.loopMode = LoopNone;
    sample.vibratoSpeed = h.vibratoSpeed;
    sample.vibratoDepth = h.vibratoDepth;
    sample.vibratoRate = h.vibratoRate;
    sample.vibratoType = h.vibratoType & 3;
    if (h.vibratoDepth != 0 && h.vibratoSpeed != 0) song.text->extensions |= ItExtensionSampleVibrato;
    if (!(h.flags & SampleHasData) || h.length == 0) return true;
    const bool wide = (h.flags & Sample16Bit) != 0;
    const bool stereo = (h.flags & SampleStereo) != 0;
    const bool compressed = (h.flags & SampleCompressed) != 0;
    const uint32_t width = wide ? 2 : 1;
    const uint32_t channels = stereo ? 2 : 1;
    const uint64_t room = h.dataAt < source.size ? source.size - h.dataAt : 0;
    uint32_t length = h.length;
    if (compressed) {
        song.text->extensions |= ItExtensionCompressedSamples;
        // Each stored byte holds at most eight frames.
        if (uint64_t{length} > room * 8) length = static_cast<uint32_t>(room * 8);
        if (claimed.compressed + length > CompressedFrameBudget) {
            length = static_cast<uint32_t>(CompressedFrameBudget - claimed.compressed);
            song.text->extensions |= ItExtensionTruncated;
        }
        claimed.compressed += length;
    } else if (uint64_t{length} * width * channels > room) {
        // Data the file does not hold plays as nothing: the sample ends where the file does.
        song.text->extensions |= ItExtensionTruncated;
        length = static_cast<uint32_t>(room / (width * channels));
    }
    if (claimed.all + length > SongFrameBudget) {
        length = static_cast<uint32_t>(SongFrameBudget - claimed.all);
        song.text->extensions |= ItExtensionTruncated;
    }
    claimed.all += length;
    if (stereo) song.text->extensions |= ItExtensionStereoSamples;
    if (length == 0) return true;
    sample.length = length;
    SetLoops(song, sample, h);
    int16_t* frames = AllocSampleFrames(length);
    if (frames == nullptr) {
        error.Set("out of memory");
        return false;
    }
    sample.data = frames;
    if (song.sampleLoader != nullptr) {
        song.sampleLoader(reinterpret_cast<uint8_t*>(frames), static_cast<int32_t>(length * 2), 16, 0, k);
    } else if (compressed) {
        if (!ReadCompressed(song, source, h, frames, length, error)) return false;
    } else {
        const bool isUnsigned = (h.convert & 0x01) == 0;
        SeekTo(source, h.dataAt);
        ReadFrames(source, frames, length, wide, isUnsigned, false);
        if (stereo) ReadFrames(source, frames, length, wide, isUnsigned, true);
    }
    SetGuardFrames(sample);
    SetSustainView(song, k);
    return true;
}

bool LoadSamples(Song& song, Source& source, const uint32_t* pointers, LoadError& error) {
    FrameBudget claimed{0, 0};
    for (int32_t k = 0; k < song.sampleCount; ++k) {
        uint8_t h[SampleHeaderBytes] = {};
        if (pointers[k] != 0) {
            SeekTo(source, pointers[k]);
            if (ReadBytes(source, h, sizeof(h)) < sizeof(h)) song.text->extensions |= ItExtensionTruncated;
        }
        MemCopy(song.text->songSampleNames[k], h + 0x14, 26);
        if (!LoadSample(song, source, k, ParseSample(h), claimed, error)) return false;
    }
    return true;
}

// The MIDI configuration a file embeds after its pointer tables and its edit history (a
// count, then 8 bytes an entry); one cut short is left out and the defaults play.
bool LoadMidiMacros(Song& song, Source& source, const Header& header, LoadError& error) {
    if (!(header.special & SpecialMidiConfiguration)) return true;
    uint64_t at = Position(source);
    if (header.special & SpecialEditHistory) {
        if (at + 2 > source.size) return true;
        at += 2 + 8 * uint64_t{Read16(source)};
    }
    if (at + MidiConfigurationBytes > source.size) {
        song.text->extensions |= ItExtensionTruncated;
        return true;
    }
    auto* macros = static_cast<ItMidiMacros*>(MemAllocZeroed(1, sizeof(ItMidiMacros)));
    if (macros == nullptr) {
        error.Set("out of memory");
        return false;
    }
    SeekTo(source, at + MidiEventMacros * ItMacroChars);
    ReadBytes(source, reinterpret_cast<uint8_t*>(macros->parametered), sizeof(macros->parametered));
    ReadBytes(source, reinterpret_cast<uint8_t*>(macros->fixed), sizeof(macros->fixed));
    song.midiMacros = macros;
    return true;
}

void ReadPointers(Source& source, uint32_t stored, uint32_t kept, uint32_t* pointers) {
    for (uint32_t k = 0; k < stored; ++k) {
        const uint32_t pointer = Read32(source);
        if (k < kept) pointers[k] = pointer;
    }
}

}  // namespace

bool DecodeCompressedItSample(const uint8_t* data, size_t size, bool wide, bool it215, int16_t* frames, uint32_t count) {
    if (wide) return UnpackItSample16(data, size, it215, frames, count);
    // Eight-bit frames decode into the front of the buffer and widen from the back, so
    // that each byte is read before its 16-bit frame covers it.
    auto* bytes = reinterpret_cast<int8_t*>(frames);
    const bool ok = UnpackItSample8(data, size, it215, bytes, count);
    for (uint32_t k = count; k-- > 0;) frames[k] = static_cast<int16_t>(bytes[k] * 256);
    return ok;
}

bool RecognisesIT(const uint8_t* head, uint32_t headBytes, uint32_t) {
    return headBytes >= 4 && std::memcmp(head, "IMPM", 4) == 0;
}

bool LoadIT(Song& song, SongStream* stream, LoadError& error) {
    ModuleText* const started = BeginLoad(song, "IT", error);
    if (started == nullptr) return false;
    ModuleText& text = *started;
    Source source{stream, MeasureSize(stream)};
    StreamSeek(stream, 0, 0);
    uint8_t h[ItHeaderBytes];
    if (ReadBytes(source, h, sizeof(h)) < sizeof(h)) {
        error.Set("the file ends inside the IT header");
        return false;
    }
    if (!RecognisesIT(h, sizeof(h), source.size)) {
        error.Set("not an IT module");
        return false;
    }
    const Header header = ParseHeader(h);
    MemCopy(text.name, h + 4, 20);  // the song model keeps 20 of the 26 title bytes
    NameTracker(header.version, text);
    text.version = header.version;
    text.compatibleVersion = header.compatible;

    uint8_t stored[MaxOrders] = {};
    ReadBytes(source, stored, header.orderCount < MaxOrders ? header.orderCount : MaxOrders);
    SeekTo(source, ItHeaderBytes + uint64_t{header.orderCount});
    if (header.instrumentCount > MaxInstruments) text.extensions |= ItExtensionInstrumentsDropped;
    const uint32_t instrumentsKept = header.instrumentCount < MaxInstruments ? header.instrumentCount : MaxInstruments;
    const uint32_t samplesKept = header.sampleCount < MaxSongSamplesIt ? header.sampleCount : MaxSongSamplesIt;
    const uint32_t patternsKept = header.patternCount < MaxPatterns ? header.patternCount : MaxPatterns;
    uint32_t instrumentPointers[MaxInstruments] = {};
    uint32_t samplePointers[MaxSongSamplesIt] = {};
    uint32_t patternPointers[MaxPatterns] = {};
    const uint64_t tables = 4 * (uint64_t{header.instrumentCount} + header.sampleCount + header.patternCount);
    if (Position(source) + tables > source.size) text.extensions |= ItExtensionTruncated;
    ReadPointers(source, header.instrumentCount, instrumentsKept, instrumentPointers);
    ReadPointers(source, header.sampleCount, samplesKept, samplePointers);
    ReadPointers(source, header.patternCount, patternsKept, patternPointers);
    if (!LoadMidiMacros(song, source, header, error)) return false;

    // The played orders: 254 marks are skipped, 255 ends the list; a jump names a stored
    // entry, so each maps to the played one at or after it.
    const uint32_t orderCount = header.orderCount < MaxOrders ? header.orderCount : MaxOrders;
    uint8_t orderOf[MaxOrders] = {};
    int32_t length = 0, highest = 0;
    uint32_t k = 0;
    for (; k < orderCount && stored[k] != OrderEnd; ++k) {
        orderOf[k] = static_cast<uint8_t>(length);
        if (stored[k] == OrderSkip) continue;
        song.orders[length++] = stored[k];
        if (stored[k] > highest) highest = stored[k];
    }
    if (length == 0) {
        error.Set("the IT order list plays no pattern");
        return false;
    }
    for (uint32_t j = 0; j < k; ++j) {
        if (orderOf[j] >= length) orderOf[j] = 0;
    }
    song.songLength = static_cast<int16_t>(length);
    song.restartPosition = 0;
    song.instrumentCount = (header.flags & FlagInstruments) ? static_cast<int16_t>(instrumentsKept) : 0;
    song.sampleCount = static_cast<int16_t>(samplesKept);
    song.flags = 0;
    if (header.flags & FlagLinear) song.flags |= SongFlagLinearFrequencies;
    if (header.flags & FlagInstruments) song.flags |= SongFlagInstrumentMode;
    song.defaultSpeed = static_cast<int16_t>(header.speed == 0 ? 6 : header.speed);
    song.defaultBpm = static_cast<int16_t>(header.tempo < 32 ? 125 : header.tempo);
    song.initialGlobalVolume = header.globalVolume > 128 ? 128 : header.globalVolume;
    song.tickRoutine = TickUpdate;
    song.rules = ImpulseTrackerRules;
    song.rules.oldEffects = (header.flags & FlagOldEffects) != 0;
    song.rules.compatibleGxx = (header.flags & FlagCompatibleGxx) != 0;
    if (header.flags & FlagLinear) text.extensions |= ItExtensionLinearSlides;
    if (header.flags & FlagOldEffects) text.extensions |= ItExtensionOldEffects;
    if (header.flags & FlagCompatibleGxx) text.extensions |= ItExtensionCompatibleGxx;
    if (header.flags & FlagInstruments) text.extensions |= ItExtensionInstrumentMode;
    SetChannels(song, header);

    song.usedPatternCount = highest + 1;
    song.patternSlotCount = static_cast<int32_t>(patternsKept) > song.usedPatternCount
                                ? static_cast<int32_t>(patternsKept)
                                : song.usedPatternCount;
    song.patterns = static_cast<Pattern*>(MemAllocZeroed(song.patternSlotCount, sizeof(Pattern)));
    song.instruments = static_cast<Instrument*>(MemAllocZeroed(song.instrumentCount, sizeof(Instrument)));
    // The samples, then as many places for their sustain views (SetSustainView).
    song.samples = static_cast<Sample*>(MemAllocZeroed(2 * int64_t{song.sampleCount}, sizeof(Sample)));
    if (song.patterns == nullptr || (song.instrumentCount > 0 && song.instruments == nullptr) ||
        (song.sampleCount > 0 && song.samples == nullptr)) {
        error.Set("out of memory");
        return false;
    }
    if (!LoadMessage(song, source, header, error)) return false;
    const PatternLayout layout{0, song.instrumentCount > 0 ? song.instrumentCount : song.sampleCount, orderOf,
                               static_cast<int32_t>(k)};
    if (!LoadPatterns(song, source, header, patternPointers, layout, error)) return false;
    LoadInstruments(song, source, header, instrumentPointers);
    return LoadSamples(song, source, samplePointers, error);
}
