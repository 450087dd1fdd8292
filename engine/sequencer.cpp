// The sequencer: instrument/sample lookup, the row tick with a cell's note, instrument
// and volume column, the later ticks, and the tick clock, all on a player's channels.
#include "sequencer.h"

#include <algorithm>
#include <iterator>

#include "effects.h"
#include "it_effects.h"
#include "mixer.h"
#include "modulation.h"
#include "past_notes.h"
#include "st3_effects.h"
#include "support.h"
#include "tempo.h"

namespace {

// The pattern named at an order entry, or nullptr if the order or the pattern
// number lies outside the song.
const Pattern* PatternAt(const Song& song, int32_t order) {
    if (order < 0 || order >= 256 || song.patterns == nullptr) return nullptr;
    int32_t index = song.orders[order];
    if (index >= song.patternSlotCount) return nullptr;
    return &song.patterns[index];
}

int32_t RowCountAt(const Song& song, int32_t order) {
    const Pattern* pattern = PatternAt(song, order);
    return pattern ? pattern->rowCount : 0;
}

int32_t CurrentRowCount(const Player& player) { return RowCountAt(*player.song, player.order); }

// The channels of a row that are played: channelCount, at most the table's 32.
int32_t PlayedChannels(const Song& song) { return std::clamp<int32_t>(song.channelCount, 0, MaxChannels); }

// The first cell of the current row, or nullptr when the row has no cells.
const PatternNote* CurrentRowCells(const Player& player) {
    const Song& song = *player.song;
    const Pattern* pattern = PatternAt(song, player.order);
    if (pattern == nullptr || pattern->notes == nullptr || song.channelCount <= 0) return nullptr;
    if (player.row < 0 || player.row >= pattern->rowCount) return nullptr;
    return pattern->notes + static_cast<int64_t>(player.row) * song.channelCount;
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

// A cell whose note waits for a later tick: effect 14, x = 13, with a delay of 1 or more.
bool IsDelayedCell(const PatternNote& cell) {
    return cell.effect == Extended && (cell.param >> 4) == NoteDelay && (cell.param & 0x0F) != 0;
}

// Effect 14, x = 5: a finetune.
bool IsFinetuneCell(const PatternNote& cell) {
    return cell.effect == Extended && (cell.param >> 4) == SetFinetune;
}

bool IsSetVolumeOrPan(uint8_t volumeByte) {
    return (volumeByte >= 0x10 && volumeByte <= 0x50) || (volumeByte >> 4) == 0xC;
}

// The key is released; under keyOffByVolume an instrument without volume envelope is
// muted by its volume, which a later volume command raises again while it fades.
void ReleaseKey(const PlaybackRules& rules, Channel& channel, const Instrument& instrument) {
    channel.keyOff = 1;
    if (rules.keyOffByVolume && !(instrument.volumeEnvelopeFlags & EnvelopeOn)) {
        channel.volume = 0;
        channel.volumeDelta = 0;
        channel.flags |= FlagVolume;
    }
}

// The instrument restarts (envelopes, fade-out, auto-vibrato, tremor and retrigger
// counts); with `defaults` its sample's volume and pan come back too.
void RestartInstrument(Channel& channel, const Sample& sample, bool defaults) {
    const int32_t volume = channel.volume, pan = channel.pan;
    ResetChannelForSample(channel, sample);
    if (!defaults) {
        channel.volume = volume;
        channel.pan = pan;
    }
}

// A key-off in the note column, or effect 20 with parameter 0 under keyOffByVolume: the
// note does not start. An instrument number keeps the playing instrument and brings
// back its sample's volume and pan, the key staying released (beside effect 20, or a
// volume-column tone portamento, without the mute). On a delayed trigger the
// instrument restarts, which takes the release back: only the envelopes start again;
// and the volume column's set-pan does not apply.
InstrumentSample KeyOffCell(const Player& player, Channel& channel, const PatternNote& cell,
                            uint8_t instrumentNumber, bool delayed) {
    InstrumentSample found = LookUpInstrumentSample(*player.song, channel);
    if (channel.sample != nullptr) found.sample = channel.sample;
    const bool k00 = cell.note != KeyOffNote && !delayed;
    if (k00 && (instrumentNumber != 0 || cell.volume >= 0xF0)) {
        channel.keyOff = 1;  // released, but not muted
    } else {
        ReleaseKey(player.rules, channel, *found.instrument);
    }
    if (instrumentNumber != 0 && found.instrumentValid) {
        channel.volume = found.sample->volume;
        channel.volumeDelta = 0;
        channel.pan = static_cast<int32_t>(found.sample->panning);
        channel.flags |= FlagVolume | FlagPan;
    }
    if (delayed) RestartInstrument(channel, *found.sample, instrumentNumber != 0);
    if (cell.volume != 0 && !(delayed && (cell.volume >> 4) == 0xC)) {
        ApplyVolumeColumn(player.rules, channel, cell.volume);
    }
    return found;
}

// The cell's note, instrument and volume column: on the row tick, or under
// noteDelayKeepsOldNote on the tick a note delay names (`delayed`). Gives the
// instrument and sample the note selects.
// An instrument number without a note under instrumentAloneKeepsSample: the sample that
// last played, with the envelopes of the instrument it came from, starts its volume,
// pan and envelopes again; the new number waits for the next note.
InstrumentSample InstrumentAloneCell(const Player& player, Channel& channel, const PatternNote& cell,
                                     uint8_t instrumentNumber, bool portamento) {
    InstrumentSample found = LookUpInstrumentSample(*player.song, channel);
    found.sample = channel.sample;
    RestartInstrument(channel, *channel.sample, true);
    if (!portamento) channel.instrument = static_cast<uint8_t>(instrumentNumber - 1);
    if (cell.volume != 0) ApplyVolumeColumn(player.rules, channel, cell.volume);
    if (!player.rules.keyOffByVolume && cell.effect == KeyOffEffect) channel.keyOff = 1;
    return found;
}

InstrumentSample StartCellNote(const Player& player, Channel& channel, const PatternNote& cell, bool delayed) {
    const Song& song = *player.song;
    const PlaybackRules& rules = player.rules;
    uint8_t note = CellNote(cell);
    // A delayed trigger without a note starts the previous note again, and its volume
    // column's tone portamento does not hold the note back.
    if (delayed && note == 0) note = static_cast<uint8_t>(channel.note + 1);
    const uint8_t instrumentNumber = delayed ? channel.delayInstrument : cell.instrument;
    const bool portamento = !delayed && TonePortamentoInForce(cell);
    const bool keyOffEffect = rules.keyOffByVolume && cell.effect == KeyOffEffect && cell.param == 0 && !delayed;
    if (rules.keyOffByVolume && (note == KeyOffNote || keyOffEffect)) {
        return KeyOffCell(player, channel, cell, instrumentNumber, delayed);
    }

    if (rules.noteRangeLimits && IsNote(note)) {
        // A note sounding above B-9 is dropped; its instrument number still counts.
        Channel probe = channel;
        if (instrumentNumber != 0 && !portamento) probe.instrument = static_cast<uint8_t>(instrumentNumber - 1);
        if (!portamento) probe.note = static_cast<uint8_t>(note - 1);
        const InstrumentSample candidate = LookUpInstrumentSample(song, probe);
        if (note - 1 + candidate.sample->relativeNote > 119) {
            if (!portamento) channel.instrument = probe.instrument;
            if (instrumentNumber != 0) RestartInstrument(channel, *candidate.sample, true);
            if (cell.volume != 0) ApplyVolumeColumn(rules, channel, cell.volume);
            return LookUpInstrumentSample(song, channel);
        }
    }

    if (rules.instrumentAloneKeepsSample && instrumentNumber != 0 && note == 0 && !delayed &&
        channel.sample != nullptr) {
        return InstrumentAloneCell(player, channel, cell, instrumentNumber, portamento);
    }

    // Under sampleSwapAtLoopEnd the number counts beside a tone portamento too.
    const bool takesInstrument = !portamento || rules.sampleSwapAtLoopEnd;
    if (instrumentNumber != 0 && takesInstrument) channel.instrument = static_cast<uint8_t>(instrumentNumber - 1);
    if (IsNote(note) && !portamento) channel.note = static_cast<uint8_t>(note - 1);
    const InstrumentSample found = LookUpInstrumentSample(song, channel);
    const Sample& sample = *found.sample;
    if (found.instrumentValid && takesInstrument) channel.sample = found.sample;
    if (rules.sampleSwapAtLoopEnd && instrumentNumber != 0 && !delayed) channel.flags |= FlagSwap;
    if (instrumentNumber != 0 && !delayed) {
        channel.sampleStart = 0;
        channel.sampleStartPastEnd = 0;
    }
    if (instrumentNumber != 0 && takesInstrument) channel.finetuneSet = 0;
    // Under finetuneByChannel a finetune beside the note already tunes it.
    if (rules.finetuneByChannel && !delayed && IsFinetuneCell(cell)) SetChannelFinetune(channel, cell.param);

    if (IsNote(note)) {
        int32_t realNote = note - 1 + sample.relativeNote;
        if (rules.noteRangeLimits && realNote < 0) realNote = 0;  // below C-0 plays as C-0
        channel.realNote = static_cast<uint8_t>(realNote);
        const int32_t finetune = ChannelFinetune(player, channel, sample);
        channel.notePeriod = (song.flags & SongFlagLinearFrequencies) ? LinearPeriod(channel.realNote, finetune)
                                                                      : NoteAmigaPeriod(rules, channel.realNote, finetune);
        if (!portamento) {
            channel.period = channel.notePeriod;
            if (rules.notesResetWavePhases) ResetWavePhases(channel);
            channel.flags |= FlagTrigger;
            channel.triggerStart = channel.sampleStart;
            channel.triggerPastEnd = channel.sampleStartPastEnd;
        } else if (rules.portamentoStopsAtTarget) {
            SetPortamentoTarget(channel);
        }
    }

    // A delayed trigger restarts the instrument even without an instrument number.
    if (instrumentNumber != 0 || delayed) RestartInstrument(channel, sample, instrumentNumber != 0);
    if (cell.volume != 0 && (!delayed || IsSetVolumeOrPan(cell.volume))) {
        ApplyVolumeColumn(rules, channel, cell.volume);
    }
    if (!rules.keyOffByVolume && (note == KeyOffNote || cell.effect == KeyOffEffect)) channel.keyOff = 1;
    return found;
}

// Under sampleSwapAtLoopEnd, an instrument number beside a delayed note: its sample's
// volume now, the sample itself at the voice's next loop end.
void TakeInstrumentNumber(const Player& player, Channel& channel, uint8_t instrumentNumber) {
    channel.instrument = static_cast<uint8_t>(instrumentNumber - 1);
    const InstrumentSample found = LookUpInstrumentSample(*player.song, channel);
    if (!found.instrumentValid) return;
    channel.sample = found.sample;
    channel.sampleStart = 0;
    channel.sampleStartPastEnd = 0;
    channel.finetuneSet = 0;
    SetChannelVolume(channel, found.sample->volume);
    channel.flags |= FlagSwap;
}

// The envelopes and the fade-out, one tick on.
void StepEnvelopes(const PlaybackRules& rules, Channel& channel, const Instrument& instrument) {
    StepVolumeEnvelope(rules, channel, instrument);
    StepPanningEnvelope(rules, channel, instrument);
    StepFadeOut(channel, instrument);
}

void ProcessRowChannel(Player& player, Channel& channel, const PatternNote& cell, RowFlow& flow) {
    const PlaybackRules& rules = player.rules;
    if (rules.impulseTrackerEffects) {
        ItProcessRowChannel(player, channel, cell, flow);
        return;
    }
    if (rules.screamTrackerEffects) {
        St3ProcessRowChannel(player, channel, cell, flow);
        return;
    }
    const SavedLevels saved{channel.volume, channel.period, channel.pan};
    if (!rules.heldTremoloLevel) {
        // The level tremolo reached on the last tick stays once tremolo ends.
        if (channel.lastEffect == Tremolo && cell.effect != Tremolo) channel.volume += channel.volumeDelta;
        channel.volumeDelta = 0;
    }
    channel.lastEffect = cell.effect;
    if (rules.tremoloOnItsTicksOnly) channel.volumeDelta = 0;
    channel.periodDelta = 0;
    channel.flags = FlagFrequency | FlagVolume;
    if (rules.globalVolumeEveryTick) channel.flags |= FlagPan;

    // A delayed note waits for its tick: the old note plays on, and only the cell's
    // instrument number is kept for the trigger.
    const bool delayed = rules.noteDelayKeepsOldNote && IsDelayedCell(cell);
    InstrumentSample found{};
    // A row that delays its own note keeps the held period back too.
    const bool delaysNote = IsDelayedCell(cell);
    if (rules.delayedNotePeriodNextRow && channel.heldPeriod != 0 && !delaysNote) {
        channel.period = channel.heldPeriod;
        channel.heldPeriod = 0;
    }
    if (delayed) {
        channel.delayInstrument = cell.instrument;
        if (rules.sampleSwapAtLoopEnd && cell.instrument != 0) TakeInstrumentNumber(player, channel, cell.instrument);
        found = LookUpInstrumentSample(*player.song, channel);
    } else {
        found = StartCellNote(player, channel, cell, false);
    }
    if (rules.delayedNotePeriodNextRow && delaysNote && IsNote(CellNote(cell)) &&
        !(player.song->flags & SongFlagLinearFrequencies)) {
        const int32_t realNote = CellNote(cell) - 1 + found.sample->relativeNote;
        channel.heldPeriod = AmigaPeriod(realNote, ChannelFinetune(player, channel, *found.sample));
    }
    const Sample& sample = *found.sample;
    const Instrument& instrument = *found.instrument;

    if (!rules.envelopePositionBeforeStep) {
        if (instrument.volumeEnvelopeFlags & EnvelopeOn) {
            StepVolumeEnvelope(rules, channel, instrument);  // steps only while not done
        } else if (channel.keyOff == 1 && !rules.keyOffByVolume) {
            channel.envVolume = 0;  // without an envelope a release cuts the note
        }
        StepPanningEnvelope(rules, channel, instrument);
        StepFadeOut(channel, instrument);
    }

    if (!delayed) RowEffect(player, channel, cell, sample, instrument, flow, saved);

    if (rules.envelopePositionBeforeStep) StepEnvelopes(rules, channel, instrument);
    ApplyAutoVibrato(channel, instrument);
    UpdateVoice(player, channel, sample);
}

void ProcessTickChannel(Player& player, Channel& channel, const PatternNote& cell) {
    const PlaybackRules& rules = player.rules;
    if (rules.impulseTrackerEffects) {
        ItProcessTickChannel(player, channel, cell);
        return;
    }
    if (rules.screamTrackerEffects) {
        St3ProcessTickChannel(player, channel, cell);
        return;
    }
    InstrumentSample found = LookUpInstrumentSample(*player.song, channel);
    if (!rules.heldTremoloLevel || rules.tremoloOnItsTicksOnly) channel.volumeDelta = 0;
    channel.periodDelta = 0;
    channel.flags = rules.globalVolumeEveryTick ? FlagVolume | FlagPan : 0;
    if (!rules.envelopesStepAfterEffects) StepEnvelopes(rules, channel, *found.instrument);
    VolumeByteTick(rules, channel, cell.volume);
    const bool noteless = rules.noteDelayNeedsNote && CellNote(cell) == 0;
    if (rules.noteDelayKeepsOldNote && IsDelayedCell(cell) && player.tick == (cell.param & 0x0F) && !noteless) {
        channel.heldPeriod = 0;
        found = StartCellNote(player, channel, cell, true);
    }
    // Under keyOffByVolume effect 20 keys off on its own tick.
    if (rules.keyOffByVolume && cell.effect == KeyOffEffect && cell.param != 0 && player.tick == cell.param) {
        ReleaseKey(rules, channel, *found.instrument);
    }
    TickEffect(player, channel, cell, *found.sample);
    if (rules.envelopesStepAfterEffects) {
        // A note the tick's effects started (a delayed one) gives its first envelope point now.
        found = LookUpInstrumentSample(*player.song, channel);
        StepEnvelopes(rules, channel, *found.instrument);
    }
    ApplyAutoVibrato(channel, *found.instrument);
    UpdateVoice(player, channel, *found.sample);
}

// Where playback continues after the last entry of the order list.
int32_t RestartOrder(const Song& song) {
    int32_t restart = song.restartPosition;
    return (restart < 0 || restart >= PlayableLength(song)) ? 0 : restart;
}

}  // namespace

InstrumentSample LookUpInstrumentSample(const Song& song, const Channel& channel) {
    if (channel.instrument >= song.instrumentCount || song.instruments == nullptr) {
        return {&EmptyInstrument, &EmptySample, false};
    }
    const Instrument* instrument = &song.instruments[channel.instrument];
    uint8_t slot = channel.note < std::size(instrument->noteSampleMap) ? instrument->noteSampleMap[channel.note] : 16;
    const Sample* sample = slot < 16 ? instrument->samples[slot] : nullptr;
    return {instrument, sample != nullptr ? sample : &EmptySample, true};
}

void RewindSong(Player& player) {
    const Song& song = *player.song;
    player.globalVolume = song.initialGlobalVolume;
    player.globalVolumeSlide = 0;
    player.speed = song.defaultSpeed;
    player.row = 0;
    player.order = 0;
    player.nextOrder = -1;
    player.nextRow = -1;
    player.samplesToTick = 0;
    player.tick = 0;
    player.patternDelayTicks = 0;
    player.playTimeMs = 0;
    player.wrappedToRestart = false;
    player.rowRepeatsLeft = 0;
    player.repeatingRow = 0;
    player.loopResumeRow = 0;
    player.pendingBpm = 0;
    player.clockRunning = false;
    player.breakRow = 0;
    player.ClearSampleFinetunes();
    ClearPastNotes(player);
    SetBPM(player, song.defaultBpm);

    // channelCount comes from the file; the table has room for MaxChannels only.
    int32_t channels = song.channelCount < 0 ? 0 : song.channelCount;
    if (channels > MaxChannels) channels = MaxChannels;
    for (int32_t i = 0; i < channels; ++i) {
        MemFill(&player.channels[i], 0, sizeof(Channel));
        player.channels[i].voice = &player.mixer.voices[i];
        if (player.rules.channelPans) {
            player.channels[i].pan = song.channelPans[i];
            player.channels[i].panFixed = 1;
        }
        if (player.rules.screamTrackerEffects) {
            // No envelopes or fade-out: their levels stay full.
            player.channels[i].envVolume = 64;
            player.channels[i].envPan = 32;
            player.channels[i].fadeVolume = 65536;
        }
        if (player.rules.impulseTrackerEffects) {
            player.channels[i].channelVolume = song.channelVolumes[i];
            player.channels[i].channelPan = player.channels[i].pan;
            player.channels[i].channelSurround = static_cast<uint8_t>((song.surroundChannels >> i) & 1);
            player.channels[i].surround = player.channels[i].channelSurround;
            player.channels[i].noteFade = 65536;
            player.channels[i].cutoff = 127;
            player.channels[i].filterEnvelope = -1;
        }
    }
}

void ProcessRow(Player& player) {
    player.nextRow = -1;
    player.nextOrder = -1;
    RowFlow flow{false, false};
    const PatternNote* cells = CurrentRowCells(player);
    if (cells == nullptr) return;
    const int32_t channels = PlayedChannels(*player.song);
    for (int32_t c = 0; c < channels; ++c) ProcessRowChannel(player, player.channels[c], cells[c], flow);
}

void ProcessTickEffects(Player& player) {
    const PatternNote* cells = CurrentRowCells(player);
    if (cells == nullptr) return;
    const int32_t channels = PlayedChannels(*player.song);
    for (int32_t c = 0; c < channels; ++c) ProcessTickChannel(player, player.channels[c], cells[c]);
}

SongPosition NextRowPosition(const Player& player) {
    SongPosition next{player.order, player.row};
    if (player.nextOrder >= 0) next.order = player.nextOrder;
    if (player.nextRow >= 0) next.row = player.nextRow;
    // A row taken over from a break or a loop may lie beyond a shorter pattern.
    if (next.row >= RowCountAt(*player.song, next.order)) next.row = 0;
    return next;
}

bool LastRowWrappedToRestart(const Player& player) { return player.wrappedToRestart; }

namespace {

// After a row tick: where the song goes next when the row's effects did not say.
void ChooseNextRow(Player& player) {
    const Song& song = *player.song;
    player.wrappedToRestart = false;
    const bool delayed = player.patternDelayTicks > 0 || player.rowRepeatsLeft > 0;
    // A jump or break names an order as well; a pattern loop only a row.
    const bool jumped = player.nextOrder >= 0 && player.nextRow >= 0;
    if (player.rules.delayedJumpSkipsRow && jumped && delayed) ++player.nextRow;
    if (player.nextRow == -1) {
        player.nextRow = player.row + 1;
        if (player.nextRow >= CurrentRowCount(player)) {
            player.nextOrder = player.order + 1;
            if (player.nextOrder >= PlayableLength(song)) {
                player.nextOrder = RestartOrder(song);
                player.wrappedToRestart = true;
            }
            player.nextRow = 0;
            if (player.rules.flowCommandsInChannelOrder) player.nextRow = player.breakRow;
            if (player.rules.loopRowCarriesOver) {
                player.nextRow = player.loopResumeRow;
                player.loopResumeRow = 0;
            }
        }
    }
    // A break's row serves the one pattern that starts next.
    if (player.nextOrder >= 0) player.breakRow = 0;
    // Speed 0 would hold the song on this row for good: its end. It goes on at the
    // restart position, at the speed it started with, when it loops.
    if (player.rules.speedZeroHolds && player.speed == 0) {
        player.nextOrder = RestartOrder(song);
        player.nextRow = 0;
        player.speed = song.defaultSpeed;
        player.wrappedToRestart = true;
    }
}

void EnterNextRow(Player& player) {
    const SongPosition next = NextRowPosition(player);
    player.order = next.order;
    player.row = next.row;
}

}  // namespace

bool SteersFlow(const PatternNote& cell) {
    if (cell.effect >= 'A' && cell.effect <= 'Z') return St3SteersFlow(cell);
    switch (cell.effect) {
        case PositionJump:
        case PatternBreak:
        case SetSpeedTempo:
            return true;
        case Extended:
            return (cell.param >> 4) == PatternLoop || (cell.param >> 4) == PatternDelay;
        default:
            return false;
    }
}

// Under tempoFromNextTick a tempo set on the last tick takes over from this one on.
static void TakePendingTempo(Player& player) {
    if (player.pendingBpm == 0) return;
    SetBPM(player, player.pendingBpm);
    player.pendingBpm = 0;
}

void TickUpdate(Player& player) {
    TakePendingTempo(player);
    // The repeats of a row that a pattern delay holds run only the later-tick effects.
    if (player.tick != 0 || player.repeatingRow) {
        ProcessTickEffects(player);
    } else {
        EnterNextRow(player);
        ProcessRow(player);
        ChooseNextRow(player);
    }
    if (player.rules.impulseTrackerEffects) ItProcessPastNotes(player);
    player.clockRunning = true;
    ++player.tick;
    if (player.tick >= player.speed + player.patternDelayTicks) {
        player.tick = 0;
        player.repeatingRow = player.rowRepeatsLeft > 0;
        if (!player.repeatingRow || !player.rules.fineRowDelayEachRepeat) player.patternDelayTicks = 0;
        if (player.repeatingRow) --player.rowRepeatsLeft;
    }
}

int64_t SkimRow(Player& player, bool steered) {
    EnterNextRow(player);
    player.nextRow = -1;
    player.nextOrder = -1;
    const PatternNote* cells = steered ? CurrentRowCells(player) : nullptr;
    if (cells != nullptr) {
        RowFlow flow{false, false};
        const int32_t channels = PlayedChannels(*player.song);
        for (int32_t c = 0; c < channels; ++c) {
            if (player.rules.impulseTrackerEffects) {
                ItEffectParam(player.rules, player.channels[c], cells[c]);
                if (St3SteersFlow(cells[c])) ItFlowEffect(player, player.channels[c], cells[c], flow);
            } else if (player.rules.screamTrackerEffects) {
                // The S-commands' memory is the channel's, so every cell passes here.
                St3EffectParam(player.rules, player.channels[c], cells[c]);
                if (St3SteersFlow(cells[c])) St3FlowEffect(player, player.channels[c], cells[c], flow);
            } else if (SteersFlow(cells[c])) {
                RowEffect(player, player.channels[c], cells[c], EmptySample, EmptyInstrument, flow, {});
            }
        }
    }
    ChooseNextRow(player);
    // As many ticks as the clock gives the row: at least one; each repeat a pattern
    // delay asks for lasts the speed again.
    const int64_t ticks = std::max<int64_t>(int64_t{player.speed} + player.patternDelayTicks, 1) *
                          (int64_t{1} + player.rowRepeatsLeft);
    player.patternDelayTicks = 0;
    player.rowRepeatsLeft = 0;
    player.repeatingRow = 0;
    player.tick = 0;
    // A tempo the row sets under tempoFromNextTick leaves its row tick at the old length.
    const int64_t firstTick = player.samplesPerTick;
    TakePendingTempo(player);
    player.clockRunning = true;
    return firstTick + (ticks - 1) * player.samplesPerTick;
}
