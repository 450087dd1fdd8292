#include "it_effects.h"

#include <algorithm>
#include <cmath>

#include "it_filter.h"
#include "mixer.h"
#include "modulation.h"
#include "past_notes.h"
#include "st3_effects.h"
#include "tempo.h"

namespace {

// One octave of periods at 8363 Hz, C-5 to B-5 in the engine's Amiga units.
constexpr int32_t OctavePeriods[12] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907};
// The volume column's tone portamento speeds, by its value 0..9.
constexpr uint8_t ColumnPortaSpeeds[10] = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255};
constexpr int32_t FullFade = 65536;

bool Letter(const PatternNote& cell, char letter) { return cell.effect == static_cast<uint8_t>(letter); }
bool IsNoteByte(uint8_t note) { return note >= 1 && note <= HighestItNote; }
bool Linear(const Player& player) { return (player.song->flags & SongFlagLinearFrequencies) != 0; }
bool InstrumentMode(const Song& song) { return (song.flags & SongFlagInstrumentMode) != 0 && song.instrumentCount > 0; }

// The volume column's value as the file has it, or -1 for none.
int32_t ColumnValue(const PatternNote& cell) { return cell.volume == 0 ? -1 : cell.volume - 1; }
bool ColumnPorta(const PatternNote& cell) { return ColumnValue(cell) >= 193 && ColumnValue(cell) <= 202; }

const Instrument* ChannelInstrument(const Song& song, const Channel& channel) {
    if (!InstrumentMode(song) || channel.instrument >= song.instrumentCount) return nullptr;
    return &song.instruments[channel.instrument];
}

const Sample& ChannelSample(const Channel& channel) {
    return channel.sample != nullptr ? *channel.sample : EmptySample;
}

// What the note's voice plays: while the key is held, the sample's sustain view (the
// loader keeps it behind the song's samples) where it has a sustain loop.
const Sample& KeyedSample(const Song& song, const Channel& channel) {
    const Sample& sample = ChannelSample(channel);
    // Only the song's own samples have a view; EmptySample lies outside the array.
    const bool own = channel.sample != nullptr && channel.sample != &EmptySample;
    const int64_t k = own ? channel.sample - song.samples : -1;
    if (channel.keyOff || k < 0 || k >= song.sampleCount || sample.sustainMode == 0) return sample;
    return song.samples[song.sampleCount + k];
}

// A key released (or held again) moves the sounding voice between the sample and its
// sustain view, from where it is: past the new loop's end it wraps into that loop.
void FollowKey(Channel& channel, const Sample& keyed) {
    Voice* voice = channel.voice;
    if (voice == nullptr || voice->sample == nullptr || voice->sample == &keyed) return;
    if (voice->sample->data == keyed.data && voice->nextSample == nullptr) voice->sample = &keyed;
}

// The song's sample a key plays: through the keyboard of `instrument` (0-based), or by
// the number the cell gave in sample mode; nullptr for none. `note` becomes the note it plays.
const Sample* InstrumentKeySample(const Song& song, uint8_t instrument, int32_t& note) {
    int32_t number = instrument + 1;
    if (InstrumentMode(song)) {
        if (instrument >= song.instrumentCount) return nullptr;
        const ItKey key = song.instruments[instrument].keyboard[std::clamp(note, 0, 119)];
        note = key.note;
        number = key.sample;
    }
    if (number < 1 || song.samples == nullptr) return nullptr;
    return number <= song.sampleCount ? &song.samples[number - 1] : &EmptySample;
}

// True while the channel's note sounds: its voice has a sample it has not played out.
bool Sounding(const Channel& channel) {
    return channel.sample != nullptr && !channel.noteStopped && channel.voice != nullptr &&
           channel.voice->sample != nullptr;
}

// The channel takes another sample without a new note: a sounding voice reads on in it
// from where it stands, at the pitch it has, or from its start when that lies beyond
// the new sample's loop end (its end, without a loop).
void SwitchSample(Channel& channel, const Sample& sample) {
    if (Sounding(channel)) {
        Voice& voice = *channel.voice;
        voice.sample = &sample;
        const bool loops = sample.loopMode != LoopNone && sample.loopLength > 0;
        if (voice.posInt >= (loops ? sample.loopStart + sample.loopLength : sample.length)) {
            voice.posInt = 0;
            voice.posFrac = 0;
            voice.direction = 1;
        }
    }
    channel.sample = &sample;
    channel.c2spd = sample.c2spd;
}

// Raises the pitch by `up`: 1/64 semitone on the linear scale, else engine Amiga units.
void RaisePitch(const Player& player, Channel& channel, int32_t up) {
    channel.periodDelta += Linear(player) ? up : -up;
    channel.flags |= FlagFrequency;
}

// The note stops: its voice falls silent until the next note.
void CutNote(Channel& channel) {
    channel.flags |= FlagTrigger;
    channel.offsetPastEnd = 1;
    channel.noteStopped = 1;
}

