#include "modulation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "mixer.h"
#include "support.h"

namespace {

// 2^((132 - k) / 12) × 13.375 rounded: the Amiga period of note k without finetune.
// The exponent is formed by multiplying with 1/12, not by dividing.
int64_t ComputeAmigaNotePeriod(int64_t note) {
    const double exponent = static_cast<double>(132 - note) * (1.0 / 12.0);
    return RoundToInt(FloatPow(2.0, exponent) * 13.375);
}

// The notes every format reaches, worked out once when the program starts: arpeggio and
// glissando look notes up several times a tick, and the wide power is slow.
struct AmigaNoteTable {
    static constexpr int64_t Notes = 256;
    int64_t periods[Notes];
    AmigaNoteTable() {
        for (int64_t note = 0; note < Notes; ++note) periods[note] = ComputeAmigaNotePeriod(note);
    }
};
const AmigaNoteTable AmigaNotes;

int64_t AmigaNotePeriod(int64_t note) {
    if (note >= 0 && note < AmigaNoteTable::Notes) return AmigaNotes.periods[note];
    return ComputeAmigaNotePeriod(note);
}

// The PAL Amiga's sound clock, 3,546,895 Hz, over engine periods four times the Amiga's.
constexpr int64_t PalAmigaClock = 14187580;

int32_t SaturateToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Period sums are taken without wrap-around, so a far-slid period cannot fold back
// into the audible range.
int64_t PeriodSum(int32_t period, int32_t periodDelta) {
    return static_cast<int64_t>(period) + periodDelta;
}

// |sin| over one 64-step cycle, 0..256, with 3.141592 (not the exact pi) in double precision.
int32_t SineWaveValue(int8_t phase) {
    return RoundToInt(FloatAbs(FloatSin(phase * 2 * 3.141592 * 0.015625)) * 256);
}

// SineWaveValue of every int8 phase, indexed by the phase's byte; worked out once.
const std::array<int16_t, 256> SineWaveTable = [] {
    std::array<int16_t, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = static_cast<int16_t>(SineWaveValue(static_cast<int8_t>(i)));
    return table;
}();

int32_t SineWave(int8_t phase) { return SineWaveTable[static_cast<uint8_t>(phase)]; }

// 255 × |sin| rounded down over one 64-step cycle, by the phase's place in its half.
const std::array<int16_t, 32> AmigaSineTable = [] {
    std::array<int16_t, 32> table{};
    for (int k = 0; k < 32; ++k) table[k] = static_cast<int16_t>(255 * std::sin(k * 3.14159265358979323846 / 32));
    return table;
}();

int32_t Sine(int8_t phase, bool amigaSine) { return amigaSine ? AmigaSineTable[phase & 31] : SineWave(phase); }

int32_t RampWave(int8_t phase) {
    return phase >= 0 ? (phase & 31) * 8 : 255 - (phase & 31) * 8;
}

// The auto-vibrato sine at phase 0..255, -64..64 with its sign.
int32_t AutoVibratoSine(int32_t phase) {
    // 3.141592 as a single-precision number; the product is exact in double.
    const double angle = phase * 2 * static_cast<double>(3.141592f) * (1.0 / 256);
    return RoundToInt(FloatSin(angle) * 64);
}

// AutoVibratoSine of phases 0..255, worked out once.
const std::array<int8_t, 256> AutoVibratoSineTable = [] {
    std::array<int8_t, 256> table{};
    for (int phase = 0; phase < 256; ++phase) table[phase] = static_cast<int8_t>(AutoVibratoSine(phase));
    return table;
}();

// Auto-vibrato waveform at phase 0..255, -64..64 with its sign.
int32_t AutoVibratoWave(uint8_t type, int32_t phase) {
    switch (type) {
        case 0:
            if (phase >= 0 && phase < 256) return AutoVibratoSineTable[phase];
            return AutoVibratoSine(phase);
        case 1:
            return phase < 128 ? 64 : -64;
        case 2:
            return (128 - ((phase + 128) & 255)) >> 1;
        case 3:
            return (128 - ((384 - phase) & 255)) >> 1;
        default:
            // Not a waveform of the format: no auto-vibrato.
            return 0;
    }
}

// The linear frequency 8363 × 2^(pitch / 768) Hz is asked for on every tick of
// every channel. Between these pitches (about 1 Hz to 10^9 Hz, so no saturation)
// it comes from a table of one octave instead of the extended-precision exponential.
constexpr int64_t TablePitchLow = -10000;
constexpr int64_t TablePitchHigh = 13000;

// 2^(r / 768) for r = 0..767, summed by the compiler as the series of
// e^(r / 768 × ln 2) in extended precision and rounded to double once, so that the
// program does not spend 768 exponentials at start-up.
constexpr std::array<double, 768> OctaveTable = [] {
    std::array<double, 768> table{};
    constexpr long double ln2 = 0.693147180559945309417232121458176568L;
    for (int r = 0; r < 768; ++r) {
        const long double z = r * ln2 / 768;
        long double term = 1;
        long double sum = 1;
        for (int n = 1; n < 30; ++n) {  // z < 0.7: the terms fall below 2^-64 of the sum by n = 19
            term = term * z / n;
            sum += term;
        }
        table[r] = static_cast<double>(sum);
    }
    return table;
}();

// The linear frequency rounded to whole Hz, from the table and an exact power of
// two; false where the caller must use the exponential. The estimate is within
// 1e-15 of itself of the exact 8363 × 2^(pitch / 768), and the exponential's
// value, whose exponent pitch × (1/768) is rounded, within 4e-15. So wherever the
// estimate lies more than 2^-44 (6e-14) of itself away from a half, the two round
// to the same integer; the rare estimates closer to a half are left to the caller.
bool LinearFrequencyFromTable(int64_t pitch, int32_t* frequency) {
    if (pitch < TablePitchLow || pitch > TablePitchHigh) return false;
    const int64_t octave = (pitch >= 0 ? pitch : pitch - 767) / 768;  // rounded down
    const auto r = static_cast<size_t>(pitch - octave * 768);
    const double scale = std::bit_cast<double>(static_cast<uint64_t>(1023 + octave) << 52);  // 2^octave
    const double estimate = 8363 * (OctaveTable[r] * scale);
    const auto whole = static_cast<int64_t>(estimate);  // positive: truncation rounds down
    const double fraction = estimate - static_cast<double>(whole);
    if (FloatAbs(fraction - 0.5) <= estimate * 0x1p-44) return false;
    *frequency = static_cast<int32_t>(whole + (fraction > 0.5 ? 1 : 0));
    return true;
}

// The linear frequency as 16-bit arithmetic gives it beyond the table's octaves:
// 9216 - period (here pitch + 4608) wraps at 16 bits, the octave's shift at 5, and C-4's
// octave stands 8 shifts down from the top of the table.
int32_t WrappedLinearFrequency(int64_t pitch) {
    const auto value = static_cast<uint32_t>(pitch + 4608) & 0xFFFF;
    const uint32_t shift = (14 - value / 768) & 31;
    const auto top = static_cast<uint64_t>(8363.0 * 256 * OctaveTable[value % 768]);
    return static_cast<int32_t>(top >> shift);
}

// A pitch whose octave lies outside the 15 the table's shifts reach.
bool BeyondLinearOctaves(int64_t pitch) { return pitch + 4608 < 0 || pitch + 4608 >= 15 * 768; }

// The voice's step for a rate in whole Hz.
void SetStepFromRate(Voice& voice, uint32_t hz) {
    const auto rate = static_cast<uint32_t>(MixRate);
    voice.stepInt = hz / rate;
    voice.stepFrac = static_cast<uint32_t>((static_cast<uint64_t>(hz % rate) << PositionFractionBits) / rate);
}

// The voice's step for an Amiga period, 1712 × 8363 / period Hz with the fraction kept.
void SetStepFromAmigaPeriod(Voice& voice, int64_t period) {
    const unsigned __int128 scaled = static_cast<unsigned __int128>(1712 * 8363) << PositionFractionBits;
    const auto step = static_cast<uint64_t>(scaled / (static_cast<unsigned __int128>(period) * MixRate));
    voice.stepInt = static_cast<uint32_t>(step >> PositionFractionBits);
    voice.stepFrac = static_cast<uint32_t>(step);
}

// √(k / 256) for k = 0..256: the square-root pan law's share of one side.
const std::array<double, 257> PanShares = [] {
    std::array<double, 257> shares{};
    for (int k = 0; k <= 256; ++k) shares[k] = std::sqrt(k / 256.0);
    return shares;
}();

// Under squareRootPanLaw: pan 0 is the left side; 255 still leaves 1/16 on the left.
void SetSquareRootGains(Voice& voice) {
    voice.leftVolume = RoundToInt(voice.volume * PanShares[256 - voice.pan]);
    voice.rightVolume = RoundToInt(voice.volume * PanShares[voice.pan]);
}

void SetLinearGains(Voice& voice) {
    voice.leftVolume = voice.volume * voice.pan / 255;
    voice.rightVolume = voice.volume * (255 - voice.pan) / 255;
}

void SetGains(const PlaybackRules& rules, Voice& voice) {
    if (rules.squareRootPanLaw)
        SetSquareRootGains(voice);
    else
        SetLinearGains(voice);
}

// Under squareRootPanLaw: the envelope swings the pan as far as the nearer end allows,
// at the centre by 4 units per envelope step.
int32_t EnvelopedPanInSteps(const Channel& channel) {
    const int32_t p = std::clamp(channel.pan, 0, 255);
    const int32_t room = 128 - (p >= 128 ? p - 128 : 128 - p);
    const int32_t moved = p + ((channel.envPan - 32) * room) / 32;
    return std::clamp(moved, 0, 255);
}

// The envelope can move the pan only as far as there is room to the nearer end: 4 units
// per envelope step at the centre, none at the ends, the room counted in whole steps.
int32_t EnvelopedPanInWholeSteps(const Channel& channel) {
    const int64_t p = channel.pan;
    const int64_t room = (128 - (p >= 128 ? p - 128 : 128 - p)) / 32;
    const int64_t moved = p + room * (static_cast<int64_t>(channel.envPan) - 32);
    return static_cast<int32_t>(std::clamp<int64_t>(moved, 0, 255));
}

// The voice's pan from the channel's pan and its panning envelope.
int32_t EnvelopedPan(const PlaybackRules& rules, const Channel& channel) {
    return rules.squareRootPanLaw ? EnvelopedPanInSteps(channel) : EnvelopedPanInWholeSteps(channel);
}

// The voice volume 0..255 from the channel's volume, envelope, fade-out and the
// song's global volume, each product rounded to single precision.
int32_t VoiceVolume(const Channel& channel, int32_t globalVolume) {
    // A channel volume is 0..64 in the format; a stored 65..255 plays as 64, and a
    // tremolo or tremor that overshoots below 0 plays as silence, never inverted.
    const auto channelVolume = static_cast<int32_t>(
        std::clamp<int64_t>(static_cast<int64_t>(channel.volume) + channel.volumeDelta, 0, 64));
    // 255 / 2^35: full channel, envelope, fade-out and global volume give 127.5.
    constexpr float kVolumeScale = 7.4214768e-9f;
    static_assert(kVolumeScale == 255.0f / 34359738368.0f);

    // With in-format levels every double product below is exact, so each float
    // conversion rounds once, as a single-precision step does.
    float v = static_cast<float>(channel.envVolume);
    v = static_cast<float>(static_cast<double>(channelVolume) * v);
    v = static_cast<float>(static_cast<double>(channel.fadeVolume) * v);
    v = static_cast<float>(static_cast<double>(globalVolume) * v);
    v = static_cast<float>(static_cast<double>(kVolumeScale) * v);
    // Out-of-format envelope or fade-out levels must not push the gains past the
    // mixer's 0..255 scale.
    return std::clamp(RoundToInt(v), 0, 255);
}

// Hands a sounding voice to its twin; the left-behind voice ramps down to silence
// while it keeps playing. Returns the voice the new note starts on.
Voice* HandOverToTwin(Mixer& mixer, Voice* voice) {
    const int32_t index = voice->index;
    if (index < 0 || index >= MixedVoiceCount) return voice;  // not a channel voice
    const int32_t twinIndex = index < TwinVoiceOffset ? index + TwinVoiceOffset : index - TwinVoiceOffset;
    Voice& twin = mixer.voices[twinIndex];
    twin = *voice;
    twin.index = twinIndex;
    voice->volume = 0;
    voice->lastVolume = 0;
    voice->leftVolume = 0;
    voice->rightVolume = 0;
    return &twin;
}

// A voice left behind by a trigger ramps down to silence and then plays on unheard
// until the channel's next trigger overwrites it with a copy of its twin; nothing
// reads it in between. Once its ramp has ended at gain 0 it is released, so that
// the mixer no longer steps it through its loop.
void ReleaseSilentTwin(Mixer& mixer, const Voice& voice) {
    const int32_t index = voice.index;
    if (index < 0 || index >= MixedVoiceCount) return;  // not a channel voice
    Voice& twin = mixer.voices[index < TwinVoiceOffset ? index + TwinVoiceOffset : index - TwinVoiceOffset];
    // The mixer would set up no further ramp (the audible gains, in whole units, are
    // the targets) and skips a voice whose targets are 0.
    if (twin.sample != nullptr && twin.leftVolume == 0 && twin.rightVolume == 0 && twin.rampFramesLeft == 0 &&
        (twin.rampLeft >> 8) == 0 && (twin.rampRight >> 8) == 0) {
        twin.sample = nullptr;
    }
}

}  // namespace

