#include "st3_effects.h"

#include <algorithm>

#include "mixer.h"
#include "modulation.h"
#include "tempo.h"

namespace {

// One octave of periods at 8363 Hz, C-4 to B-4.
constexpr int32_t OctavePeriods[12] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907};
// S2x: the C2Spd each finetune nibble stands for.
constexpr uint32_t FinetuneRates[16] = {7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280,
                                        8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757};

// The period range: the Amiga's 113..856 (in the engine's units, four times those) when
// the song asks for it, else 64..32767.
constexpr int32_t AmigaTop = 113 * 4;
constexpr int32_t AmigaBottom = 856 * 4;
constexpr int32_t St3Bottom = 0x7FFF;
constexpr int32_t St3Top = 64;
// A slide up that reaches period 0 stops the note; above it and below the top the note
// plays at the top.
constexpr int32_t St3CutPeriod = 1;

bool Letter(const PatternNote& cell, char letter) { return cell.effect == static_cast<uint8_t>(letter); }

bool IsNoteByte(uint8_t note) { return note >= 1 && note <= 96; }

bool SharesMemory(uint8_t effect) {
    switch (effect) {
        case 'D': case 'E': case 'F': case 'I': case 'J': case 'K': case 'L': case 'Q': case 'R': case 'S':
            return true;
        default:
            return false;
    }
}

int32_t NotePeriod(const Player& player, const Channel& channel, int32_t note) {
    if (player.rules.periodsFromC2Spd) return St3NotePeriod(note, channel.c2spd);
    return AmigaPeriod(note, 0);
}

bool AmigaLimits(const Player& player) {
    return (player.song->flags & SongFlagAmigaLimits) != 0 || player.rules.amigaPeriodLimits;
}

// The period the voice plays: never above the top of the range.
void HoldWithinRange(const Player& player, Channel& channel) {
    if (!player.rules.st3PeriodLimits) return;
    const int32_t top = AmigaLimits(player) ? AmigaTop : St3Top;
    if (int64_t{channel.period} + channel.periodDelta < top) channel.periodDelta = top - channel.period;
}

// The channel's instrument and its one sample; nullptr where the song has none.
const Sample* InstrumentSampleOf(const Song& song, const Channel& channel) {
    if (channel.instrument >= song.instrumentCount || song.instruments == nullptr) return nullptr;
    const Instrument& instrument = song.instruments[channel.instrument];
    return instrument.sampleCount > 0 ? instrument.samples[0] : &EmptySample;
}

// The note stops: its voice falls silent, and neither a volume nor a retrigger brings
// it back before the next note.
void StopNote(Channel& channel) {
    channel.flags |= FlagTrigger;
    channel.offsetPastEnd = 1;
    channel.noteStopped = 1;
}

// A period slide by delta (positive: lower pitch), within the range.
void SlidePeriod(const Player& player, Channel& channel, int32_t delta) {
    int64_t period = int64_t{channel.period} + delta;
    if (player.rules.st3PeriodLimits) {
        const bool amiga = AmigaLimits(player);
        const int32_t top = amiga ? AmigaTop : St3Top;
        const int32_t bottom = amiga ? AmigaBottom : St3Bottom;
        if (period > bottom) period = bottom;
        if (amiga && period < top) period = top;
        if (!amiga && period < St3CutPeriod) {
            // Sliding up out of the range stops the note.
            period = top;
            StopNote(channel);
        }
    } else {
        period = std::clamp<int64_t>(period, 1, 1 << 24);
    }
    channel.period = static_cast<int32_t>(period);
    channel.flags |= FlagFrequency;
}

void SetVolume(Channel& channel, int32_t volume) { SetChannelVolume(channel, std::clamp(volume, 0, 64)); }