// A note replaces the channel's sounding one: in instrument mode that one is cut or, by
// its new note action, plays on as a past note (released or fading if the action says
// so); then the new note's duplicate check reaches the channel's past notes.
void NewNoteAction(Player& player, Channel& channel, const PatternNote& cell) {
    const Song& song = *player.song;
    if (!InstrumentMode(song)) return;
    const uint8_t instrument = cell.instrument != 0 ? static_cast<uint8_t>(cell.instrument - 1) : channel.instrument;
    int32_t note = cell.note - 1;
    const Sample* sample = InstrumentKeySample(song, instrument, note);
    if (sample == nullptr) return;  // a key without a sample leaves the sounding note alone
    const auto index = static_cast<int32_t>(&channel - player.channels);
    if (channel.newNoteAction != NoteActionCut) {
        PastNote* past = PushNoteAside(player, channel, index);
        if (past != nullptr) ActOnNote(song, past->note, channel.newNoteAction);
    }
    CheckDuplicates(player, index, instrument, static_cast<uint8_t>(cell.note - 1), sample);
}

// A note still heard: not cut, its sample not ended, not faded out, its volume envelope
// not ended at 0.
bool NoteSounds(const Channel& channel) {
    if (channel.noteStopped || channel.voice == nullptr || channel.voice->sample == nullptr) return false;
    if (channel.fading && channel.noteFade == 0) return false;
    return !((channel.envelopeEnded & 1) && channel.envVolume == 0);
}

// The envelopes with the carry flag that a new note of the same instrument continues
// from where the sounding note has them, while its key is held.
struct CarriedEnvelopes {
    uint8_t mask = 0;
    int32_t positions[3] = {};

    CarriedEnvelopes(const Song& song, const Channel& channel, uint8_t nextInstrument) {
        const Instrument* instrument = ChannelInstrument(song, channel);
        if (instrument == nullptr || channel.instrument != nextInstrument || channel.keyOff || !NoteSounds(channel)) {
            return;
        }
        for (int32_t k = 0; k < 3; ++k) {
            if (instrument->envelopes[k].flags & ItEnvelopeCarry) mask |= static_cast<uint8_t>(1 << k);
            positions[k] = channel.envelopePositions[k];
        }
    }
    void Restore(Channel& channel) const {
        for (int32_t k = 0; k < 3; ++k) {
            if (mask & (1 << k)) channel.envelopePositions[k] = positions[k];
        }
    }
};

// The note starts: the sample from its start (or the offset), envelopes and fade anew.
void Trigger(Channel& channel) {
    channel.flags |= FlagTrigger | FlagFrequency | FlagVolume | FlagPan;
    channel.noteStopped = 0;
    channel.noteCutInColumn = 0;
    channel.offsetPastEnd = 0;
    channel.keyOff = 0;
    channel.fading = 0;
    channel.noteFade = FullFade;
    channel.envelopeEnded = 0;
    for (int32_t& position : channel.envelopePositions) position = 0;
    if (channel.voice != nullptr) channel.voice->startOffset = 0;
    if ((channel.waveControl & 0x0F) < 4) channel.vibPos = 0;
    if ((channel.waveControl >> 4) < 4) channel.tremoloPos = 0;
    channel.retrigCount = 0;
    channel.retrigCounting = 0;
}

// The pan a note takes: the instrument's or the sample's own, moved by the note's
// distance from the instrument's pitch-pan centre.
void NotePan(const Song& song, Channel& channel, const Sample& sample) {
    const Instrument* instrument = ChannelInstrument(song, channel);
    // From the channel's own pan: an instrument's or sample's pan lasts for its note only.
    channel.pan = channel.channelPan;
    channel.surround = channel.channelSurround;
    channel.panDelta = 0;
    if (instrument != nullptr && instrument->panUsed) channel.pan = instrument->defaultPan;
    if (sample.panUsed) channel.pan = static_cast<int32_t>(sample.panning);
    if (instrument != nullptr && instrument->pitchPanSeparation != 0) {
        const int32_t moved = (channel.keyNote - instrument->pitchPanCentre) * instrument->pitchPanSeparation / 2;
        channel.pan = std::clamp(channel.pan + moved, 0, 255);
    }
    if ((instrument != nullptr && instrument->panUsed) || sample.panUsed) channel.surround = 0;
}

// The sounding note's envelopes from their start and its fade-out undone.
void RestartEnvelopes(Channel& channel) {
    channel.noteFade = FullFade;
    channel.fading = 0;
    channel.envelopeEnded = 0;
    for (int32_t& position : channel.envelopePositions) position = 0;
}

// An instrument number without a note (nor portamento) restarts the sounding note's
// envelopes where it names another instrument, or under old effects the same one, while
// its key is held; under old effects also once released (the same row's key-off
// included), which the restart undoes.
void InstrumentNumberAlone(const Player& player, Channel& channel, bool otherNumber) {
    if (channel.sample == nullptr || channel.noteStopped) return;
    if (!otherNumber && !player.rules.oldEffects) return;
    if (channel.keyOff && !player.rules.oldEffects) return;
    RestartEnvelopes(channel);
}