int32_t AmigaPeriod(int32_t note, int32_t finetune) {
    const int64_t base = AmigaNotePeriod(note);
    // Far beyond any stored finetune; keeps the products below inside 64 bits.
    const int64_t fine = std::clamp<int64_t>(finetune, -65536, 65536);
    int64_t result;
    if (fine < 0 && note != 0) {
        result = base - ((base - AmigaNotePeriod(int64_t{note} - 1)) * -fine) / 128;
    } else {
        // At note 0 a negative finetune uses the distance to the next note and so
        // moves the period away from it.
        result = base + ((AmigaNotePeriod(int64_t{note} + 1) - base) * fine) / 128;
    }
    return SaturateToInt32(result);
}

namespace {

// FT2's Amiga periods in the units of ProTracker's first octave, a step of 1/8 semitone
// apart: from C at finetune -8 (B of the octave below) to B at +7, then the value that
// the last 1/16 step pairs with (the table repeats its last entry there rather than
// reaching into the next octave).
constexpr uint16_t Ft2EighthPeriods[105] = {
    907, 900, 894, 887, 881, 875, 868, 862, 856, 850, 844, 838, 832, 826, 820, 814, 808, 802, 796, 791, 785,
    779, 774, 768, 762, 757, 752, 746, 741, 736, 730, 725, 720, 715, 709, 704, 699, 694, 689, 684, 678, 675,
    670, 665, 660, 655, 651, 646, 640, 636, 632, 628, 623, 619, 614, 610, 604, 601, 597, 592, 588, 584, 580,
    575, 570, 567, 563, 559, 555, 551, 547, 543, 538, 535, 532, 528, 524, 520, 516, 513, 508, 505, 502, 498,
    494, 491, 487, 484, 480, 477, 474, 470, 467, 463, 460, 457, 453, 450, 447, 443, 440, 437, 434, 431, 431};

}  // namespace