// D, K and L: x up or y down on the later ticks (and on the row tick too with fast
// slides, D only); DxF and DFy fine on the row tick only (DFF fine up).
void VolumeSlide(const Player& player, Channel& channel, uint8_t p, bool fine) {
    const int32_t x = p >> 4, y = p & 0x0F;
    const bool rowTick = player.tick == 0;
    if (y == 0x0F && x != 0) {
        if (rowTick && fine) SetVolume(channel, channel.volume + x);
    } else if (x == 0x0F && y != 0) {
        if (rowTick && fine) SetVolume(channel, channel.volume - y);
    } else if (!rowTick || (fine && player.rules.fastVolumeSlides)) {
        if (y == 0)
            SetVolume(channel, channel.volume + x);
        else
            SetVolume(channel, channel.volume - y);
    }
}

// E (down, +1) and F (up, -1): xx below E0 on the later ticks in steps of 4, Fx fine and
// Ex extra fine on the row tick.
void PitchSlide(const Player& player, Channel& channel, uint8_t p, int32_t sign) {
    if (p >= 0xF0) {
        if (player.tick == 0) SlidePeriod(player, channel, sign * 4 * (p & 0x0F));
    } else if (p >= 0xE0) {
        if (player.tick == 0) SlidePeriod(player, channel, sign * (p & 0x0F));
    } else if (player.tick != 0) {
        SlidePeriod(player, channel, sign * 4 * p);
    }
}

// H (4 steps a unit of depth) and U (1): the wave at the phase, then the phase moves on
// the later ticks.
void Vibrato(const Player& player, Channel& channel, int32_t scale) {
    const int32_t w = VibratoWave(channel.waveControl & 0x0F, channel.vibPos);
    const int32_t d = ((w * channel.vibDepth) >> 7) * scale;
    channel.periodDelta = channel.vibPos >= 0 ? -d : d;
    channel.flags |= FlagFrequency;
    if (player.tick != 0) channel.vibPos = AdvanceWavePhase(channel.vibPos, channel.vibSpeed);
}

void TakeVibrato(Channel& channel, uint8_t p) {
    if ((p >> 4) != 0) channel.vibSpeed = p >> 4;
    if ((p & 0x0F) != 0) channel.vibDepth = p & 0x0F;
}

// Q's volume change at each retrigger, by x.
int32_t RetriggerVolume(int32_t volume, uint8_t x) {
    switch (x) {
        case 1: case 2: case 3: case 4: case 5: return volume - (1 << (x - 1));
        case 6: return volume * 2 / 3;
        case 7: return volume / 2;
        case 9: case 10: case 11: case 12: case 13: return volume + (1 << (x - 9));
        case 14: return volume * 3 / 2;
        case 15: return volume * 2;
        default: return volume;
    }
}

void Retrigger(Channel& channel, uint8_t p) {
    const uint8_t interval = p & 0x0F;
    if (interval == 0 || channel.noteStopped) return;
    if (++channel.retrigCount < interval) return;
    channel.retrigCount = 0;
    SetVolume(channel, RetriggerVolume(channel.volume, p >> 4));
    // From the sample's start, whatever offset the note took.
    channel.flags |= FlagTrigger | FlagFrequency;
}

void Tremor(Channel& channel, uint8_t p) {
    channel.tremorOn = static_cast<uint8_t>((p >> 4) + 1);
    channel.tremorOff = static_cast<uint8_t>((p & 0x0F) + 1);
    ApplyTremor(channel);
}

// Starts the channel's sample from its start, or from the sample offset of the cell.
void Trigger(Channel& channel) {
    channel.flags |= FlagTrigger | FlagFrequency | FlagVolume;
    channel.noteStopped = 0;
    channel.envVolume = 64;
    channel.fadeVolume = 65536;
    channel.envPan = 32;
    channel.keyOff = 0;
    if ((channel.waveControl & 0x0F) < 4) channel.vibPos = 0;
    if ((channel.waveControl >> 4) < 4) channel.tremoloPos = 0;
}

// Where a note starts: `offset` frames in; past the end of a looped sample at its loop,
// past the end of another nowhere (the note is silent).
void StartAt(Channel& channel, const Sample& sample, uint32_t offset) {
    if (channel.voice == nullptr) return;
    channel.offsetPastEnd = 0;
    if (offset >= sample.length) {
        if (sample.loopMode == LoopForward && sample.loopLength > 0) {
            offset = sample.loopStart;
        } else {
            channel.offsetPastEnd = 1;
            offset = 0;
        }
    }
    channel.voice->startOffset = offset;
}