void SetVolume(Channel& channel, int32_t volume) { SetChannelVolume(channel, std::clamp(volume, 0, 64)); }

// X, S8x, P and the volume column's pan: the channel's own pan, out of surround.
void SetPan(Channel& channel, int32_t pan) {
    channel.pan = channel.channelPan = pan;
    channel.panDelta = 0;
    channel.surround = channel.channelSurround = 0;
    channel.flags |= FlagPan;
}

// A note played before that no longer sounds: cut by SCx, its sample run out, or its
// volume envelope ended at 0 (a note column's cut leaves no note to play again).
bool NoteGoneSilent(const Channel& channel) {
    if (channel.sample == nullptr || channel.noteCutInColumn) return false;
    if (channel.noteStopped || (channel.voice != nullptr && channel.voice->sample == nullptr)) return true;
    return (channel.envelopeEnded & 1) != 0 && channel.envVolume == 0;
}

void TakeNote(Player& player, Channel& channel, const PatternNote& played) {
    const Song& song = *player.song;
    // Under instrumentAloneRestartsSilentNote the number alone plays the last note again.
    PatternNote cell = played;
    if (player.rules.instrumentAloneRestartsSilentNote && cell.note == 0 && cell.instrument != 0 &&
        NoteGoneSilent(channel)) {
        cell.note = static_cast<uint8_t>(channel.keyNote + 1);
    }
    const bool portamento = Letter(cell, 'G') || Letter(cell, 'L') || ColumnPorta(cell);
    const bool noteByte = IsNoteByte(cell.note);
    // The number of an instrument the song lacks changes nothing: the sounding note and
    // the notes after it keep the channel's instrument.
    const uint8_t number = InstrumentMode(song) && cell.instrument > song.instrumentCount ? 0 : cell.instrument;
    const bool otherNumber = number != 0 && number - 1 != channel.instrument;
    const uint8_t instrument = number != 0 ? static_cast<uint8_t>(number - 1) : channel.instrument;
    int32_t note = noteByte ? cell.note - 1 : channel.keyNote;
    const Sample* sample = InstrumentKeySample(song, instrument, note);
    // The channel remembers the note and the number even where the keyboard maps the note
    // to no sample; IT then passes over the whole cell (channel.cellIgnored).
    if (number != 0 && (noteByte || cell.note == 0) && sample == nullptr && InstrumentMode(song)) {
        channel.instrument = instrument;
        if (noteByte) channel.keyNote = static_cast<uint8_t>(cell.note - 1);
        channel.cellIgnored = 1;
        return;
    }
    // A portamento slides the sounding note; one cut, faded out or ended starts anew, and
    // an empty sample leaves nothing to slide from either.
    const bool slides = portamento && Sounding(channel) && channel.sample->length != 0 && NoteSounds(channel);
    const bool startsNote = noteByte && !slides;
    const CarriedEnvelopes carried(song, channel, instrument);
    if (startsNote) NewNoteAction(player, channel, cell);
    if (number != 0) channel.instrument = instrument;
    if (noteByte) channel.keyNote = static_cast<uint8_t>(cell.note - 1);
    if (number != 0) {
        if (noteByte) ItInstrumentFilter(ChannelInstrument(song, channel), channel);
        // A slot the song lacks has no volume to give.
        if (sample != nullptr && sample != &EmptySample) {
            channel.volume = sample->volume;
            channel.volumeDelta = 0;
            channel.flags |= FlagVolume;
        }
        // Alone, another number swaps the sounding note's sample.
        if (cell.note == 0 && otherNumber && sample != nullptr) SwitchSample(channel, *sample);
        // Beside a portamento the envelopes restart under compatible Gxx only.
        if (portamento && player.rules.compatibleGxx && channel.sample != nullptr) {
            RestartEnvelopes(channel);
            // A note beside it holds the key again; the number alone leaves it released.
            if (noteByte) channel.keyOff = 0;
        }
    }
    if (cell.note == NoteCutNote) {
        CutNote(channel);
        channel.noteCutInColumn = 1;
    } else if (cell.note == KeyOffNote) {
        ItReleaseKey(song, channel);
    } else if (cell.note == NoteFadeNote) {
        if (ChannelInstrument(song, channel) != nullptr) channel.fading = 1;
    } else if (noteByte) {
        if (sample == nullptr) return;  // a key without a sample plays nothing
        channel.note = static_cast<uint8_t>(note);
        if (slides) {
            // The note slides from the pitch it has; an instrument number beside it
            // brings in the key's sample unless Gxx is compatible.
            if (number != 0 && !player.rules.compatibleGxx) SwitchSample(channel, *sample);
            channel.portaTarget = ItNotePeriod(song, note, channel.c2spd);
            // The instrument a portamento note names decides what the next note does.
            const Instrument* named = ChannelInstrument(song, channel);
            if (number != 0 && named != nullptr) channel.newNoteAction = named->newNoteAction;
        } else {
            channel.sample = sample;
            channel.c2spd = sample->c2spd;
            channel.notePeriod = channel.period = ItNotePeriod(song, note, sample->c2spd);
            channel.portaTarget = 0;
            const Instrument* noteInstrument = ChannelInstrument(song, channel);
            channel.envelopesOn = 0;
            for (int32_t k = 0; k < 3 && noteInstrument != nullptr; ++k) {
                if (noteInstrument->envelopes[k].flags & EnvelopeOn) channel.envelopesOn |= static_cast<uint8_t>(1 << k);
            }
            channel.newNoteAction = noteInstrument != nullptr ? noteInstrument->newNoteAction : uint8_t{NoteActionCut};
            NotePan(song, channel, *sample);
            Trigger(channel);
            carried.Restore(channel);
        }
    }
    if (number != 0 && !noteByte && !portamento) InstrumentNumberAlone(player, channel, otherNumber);
}