int32_t Ft2AmigaPeriod(int32_t note, int32_t finetune) {
    if (note < 0) note = 0;
    const int32_t octave = note / 12;
    // Steps of 1/16 semitone from C at finetune -128: 0 .. 207.
    const int32_t step = (note % 12) * 16 + (std::clamp(finetune, -128, 127) >> 3) + 16;
    const int64_t atOctave4 = step % 2 == 0 ? 2 * int64_t{Ft2EighthPeriods[step / 2]}
                                            : int64_t{Ft2EighthPeriods[step / 2]} + Ft2EighthPeriods[step / 2 + 1];
    // Octaves above the fourth truncate as a right shift does.
    if (octave >= 4) return static_cast<int32_t>(octave - 4 >= 31 ? 0 : atOctave4 >> (octave - 4));
    return static_cast<int32_t>(atOctave4 << (4 - octave));
}

int32_t NoteAmigaPeriod(const PlaybackRules& rules, int32_t note, int32_t finetune) {
    return rules.ft2AmigaPeriodTable ? Ft2AmigaPeriod(note, finetune) : AmigaPeriod(note, finetune);
}

void SetChannelFinetune(Channel& channel, uint8_t param) {
    channel.finetune = static_cast<int16_t>(static_cast<int8_t>(static_cast<uint8_t>(param << 4)));
    channel.finetuneSet = 1;
}

