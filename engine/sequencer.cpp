// The sequencer: channel table, instrument/sample lookup, the row tick, the effects
// of the other ticks and the tick clock.
#include "sequencer.h"

#include <algorithm>
#include <iterator>

#include "mixer.h"
#include "modulation.h"
#include "support.h"
#include "tempo.h"

Channel Channels[MaxChannels];

namespace {

// Effect numbers as stored in the file.
enum Effect : uint8_t {
    Arpeggio = 0,
    PortaUp = 1,
    PortaDown = 2,
    TonePorta = 3,
    Vibrato = 4,
    TonePortaVolSlide = 5,
    VibratoVolSlide = 6,
    Tremolo = 7,
    SetPanning = 8,
    SampleOffset = 9,
    VolumeSlide = 10,
    PositionJump = 11,
    SetVolume = 12,
    PatternBreak = 13,
    Extended = 14,
    SetSpeedTempo = 15,
    SetGlobalVolume = 16,
    GlobalVolumeSlide = 17,
    KeyOffEffect = 20,
    EnvelopePosition = 21,
    PanningSlide = 25,
    MultiRetrigger = 27,
    Tremor = 29,
    ExtraFinePorta = 33,
};

// Sub-effects of effect 14 (the high nibble of the parameter).
enum ExtendedEffect : uint8_t {
    FinePortaUp = 1,
    FinePortaDown = 2,
    VibratoControl = 4,
    SetFinetune = 5,
    PatternLoop = 6,
    TremoloControl = 7,
    CoarsePanning = 8,
    Retrigger = 9,
    FineVolumeUp = 10,
    FineVolumeDown = 11,
    NoteCut = 12,
    NoteDelay = 13,
    PatternDelay = 14,
};

constexpr uint8_t NoteRequests = FlagFrequency | FlagVolume | FlagPan | FlagTrigger;

// Periods and pans that slides move without a musical limit are held inside this
// range so that no amount of sliding can overflow. Beyond it every period already
// plays at the 100 Hz floor and every pan at one end, so the limit is inaudible.
constexpr int32_t SlideLimit = 1 << 24;

int32_t Clamp(int64_t value, int32_t low, int32_t high) {
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(value, low), high));
}

void SlidePeriod(Channel& channel, int32_t delta) {
    channel.period = Clamp(int64_t{channel.period} + delta, -SlideLimit, SlideLimit);
}

void SlidePan(Channel& channel, int32_t delta) {
    channel.pan = Clamp(int64_t{channel.pan} + delta, -SlideLimit, SlideLimit);
}

// The order list has 256 entries; a song length beyond that cannot be played.
int32_t PlayableLength(const Song& song) { return Clamp(song.songLength, 0, 256); }

// The pattern named at an order entry, or nullptr if the order or the pattern
// number lies outside the song.
const Pattern* PatternAt(const Song& song, int32_t order) {
    if (order < 0 || order >= 256 || song.patterns == nullptr) return nullptr;
    int32_t index = song.orders[order];
    if (index >= song.patternSlotCount) return nullptr;
    return &song.patterns[index];
}

const Pattern* CurrentPattern(const Song& song) { return PatternAt(song, song.order); }

int32_t RowCountAt(const Song& song, int32_t order) {
    const Pattern* pattern = PatternAt(song, order);
    return pattern ? pattern->rowCount : 0;
}

int32_t CurrentRowCount(const Song& song) { return RowCountAt(song, song.order); }

// The channels of a row that are played: channelCount, at most the table's 32.
int32_t PlayedChannels(const Song& song) { return Clamp(song.channelCount, 0, MaxChannels); }

// The first cell of the current row, or nullptr when the row has no cells.
const PatternNote* CurrentRowCells(const Song& song) {
    const Pattern* pattern = CurrentPattern(song);
    if (pattern == nullptr || pattern->notes == nullptr || song.channelCount <= 0) return nullptr;
    if (song.row < 0 || song.row >= pattern->rowCount) return nullptr;
    return pattern->notes + static_cast<int64_t>(song.row) * song.channelCount;
}

// Cell notes 97..254 are not notes; they are read as an empty note column.
uint8_t CellNote(const PatternNote& cell) {
    return (cell.note > 96 && cell.note != KeyOffNote) ? 0 : cell.note;
}

bool IsNote(uint8_t note) { return note != 0 && note != KeyOffNote; }