// The volume column on the row tick: volume, pan, fine slides and what the later ticks
// take from it (their speeds and depths).
void ColumnRow(const Player& player, Channel& channel, const PatternNote& cell) {
    const int32_t v = ColumnValue(cell);
    if (v < 0) return;
    if (v <= 64) {
        SetVolume(channel, v);
    } else if (v <= 84) {
        const int32_t x = (v - 65) % 10;
        if (x != 0) channel.volumeColumnMem = static_cast<uint8_t>(x);
        SetVolume(channel, channel.volume + (v <= 74 ? 1 : -1) * channel.volumeColumnMem);
    } else if (v <= 104) {
        const int32_t x = (v - 85) % 10;
        if (x != 0) channel.volumeColumnMem = static_cast<uint8_t>(x);
    } else if (v <= 124) {
        const int32_t x = (v - 105) % 10;
        if (x != 0) channel.effectMemory['E' - 'A'] = static_cast<uint8_t>(4 * x);
    } else if (v >= 128 && v <= 192) {
        SetPan(channel, std::min(255, (v - 128) * 4));
    } else if (v >= 193 && v <= 202) {
        const uint8_t speed = ColumnPortaSpeeds[v - 193];
        uint8_t& memory = channel.effectMemory[player.rules.compatibleGxx ? 'G' - 'A' : 'E' - 'A'];
        if (speed != 0) memory = speed;
        channel.portaSpeed = memory;
    } else if (v >= 203 && v <= 212) {
        if (v != 203) channel.vibDepth = static_cast<uint8_t>(v - 203);
    }
}

void SlidePeriod(Channel& channel, int32_t delta) {
    channel.period = static_cast<int32_t>(std::clamp<int64_t>(int64_t{channel.period} + delta, 1, 1 << 24));
    channel.flags |= FlagFrequency;
}

// H, U and the volume column's vibrato: the wave at the phase, IT's half depth (twice
// that with old effects); the phase moves every tick (old effects: the later ones).
void Vibrato(const Player& player, Channel& channel, int32_t quarter) {
    const int32_t w = VibratoWave(channel.waveControl & 0x0F, channel.vibPos);
    const int64_t amount = int64_t{w} * channel.vibDepth * (player.rules.oldEffects ? 2 : 1);
    const int64_t up = Linear(player) ? (amount * 5) >> 9 : amount >> 6;
    const auto scaled = static_cast<int32_t>(up * quarter / 4);
    RaisePitch(player, channel, channel.vibPos >= 0 ? scaled : -scaled);
    if (player.tick != 0 || !player.rules.oldEffects) channel.vibPos = AdvanceWavePhase(channel.vibPos, channel.vibSpeed);
}

void TakeVibrato(Channel& channel, uint8_t p) {
    if ((p >> 4) != 0) channel.vibSpeed = p >> 4;
    if ((p & 0x0F) != 0) channel.vibDepth = p & 0x0F;
}

// J: the note, then x, then y semitones up, by the tick.
void Arpeggio(const Player& player, Channel& channel, uint8_t p) {
    const int32_t step = player.tick % 3;
    const int32_t semitones = step == 0 ? 0 : step == 1 ? p >> 4 : p & 0x0F;
    if (semitones == 0) return;
    if (Linear(player)) {
        RaisePitch(player, channel, semitones * 64);
    } else {
        const double lower = channel.period * (1.0 - std::exp2(-semitones / 12.0));
        RaisePitch(player, channel, static_cast<int32_t>(lower));
    }
}

// D-like slides on a level: x0 up, 0y down on the later ticks; xF up and Fy down, fine,
// on the row tick.
int32_t SlideLevel(int32_t level, uint8_t p, bool rowTick, int32_t top) {
    const int32_t x = p >> 4, y = p & 0x0F;
    if (y == 0x0F && x != 0) return rowTick ? std::min(level + x, top) : level;
    if (x == 0x0F && y != 0) return rowTick ? std::max(level - y, 0) : level;
    if (rowTick) return level;
    if (y == 0) return std::min(level + x, top);
    if (x == 0) return std::max(level - y, 0);
    return level;
}