namespace {

// ProTracker's C-1..B-3 are the engine's notes 36..71; its table keeps one row of them
// per finetune, 0 to 7 and then -8 to -1, each with one unused word after its B-3.
constexpr int32_t TableFirstNote = 36;
constexpr int32_t TableNotes = 36;
constexpr int32_t TableRowWords = TableNotes + 1;

// The row after the finetune's in the table's order (after -1 the table ends: 0 again).
int32_t NextTableFinetune(int32_t finetune) {
    const int32_t row = (finetune >> 4) & 15;
    const int32_t next = (row + 1) & 15;
    return (next >= 8 ? next - 16 : next) * 16;
}

}  // namespace

int32_t PeriodTableNote(const PlaybackRules& rules, int32_t period, int32_t finetune, int32_t semitones) {
    // The row's periods fall from C-1 to B-3: halve towards the first at or below `period`.
    int32_t low = 0, high = TableNotes;
    while (low < high) {
        const int32_t middle = (low + high) / 2;
        if (NoteAmigaPeriod(rules, TableFirstNote + middle, finetune) <= period)
            high = middle;
        else
            low = middle + 1;
    }
    if (low == TableNotes) return 0;
    const int32_t k = low + semitones;
    if (k < TableNotes) return NoteAmigaPeriod(rules, TableFirstNote + k, finetune);
    if (k == TableNotes) return 0;  // the unused word
    return NoteAmigaPeriod(rules, TableFirstNote + k - TableRowWords, NextTableFinetune(finetune));
}

