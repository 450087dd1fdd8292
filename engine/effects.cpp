#include "effects.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "mixer.h"
#include "modulation.h"
#include "tempo.h"

namespace {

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

// Under amigaPeriodLimits: a slide up stops at 113, one down at 856 (Amiga periods,
// four engine periods each).
constexpr int32_t AmigaHighestPeriod = 113 * 4;
constexpr int32_t AmigaLowestPeriod = 856 * 4;

void SlideUpWithin(const PlaybackRules& rules, Channel& channel) {
    if (rules.amigaPeriodLimits && channel.period < AmigaHighestPeriod) channel.period = AmigaHighestPeriod;
}
void SlideDownWithin(const PlaybackRules& rules, Channel& channel) {
    if (rules.amigaPeriodLimits && channel.period > AmigaLowestPeriod) channel.period = AmigaLowestPeriod;
}

// The row tick stores a slide's parameter: natively a non-zero one, under
// slidesWithoutMemory any (its 0 then does nothing).
bool Remembers(const PlaybackRules& rules, uint8_t p) {
    if (rules.slideMemoryOnLaterTicks) return false;
    return p != 0 || rules.slidesWithoutMemory;
}

// Effects 4 and 6: the offset where the phase stands, added under vibratoPeriodRisesFirst
// (ProTracker's sine under amigaSineTable).
void VibratoOffset(const PlaybackRules& rules, Channel& channel) {
    ApplyVibrato(channel, rules.amigaSineTable);
    if (rules.vibratoPeriodRisesFirst) channel.periodDelta = -channel.periodDelta;
}

void AdvanceVibrato(Channel& channel) { channel.vibPos = AdvanceWavePhase(channel.vibPos, channel.vibSpeed); }

// Effects 5, 6 and 10 on the ticks after the row tick: up wins when both nibbles are set.
void VolumeSlideTick(Channel& channel) {
    uint8_t up = channel.volSlideMem >> 4, down = channel.volSlideMem & 0x0F;
    if (up != 0)
        SetChannelVolume(channel, std::min(channel.volume + up, 64));
    else if (down != 0)
        SetChannelVolume(channel, std::max(channel.volume - down, 0));
    channel.flags |= FlagVolume;
}

// A 16.16 value formed in 64 bits and kept, like the channel fields, in 32.
int32_t Wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// Effect 21: moves an envelope to tick p, between the points around it.
void PlaceEnvelope(const PlaybackRules& rules, int32_t& tick, int32_t& point, int32_t& value, int32_t& step, uint8_t& done, int32_t& output,
                   const EnvelopePoint* points, int32_t count, int32_t p) {
    if (count == 0) return;
    if (rules.envelopePositionBeforeStep) {
        // Onto a point: the next step arrives there, so its sustain or loop applies.
        for (int32_t k = 0; k < count; ++k) {
            if (points[k].tick != p) continue;
            point = k;
            tick = p;
            done = 0;
            return;
        }
    }
    int32_t j = 0;
    while (j <= count - 2 && points[j + 1].tick < p) ++j;
    if (j > count - 2) {
        output = points[count - 1].value;
        done = 1;
        return;
    }
    const EnvelopePoint& from = points[j];
    const EnvelopePoint& to = points[j + 1];
    int32_t ticks = to.tick - from.tick;
    int64_t slope = ticks == 0 ? 0 : (int64_t{to.value - from.value} * EnvelopeUnit) / ticks;
    done = 0;
    tick = p;
    step = Wrap32(slope);
    value = Wrap32(int64_t{p - from.tick} * step + int64_t{from.value} * EnvelopeUnit);
    output = value >> EnvelopeFractionBits;
    point = j + 1;
}

void SetEnvelopePosition(const PlaybackRules& rules, Channel& channel, const Instrument& instrument, int32_t p) {
    PlaceEnvelope(rules, channel.volEnvTick, channel.volEnvPoint, channel.volEnvValue, channel.volEnvStep,
                  channel.volEnvDone, channel.envVolume, instrument.volumeEnvelope,
                  std::min<int32_t>(instrument.volumePointCount, std::size(instrument.volumeEnvelope)), p);
}

// Effect 21 under envelopePositionBeforeStep: the volume envelope moves if it is on, the
// panning envelope with it when the volume envelope's sustain is on.
void MoveEnvelopes(const PlaybackRules& rules, Channel& channel, const Instrument& instrument, int32_t p) {
    if (instrument.volumeEnvelopeFlags & EnvelopeOn) SetEnvelopePosition(rules, channel, instrument, p);
    if ((instrument.volumeEnvelopeFlags & EnvelopeSustain) && (instrument.panningEnvelopeFlags & EnvelopeOn)) {
        PlaceEnvelope(rules, channel.panEnvTick, channel.panEnvPoint, channel.panEnvValue, channel.panEnvStep,
                      channel.panEnvDone, channel.envPan, instrument.panningEnvelope,
                      std::min<int32_t>(instrument.panningPointCount, std::size(instrument.panningEnvelope)), p);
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


// Under retriggerCountsAcrossRows: one tick towards the next multi-retrigger, and at y
// the retrigger: x changes the volume, then the volume column's set-volume or set-pan
// has the last word; the envelopes go on.
void CountRetrigger(Channel& channel, uint8_t volumeByte) {
    if (channel.retrigInterval == 0 || ++channel.retrigCount < channel.retrigInterval) return;
    channel.retrigCount = 0;
    if (channel.retrigVolMode != 0) {
        SetChannelVolume(channel, Clamp(RetriggerVolume(channel.volume, channel.retrigVolMode), 0, 64));
    }
    if (volumeByte >= 0x10 && volumeByte <= 0x50) SetChannelVolume(channel, volumeByte - 0x10);
    if ((volumeByte >> 4) == 0xC) channel.pan = (volumeByte & 0x0F) * 16;
    channel.flags |= FlagTrigger | FlagVolume | FlagPan | FlagFrequency;
}

// One move of the channel's sample start by the offset (memory when p is 0); one
// reaching the end leaves the notes only the loop.
void AddSampleOffset(Channel& channel, const Sample& sample) {
    const uint64_t offset = static_cast<uint64_t>(channel.sampleOffsetMem) * 256;
    if (channel.sampleStartPastEnd) return;
    if (uint64_t{channel.sampleStart} + offset >= sample.length) {
        channel.sampleStartPastEnd = 1;
    } else {
        channel.sampleStart += static_cast<uint32_t>(offset);
    }
}

// Under sampleOffsetMovesStart: beside a note the start moves once for that note and
// once more for the notes after it; without a note once.
void MoveSampleStart(Channel& channel, const Sample& sample, uint8_t p) {
    if (p != 0) channel.sampleOffsetMem = p;
    AddSampleOffset(channel, sample);
    if (channel.flags & FlagTrigger) {
        channel.triggerStart = channel.sampleStart;
        channel.triggerPastEnd = channel.sampleStartPastEnd;
        AddSampleOffset(channel, sample);
    }
}

void ExtendedRowEffect(Player& player, Channel& channel, const Sample& sample, uint8_t x, uint8_t y,
                       const SavedLevels& saved) {
    switch (x) {
        case FinePortaUp:
            if (y != 0 || player.rules.slidesWithoutMemory) channel.finePortaUpMem = y;
            SlidePeriod(channel, -4 * channel.finePortaUpMem);
            SlideUpWithin(player.rules, channel);
            break;
        case FinePortaDown:
            if (y != 0 || player.rules.slidesWithoutMemory) channel.finePortaDownMem = y;
            SlidePeriod(channel, 4 * channel.finePortaDownMem);
            SlideDownWithin(player.rules, channel);
            break;
        case GlissandoControl:
            channel.glissando = y;
            break;
        case VibratoControl:
            channel.waveControl = static_cast<uint8_t>((channel.waveControl & 0xF0) | y);
            break;
        case SetFinetune:
            if (player.rules.finetuneByChannel) {
                SetChannelFinetune(channel, y);
                break;
            }
            // Every later note of the sample in this play takes it; the song itself stays
            // as loaded, and a sample of no song (the empty one) keeps its finetune.
            if (sample.slot != 0) player.sampleFinetunes[sample.slot - 1] = static_cast<int16_t>(y);
            break;
        case PatternLoop:
            if (y == 0) {
                channel.loopRow = player.row;
            } else {
                if (channel.loopCount == 0)
                    channel.loopCount = y;
                else
                    --channel.loopCount;
                if (channel.loopCount != 0) {
                    player.nextRow = channel.loopRow;
                    if (player.rules.loopRowCarriesOver) player.loopResumeRow = channel.loopRow;
                }
            }
            break;
        case TremoloControl:
            channel.waveControl = static_cast<uint8_t>((channel.waveControl & 0x0F) | (y << 4));
            break;
        case Retrigger:
            // Under retriggerOnRowTick E90 restarts the note at once.
            if (player.rules.retriggerOnRowTick && y == 0) channel.flags |= FlagTrigger | FlagVolume | FlagFrequency;
            // Under retriggerRowTickWithoutNote a note the row did not start restarts now.
            if (player.rules.retriggerRowTickWithoutNote && y != 0 && !(channel.flags & FlagTrigger)) {
                channel.flags |= FlagTrigger | FlagVolume | FlagFrequency;
                channel.triggerStart = channel.sampleStart;
                channel.triggerPastEnd = channel.sampleStartPastEnd;
            }
            break;
        case CoarsePanning:
            channel.pan = 16 * y;
            channel.flags |= FlagPan;
            break;
        case FineVolumeUp:
            if (y != 0 || player.rules.slidesWithoutMemory) channel.fineVolSlideMem = y;
            SetChannelVolume(channel, std::min(channel.volume + channel.fineVolSlideMem, 64));
            break;
        case FineVolumeDown: {
            uint8_t& memory = player.rules.separateFineVolumeMemories ? channel.fineVolDownMem : channel.fineVolSlideMem;
            if (y != 0 || player.rules.slidesWithoutMemory) memory = y;
            SetChannelVolume(channel, std::max(channel.volume - memory, 0));
            break;
        }
        case NoteDelay:
            // Under noteDelayKeepsOldNote only ED0 comes here: an ordinary note.
            if (player.rules.noteDelayKeepsOldNote) break;
            // The note starts on tick y instead (ProcessTickEffects).
            channel.volume = saved.volume;
            channel.period = saved.period;
            channel.pan = saved.pan;
            channel.flags &= static_cast<uint8_t>(~NoteRequests);
            break;
        case PatternDelay:
            if (player.rules.patternDelayRepeatsRow)
                player.rowRepeatsLeft = y;
            else
                player.patternDelayTicks = y * player.speed;
            break;
        default:  // 0, 3, 15 and the tick-only 9 and 12
            break;
    }
}

}  // namespace

void RowEffect(Player& player, Channel& channel, const PatternNote& cell, const Sample& sample,
               const Instrument& instrument, RowFlow& flow, const SavedLevels& saved) {
    uint8_t p = cell.param, x = p >> 4, y = p & 0x0F;
    switch (cell.effect) {
        case PortaUp:
            if (Remembers(player.rules, p)) channel.portaUpMem = p;
            break;
        case PortaDown:
            if (Remembers(player.rules, p)) channel.portaDownMem = p;
            break;
        case TonePorta:
            if (p != 0) channel.portaSpeed = p;
            if (player.rules.portamentoStopsAtTarget) break;  // the target came with the note
            channel.portaTarget = channel.notePeriod;
            channel.flags &= static_cast<uint8_t>(~(FlagTrigger | FlagFrequency));
            break;
        case Vibrato:
            if (x != 0) channel.vibSpeed = x;
            if (y != 0) channel.vibDepth = y;
            if (!player.rules.vibratoLaterTicksOnly) VibratoOffset(player.rules, channel);
            break;
        case TonePortaVolSlide:
            if (Remembers(player.rules, p)) channel.volSlideMem = p;
            if (player.rules.portamentoStopsAtTarget) break;
            channel.portaTarget = channel.notePeriod;
            channel.flags &= static_cast<uint8_t>(~(FlagTrigger | FlagFrequency));
            break;
        case VibratoVolSlide:
            if (Remembers(player.rules, p)) channel.volSlideMem = p;
            if (!player.rules.vibratoLaterTicksOnly) VibratoOffset(player.rules, channel);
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
            if (player.rules.sampleOffsetMovesStart) {
                MoveSampleStart(channel, sample, p);
                break;
            }
            // Under sampleOffsetWithNoteOnly it serves only the note this row starts.
            const bool starts = (channel.flags & FlagTrigger) != 0;
            if (player.rules.sampleOffsetWithNoteOnly && !starts) break;
            if (p != 0) channel.sampleOffsetMem = p;
            uint32_t offset = static_cast<uint32_t>(channel.sampleOffsetMem) * 256;
            if (offset < sample.loopStart + sample.loopLength) {
                if (channel.voice != nullptr) channel.voice->startOffset = offset;
            } else if (player.rules.sampleOffsetWithNoteOnly) {
                channel.offsetPastEnd = 1;  // the note starts silent
            } else {
                channel.flags = static_cast<uint8_t>((channel.flags & ~FlagTrigger) | FlagRewind);
            }
            break;
        }
        case VolumeSlide:
            if (Remembers(player.rules, p)) channel.volSlideMem = p;
            break;
        case PositionJump:
            player.nextOrder = p;
            player.nextRow = 0;
            player.loopResumeRow = 0;
            if (player.nextOrder >= PlayableLength(*player.song)) player.nextOrder = 0;
            flow.jumpSeen = true;
            break;
        case SetVolume:
            SetChannelVolume(channel, p);
            break;
        case PatternBreak:
            player.loopResumeRow = 0;
            player.nextRow = 10 * x + y;
            if (player.nextRow > 63) player.nextRow = 0;
            if (!flow.jumpSeen) player.nextOrder = player.order + 1;
            if (player.nextOrder >= PlayableLength(*player.song)) player.nextOrder = 0;
            break;
        case Extended:
            ExtendedRowEffect(player, channel, sample, x, y, saved);
            break;
        case SetSpeedTempo:
            if (p < 32)
                player.speed = p;
            else if (player.rules.tempoFromNextTick && player.clockRunning)
                player.pendingBpm = p;
            else
                SetBPM(player, p);
            break;
        case SetGlobalVolume:
            player.globalVolume = std::min<int32_t>(p, 64);
            channel.flags |= FlagVolume;
            break;
        case GlobalVolumeSlide:
            if (p != 0) (player.rules.globalSlideMemoryPerChannel ? channel.globalSlideMem : player.globalVolumeSlide) = p;
            break;
        case EnvelopePosition:
            if (player.rules.envelopePositionBeforeStep) {
                MoveEnvelopes(player.rules, channel, instrument, p);
            } else if (instrument.volumeEnvelopeFlags & EnvelopeOn) {
                SetEnvelopePosition(player.rules, channel, instrument, p);
            }
            break;
        case PanningSlide:
            if (p != 0) {
                channel.panSlideMem = p;
                channel.flags |= FlagPan;
            }
            break;
        case MultiRetrigger:
            if (player.rules.retriggerCountsAcrossRows) {
                if (x != 0) channel.retrigVolMode = x;
                if (y != 0) channel.retrigInterval = y;
                // The row tick counts only beside an empty volume column, set-volume 0 or pan 0.
                if (cell.volume == 0x00 || cell.volume == 0x10 || cell.volume == 0xC0) CountRetrigger(channel, cell.volume);
            } else if (p != 0) {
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
            if (player.rules.tremorCountsLaterTicks) {
                // The row tick does not count; a muted output stays muted.
                if (channel.tremorMuted) channel.volumeDelta = -channel.volume;
            } else {
                ApplyTremor(channel);
            }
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

namespace {

// Arpeggio under arpeggioFromTickCountdown: the step follows the tick counted down from
// the speed (from 16 down in threes: base, x, y... ; 16 the base note, above it y); a
// step plays the semitone nearest the sliding period (the lower note on a tie) moved by
// x or y, no higher than C-8.
void ArpeggioFromCountdown(const Player& player, Channel& channel, const Sample& sample, uint8_t x, uint8_t y) {
    const int32_t countdown = player.speed - player.tick;
    const int32_t step = countdown >= 17 ? 2 : countdown == 16 || countdown <= 0 ? 0 : countdown % 3;
    channel.flags |= FlagFrequency;
    if (step == 0) {
        channel.periodDelta = 0;
        return;
    }
    const int32_t semitones = step == 1 ? x : y;
    const int32_t period = channel.period;
    if (player.song->flags & SongFlagLinearFrequencies) {
        const int64_t fine = SampleFinetune(player, sample) / 2;
        const int64_t pitch = int64_t{7680} - fine - period;  // 1/64 semitones above C-0
        const int64_t nearest = pitch + 31 >= 0 ? (pitch + 31) / 64 : -((-(pitch + 31) + 63) / 64);
        const int64_t note = nearest + semitones;
        const int64_t target = note >= 96 ? 1536 : int64_t{7680} - 64 * note - fine;
        channel.periodDelta = static_cast<int32_t>(period - target);
        return;
    }
    int32_t nearest = 0;
    int64_t distance = INT64_MAX;
    for (int32_t note = 0; note < 96; ++note) {
        const int64_t d = std::llabs(int64_t{NoteAmigaPeriod(player.rules, note, SampleFinetune(player, sample))} - period);
        if (d < distance) {
            distance = d;
            nearest = note;
        }
    }
    channel.periodDelta = NoteAmigaPeriod(player.rules, std::min(nearest + semitones, 96), SampleFinetune(player, sample)) - period;
}

// Arpeggio under arpeggioFromPeriodTable: the base step plays the period as it stands,
// x and y the table's note that many steps above the period's; where the table gives
// none (the word after B-3) the voice keeps its rate.
void ArpeggioFromTable(const Player& player, Channel& channel, const Sample& sample, int32_t semitones) {
    channel.periodDelta = 0;
    channel.flags |= FlagFrequency;
    if (semitones == 0 && player.tick % 3 == 0) return;
    const int32_t target = PeriodTableNote(player.rules, channel.period, ChannelFinetune(player, channel, sample), semitones);
    channel.periodDelta = target == 0 ? -channel.period : target - channel.period;
}

// Under glissando, once effect 14, x = 3 turned it on: the sliding period sounds as the
// table's note at or above its pitch (Amiga periods).
void Glissando(const Player& player, Channel& channel, const Sample& sample) {
    if (!player.rules.glissando || channel.glissando == 0 || (player.song->flags & SongFlagLinearFrequencies)) return;
    const int32_t note = PeriodTableNote(player.rules, channel.period, ChannelFinetune(player, channel, sample), 0);
    if (note != 0) channel.periodDelta = note - channel.period;
}

// Tremor under tremorCountsLaterTicks, on a later tick: the on and off phases count down their
// x + 1 and y + 1 ticks, each taking its length when it starts; the output is silent
// in the off phase and stays so until a volume command or the next on phase.
void CountTremor(Channel& channel) {
    if (channel.tremorCount == 0) {
        channel.tremorPhaseOn = !channel.tremorPhaseOn;
        channel.tremorCount = channel.tremorPhaseOn ? channel.tremorOn : channel.tremorOff;
    }
    if (channel.tremorCount > 0) --channel.tremorCount;
    channel.tremorMuted = !channel.tremorPhaseOn;
    channel.volumeDelta = channel.tremorMuted ? -channel.volume : 0;
    channel.flags |= FlagVolume;
}

// Multi-retrigger natively: on every tick of the row that is a multiple of y, x first
// changing the volume.
void RetriggerOnTickMultiple(const Player& player, Channel& channel) {
    if (channel.retrigInterval == 0 || player.tick % channel.retrigInterval != 0) return;
    if (channel.retrigVolMode != 0) {
        SetChannelVolume(channel, Clamp(RetriggerVolume(channel.volume, channel.retrigVolMode), 0, 64));
    }
    channel.flags |= FlagTrigger;
}

// The first tick of a repeat of a row that a pattern delay holds: a repeat of its own
// under patternDelayRepeatsRow, otherwise every speed ticks of the lengthened row.
bool RepeatStarts(const Player& player) {
    if (player.rules.patternDelayRepeatsRow) return player.repeatingRow && player.tick == 0;
    return player.speed > 0 && player.tick >= player.speed && player.tick % player.speed == 0;
}

bool IsFineSlide(uint8_t x) {
    return x == FinePortaUp || x == FinePortaDown || x == FineVolumeUp || x == FineVolumeDown;
}

void ExtendedTickEffect(const Player& player, Channel& channel, const PatternNote& cell, const Sample& sample) {
    uint8_t x = cell.param >> 4, y = cell.param & 0x0F;
    switch (x) {
        case Retrigger:
            // A pattern delay's repeat starts at tick 0: there only a cell without note restarts.
            if (player.rules.retriggerRowTickWithoutNote && player.tick == 0 && cell.note != 0) break;
            if (y != 0 && player.tick % y == 0) channel.flags |= FlagTrigger | FlagVolume | FlagFrequency;
            break;
        case NoteCut:
            if (player.tick == y) SetChannelVolume(channel, 0);
            break;
        case NoteDelay:
            if (player.rules.noteDelayKeepsOldNote) break;  // the sequencer starts the note on its tick
            if (player.tick == y) {
                channel.heldPeriod = 0;
                ResetChannelForSample(channel, sample);
                channel.period = channel.notePeriod;
                channel.flags |= FlagFrequency;
                if (cell.volume != 0) ApplyVolumeColumn(player.rules, channel, cell.volume);
                channel.flags |= FlagTrigger;
            } else {
                channel.flags &= static_cast<uint8_t>(~NoteRequests);
            }
            break;
        default:
            break;
    }
}

}  // namespace

void VolumeByteTick(const PlaybackRules& rules, Channel& channel, uint8_t volumeByte) {
    uint8_t y = volumeByte & 0x0F;
    switch (volumeByte >> 4) {
        case 0x6:
            SetChannelVolume(channel, std::max(channel.volume - y, 0));
            break;
        case 0x7:
            SetChannelVolume(channel, std::min(channel.volume + y, 64));
            break;
        case 0xB:
            channel.vibDepth = y;
            ApplyVibrato(channel);
            AdvanceVibrato(channel);
            break;
        case 0xD:
            if (rules.volumeColumnSlidesLater)
                channel.pan = y == 0 ? 0 : std::max(channel.pan - y, 0);  // a slide by 0 pans fully left
            else
                SlidePan(channel, -y);
            channel.flags |= FlagPan;
            break;
        case 0xE:
            if (rules.volumeColumnSlidesLater)
                channel.pan = std::min(channel.pan + y, 255);
            else
                SlidePan(channel, y);
            channel.flags |= FlagPan;
            break;
        case 0xF:
            StepTonePortamento(rules, channel);
            break;
        default:  // set volume, fine slides, vibrato speed and set panning act on the row tick only
            break;
    }
}

// Under slideMemoryOnLaterTicks the slides take their parameter here, tick by tick.
void RememberSlideOnLaterTick(Channel& channel, const PatternNote& cell) {
    if (cell.param == 0) return;
    switch (cell.effect) {
        case PortaUp: channel.portaUpMem = cell.param; break;
        case PortaDown: channel.portaDownMem = cell.param; break;
        case VolumeSlide:
        case TonePortaVolSlide:
        case VibratoVolSlide: channel.volSlideMem = cell.param; break;
        default: break;
    }
}

void TickEffect(Player& player, Channel& channel, const PatternNote& cell, const Sample& sample) {
    uint8_t p = cell.param, x = p >> 4, y = p & 0x0F;
    if (player.rules.slideMemoryOnLaterTicks) RememberSlideOnLaterTick(channel, cell);
    switch (cell.effect) {
        case Arpeggio: {
            if (p == 0) break;
            if (player.rules.arpeggioFromTickCountdown) {
                ArpeggioFromCountdown(player, channel, sample, x, y);
                break;
            }
            int32_t remainder = player.tick % 3;
            int32_t semitones = remainder == 0 ? 0 : remainder == 1 ? x : y;
            if (player.rules.arpeggioFromPeriodTable && !(player.song->flags & SongFlagLinearFrequencies)) {
                ArpeggioFromTable(player, channel, sample, semitones);
                break;
            }
            if (player.song->flags & SongFlagLinearFrequencies)
                channel.periodDelta = 64 * semitones;
            else
                channel.periodDelta = semitones == 0 ? 0
                                                     : NoteAmigaPeriod(player.rules, channel.realNote + semitones, SampleFinetune(player, sample)) -
                                                           NoteAmigaPeriod(player.rules, channel.realNote, SampleFinetune(player, sample));
            channel.flags |= FlagFrequency;
            break;
        }
        case PortaUp:
            channel.periodDelta = 0;
            if (player.rules.ft2PeriodLimits) {
                channel.period = std::max(channel.period - 4 * channel.portaUpMem, 1);
            } else {
                SlidePeriod(channel, -4 * channel.portaUpMem);
                if (channel.period < 56) channel.period = 56;
            }
            SlideUpWithin(player.rules, channel);
            channel.flags |= FlagFrequency;
            break;
        case PortaDown:
            channel.periodDelta = 0;
            if (player.rules.ft2PeriodLimits) {
                // The period is 16-bit: a step past 32767 wraps, one short of it stops at 31999.
                const int32_t next = channel.period + 4 * channel.portaDownMem;
                channel.period = next > 32767 ? next - 65536 : std::min(next, 31999);
            } else {
                SlidePeriod(channel, 4 * channel.portaDownMem);
            }
            SlideDownWithin(player.rules, channel);
            channel.flags |= FlagFrequency;
            break;
        case TonePorta:
            channel.periodDelta = 0;
            StepTonePortamento(player.rules, channel);
            Glissando(player, channel, sample);
            break;
        case Vibrato:
            VibratoOffset(player.rules, channel);
            AdvanceVibrato(channel);
            break;
        case TonePortaVolSlide:
            channel.periodDelta = 0;
            StepTonePortamento(player.rules, channel);
            Glissando(player, channel, sample);
            VolumeSlideTick(channel);
            break;
        case VibratoVolSlide:
            VibratoOffset(player.rules, channel);
            AdvanceVibrato(channel);
            VolumeSlideTick(channel);
            break;
        case Tremolo:
            ApplyTremolo(player.rules, channel);
            break;
        case VolumeSlide:
            VolumeSlideTick(channel);
            break;
        case Extended:
            // Under fineEffectsOnRepeats a pattern delay's repeat is a row tick for the fine slides.
            if (player.rules.fineEffectsOnRepeats && RepeatStarts(player) && IsFineSlide(x)) {
                ExtendedRowEffect(player, channel, sample, x, y, SavedLevels{});
                break;
            }
            ExtendedTickEffect(player, channel, cell, sample);
            break;
        case GlobalVolumeSlide: {
            const uint8_t memory =
                player.rules.globalSlideMemoryPerChannel ? channel.globalSlideMem : player.globalVolumeSlide;
            uint8_t up = memory >> 4, down = memory & 0x0F;
            if (up != 0)
                player.globalVolume = std::min(player.globalVolume + up, 64);
            else if (down != 0)
                player.globalVolume = std::max(player.globalVolume - down, 0);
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
            if (player.rules.retriggerCountsAcrossRows)
                CountRetrigger(channel, cell.volume);
            else
                RetriggerOnTickMultiple(player, channel);
            break;
        case Tremor:
            if (player.rules.tremorCountsLaterTicks)
                CountTremor(channel);
            else
                ApplyTremor(channel);
            break;
        default:
            break;
    }
}

int32_t PlayableLength(const Song& song) { return std::clamp<int32_t>(song.songLength, 0, 256); }