// P: x0 left, 0y right (fine on the row tick with F).
void PanSlide(Channel& channel, uint8_t p, bool rowTick) {
    const int32_t x = p >> 4, y = p & 0x0F;
    int32_t pan = channel.pan / 4;
    if (x == 0x0F && y != 0) {
        if (rowTick) pan += y;
    } else if (y == 0x0F && x != 0) {
        if (rowTick) pan -= x;
    } else if (!rowTick) {
        pan += x == 0 ? y : -x;
    }
    SetPan(channel, std::min(255, std::clamp(pan, 0, 64) * 4));
}

// Panbrello's waves, 256 steps a cycle from -64 to 64: sine, ramp down, square (S5x: 0, 1,
// 2; the random wave plays as the sine).
int32_t PanbrelloWave(uint8_t wave, uint8_t position) {
    if (wave == 1) return 64 - (position + 1) / 2;
    if (wave == 2) return position < 128 ? 64 : 0;
    return static_cast<int32_t>(std::lround(64.0 * std::sin(position * (2.0 * 3.14159265358979323846 / 256.0))));
}

// Y: the pan moves by the wave times the depth on every tick, the row tick too, and the
// position moves on by the speed.
void Panbrello(Channel& channel, uint8_t p) {
    if ((p >> 4) != 0) channel.panbrelloSpeed = p >> 4;
    if ((p & 0x0F) != 0) channel.panbrelloDepth = p & 0x0F;
    // Depth 16 would span the whole pan range: ±64 steps of 0..255.
    channel.panDelta = PanbrelloWave(channel.panbrelloWave, channel.panbrelloPos) * channel.panbrelloDepth / 4;
    channel.panbrelloPos = static_cast<uint8_t>(channel.panbrelloPos + channel.panbrelloSpeed);
    channel.flags |= FlagPan;
}

// O with SAx's high part: beside a note that starts, where it starts; beside a note a
// tone portamento slides to, where the sounding sample goes on at once. Past the
// sample's end nowhere new (old effects: at its end).
void SampleOffset(const Player& player, Channel& channel, const PatternNote& cell, uint8_t p) {
    const bool starts = (channel.flags & FlagTrigger) != 0;
    if (channel.voice == nullptr || channel.noteStopped) return;
    if (!starts && !(IsNoteByte(cell.note) && Sounding(channel))) return;
    const Sample& sample = ChannelSample(channel);
    uint32_t offset = (uint32_t{channel.offsetHigh} << 16) + uint32_t{p} * 256;
    if (offset >= sample.length) {
        if (!player.rules.oldEffects) return;
        offset = sample.length > 0 ? sample.length - 1 : 0;
    }
    if (starts) {
        channel.voice->startOffset = offset;
    } else {
        channel.voice->posInt = offset;
        channel.voice->posFrac = 0;
        channel.voice->direction = 1;
    }
}

void SpecialRow(Player& player, Channel& channel, uint8_t p) {
    const uint8_t x = p >> 4, y = p & 0x0F;
    switch (x) {
        case 0x5:
            channel.panbrelloWave = y & 3;
            channel.panbrelloPos = 0;
            break;
        case 0x7:
            // S70..S72: the channel's past notes cut, released, faded; S73..S76: what the
            // next note does to this one; S77/S78: the volume envelope off and on (S79..S7C
            // the others).
            if (y <= 2) {
                ActOnPastNotes(player, static_cast<int32_t>(&channel - player.channels),
                               y == 0 ? NoteActionCut : y == 1 ? NoteActionOff : NoteActionFade);
            } else if (y <= 6) {
                channel.newNoteAction = static_cast<uint8_t>(y - 3);
            } else if (y <= 12) {
                const auto bit = static_cast<uint8_t>(1 << ((y - 7) / 2));
                if ((y - 7) % 2 == 0)
                    channel.envelopesOn &= static_cast<uint8_t>(~bit);
                else
                    channel.envelopesOn |= bit;
            }
            break;
        case 0x8:
            SetPan(channel, y * 17);
            break;
        case 0x9:
            if (y <= 1) channel.surround = channel.channelSurround = y;
            channel.flags |= FlagPan;
            break;
        case 0xA: channel.offsetHigh = y; break;
        case 0xF: channel.activeMacro = y; break;
        default: break;
    }
}

// Under retriggerNeedsSoundingSample Q does nothing once the voice has played its sample out.
bool RetriggerIdle(const Player& player, const Channel& channel) {
    return player.rules.retriggerNeedsSoundingSample && channel.voice != nullptr && channel.voice->sample == nullptr;
}