int32_t LinearPeriod(uint8_t realNote, int32_t finetune) {
    return 7680 - realNote * 64 - finetune / 2;
}

int32_t PeriodFrequency(const Song& song, int32_t period, int32_t periodDelta) {
    if (song.flags & SongFlagLinearFrequencies) {
        const int64_t pitch = 4608 - static_cast<int64_t>(period) + periodDelta;
        int32_t rounded;
        if (LinearFrequencyFromTable(pitch, &rounded)) return rounded;
        const double x = static_cast<double>(pitch) * (1.0 / 768);
        const double frequency = 8363 * FloatPow(2.0, x);
        // A wrapped note reaches 2^31 Hz and beyond: saturate as the hardware
        // conversion does, and let the 100 Hz floor catch it.
        if (!(frequency < 2147483647.5)) return INT32_MIN;
        return RoundToInt(frequency);
    }
    const int64_t divisor = PeriodSum(period, periodDelta);
    if (divisor == 0) return 0;  // callers never ask; no rate for a zero period
    return static_cast<int32_t>(14317056 / divisor);
}

int32_t VibratoWave(uint8_t shape, int8_t phase, bool amigaSine) {
    switch (shape & 3) {
        case 0: return Sine(phase, amigaSine);
        case 1: return RampWave(phase);
        default: return 255;  // square
    }
}

int32_t TremoloWave(uint8_t shape, int8_t phase, bool amigaSine) {
    switch (shape & 3) {
        case 1: return RampWave(phase);
        case 2: return 255;  // square
        default: return Sine(phase, amigaSine);
    }
}

// One cycle is 64 steps, -32..31.
int8_t AdvanceWavePhase(int8_t phase, uint8_t speed) {
    auto next = static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint8_t>(phase) + speed));
    if (next > 31) next = static_cast<int8_t>(next - 64);
    return next;
}

void SetChannelVolume(Channel& channel, int32_t volume) {
    channel.volume = volume;
    channel.volumeDelta = 0;
    channel.flags |= FlagVolume;
}

void SetPortamentoTarget(Channel& channel) {
    channel.portaTarget = channel.notePeriod;
    channel.portaDirection = channel.portaTarget > channel.period ? 1 : channel.portaTarget < channel.period ? -1 : 0;
}

namespace {

// Under portamentoStopsAtTarget: only in the direction taken with the note, and never
// again once arrived.
void StepPortamentoOnce(Channel& channel) {
    const int64_t step = channel.portaSpeed * 4 * int64_t{channel.portaDirection};
    int64_t period = channel.period + step;
    if (channel.portaDirection != 0 && (period - channel.portaTarget) * channel.portaDirection >= 0) {
        period = channel.portaTarget;
        channel.portaDirection = 0;
    }
    channel.period = static_cast<int32_t>(period);
}

// Towards the target from wherever the period stands, on every tick.
void StepPortamentoTowardTarget(Channel& channel) {
    const int64_t step = channel.portaSpeed * 4;
    const int64_t period = channel.period;
    const int64_t target = channel.portaTarget;
    if (period < target) {
        channel.period = static_cast<int32_t>(std::min(period + step, target));
    } else if (period > target) {
        channel.period = static_cast<int32_t>(std::max(period - step, target));
    }
}

}  // namespace

void StepTonePortamento(const PlaybackRules& rules, Channel& channel) {
    if (rules.portamentoStopsAtTarget)
        StepPortamentoOnce(channel);
    else
        StepPortamentoTowardTarget(channel);
    channel.flags |= FlagFrequency;
}

void ApplyVibrato(Channel& channel, bool amigaSine) {
    const int32_t w = VibratoWave(channel.waveControl & 0x0F, channel.vibPos, amigaSine);
    const int32_t d = ((w * channel.vibDepth) >> 7) * 4;
    channel.periodDelta = channel.vibPos >= 0 ? -d : d;
    channel.flags |= FlagFrequency;
}

void ApplyTremolo(const PlaybackRules& rules, Channel& channel) {
    int32_t w = TremoloWave(channel.waveControl >> 4, channel.tremoloPos, rules.amigaSineTable);
    if (rules.ft2TremoloWaveforms) {
        // Waveform 3 is a square, and the ramp turns with the vibrato's phase.
        const uint8_t shape = (channel.waveControl >> 4) & 3;
        if (shape == 3) w = 255;
        if (shape == 1) {
            w = (channel.tremoloPos & 31) * 8;
            if (channel.vibPos < 0) w = 255 - w;
        }
    }
    int64_t d = (w * channel.tremoloDepth) >> 6;
    const int64_t volume = channel.volume;
    if (channel.tremoloPos >= 0) {
        if (volume + d > 64) d = 64 - volume;  // also brings a volume above 64 down
        channel.volumeDelta = static_cast<int32_t>(d);
    } else {
        if (volume - d < 0) d = volume;
        channel.volumeDelta = static_cast<int32_t>(-d);
    }
    channel.tremoloPos = AdvanceWavePhase(channel.tremoloPos, channel.tremoloSpeed);
    channel.flags |= FlagVolume;
}

