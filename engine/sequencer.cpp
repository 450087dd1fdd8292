// The sequencer: channel table, instrument/sample lookup, the row tick with a cell's
// note, instrument and volume column, the later ticks, and the tick clock.
#include "sequencer.h"

#include <algorithm>
#include <iterator>

#include "effects.h"
#include "mixer.h"
#include "modulation.h"
#include "support.h"
#include "tempo.h"

Channel Channels[MaxChannels];

namespace {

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
int32_t PlayedChannels(const Song& song) { return std::clamp<int32_t>(song.channelCount, 0, MaxChannels); }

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

// A cell whose note waits for a later tick: effect 14, x = 13, with a delay of 1 or more.
bool IsDelayedCell(const PatternNote& cell) {
    return cell.effect == Extended && (cell.param >> 4) == NoteDelay && (cell.param & 0x0F) != 0;
}

bool IsSetVolumeOrPan(uint8_t volumeByte) {
    return (volumeByte >= 0x10 && volumeByte <= 0x50) || (volumeByte >> 4) == 0xC;
}

// The key is released; under keyOffByVolume an instrument without volume envelope is
// muted by its volume, which a later volume command raises again while it fades.
void ReleaseKey(Channel& channel, const Instrument& instrument) {
    channel.keyOff = 1;
    if (Rules.keyOffByVolume && !(instrument.volumeEnvelopeFlags & EnvelopeOn)) {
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
InstrumentSample KeyOffCell(Song& song, Channel& channel, const PatternNote& cell, uint8_t instrumentNumber,
                            bool delayed) {
    InstrumentSample found = LookUpInstrumentSample(song, channel);
    if (channel.sample != nullptr) found.sample = channel.sample;
    const bool k00 = cell.note != KeyOffNote && !delayed;
    if (k00 && (instrumentNumber != 0 || cell.volume >= 0xF0)) {
        channel.keyOff = 1;  // released, but not muted
    } else {
        ReleaseKey(channel, *found.instrument);
    }
    if (instrumentNumber != 0 && found.instrumentValid) {
        channel.volume = found.sample->volume;
        channel.volumeDelta = 0;
        channel.pan = static_cast<int32_t>(found.sample->panning);
        channel.flags |= FlagVolume | FlagPan;
    }
    if (delayed) RestartInstrument(channel, *found.sample, instrumentNumber != 0);
    if (cell.volume != 0 && !(delayed && (cell.volume >> 4) == 0xC)) ApplyVolumeColumn(channel, cell.volume);
    return found;
}

// The cell's note, instrument and volume column: on the row tick, or under
// noteDelayKeepsOldNote on the tick a note delay names (`delayed`). Gives the
// instrument and sample the note selects.
InstrumentSample StartCellNote(Song& song, Channel& channel, const PatternNote& cell, bool delayed) {
    uint8_t note = CellNote(cell);
    // A delayed trigger without a note starts the previous note again, and its volume
    // column's tone portamento does not hold the note back.
    if (delayed && note == 0) note = static_cast<uint8_t>(channel.note + 1);
    const uint8_t instrumentNumber = delayed ? channel.delayInstrument : cell.instrument;
    const bool portamento = !delayed && TonePortamentoInForce(cell);
    const bool keyOffEffect = Rules.keyOffByVolume && cell.effect == KeyOffEffect && cell.param == 0 && !delayed;
    if (Rules.keyOffByVolume && (note == KeyOffNote || keyOffEffect)) {
        return KeyOffCell(song, channel, cell, instrumentNumber, delayed);
    }

    if (Rules.noteRangeLimits && IsNote(note)) {
        // A note sounding above B-9 is dropped; its instrument number still counts.
        Channel probe = channel;
        if (instrumentNumber != 0 && !portamento) probe.instrument = static_cast<uint8_t>(instrumentNumber - 1);
        if (!portamento) probe.note = static_cast<uint8_t>(note - 1);
        const InstrumentSample candidate = LookUpInstrumentSample(song, probe);
        if (note - 1 + candidate.sample->relativeNote > 119) {
            if (!portamento) channel.instrument = probe.instrument;
            if (instrumentNumber != 0) RestartInstrument(channel, *candidate.sample, true);
            if (cell.volume != 0) ApplyVolumeColumn(channel, cell.volume);
            return LookUpInstrumentSample(song, channel);
        }
    }

    if (instrumentNumber != 0 && !portamento) channel.instrument = static_cast<uint8_t>(instrumentNumber - 1);
    if (IsNote(note) && !portamento) channel.note = static_cast<uint8_t>(note - 1);
    const InstrumentSample found = LookUpInstrumentSample(song, channel);
    Sample& sample = *found.sample;
    if (found.instrumentValid && !portamento) channel.sample = found.sample;

    if (IsNote(note)) {
        int32_t realNote = note - 1 + sample.relativeNote;
        if (Rules.noteRangeLimits && realNote < 0) realNote = 0;  // below C-0 plays as C-0
        channel.realNote = static_cast<uint8_t>(realNote);
        channel.notePeriod = (song.flags & SongFlagLinearFrequencies) ? LinearPeriod(channel.realNote, sample.finetune)
                                                                      : AmigaPeriod(channel.realNote, sample.finetune);
        if (!portamento) {
            channel.period = channel.notePeriod;
            channel.flags |= FlagTrigger;
        } else if (Rules.portamentoStopsAtTarget) {
            SetPortamentoTarget(channel);
        }
    }

    // A delayed trigger restarts the instrument even without an instrument number.
    if (instrumentNumber != 0 || delayed) RestartInstrument(channel, sample, instrumentNumber != 0);
    if (cell.volume != 0 && (!delayed || IsSetVolumeOrPan(cell.volume))) ApplyVolumeColumn(channel, cell.volume);
    if (!Rules.keyOffByVolume && (note == KeyOffNote || cell.effect == KeyOffEffect)) channel.keyOff = 1;
    return found;
}

void ProcessRowChannel(Song& song, Channel& channel, const PatternNote& cell, RowFlow& flow) {
    const SavedLevels saved{channel.volume, channel.period, channel.pan};
    if (!Rules.heldTremoloLevel) {
        // The level tremolo reached on the last tick stays once tremolo ends.
        if (channel.lastEffect == Tremolo && cell.effect != Tremolo) channel.volume += channel.volumeDelta;
        channel.volumeDelta = 0;
    }
    channel.lastEffect = cell.effect;
    channel.periodDelta = 0;
    channel.flags = FlagFrequency | FlagVolume;
    if (Rules.globalVolumeEveryTick) channel.flags |= FlagPan;

    // A delayed note waits for its tick: the old note plays on, and only the cell's
    // instrument number is kept for the trigger.
    const bool delayed = Rules.noteDelayKeepsOldNote && IsDelayedCell(cell);
    InstrumentSample found{};
    if (delayed) {
        channel.delayInstrument = cell.instrument;
        found = LookUpInstrumentSample(song, channel);
    } else {
        found = StartCellNote(song, channel, cell, false);
    }
    Sample& sample = *found.sample;
    const Instrument& instrument = *found.instrument;

    if (!Rules.envelopePositionBeforeStep) {
        if (instrument.volumeEnvelopeFlags & EnvelopeOn) {
            StepVolumeEnvelope(channel, instrument);  // steps only while not done
        } else if (channel.keyOff == 1 && !Rules.keyOffByVolume) {
            channel.envVolume = 0;  // without an envelope a release cuts the note
        }
        StepPanningEnvelope(channel, instrument);
        StepFadeOut(channel, instrument);
    }

    if (!delayed) RowEffect(song, channel, cell, sample, instrument, flow, saved);

    if (Rules.envelopePositionBeforeStep) {
        StepVolumeEnvelope(channel, instrument);
        StepPanningEnvelope(channel, instrument);
        StepFadeOut(channel, instrument);
    }
    ApplyAutoVibrato(channel, instrument);
    UpdateVoice(channel, sample, song);
}

void ProcessTickChannel(Song& song, Channel& channel, const PatternNote& cell) {
    InstrumentSample found = LookUpInstrumentSample(song, channel);
    if (!Rules.heldTremoloLevel) channel.volumeDelta = 0;
    channel.periodDelta = 0;
    channel.flags = Rules.globalVolumeEveryTick ? FlagVolume | FlagPan : 0;
    if (!Rules.noteDelayKeepsOldNote) {
        StepVolumeEnvelope(channel, *found.instrument);
        StepPanningEnvelope(channel, *found.instrument);
        StepFadeOut(channel, *found.instrument);
    }
    VolumeByteTick(channel, cell.volume);
    if (Rules.noteDelayKeepsOldNote && IsDelayedCell(cell) && song.tick == (cell.param & 0x0F)) {
        found = StartCellNote(song, channel, cell, true);
    }
    // Under keyOffByVolume effect 20 keys off on its own tick.
    if (Rules.keyOffByVolume && cell.effect == KeyOffEffect && cell.param != 0 && song.tick == cell.param) {
        ReleaseKey(channel, *found.instrument);
    }
    TickEffect(song, channel, cell, *found.sample);
    if (Rules.noteDelayKeepsOldNote) {
        // After the effects: a delayed note's restarted envelopes give their first point now.
        found = LookUpInstrumentSample(song, channel);
        StepVolumeEnvelope(channel, *found.instrument);
        StepPanningEnvelope(channel, *found.instrument);
        StepFadeOut(channel, *found.instrument);
    }
    ApplyAutoVibrato(channel, *found.instrument);
    UpdateVoice(channel, *found.sample, song);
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
    Rules = song.rules;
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
    song.rowRepeatsLeft = 0;
    song.repeatingRow = 0;
    song.loopResumeRow = 0;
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

namespace {

// After a row tick: where the song goes next when the row's effects did not say.
void ChooseNextRow(Song& song) {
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
            if (Rules.loopRowCarriesOver) {
                song.nextRow = song.loopResumeRow;
                song.loopResumeRow = 0;
            }
        }
    }
    // Speed 0 would hold the song on this row for good: its end. It goes on at the
    // restart position, at the speed it started with, when it loops.
    if (Rules.speedZeroHolds && song.speed == 0) {
        song.nextOrder = RestartOrder(song);
        song.nextRow = 0;
        song.speed = song.defaultSpeed;
        WrappedToRestart = true;
    }
}

void EnterNextRow(Song& song) {
    const SongPosition next = NextRowPosition(song);
    song.order = next.order;
    song.row = next.row;
}

}  // namespace

bool SteersFlow(const PatternNote& cell) {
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

void TickUpdate(Song& song) {
    // The repeats of a row that a pattern delay holds run only the later-tick effects.
    if (song.tick != 0 || song.repeatingRow) {
        ProcessTickEffects(song);
    } else {
        EnterNextRow(song);
        ProcessRow(song);
        ChooseNextRow(song);
    }
    ++song.tick;
    if (song.tick >= song.speed + song.patternDelayTicks) {
        song.patternDelayTicks = 0;
        song.tick = 0;
        song.repeatingRow = song.rowRepeatsLeft > 0;
        if (song.repeatingRow) --song.rowRepeatsLeft;
    }
}

int64_t SkimRow(Song& song, bool steered) {
    EnterNextRow(song);
    song.nextRow = -1;
    song.nextOrder = -1;
    const PatternNote* cells = steered ? CurrentRowCells(song) : nullptr;
    if (cells != nullptr) {
        RowFlow flow{false};
        const int32_t channels = PlayedChannels(song);
        for (int32_t c = 0; c < channels; ++c) {
            if (SteersFlow(cells[c])) RowEffect(song, Channels[c], cells[c], EmptySample, EmptyInstrument, flow, {});
        }
    }
    ChooseNextRow(song);
    // As many ticks as the clock gives the row: at least one; each repeat a pattern
    // delay asks for lasts the speed again.
    const int64_t ticks = std::max<int64_t>(int64_t{song.speed} + song.patternDelayTicks, 1) *
                          (int64_t{1} + song.rowRepeatsLeft);
    song.patternDelayTicks = 0;
    song.rowRepeatsLeft = 0;
    song.repeatingRow = 0;
    song.tick = 0;
    return ticks * song.samplesPerTick;
}