void RowEffect(Player& player, Channel& channel, const PatternNote& cell, uint8_t p) {
    switch (cell.effect) {
        case 'H':
            TakeVibrato(channel, p);
            Vibrato(player, channel, 4);
            break;
        case 'U':
            TakeVibrato(channel, p);
            Vibrato(player, channel, 1);
            break;
        case 'K': Vibrato(player, channel, 4); St3RowEffect(player, channel, {0, 0, 0, 'D', p}, p); break;
        case 'J': break;
        case 'M':
            if (p <= 64) channel.channelVolume = p;
            break;
        case 'N': channel.channelVolume = SlideLevel(channel.channelVolume, p, true, 64); break;
        case 'O': SampleOffset(player, channel, cell, p); break;
        case 'P': PanSlide(channel, p, true); break;
        case 'S':
            SpecialRow(player, channel, p);
            if ((p >> 4) != 0x8) St3RowEffect(player, channel, cell, p);
            break;
        case 'V':
            if (p <= 128) player.globalVolume = p;
            break;
        case 'W': player.globalVolume = SlideLevel(player.globalVolume, p, true, 128); break;
        case 'X':
            SetPan(channel, p);
            break;
        case 'Y': Panbrello(channel, p); break;
        case 'Z': ItMacroEffect(player, channel, p); break;
        case 'Q':
            if (!RetriggerIdle(player, channel)) St3RowEffect(player, channel, cell, p);
            break;
        default: St3RowEffect(player, channel, cell, p); break;
    }
}

void ColumnTick(const Player& player, Channel& channel, const PatternNote& cell) {
    const int32_t v = ColumnValue(cell);
    if (v >= 85 && v <= 104) {
        SetVolume(channel, channel.volume + (v <= 94 ? 1 : -1) * channel.volumeColumnMem);
    } else if (v >= 105 && v <= 124) {
        const int32_t step = 4 * channel.effectMemory['E' - 'A'];
        SlidePeriod(channel, v <= 114 ? step : -step);
    } else if (v >= 193 && v <= 202 && !Letter(cell, 'G') && !Letter(cell, 'L')) {
        St3TonePortamento(channel);
    } else if (v >= 203 && v <= 212 && !Letter(cell, 'H') && !Letter(cell, 'U') && !Letter(cell, 'K')) {
        Vibrato(player, channel, 4);
    }
}

void TickEffect(Player& player, Channel& channel, const PatternNote& cell, uint8_t p) {
    switch (cell.effect) {
        case 'H': Vibrato(player, channel, 4); break;
        case 'U': Vibrato(player, channel, 1); break;
        case 'K': Vibrato(player, channel, 4); St3TickEffect(player, channel, {0, 0, 0, 'D', p}, p); break;
        case 'G': St3TonePortamento(channel); break;
        case 'L': St3TonePortamento(channel); St3TickEffect(player, channel, {0, 0, 0, 'D', p}, p); break;
        case 'J': Arpeggio(player, channel, p); break;
        case 'N': channel.channelVolume = SlideLevel(channel.channelVolume, p, false, 64); break;
        case 'P': PanSlide(channel, p, false); break;
        case 'W': player.globalVolume = SlideLevel(player.globalVolume, p, false, 128); break;
        case 'Y': Panbrello(channel, p); break;
        case 'M': case 'O': case 'V': case 'X': case 'Z': break;
        case 'Q':
            if (!RetriggerIdle(player, channel)) St3TickEffect(player, channel, cell, p);
            break;
        default: St3TickEffect(player, channel, cell, p); break;
    }
}

int32_t EnvelopeValue(const ItEnvelope& envelope, int32_t position) {
    const ItEnvelopeNode* nodes = envelope.nodes;
    if (envelope.count == 0) return 0;
    if (position <= nodes[0].tick) return nodes[0].value;
    for (int32_t k = 1; k < envelope.count; ++k) {
        if (position > nodes[k].tick) continue;
        const int32_t span = nodes[k].tick - nodes[k - 1].tick;
        if (span <= 0) return nodes[k].value;
        return nodes[k - 1].value + (nodes[k].value - nodes[k - 1].value) * (position - nodes[k - 1].tick) / span;
    }
    return nodes[envelope.count - 1].value;
}

// One tick on: the sustain loop while the key is held, else the loop; true once past the end.
bool StepEnvelope(const ItEnvelope& envelope, int32_t& position, bool keyHeld) {
    ++position;
    const ItEnvelopeNode* nodes = envelope.nodes;
    if ((envelope.flags & ItEnvelopeSustainLoop) && keyHeld) {
        if (position > nodes[envelope.sustainEnd].tick) position = nodes[envelope.sustainStart].tick;
    } else if (envelope.flags & ItEnvelopeLoop) {
        if (position > nodes[envelope.loopEnd].tick) position = nodes[envelope.loopStart].tick;
    } else if (position > nodes[envelope.count - 1].tick) {
        position = nodes[envelope.count - 1].tick;
        return true;
    }
    return false;
}