void ApplyTremor(Channel& channel) {
    if (channel.tremorCount >= channel.tremorOn) channel.volumeDelta = -channel.volume;
    channel.tremorCount = static_cast<uint8_t>(channel.tremorCount + 1);
    if (channel.tremorCount >= channel.tremorOn + channel.tremorOff) channel.tremorCount = 0;
    channel.flags |= FlagVolume;
}

void ApplyVolumeColumn(const PlaybackRules& rules, Channel& channel, uint8_t volumeByte) {
    const int32_t x = volumeByte & 0x0F;
    switch (volumeByte >> 4) {
        case 0x1: case 0x2: case 0x3: case 0x4: case 0x5:
            if (volumeByte > 0x50) return;
            SetChannelVolume(channel, volumeByte - 0x10);
            return;
        case 0x6:  // slide down, every tick
        case 0x8:  // fine slide down, row tick only
            if (rules.volumeColumnSlidesLater && volumeByte >> 4 == 0x6) return;
            SetChannelVolume(channel, std::max(channel.volume - x, 0));
            return;
        case 0x7:
        case 0x9:
            if (rules.volumeColumnSlidesLater && volumeByte >> 4 == 0x7) return;
            SetChannelVolume(channel, std::min(channel.volume + x, 64));
            return;
        case 0xA:
            if (x != 0 || !rules.volumeColumnVibratoSpeedZeroKeeps) channel.vibSpeed = static_cast<uint8_t>(x);
            return;
        case 0xB:
            channel.vibDepth = static_cast<uint8_t>(x);
            return;
        case 0xC:
            channel.pan = x * 16;
            channel.flags |= FlagPan;
            return;
        case 0xD:
        case 0xE: {
            if (rules.volumeColumnSlidesLater) return;
            // Unlimited here (the voice update clamps); two's-complement wrap keeps
            // an endless slide defined.
            const uint32_t pan = static_cast<uint32_t>(channel.pan);
            const uint32_t slide = static_cast<uint32_t>(x);
            channel.pan = static_cast<int32_t>(volumeByte >> 4 == 0xD ? pan - slide : pan + slide);
            channel.flags |= FlagPan;
            return;
        }
        case 0xF:
            if (x != 0) channel.portaSpeed = static_cast<uint8_t>(x * 16);
            if (rules.portamentoStopsAtTarget) return;  // the target came with the note
            channel.portaTarget = channel.notePeriod;
            channel.flags &= static_cast<uint8_t>(~FlagTrigger);
            return;
        default:
            return;
    }
}

void StepEnvelope(const PlaybackRules& rules, Channel& channel, int32_t& point, int32_t& tick, int32_t& value, int32_t& step,
                  uint8_t& done, int32_t& output, uint8_t envelopeFlags, uint8_t pointCount,
                  const EnvelopePoint* points, uint8_t loopEnd, uint8_t loopStart, uint8_t sustain,
                  uint8_t requestFlag) {
    const int32_t n = pointCount;
    // The unsigned compare also keeps a negative point index away from the array.
    if (static_cast<uint32_t>(point) < static_cast<uint32_t>(n)) {
        if (tick == points[point].tick) {
            // The loop jump comes first, so the last-point and sustain checks see the
            // loop start. A loop start beyond the points is no loop.
            // Under releasedSustainEndsLoop a released sustain point at the loop end ends the loop.
            const bool released = (envelopeFlags & EnvelopeSustain) && point == sustain && channel.keyOff != 0;
            const bool loopEnds = rules.releasedSustainEndsLoop && released;
            if ((envelopeFlags & EnvelopeLoop) && point == loopEnd && loopStart < n && !loopEnds) {
                point = loopStart;
                tick = points[point].tick;
            }
            if (point == n - 1) {
                output = points[point].value;
                done = 1;
                channel.flags |= requestFlag;
                return;
            }
            // Under panSustainSurvivesKeyOff a panning envelope that held there holds on.
            const bool panHeld = rules.panSustainSurvivesKeyOff && requestFlag == FlagPan && channel.panSustainHeld;
            if ((envelopeFlags & EnvelopeSustain) && point == sustain && (channel.keyOff == 0 || panHeld)) {
                if (requestFlag == FlagPan) channel.panSustainHeld = 1;
                output = points[point].value;  // hold until the key is released
                channel.flags |= requestFlag;
                return;
            }
            const EnvelopePoint& from = points[point];
            const EnvelopePoint& to = points[point + 1];
            // 16.16 in 64 bits: out-of-format values up to 65535 must not overflow.
            int64_t slope = 0;
            if (to.tick != from.tick) {
                const int64_t rise = (static_cast<int64_t>(to.value) - static_cast<int64_t>(from.value)) * EnvelopeUnit;
                slope = rise / (static_cast<int32_t>(to.tick) - static_cast<int32_t>(from.tick));
            }
            step = static_cast<int32_t>(static_cast<uint32_t>(slope));
            value = static_cast<int32_t>(static_cast<uint32_t>(from.value) << EnvelopeFractionBits);
            ++point;
        } else {
            value = static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(step));
        }
    }
    output = value >> EnvelopeFractionBits;
    // A tick that has passed its point runs on for good; let it wrap, not overflow.
    tick = static_cast<int32_t>(static_cast<uint32_t>(tick) + 1);
    channel.flags |= requestFlag;
}