// O: the start of the notes in 256-frame steps, for the note the row starts and the
// notes after it without an instrument number.
void SampleOffset(Channel& channel, const Sample& sample, uint8_t p) {
    channel.triggerStart = uint32_t{p} * 256;
    if (channel.flags & FlagTrigger) StartAt(channel, sample, channel.triggerStart);
}

// The cell's note, instrument and volume: on the row tick, or on the tick a note delay names.
void TakeNote(Player& player, Channel& channel, const PatternNote& cell) {
    const Song& song = *player.song;
    const bool portamento = Letter(cell, 'G') || Letter(cell, 'L');
    if (cell.instrument != 0) {
        channel.triggerStart = 0;
        channel.instrument = static_cast<uint8_t>(cell.instrument - 1);
        const Sample* sample = InstrumentSampleOf(song, channel);
        // The number of an empty slot, or of none, changes nothing.
        if (sample != nullptr && sample->length != 0) {
            channel.volume = sample->volume;
            channel.volumeDelta = 0;
            channel.flags |= FlagVolume;
            if (!portamento || channel.sample == nullptr) {
                channel.sample = sample;
                channel.c2spd = sample->c2spd;
            }
        }
    }
    if (cell.note == NoteCutNote) {
        StopNote(channel);
    } else if (IsNoteByte(cell.note)) {
        channel.note = static_cast<uint8_t>(cell.note - 1);
        if (channel.sample == nullptr) {
            const Sample* sample = InstrumentSampleOf(song, channel);
            channel.sample = sample != nullptr ? sample : &EmptySample;
            channel.c2spd = channel.sample->c2spd;
        }
        channel.notePeriod = NotePeriod(player, channel, channel.note);
        // A channel that has played no note yet has no pitch to slide from: the note starts.
        if (portamento && channel.period != 0) {
            channel.portaTarget = channel.notePeriod;
        } else {
            channel.period = channel.notePeriod;
            channel.portaTarget = 0;
            channel.retrigCount = 0;
            channel.retrigCounting = 0;
            // A note without an instrument number starts where the last offset put the notes.
            StartAt(channel, *channel.sample, channel.triggerStart);
            Trigger(channel);
        }
    }
    if (cell.volume != 0) SetVolume(channel, cell.volume - 0x10);
}

bool DelaysNote(const PatternNote& cell, uint8_t p) {
    return Letter(cell, 'S') && (p >> 4) == 0xD && (p & 0x0F) != 0;
}

const Sample& ChannelSample(const Channel& channel) {
    return channel.sample != nullptr ? *channel.sample : EmptySample;
}

void SpecialRowEffect(Channel& channel, uint8_t p) {
    const uint8_t x = p >> 4, y = p & 0x0F;
    switch (x) {
        case 0x2:
            channel.c2spd = FinetuneRates[y];
            break;
        case 0x3:
            channel.waveControl = static_cast<uint8_t>((channel.waveControl & 0xF0) | y);
            break;
        case 0x4:
            channel.waveControl = static_cast<uint8_t>((channel.waveControl & 0x0F) | (y << 4));
            break;
        case 0x8:
            channel.pan = y * 17;
            channel.flags |= FlagPan;
            break;
        default:  // S0x filter and S1x glissando are not played; the rest steer the song or act later
            break;
    }
}