// The instrument's envelopes and the fade-out, one tick.
void Envelopes(const Player& player, Channel& channel) {
    const Instrument* instrument = ChannelInstrument(*player.song, channel);
    channel.filterEnvelope = -1;
    if (instrument == nullptr || channel.noteStopped) {
        channel.envVolume = 64;
        channel.envPan = 32;
        return;
    }
    for (int32_t k = 0; k < 3; ++k) {
        const ItEnvelope& envelope = instrument->envelopes[k];
        if (!(channel.envelopesOn & (1 << k)) || envelope.count == 0) {
            // An envelope S77/S79 paused holds the level it had on the tick before;
            // one the instrument does not play leaves the level alone.
            const bool paused = (envelope.flags & EnvelopeOn) && envelope.count != 0;
            if (k == ItVolumeEnvelope && !paused) channel.envVolume = 64;
            if (k == ItPanningEnvelope && !paused) channel.envPan = 32;
            continue;
        }
        const int32_t value = EnvelopeValue(envelope, channel.envelopePositions[k]);
        if (k == ItVolumeEnvelope) channel.envVolume = std::clamp(value, 0, 64);
        if (k == ItPanningEnvelope) channel.envPan = std::clamp(32 + value, 0, 64);
        if (k == ItPitchEnvelope && (envelope.flags & ItEnvelopeFilter)) ItFilterEnvelope(channel, value);
        if (k == ItPitchEnvelope && !(envelope.flags & ItEnvelopeFilter) && value != 0) {
            if (Linear(player)) {
                RaisePitch(player, channel, value * 32);
            } else {
                const double lower = channel.period * (1.0 - std::exp2(-value / 24.0));
                RaisePitch(player, channel, static_cast<int32_t>(lower));
            }
        }
        if (StepEnvelope(envelope, channel.envelopePositions[k], channel.keyOff == 0)) {
            // A volume envelope that has run out fades the note.
            if (k == ItVolumeEnvelope) channel.fading = 1;
            channel.envelopeEnded |= static_cast<uint8_t>(1 << k);
        }
    }
    if (channel.fading) channel.noteFade = std::max(0, channel.noteFade - instrument->fadeout);
}

// The levels IT multiplies, folded into the channel's fade-out level: the note's fade,
// the sample's and instrument's global volumes, the channel's and the song's volume.
void FoldLevels(const Player& player, Channel& channel, int32_t index) {
    const Instrument* instrument = ChannelInstrument(*player.song, channel);
    const int64_t sampleLevel = ChannelSample(channel).globalVolume;
    const int64_t instrumentLevel = instrument != nullptr ? instrument->globalVolume : 128;
    const bool disabled = (player.song->disabledChannels >> index) & 1;
    const int64_t product = int64_t{channel.noteFade} * sampleLevel * instrumentLevel * channel.channelVolume *
                            std::clamp(player.globalVolume, 0, 128);
    channel.fadeVolume = disabled ? 0 : static_cast<int32_t>(product / (64 * 128 * 64 * 128));
    channel.flags |= FlagVolume | FlagPan;
}

// The end of a note's tick, a channel's (index 0..) or a past note's (of channel index).
void FinishNoteTick(Player& player, Channel& channel, int32_t index) {
    Envelopes(player, channel);
    FoldLevels(player, channel, index);
    // The pan the voice takes: panbrello on top, the centre for surround.
    const int32_t pan = channel.pan;
    if (channel.surround) channel.pan = 128;
    channel.pan = std::clamp(channel.pan + channel.panDelta, 0, 255);
    const bool noteStarts = (channel.flags & FlagTrigger) != 0;
    const Sample& keyed = KeyedSample(*player.song, channel);
    UpdateVoice(player, channel, keyed);
    FollowKey(channel, keyed);
    channel.pan = pan;
    if (channel.voice != nullptr) ItUpdateFilter(channel, *channel.voice, noteStarts);
}

void FinishTick(Player& player, Channel& channel) {
    FinishNoteTick(player, channel, static_cast<int32_t>(&channel - player.channels));
}

// The tick SDx starts the cell's note on; 0 for a cell without a delay.
int32_t NoteDelayTick(const PlaybackRules& rules, const PatternNote& cell, uint8_t p) {
    if (!Letter(cell, 'S') || (p >> 4) != 0xD) return 0;
    if ((p & 0x0F) == 0 && rules.noteDelayZeroIsOne) return 1;
    return p & 0x0F;
}

// B, C and SBx under flowCommandsInChannelOrder: each overrides where the earlier
// channels sent the song, except that a break leaves a loop back as it is.
bool FlowInChannelOrder(Player& player, Channel& channel, const PatternNote& cell, RowFlow& flow) {
    const int32_t length = PlayableLength(*player.song);
    if (Letter(cell, 'B')) {
        player.nextOrder = cell.param < length ? cell.param : 0;
        player.nextRow = player.breakRow;
        flow.jumpSeen = true;
        return true;
    }
    if (Letter(cell, 'C')) {
        player.breakRow = cell.param;
        const bool loopedBack = player.nextRow >= 0 && player.nextOrder < 0;
        if (loopedBack) return true;
        if (player.nextOrder < 0) player.nextOrder = player.order + 1 < length ? player.order + 1 : 0;
        player.nextRow = cell.param;
        return true;
    }
    const uint8_t p = channel.effectMemory['S' - 'A'];
    if (!Letter(cell, 'S') || (p >> 4) != 0xB || (p & 0x0F) == 0) return false;
    channel.loopCount = channel.loopCount == 0 ? p & 0x0F : channel.loopCount - 1;
    if (channel.loopCount != 0) {
        player.nextOrder = -1;
        player.nextRow = channel.loopRow;
    } else if (player.rules.loopEndMovesLoopStart) {
        channel.loopRow = player.row + 1;
    }
    return true;
}