// A tone portamento holds back the cell's note and instrument: effects 3 and 5,
// and the volume column's tone portamento (0xF0..0xFF), which a tracker user
// writes to slide into the note just like effect 3.
bool TonePortamentoInForce(const PatternNote& cell) {
    return cell.effect == TonePorta || cell.effect == TonePortaVolSlide || cell.volume >= 0xF0;
}

void AdvanceVibrato(Channel& channel) { channel.vibPos = AdvanceWavePhase(channel.vibPos, channel.vibSpeed); }

// Effects 5, 6 and 10 on the ticks after the row tick: up wins when both nibbles are set.
void VolumeSlideTick(Channel& channel) {
    uint8_t up = channel.volSlideMem >> 4, down = channel.volSlideMem & 0x0F;
    if (up != 0)
        channel.volume = std::min(channel.volume + up, 64);
    else if (down != 0)
        channel.volume = std::max(channel.volume - down, 0);
    channel.flags |= FlagVolume;
}

// A 16.16 value formed in 64 bits and kept, like the channel fields, in 32.
int32_t Wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// Effect 21: moves the volume envelope to tick p.
void SetEnvelopePosition(Channel& channel, const Instrument& instrument, int32_t p) {
    const EnvelopePoint* points = instrument.volumeEnvelope;
    int32_t count = std::min<int32_t>(instrument.volumePointCount, std::size(instrument.volumeEnvelope));
    if (count == 0) return;
    int32_t j = 0;
    while (j <= count - 2 && points[j + 1].tick < p) ++j;
    if (j > count - 2) {
        channel.envVolume = points[count - 1].value;
        channel.volEnvDone = 1;
        return;
    }
    const EnvelopePoint& from = points[j];
    const EnvelopePoint& to = points[j + 1];
    int32_t ticks = to.tick - from.tick;
    int64_t step = ticks == 0 ? 0 : (int64_t{to.value - from.value} * EnvelopeUnit) / ticks;
    channel.volEnvDone = 0;
    channel.volEnvTick = p;
    channel.volEnvStep = Wrap32(step);
    channel.volEnvValue = Wrap32(int64_t{p - from.tick} * channel.volEnvStep + int64_t{from.value} * EnvelopeUnit);
    channel.envVolume = channel.volEnvValue >> EnvelopeFractionBits;
    channel.volEnvPoint = j + 1;
}

// Flow-control writes of one row tick.
struct RowFlow {
    bool jumpSeen;  // a position jump on an earlier channel of this row
};

// What the row tick saved before the row changed the channel, for note delay.
struct SavedLevels {
    int32_t volume, period, pan;
};

void ExtendedRowEffect(Song& song, Channel& channel, Sample& sample, uint8_t x, uint8_t y,
                       const SavedLevels& saved) {
    switch (x) {
        case FinePortaUp:
            if (y != 0) channel.finePortaUpMem = y;
            SlidePeriod(channel, -4 * channel.finePortaUpMem);
            break;
        case FinePortaDown:
            if (y != 0) channel.finePortaDownMem = y;
            SlidePeriod(channel, 4 * channel.finePortaDownMem);
            break;
        case VibratoControl:
            channel.waveControl = static_cast<uint8_t>((channel.waveControl & 0xF0) | y);
            break;
        case SetFinetune:
            // The engine-wide placeholder stays all zero.
            if (&sample != &EmptySample) sample.finetune = static_cast<int8_t>(y);
            break;
        case PatternLoop:
            if (y == 0) {
                channel.loopRow = song.row;
            } else {
                if (channel.loopCount == 0)
                    channel.loopCount = y;
                else
                    --channel.loopCount;
                if (channel.loopCount != 0) song.nextRow = channel.loopRow;
            }
            break;
        case TremoloControl:
            channel.waveControl = static_cast<uint8_t>((channel.waveControl & 0x0F) | (y << 4));
            break;
        case CoarsePanning:
            channel.pan = 16 * y;
            channel.flags |= FlagPan;
            break;
        case FineVolumeUp:
            if (y != 0) channel.fineVolSlideMem = y;
            channel.volume = std::min(channel.volume + channel.fineVolSlideMem, 64);
            channel.flags |= FlagVolume;
            break;
        case FineVolumeDown:
            if (y != 0) channel.fineVolSlideMem = y;
            channel.volume = std::max(channel.volume - channel.fineVolSlideMem, 0);
            channel.flags |= FlagVolume;
            break;
        case NoteDelay:
            // The note starts on tick y instead (ProcessTickEffects).
            channel.volume = saved.volume;
            channel.period = saved.period;
            channel.pan = saved.pan;
            channel.flags &= static_cast<uint8_t>(~NoteRequests);
            break;
        case PatternDelay:
            song.patternDelayTicks = y * song.speed;
            break;
        default:  // 0, 3, 15 and the tick-only 9 and 12
            break;
    }
}