void RowEffect(Player& player, Channel& channel, const PatternNote& cell, uint8_t p) {
    switch (cell.effect) {
        case 'D': VolumeSlide(player, channel, p, true); break;
        case 'E': PitchSlide(player, channel, p, 1); break;
        case 'F': PitchSlide(player, channel, p, -1); break;
        case 'G':
            if (p != 0) channel.portaSpeed = p;
            break;
        case 'H':
            TakeVibrato(channel, p);
            Vibrato(player, channel, 4);
            break;
        case 'U':
            TakeVibrato(channel, p);
            Vibrato(player, channel, 1);
            break;
        case 'I': Tremor(channel, p); break;
        case 'K': Vibrato(player, channel, 4); break;
        case 'Q':
            // Once counting, the count runs on across rows, through the row tick of a row
            // without a note.
            if (channel.retrigCounting && !IsNoteByte(cell.note)) Retrigger(channel, p);
            break;
        case 'O': {
            if (p != 0) channel.sampleOffsetMem = p;
            SampleOffset(channel, ChannelSample(channel), static_cast<uint8_t>(channel.sampleOffsetMem));
            break;
        }
        case 'R':
            if ((p >> 4) != 0) channel.tremoloSpeed = p >> 4;
            if ((p & 0x0F) != 0) channel.tremoloDepth = p & 0x0F;
            break;
        case 'S': SpecialRowEffect(channel, p); break;
        case 'V':
            if (p <= 64) player.globalVolume = p;
            break;
        case 'X':
            if (p <= 0x80) {
                channel.pan = p >= 0x80 ? 255 : p * 2;
                channel.flags |= FlagPan;
            }
            break;
        default:
            break;
    }
}

void TickEffect(Player& player, Channel& channel, const PatternNote& cell, uint8_t p) {
    switch (cell.effect) {
        case 'D': VolumeSlide(player, channel, p, true); break;
        case 'E': PitchSlide(player, channel, p, 1); break;
        case 'F': PitchSlide(player, channel, p, -1); break;
        case 'G': St3TonePortamento(channel); break;
        case 'H': Vibrato(player, channel, 4); break;
        case 'U': Vibrato(player, channel, 1); break;
        case 'I': Tremor(channel, p); break;
        case 'J': {
            const int32_t step = player.tick % 3;
            const int32_t semitones = step == 0 ? 0 : step == 1 ? p >> 4 : p & 0x0F;
            channel.periodDelta = NotePeriod(player, channel, channel.note + semitones) - channel.period;
            channel.flags |= FlagFrequency;
            break;
        }
        case 'K':
            Vibrato(player, channel, 4);
            VolumeSlide(player, channel, p, false);
            break;
        case 'L':
            St3TonePortamento(channel);
            VolumeSlide(player, channel, p, false);
            break;
        case 'Q':
            channel.retrigCounting = 1;
            Retrigger(channel, p);
            break;
        case 'R': ApplyTremolo(player.rules, channel); break;
        case 'S':
            if ((p >> 4) == 0xC && player.tick == (p & 0x0F)) StopNote(channel);
            break;
        case 'T':
            if ((p >> 4) == 0 && p != 0) SetBPM(player, std::max(player.bpm - (p & 0x0F), 32));
            if ((p >> 4) == 1) SetBPM(player, std::min(player.bpm + (p & 0x0F), 255));
            break;
        default:
            break;
    }
}

}  // namespace

void St3TonePortamento(Channel& channel) {
    if (channel.portaTarget == 0) return;
    const int64_t step = int64_t{channel.portaSpeed} * 4;
    if (channel.period < channel.portaTarget)
        channel.period = static_cast<int32_t>(std::min<int64_t>(channel.period + step, channel.portaTarget));
    else if (channel.period > channel.portaTarget)
        channel.period = static_cast<int32_t>(std::max<int64_t>(channel.period - step, channel.portaTarget));
    channel.flags |= FlagFrequency;
}


void St3RowEffect(Player& player, Channel& channel, const PatternNote& cell, uint8_t p) {
    RowEffect(player, channel, cell, p);
}

void St3TickEffect(Player& player, Channel& channel, const PatternNote& cell, uint8_t p) {
    TickEffect(player, channel, cell, p);
}

int32_t St3NotePeriod(int32_t note, uint32_t c2spd) {
    if (c2spd == 0) c2spd = 8363;
    note = std::clamp(note, 0, 119);
    const int64_t atRate = (int64_t{OctavePeriods[note % 12]} << 4) >> (note / 12);
    return static_cast<int32_t>(atRate * 8363 / c2spd);
}