void StepVolumeEnvelope(const PlaybackRules& rules, Channel& channel, const Instrument& instrument) {
    if (!(instrument.volumeEnvelopeFlags & EnvelopeOn) || channel.volEnvDone) return;
    const auto count = std::min<size_t>(instrument.volumePointCount, std::size(instrument.volumeEnvelope));
    StepEnvelope(rules, channel, channel.volEnvPoint, channel.volEnvTick, channel.volEnvValue, channel.volEnvStep,
                 channel.volEnvDone, channel.envVolume, instrument.volumeEnvelopeFlags,
                 static_cast<uint8_t>(count), instrument.volumeEnvelope, instrument.volumeLoopEnd,
                 instrument.volumeLoopStart, instrument.volumeSustain, FlagVolume);
}

void StepPanningEnvelope(const PlaybackRules& rules, Channel& channel, const Instrument& instrument) {
    if (!(instrument.panningEnvelopeFlags & EnvelopeOn) || channel.panEnvDone) return;
    const auto count = std::min<size_t>(instrument.panningPointCount, std::size(instrument.panningEnvelope));
    StepEnvelope(rules, channel, channel.panEnvPoint, channel.panEnvTick, channel.panEnvValue, channel.panEnvStep,
                 channel.panEnvDone, channel.envPan, instrument.panningEnvelopeFlags,
                 static_cast<uint8_t>(count), instrument.panningEnvelope, instrument.panningLoopEnd,
                 instrument.panningLoopStart, instrument.panningSustain, FlagPan);
}

void StepFadeOut(Channel& channel, const Instrument& instrument) {
    if (!channel.keyOff) return;
    channel.fadeVolume = std::max(channel.fadeVolume - static_cast<int32_t>(instrument.fadeout), 0);
    channel.flags |= FlagVolume;
}

void ApplyAutoVibrato(Channel& channel, const Instrument& instrument) {
    int64_t w = AutoVibratoWave(instrument.vibratoType, channel.autoVibPos);
    w *= instrument.vibratoDepth;
    if (instrument.vibratoSweep != 0) w = w * channel.autoVibSweep / instrument.vibratoSweep;
    channel.periodDelta += static_cast<int32_t>(w >> 6);
    channel.autoVibSweep = std::min<int32_t>(channel.autoVibSweep + 1, instrument.vibratoSweep);
    channel.autoVibPos += instrument.vibratoRate;
    if (channel.autoVibPos > 255) channel.autoVibPos -= 256;
    // Also with depth 0: the voice's rate follows the period on every tick.
    channel.flags |= FlagFrequency;
}

void ResetWavePhases(Channel& channel) {
    // A waveform control nibble of 4 or more keeps its phase across notes.
    if ((channel.waveControl & 0x0F) < 4) channel.vibPos = 0;
    if ((channel.waveControl >> 4) < 4) channel.tremoloPos = 0;
}

void ResetChannelForSample(Channel& channel, const Sample& sample) {
    channel.volume = sample.volume;
    if (!channel.panFixed) channel.pan = static_cast<int32_t>(sample.panning);

    channel.envVolume = 64;
    channel.volEnvTick = 0;
    channel.volEnvPoint = 0;
    channel.volEnvStep = 0;
    channel.volEnvDone = 0;

    channel.envPan = 32;
    channel.panEnvTick = 0;
    channel.panEnvPoint = 0;
    channel.panEnvStep = 0;
    channel.panEnvDone = 0;

    channel.keyOff = 0;
    channel.fadeVolume = 65536;
    channel.autoVibSweep = 0;
    channel.autoVibPos = 0;
    ResetWavePhases(channel);
    channel.tremorCount = 0;
    channel.tremorPhaseOn = 0;
    channel.tremorMuted = 0;
    channel.volumeDelta = 0;
    channel.retrigCount = 0;
    channel.panSustainHeld = 0;
    channel.flags |= FlagVolume | FlagPan;
}