void RowEffect(Song& song, Channel& channel, const PatternNote& cell, Sample& sample,
               const Instrument& instrument, RowFlow& flow, const SavedLevels& saved) {
    uint8_t p = cell.param, x = p >> 4, y = p & 0x0F;
    switch (cell.effect) {
        case PortaUp:
            if (p != 0) channel.portaUpMem = p;
            break;
        case PortaDown:
            if (p != 0) channel.portaDownMem = p;
            break;
        case TonePorta:
            if (p != 0) channel.portaSpeed = p;
            channel.portaTarget = channel.notePeriod;
            channel.flags &= static_cast<uint8_t>(~(FlagTrigger | FlagFrequency));
            break;
        case Vibrato:
            if (x != 0) channel.vibSpeed = x;
            if (y != 0) channel.vibDepth = y;
            ApplyVibrato(channel);
            break;
        case TonePortaVolSlide:
            channel.portaTarget = channel.notePeriod;
            if (p != 0) channel.volSlideMem = p;
            channel.flags &= static_cast<uint8_t>(~(FlagTrigger | FlagFrequency));
            break;
        case VibratoVolSlide:
            if (p != 0) channel.volSlideMem = p;
            ApplyVibrato(channel);
            break;
        case Tremolo:
            if (x != 0) channel.tremoloSpeed = x;
            if (y != 0) channel.tremoloDepth = y;
            break;
        case SetPanning:
            channel.pan = p;
            channel.flags |= FlagPan;
            break;
        case SampleOffset: {
            if (p != 0) channel.sampleOffsetMem = p;
            uint32_t offset = static_cast<uint32_t>(channel.sampleOffsetMem) * 256;
            if (offset < sample.loopStart + sample.loopLength) {
                if (channel.voice != nullptr) channel.voice->startOffset = offset;
            } else {
                channel.flags = static_cast<uint8_t>((channel.flags & ~FlagTrigger) | FlagRewind);
            }
            break;
        }
        case VolumeSlide:
            if (p != 0) channel.volSlideMem = p;
            break;
        case PositionJump:
            song.nextOrder = p;
            song.nextRow = 0;
            if (song.nextOrder >= PlayableLength(song)) song.nextOrder = 0;
            flow.jumpSeen = true;
            break;
        case SetVolume:
            channel.volume = p;
            channel.flags |= FlagVolume;
            break;
        case PatternBreak:
            song.nextRow = 10 * x + y;
            if (song.nextRow > 63) song.nextRow = 0;
            if (!flow.jumpSeen) song.nextOrder = song.order + 1;
            if (song.nextOrder >= PlayableLength(song)) song.nextOrder = 0;
            break;
        case Extended:
            ExtendedRowEffect(song, channel, sample, x, y, saved);
            break;
        case SetSpeedTempo:
            if (p < 32)
                song.speed = p;
            else
                SetBPM(song, p);
            break;
        case SetGlobalVolume:
            song.globalVolume = std::min<int32_t>(p, 64);
            channel.flags |= FlagVolume;
            break;
        case GlobalVolumeSlide:
            if (p != 0) song.globalVolumeSlide = p;
            break;
        case EnvelopePosition:
            if (instrument.volumeEnvelopeFlags & EnvelopeOn) SetEnvelopePosition(channel, instrument, p);
            break;
        case PanningSlide:
            if (p != 0) {
                channel.panSlideMem = p;
                channel.flags |= FlagPan;
            }
            break;
        case MultiRetrigger:
            if (p != 0) {
                channel.retrigVolMode = x;
                channel.retrigInterval = y;
            }
            break;
        case Tremor:
            // With parameter 0 the tremor goes on with its last setting, as on
            // the other ticks of the row.
            if (p != 0) {
                channel.tremorOn = static_cast<uint8_t>(x + 1);
                channel.tremorOff = static_cast<uint8_t>(y + 1);
            }
            ApplyTremor(channel);
            break;
        case ExtraFinePorta:
            if (x == 1) {
                if (y != 0) channel.xfinePortaUpMem = y;
                SlidePeriod(channel, -channel.xfinePortaUpMem);
            } else if (x == 2) {
                if (y != 0) channel.xfinePortaDownMem = y;
                SlidePeriod(channel, channel.xfinePortaDownMem);
            }
            break;
        default:  // arpeggio and key off act elsewhere; unknown numbers do nothing
            break;
    }
}