uint8_t St3EffectParam(const PlaybackRules& rules, Channel& channel, const PatternNote& cell) {
    if (cell.effect < 'A' || cell.effect > 'Z') return cell.param;
    // Speed, tempo, jumps, breaks, volume, pans, tone portamento and sample offset take
    // their parameter as it is; every other letter writes the memory, the vibratos
    // without reading it (they keep their own nibbles).
    switch (cell.effect) {
        case 'A': case 'B': case 'C': case 'T': case 'V': case 'X': case 'G': case 'O':
            return cell.param;
        default:
            break;
    }
    const bool shared = rules.sharedEffectMemory && (SharesMemory(cell.effect) || cell.effect == 'H' || cell.effect == 'U');
    uint8_t& memory = channel.effectMemory[shared ? 'D' - 'A' : cell.effect - 'A'];
    if (cell.param != 0) memory = cell.param;
    if (cell.effect == 'H' || cell.effect == 'U') return cell.param;
    return memory;
}

bool St3SteersFlow(const PatternNote& cell) {
    switch (cell.effect) {
        case 'A': case 'B': case 'C': case 'T': return true;
        case 'S': return (cell.param >> 4) == 0xB || (cell.param >> 4) == 0xE || (cell.param >> 4) == 0x6 || cell.param == 0;
        default: return false;
    }
}

void St3FlowEffect(Player& player, Channel& channel, const PatternNote& cell, RowFlow& flow) {
    const uint8_t p = Letter(cell, 'S') ? channel.effectMemory[player.rules.sharedEffectMemory ? 'D' - 'A' : 'S' - 'A']
                                        : cell.param;
    const uint8_t x = p >> 4, y = p & 0x0F;
    switch (cell.effect) {
        case 'A':
            if (p != 0) player.speed = p;
            break;
        case 'B':
            player.nextOrder = p < PlayableLength(*player.song) ? p : 0;
            player.nextRow = 0;
            flow.jumpSeen = true;
            break;
        case 'C':
            player.nextRow = 10 * x + y;
            if (player.nextRow > 63) player.nextRow = 0;
            if (!flow.jumpSeen) player.nextOrder = player.order + 1;
            if (player.nextOrder >= PlayableLength(*player.song)) player.nextOrder = 0;
            break;
        case 'T':
            if (p >= 0x20) SetBPM(player, p);
            break;
        case 'S':
            if (x == 0xB) {
                if (y == 0) {
                    channel.loopRow = player.row;
                } else {
                    channel.loopCount = channel.loopCount == 0 ? y : channel.loopCount - 1;
                    if (channel.loopCount != 0) player.nextRow = channel.loopRow;
                }
            } else if (x == 0xE && y != 0 && !flow.rowDelaySeen) {
                // The first channel's delay of 1 or more counts; the fine delays add their ticks to it.
                flow.rowDelaySeen = true;
                player.patternDelayTicks += y * player.speed;
            } else if (x == 0x6) {
                player.patternDelayTicks += y;
            }
            break;
        default:
            break;
    }
}

void St3ProcessRowChannel(Player& player, Channel& channel, const PatternNote& cell, RowFlow& flow) {
    channel.periodDelta = 0;
    channel.volumeDelta = 0;
    channel.flags = FlagVolume | FlagPan | FlagFrequency;
    const uint8_t p = St3EffectParam(player.rules, channel, cell);
    if (!DelaysNote(cell, p)) TakeNote(player, channel, cell);
    RowEffect(player, channel, cell, p);
    St3FlowEffect(player, channel, cell, flow);
    HoldWithinRange(player, channel);
    UpdateVoice(player, channel, ChannelSample(channel));
}

void St3ProcessTickChannel(Player& player, Channel& channel, const PatternNote& cell) {
    channel.periodDelta = 0;
    channel.volumeDelta = 0;
    // Every tick: a vibrato or arpeggio that ended gives the plain period back.
    channel.flags = FlagVolume | FlagPan | FlagFrequency;
    const uint8_t p = St3EffectParam(player.rules, channel, cell);
    if (DelaysNote(cell, p) && player.tick == (p & 0x0F)) TakeNote(player, channel, cell);
    TickEffect(player, channel, cell, p);
    HoldWithinRange(player, channel);
    UpdateVoice(player, channel, ChannelSample(channel));
}