void UpdateVoice(Player& player, Channel& channel, const Sample& sample) {
    const PlaybackRules& rules = player.rules;
    Voice* voice = channel.voice;
    if (voice == nullptr) return;  // not bound: playback has not been set up
    ReleaseSilentTwin(player.mixer, *voice);

    // A zero sum is the Amiga divisor; the voice keeps its rate instead.
    if (PeriodSum(channel.period, channel.periodDelta) == 0) {
        channel.flags &= static_cast<uint8_t>(~FlagFrequency);
    }
    const uint8_t flags = channel.flags;

    if (flags & FlagTrigger) {
        if (voice->sample != nullptr) {
            voice = HandOverToTwin(player.mixer, voice);
            channel.voice = voice;
        }
        voice->sample = &sample;
        voice->nextSample = nullptr;
        if (rules.sampleOffsetMovesStart) {
            // Past the end the note plays its one silent word, then the loop if it has one.
            const bool loops = sample.loopMode == LoopForward;
            voice->startOffset = !channel.triggerPastEnd ? channel.triggerStart : loops ? sample.loopStart : 0;
            if (channel.triggerPastEnd && !loops) channel.offsetPastEnd = 1;
        }
        if (voice->startOffset >= sample.loopStart + sample.loopLength) voice->startOffset = 0;
        voice->posInt = voice->startOffset;
        voice->posFrac = 0;
        voice->direction = 1;
        voice->startOffset = 0;
        // A sample offset past the end starts the note silent, until the next trigger.
        if (channel.offsetPastEnd) voice->sample = nullptr;
        channel.offsetPastEnd = 0;
        // The note fades in from silence.
        voice->rampLeft = 0;
        voice->rampRight = 0;
        voice->rampFramesLeft = 0;
    }

    if ((flags & FlagSwap) && !(flags & FlagTrigger) && voice->sample != &sample) {
        if (voice->sample != nullptr) {
            voice->nextSample = &sample;
        } else if (sample.data != nullptr && sample.loopMode == LoopForward) {
            // The voice ended and repeats its silent word: the new loop follows at once.
            voice->sample = &sample;
            voice->posInt = sample.loopStart;
            voice->posFrac = 0;
            voice->direction = 1;
            voice->nextSample = nullptr;
        }
    }

    if (flags & FlagVolume) {
        // Impulse Tracker's song volume (0..128) is one of the levels its channels fold in.
        voice->volume = VoiceVolume(channel, rules.impulseTrackerEffects ? 64 : player.globalVolume);
        voice->lastVolume = voice->volume;
        SetGains(rules, *voice);
    }

    if (flags & FlagPan) {
        voice->pan = EnvelopedPan(rules, channel);
        voice->lastPan = voice->pan;
        SetGains(rules, *voice);
    }

    if (flags & FlagFrequency) {
        const bool linear = (player.song->flags & SongFlagLinearFrequencies) != 0;
        const int64_t pitch = 4608 - static_cast<int64_t>(channel.period) + channel.periodDelta;
        const int64_t period = PeriodSum(channel.period, channel.periodDelta);
        int32_t frequency = linear && rules.linearPitchWraps && BeyondLinearOctaves(pitch)
                                ? WrappedLinearFrequency(pitch)
                                : PeriodFrequency(*player.song, channel.period, channel.periodDelta);
        if (rules.palAmigaClock && !linear) frequency = static_cast<int32_t>(PalAmigaClock / period);
        voice->lastFrequency = frequency;
        if (!linear && rules.amigaRateKeepsFraction && period > 0 && (rules.ft2PeriodLimits || frequency >= 100)) {
            SetStepFromAmigaPeriod(*voice, period);
        } else {
            // Under ft2PeriodLimits there is no floor but silence for a negative frequency.
            frequency = std::max(frequency, rules.ft2PeriodLimits ? 0 : 100);
            SetStepFromRate(*voice, static_cast<uint32_t>(frequency));
        }
    }

    if (flags & FlagRewind) {
        voice->posInt = 0;
        voice->posFrac = 0;
        voice->startOffset = 0;
        // A voice caught moving backward in a ping-pong loop must not run below frame 0.
        voice->direction = 1;
    }
}