void ProcessRowChannel(Song& song, Channel& channel, const PatternNote& cell, RowFlow& flow) {
    const uint8_t note = CellNote(cell);
    const bool portamento = TonePortamentoInForce(cell);
    if (cell.instrument != 0 && !portamento) channel.instrument = static_cast<uint8_t>(cell.instrument - 1);
    if (IsNote(note) && !portamento) channel.note = static_cast<uint8_t>(note - 1);
    InstrumentSample found = LookUpInstrumentSample(song, channel);
    Sample& sample = *found.sample;
    const Instrument& instrument = *found.instrument;
    if (found.instrumentValid && !portamento) channel.sample = found.sample;

    const SavedLevels saved{channel.volume, channel.period, channel.pan};
    // The level tremolo reached on the last tick stays once tremolo ends.
    if (channel.lastEffect == Tremolo && cell.effect != Tremolo) channel.volume += channel.volumeDelta;
    channel.lastEffect = cell.effect;
    channel.volumeDelta = 0;
    channel.flags = 0;

    if (IsNote(note)) {
        channel.realNote = static_cast<uint8_t>(note - 1 + sample.relativeNote);
        channel.notePeriod = (song.flags & SongFlagLinearFrequencies) ? LinearPeriod(channel.realNote, sample.finetune)
                                              : AmigaPeriod(channel.realNote, sample.finetune);
        if (!portamento) channel.period = channel.notePeriod;
        channel.flags = FlagTrigger;
    }
    channel.periodDelta = 0;
    channel.flags |= FlagFrequency | FlagVolume;

    if (cell.instrument != 0) ResetChannelForSample(channel, sample);
    if (cell.volume != 0) ApplyVolumeColumn(channel, cell.volume);
    if (note == KeyOffNote || cell.effect == KeyOffEffect) channel.keyOff = 1;

    if (instrument.volumeEnvelopeFlags & EnvelopeOn) {
        StepVolumeEnvelope(channel, instrument);  // steps only while not done
    } else if (channel.keyOff == 1) {
        channel.envVolume = 0;  // without an envelope a release cuts the note
    }
    StepPanningEnvelope(channel, instrument);
    StepFadeOut(channel, instrument);

    RowEffect(song, channel, cell, sample, instrument, flow, saved);

    ApplyAutoVibrato(channel, instrument);
    UpdateVoice(channel, sample, song);
}

void ExtendedTickEffect(const Song& song, Channel& channel, const PatternNote& cell, Sample& sample) {
    uint8_t x = cell.param >> 4, y = cell.param & 0x0F;
    switch (x) {
        case Retrigger:
            if (y != 0 && song.tick % y == 0) channel.flags |= FlagTrigger | FlagVolume | FlagFrequency;
            break;
        case NoteCut:
            if (song.tick == y) {
                channel.volume = 0;
                channel.flags |= FlagVolume;
            }
            break;
        case NoteDelay:
            if (song.tick == y) {
                ResetChannelForSample(channel, sample);
                channel.period = channel.notePeriod;
                channel.flags |= FlagFrequency;
                if (cell.volume != 0) ApplyVolumeColumn(channel, cell.volume);
                channel.flags |= FlagTrigger;
            } else {
                channel.flags &= static_cast<uint8_t>(~NoteRequests);
            }
            break;
        default:
            break;
    }
}

// Effect 27's volume change by retrigVolMode; codes 0 and 8 keep the volume.
int32_t RetriggerVolume(int32_t volume, uint8_t mode) {
    switch (mode) {
        case 1: return volume - 1;
        case 2: return volume - 2;
        case 3: return volume - 4;
        case 4: return volume - 8;
        case 5: return volume - 16;
        case 6: return volume * 2 / 3;
        case 7: return volume >> 1;
        case 9: return volume + 1;
        case 10: return volume + 2;
        case 11: return volume + 4;
        case 12: return volume + 8;
        case 13: return volume + 16;
        case 14: return volume * 3 / 2;
        case 15: return volume * 2;
        default: return volume;
    }
}

