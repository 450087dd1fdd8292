// Channel modulation: pitch and frequency, vibrato, tremolo, tremor, tone
// portamento, the volume column, envelopes, fade-out, auto-vibrato, and the
// hand-over of a channel's requests to its mixer voice.
#pragma once
#include <cstdint>

#include "channel.h"
#include "player.h"
#include "rules.h"
#include "song.h"

// Amiga-scale period of note n with finetune f (1/128 semitone).
int32_t AmigaPeriod(int32_t note, int32_t finetune);
// Linear-scale period: 7680 - 64 × realNote - finetune / 2.
int32_t LinearPeriod(uint8_t realNote, int32_t finetune);
// FT2's Amiga period of a note (0 = C-0) at a finetune of -128..127.
int32_t Ft2AmigaPeriod(int32_t note, int32_t finetune);
// The Amiga period of a note by the rules in force.
int32_t NoteAmigaPeriod(const PlaybackRules& rules, int32_t note, int32_t finetune);
// Under finetuneByChannel: the channel's finetune from effect 14, x = 5 (the low
// nibble of `param`, signed, in eighths of a semitone) until the next instrument number.
void SetChannelFinetune(Channel& channel, uint8_t param);
// The Amiga period `semitones` above the first note of ProTracker's three octaves
// (C-1..B-3 in the finetune's row) at or above the pitch of `period`; past B-3 the
// steps read on into the next finetune's row. 0 where no note of the row is that high.
int32_t PeriodTableNote(const PlaybackRules& rules, int32_t period, int32_t finetune, int32_t semitones);
// Playback frequency in Hz of period + periodDelta on the song's scale, before the
// 100 Hz floor. The sum must not be 0. Out-of-range results saturate to INT32_MIN.
int32_t PeriodFrequency(const Song& song, int32_t period, int32_t periodDelta);

// Waveform value 0..256 of the vibrato/tremolo shape (bits 0-1 of a waveControl
// nibble) for one of the two effects at phase -32..31.
// With `amigaSine` the sine is ProTracker's (see amigaSineTable).
int32_t VibratoWave(uint8_t shape, int8_t phase, bool amigaSine = false);
int32_t TremoloWave(uint8_t shape, int8_t phase, bool amigaSine = false);
// Vibrato/tremolo phase advance: adds speed in 8-bit arithmetic, then -64 if above 31.
int8_t AdvanceWavePhase(int8_t phase, uint8_t speed);

// A volume command: the channel's volume, with any tremolo or tremor level dropped.
void SetChannelVolume(Channel& channel, int32_t volume);
// Under portamentoStopsAtTarget: the tone portamento slides to the note just read, in
// the direction it lies in.
void SetPortamentoTarget(Channel& channel);
void StepTonePortamento(const PlaybackRules& rules, Channel& channel);
void ApplyVibrato(Channel& channel, bool amigaSine = false);
void ApplyTremolo(const PlaybackRules& rules, Channel& channel);
void ApplyTremor(Channel& channel);
void ApplyVolumeColumn(const PlaybackRules& rules, Channel& channel, uint8_t volumeByte);

// Advances one envelope by one tick and writes its output (see EnvelopeState).
void StepEnvelope(const PlaybackRules& rules, Channel& channel, int32_t& point, int32_t& tick, int32_t& value, int32_t& step,
                  uint8_t& done, int32_t& output, uint8_t envelopeFlags, uint8_t pointCount,
                  const EnvelopePoint* points, uint8_t loopEnd, uint8_t loopStart, uint8_t sustain,
                  uint8_t requestFlag);
// StepEnvelope on the instrument's volume (panning) envelope, only when that envelope
// is on and the channel's one is not done.
void StepVolumeEnvelope(const PlaybackRules& rules, Channel& channel, const Instrument& instrument);
void StepPanningEnvelope(const PlaybackRules& rules, Channel& channel, const Instrument& instrument);
// After key-off: fadeVolume falls by the instrument's fadeout, not below 0; FlagVolume.
// Does nothing while the key is held.
void StepFadeOut(Channel& channel, const Instrument& instrument);
void ApplyAutoVibrato(Channel& channel, const Instrument& instrument);
// The vibrato's and tremolo's phases back to 0, where their waveforms ask for it.
void ResetWavePhases(Channel& channel);
void ResetChannelForSample(Channel& channel, const Sample& sample);

// Applies the channel's requests to its voice, one of the player's, at the end of a tick.
void UpdateVoice(Player& player, Channel& channel, const Sample& sample);