// SEx and S6x under patternDelayRepeatsRow: the first SEx of the row (under
// firstRowDelayCounts SE0 too) plays it x times more, and each S6x lengthens the row
// (under fineRowDelayEachRepeat every repeat of it).
bool RowDelay(Player& player, const Channel& channel, const PatternNote& cell, RowFlow& flow) {
    const uint8_t p = channel.effectMemory['S' - 'A'];
    if (!Letter(cell, 'S') || !player.rules.patternDelayRepeatsRow) return false;
    const int32_t x = p >> 4, y = p & 0x0F;
    if (x == 0xE) {
        if (!flow.rowDelaySeen && (y != 0 || player.rules.firstRowDelayCounts)) {
            flow.rowDelaySeen = true;
            player.rowRepeatsLeft = y;
        }
        return true;
    }
    if (x != 0x6) return false;
    player.patternDelayTicks += y;
    return true;
}

}  // namespace

int32_t ItNotePeriod(const Song& song, int32_t note, uint32_t c5speed) {
    if (c5speed == 0) c5speed = 8363;
    note = std::clamp(note, 0, 119);
    if (song.flags & SongFlagLinearFrequencies) {
        const double shift = 768.0 * std::log2(c5speed / 8363.0);
        return static_cast<int32_t>(std::lround(4608.0 - 64.0 * (note - 60) - shift));
    }
    const int64_t atRate = (int64_t{OctavePeriods[note % 12]} << 5) >> (note / 12);
    return static_cast<int32_t>(std::max<int64_t>(atRate * 8363 / c5speed, 1));
}

uint8_t ItEffectParam(const PlaybackRules& rules, Channel& channel, const PatternNote& cell) {
    if (cell.effect < 'A' || cell.effect > 'Z') return cell.param;
    char slot = static_cast<char>(cell.effect);
    switch (cell.effect) {
        case 'A': case 'B': case 'C': case 'M': case 'V': case 'X': case 'Z':
            return cell.param;
        case 'F': slot = 'E'; break;
        case 'G': slot = rules.compatibleGxx ? 'G' : 'E'; break;
        case 'K': case 'L': slot = 'D'; break;
        case 'U': slot = 'H'; break;
        default: break;
    }
    uint8_t& memory = channel.effectMemory[slot - 'A'];
    if (cell.param != 0) memory = cell.param;
    return memory;
}

void ItFlowEffect(Player& player, Channel& channel, const PatternNote& cell, RowFlow& flow) {
    if (player.rules.flowCommandsInChannelOrder && FlowInChannelOrder(player, channel, cell, flow)) return;
    if (RowDelay(player, channel, cell, flow)) return;
    if (!Letter(cell, 'C')) {
        St3FlowEffect(player, channel, cell, flow);
        return;
    }
    // The row is in hex; one beyond the next pattern's rows starts it at row 0.
    player.nextRow = cell.param;
    if (!flow.jumpSeen) player.nextOrder = player.order + 1;
    if (player.nextOrder >= PlayableLength(*player.song)) player.nextOrder = 0;
}

void ItProcessRowChannel(Player& player, Channel& channel, const PatternNote& cell, RowFlow& flow) {
    channel.periodDelta = 0;
    channel.volumeDelta = 0;
    if (!player.rules.panbrelloHolds) channel.panDelta = 0;
    channel.flags = FlagVolume | FlagPan | FlagFrequency;
    channel.cellIgnored = 0;
    const uint8_t p = ItEffectParam(player.rules, channel, cell);
    if (NoteDelayTick(player.rules, cell, p) == 0) {
        TakeNote(player, channel, cell);
        if (!channel.cellIgnored) ColumnRow(player, channel, cell);
    }
    if (!channel.cellIgnored) {
        RowEffect(player, channel, cell, p);
        ItFlowEffect(player, channel, cell, flow);
    }
    FinishTick(player, channel);
}

void ItProcessTickChannel(Player& player, Channel& channel, const PatternNote& cell) {
    channel.periodDelta = 0;
    channel.volumeDelta = 0;
    if (!player.rules.panbrelloHolds) channel.panDelta = 0;
    channel.flags = FlagVolume | FlagPan | FlagFrequency;
    const uint8_t p = ItEffectParam(player.rules, channel, cell);
    const int32_t delay = NoteDelayTick(player.rules, cell, p);
    if (delay != 0 && player.tick == delay) {
        TakeNote(player, channel, cell);
        if (!channel.cellIgnored) ColumnRow(player, channel, cell);
    }
    if (!channel.cellIgnored) {
        ColumnTick(player, channel, cell);
        TickEffect(player, channel, cell, p);
    }
    FinishTick(player, channel);
}

void ItProcessPastNotes(Player& player) {
    for (PastNote& past : player.pastNotes) {
        if (!past.active) continue;
        Channel& note = past.note;
        note.periodDelta = 0;
        note.volumeDelta = 0;
        note.panDelta = 0;
        note.flags = FlagVolume | FlagPan | FlagFrequency;
        FinishNoteTick(player, note, past.owner);
        ReleaseEndedPastNote(player, past);
    }
}