void VolumeByteTick(Channel& channel, uint8_t volumeByte) {
    uint8_t y = volumeByte & 0x0F;
    switch (volumeByte >> 4) {
        case 0x6:
            channel.volume = std::max(channel.volume - y, 0);
            channel.flags |= FlagVolume;
            break;
        case 0x7:
            channel.volume = std::min(channel.volume + y, 64);
            channel.flags |= FlagVolume;
            break;
        case 0xB:
            channel.vibDepth = y;
            ApplyVibrato(channel);
            AdvanceVibrato(channel);
            break;
        case 0xD:
            SlidePan(channel, -y);
            channel.flags |= FlagPan;
            break;
        case 0xE:
            SlidePan(channel, y);
            channel.flags |= FlagPan;
            break;
        case 0xF:
            StepTonePortamento(channel);
            break;
        default:  // set volume, fine slides, vibrato speed and set panning act on the row tick only
            break;
    }
}

void TickEffect(Song& song, Channel& channel, const PatternNote& cell, Sample& sample) {
    uint8_t p = cell.param, x = p >> 4, y = p & 0x0F;
    switch (cell.effect) {
        case Arpeggio: {
            if (p == 0) break;
            int32_t remainder = song.tick % 3;
            int32_t semitones = remainder == 0 ? 0 : remainder == 1 ? x : y;
            if (song.flags & SongFlagLinearFrequencies)
                channel.periodDelta = 64 * semitones;
            else
                channel.periodDelta = semitones == 0 ? 0
                                                     : AmigaPeriod(channel.realNote + semitones, sample.finetune) -
                                                           AmigaPeriod(channel.realNote, sample.finetune);
            channel.flags |= FlagFrequency;
            break;
        }
        case PortaUp:
            channel.periodDelta = 0;
            SlidePeriod(channel, -4 * channel.portaUpMem);
            if (channel.period < 56) channel.period = 56;
            channel.flags |= FlagFrequency;
            break;
        case PortaDown:
            channel.periodDelta = 0;
            SlidePeriod(channel, 4 * channel.portaDownMem);
            channel.flags |= FlagFrequency;
            break;
        case TonePorta:
            channel.periodDelta = 0;
            StepTonePortamento(channel);
            break;
        case Vibrato:
            ApplyVibrato(channel);
            AdvanceVibrato(channel);
            break;
        case TonePortaVolSlide:
            channel.periodDelta = 0;
            StepTonePortamento(channel);
            VolumeSlideTick(channel);
            break;
        case VibratoVolSlide:
            ApplyVibrato(channel);
            AdvanceVibrato(channel);
            VolumeSlideTick(channel);
            break;
        case Tremolo:
            ApplyTremolo(channel);
            break;
        case VolumeSlide:
            VolumeSlideTick(channel);
            break;
        case Extended:
            ExtendedTickEffect(song, channel, cell, sample);
            break;
        case GlobalVolumeSlide: {
            uint8_t up = song.globalVolumeSlide >> 4, down = song.globalVolumeSlide & 0x0F;
            if (up != 0)
                song.globalVolume = std::min(song.globalVolume + up, 64);
            else if (down != 0)
                song.globalVolume = std::max(song.globalVolume - down, 0);
            break;
        }
        case PanningSlide: {
            uint8_t right = channel.panSlideMem >> 4, left = channel.panSlideMem & 0x0F;
            // The volume column may have left pan anywhere; the sums are formed wide.
            if (right != 0)
                channel.pan = static_cast<int32_t>(std::min<int64_t>(int64_t{channel.pan} + right, 255));
            else if (left != 0)
                channel.pan = static_cast<int32_t>(std::max<int64_t>(int64_t{channel.pan} - left, 0));
            channel.flags |= FlagPan;
            break;
        }
        case MultiRetrigger:
            if (channel.retrigInterval != 0 && song.tick % channel.retrigInterval == 0) {
                if (channel.retrigVolMode != 0) {
                    channel.volume = Clamp(RetriggerVolume(channel.volume, channel.retrigVolMode), 0, 64);
                    channel.flags |= FlagVolume;
                }
                channel.flags |= FlagTrigger;
            }
            break;
        case Tremor:
            ApplyTremor(channel);
            break;
        default:
            break;
    }
}

void ProcessTickChannel(Song& song, Channel& channel, const PatternNote& cell) {
    InstrumentSample found = LookUpInstrumentSample(song, channel);
    Sample& sample = *found.sample;
    const Instrument& instrument = *found.instrument;
    channel.volumeDelta = 0;
    channel.periodDelta = 0;
    channel.flags = 0;
    StepVolumeEnvelope(channel, instrument);
    StepPanningEnvelope(channel, instrument);
    StepFadeOut(channel, instrument);
    VolumeByteTick(channel, cell.volume);
    TickEffect(song, channel, cell, sample);
    ApplyAutoVibrato(channel, instrument);
    UpdateVoice(channel, sample, song);
}

// Set by TickUpdate when the natural end of the order list chose the next row.
bool WrappedToRestart = false;

// Where playback continues after the last entry of the order list.
int32_t RestartOrder(const Song& song) {
    int32_t restart = song.restartPosition;
    return (restart < 0 || restart >= PlayableLength(song)) ? 0 : restart;
}

}  // namespace

InstrumentSample LookUpInstrumentSample(const Song& song, const Channel& channel) {
    if (channel.instrument >= song.instrumentCount || song.instruments == nullptr) {
        if (EmptySample.data != nullptr) EmptySample.data = nullptr;
        return {&EmptyInstrument, &EmptySample, false};
    }
    Instrument* instrument = &song.instruments[channel.instrument];
    uint8_t slot = channel.note < std::size(instrument->noteSampleMap) ? instrument->noteSampleMap[channel.note] : 16;
    Sample* sample = slot < 16 ? instrument->samples[slot] : nullptr;
    return {instrument, sample != nullptr ? sample : &EmptySample, true};
}

void RewindSong(Song& song) {
    song.globalVolume = song.initialGlobalVolume;
    song.speed = song.defaultSpeed;
    song.row = 0;
    song.order = 0;
    song.nextOrder = -1;
    song.nextRow = -1;
    song.samplesToTick = 0;
    song.tick = 0;
    song.patternDelayTicks = 0;
    song.playTimeMs = 0;
    SetBPM(song, song.defaultBpm);

    // channelCount comes from the file; the table has room for MaxChannels only.
    int32_t channels = song.channelCount < 0 ? 0 : song.channelCount;
    if (channels > MaxChannels) channels = MaxChannels;
    for (int32_t i = 0; i < channels; ++i) {
        MemFill(&Channels[i], 0, sizeof(Channel));
        Channels[i].voice = &Voices[i];
    }
}

void ProcessRow(Song& song) {
    song.nextRow = -1;
    song.nextOrder = -1;
    RowFlow flow{false};
    const PatternNote* cells = CurrentRowCells(song);
    if (cells == nullptr) return;
    int32_t channels = PlayedChannels(song);
    for (int32_t c = 0; c < channels; ++c) ProcessRowChannel(song, Channels[c], cells[c], flow);
}

void ProcessTickEffects(Song& song) {
    const PatternNote* cells = CurrentRowCells(song);
    if (cells == nullptr) return;
    int32_t channels = PlayedChannels(song);
    for (int32_t c = 0; c < channels; ++c) ProcessTickChannel(song, Channels[c], cells[c]);
}

SongPosition NextRowPosition(const Song& song) {
    SongPosition next{song.order, song.row};
    if (song.nextOrder >= 0) next.order = song.nextOrder;
    if (song.nextRow >= 0) next.row = song.nextRow;
    // A row taken over from a break or a loop may lie beyond a shorter pattern.
    if (next.row >= RowCountAt(song, next.order)) next.row = 0;
    return next;
}

bool LastRowWrappedToRestart() { return WrappedToRestart; }

void TickUpdate(Song& song) {
    if (song.tick != 0) {
        ProcessTickEffects(song);
    } else {
        const SongPosition next = NextRowPosition(song);
        song.order = next.order;
        song.row = next.row;
        ProcessRow(song);
        WrappedToRestart = false;
        if (song.nextRow == -1) {
            song.nextRow = song.row + 1;
            if (song.nextRow >= CurrentRowCount(song)) {
                song.nextOrder = song.order + 1;
                if (song.nextOrder >= PlayableLength(song)) {
                    song.nextOrder = RestartOrder(song);
                    WrappedToRestart = true;
                }
                song.nextRow = 0;
            }
        }
    }
    ++song.tick;
    if (song.tick >= song.speed + song.patternDelayTicks) {
        song.patternDelayTicks = 0;
        song.tick = 0;
    }
}
