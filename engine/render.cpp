#include "render.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "mixer_kernels.h"
#include "sequencer.h"
#include "support.h"

double SongLevelDb(const PlaybackRules& rules) { return rules.squareRootPanLaw ? FileHeadroomDb : 0.0; }

int32_t DefaultStereoPercent(const Song& song, const PlaybackRules& rules) {
    if (!rules.hardPansNarrowed || song.channelCount <= 0) return 100;
    const int32_t channels = song.channelCount < 32 ? song.channelCount : 32;
    for (int32_t c = 0; c < channels; ++c)
        if (song.channelPans[c] != 0 && song.channelPans[c] != 255) return 100;
    return HardPanStereoPercent;
}

namespace {

void SetSound(Player& player) {
    const SoundSettings& sound = player.sound;
    Mixer& mixer = player.mixer;
    const double songDb = player.song != nullptr ? player.song->levelDb : 0.0;
    const double db = SongLevelDb(player.rules) + songDb + sound.gainDb;
    // Exactly 1 at 0 dB, so that the mix is left as it is.
    mixer.outputScale = db == 0.0 || !std::isfinite(db) ? 1.0 : std::pow(10.0, db / 20.0);
    if (sound.interpolationGiven) {
        mixer.interpolation = sound.interpolation;
    } else {
        mixer.interpolation = player.rules.squareRootPanLaw ? FileInterpolation : Interpolation::Linear;
    }
    int32_t percent = sound.stereoPercent;
    if (!sound.stereoGiven) percent = player.song != nullptr ? DefaultStereoPercent(*player.song, player.rules) : 100;
    mixer.stereoPercent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
}

// The mix's stereo separation (mid kept, side scaled) and level, each frame rounded
// to single precision once; nothing is touched at 100 % and 0 dB.
void ShapeOutput(const Mixer& mixer, float* mix, int32_t frameCount) {
    const double scale = mixer.outputScale;
    if (mixer.stereoPercent != 100) {
        const double side = mixer.stereoPercent / 100.0;
        for (int32_t k = ShapeFramesWide(mix, frameCount, side, scale); k < frameCount; ++k) {
            ShapeOneFrame(mix, k, side, scale);
        }
    } else if (scale != 1.0) {
        for (int32_t i = 0; i < 2 * frameCount; ++i) mix[i] = static_cast<float>(mix[i] * scale);
    }
}

}  // namespace

void StartRender(Player& player, const Song& song, const PlaybackRules& rules) {
    player.song = &song;
    player.rules = rules;
    ComputeMixerConstants(player.mixer);
    SetSound(player);
    ResetVoices(player.mixer);
    RewindSong(player);
}

void StartRender(Player& player, const Song& song) { StartRender(player, song, song.rules); }

namespace {

// The first row tick enters the order the player stands at.
void StartAtOrder(Player& player, const Song& song, int32_t startOrder) {
    if (startOrder > 0 && startOrder < song.songLength && startOrder < 256) player.order = startOrder;
}

int64_t RunTo(Player& player, const Song& song, int64_t frame) {
    int64_t at = 0;
    while (at < frame) {
        if (song.tickRoutine != nullptr) song.tickRoutine(player);
        at += player.samplesPerTick < 1 ? 1 : player.samplesPerTick;
    }
    // The voices were triggered but never moved: what they hold is no sound of this place.
    ResetVoices(player.mixer);
    player.samplesToTick = 0;
    const double ms = static_cast<double>(at) * static_cast<double>(player.mixer.mixRateReciprocal) * 1000.0;
    player.playTimeMs = ms >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(RoundToInt(ms));
    return at;
}

}  // namespace

int64_t StartRenderAt(Player& player, const Song& song, const PlaybackRules& rules, int64_t frame) {
    StartRender(player, song, rules);
    return RunTo(player, song, frame);
}

int64_t StartRenderAt(Player& player, const Song& song, int64_t frame) {
    return StartRenderAt(player, song, song.rules, frame);
}

void StartRenderAtOrder(Player& player, const Song& song, int32_t startOrder) {
    StartRender(player, song);
    StartAtOrder(player, song, startOrder);
}

int64_t StartRenderAt(Player& player, const Song& song, int64_t frame, int32_t startOrder) {
    StartRenderAtOrder(player, song, startOrder);
    return RunTo(player, song, frame);
}

void EndRender(Player& player) {
    ResetVoices(player.mixer);
    for (Channel& channel : player.channels) channel = Channel{};
    player.song = nullptr;
}

BlockInfo RenderSongBlock(Player& player, float* mix, uint32_t* pcm, int32_t frameCount) {
    if (frameCount > 0 && mix != nullptr) {
        std::memset(mix, 0, sizeof(float) * 2 * static_cast<size_t>(frameCount));
        const TickRoutine tickRoutine = player.song != nullptr ? player.song->tickRoutine : nullptr;
        int32_t done = 0;
        int32_t countdown = player.samplesToTick;
        float* cursor = mix;
        while (done < frameCount) {
            if (countdown <= 0) {
                if (tickRoutine != nullptr) tickRoutine(player);
                countdown = player.samplesPerTick;
                if (countdown < 1) countdown = 1;  // a tempo too fast to count still ticks once per frame
            }
            int32_t n = countdown;
            if (n > frameCount - done) n = frameCount - done;
            MixVoices(player.mixer, cursor, n);
            done += n;
            cursor += 2 * n;
            countdown -= n;
            // Each stretch's length in milliseconds is rounded by itself.
            const double ms = static_cast<double>(n) * static_cast<double>(player.mixer.mixRateReciprocal) * 1000.0;
            const int64_t time = int64_t{player.playTimeMs} + RoundToInt(ms);
            player.playTimeMs = time > INT32_MAX ? INT32_MAX : static_cast<int32_t>(time);
        }
        player.samplesToTick = countdown;
        ShapeOutput(player.mixer, mix, frameCount);
        FloatToPcm16(pcm, mix, frameCount);
    }
    BlockInfo info{};
    info.order = static_cast<uint8_t>(player.order);
    info.row = static_cast<uint8_t>(player.row);
    info.timeMs = player.playTimeMs;
    return info;
}

void FloatToPcm16(uint32_t* destination, const float* source, int32_t frameCount) {
    if (destination == nullptr || source == nullptr || frameCount <= 0) return;
    int32_t k = FloatToPcm16Wide(destination, source, frameCount);
    for (; k < frameCount; ++k) {
        uint32_t word = 0;
        for (int side = 0; side < 2; ++side) {
            // Adding 1.5 × 2^52 leaves the value rounded to an integer (ties to even)
            // in the low 32 bits of the double.
            const double shifted = static_cast<double>(source[2 * k + side]) + 6755399441055744.0;
            int32_t value = static_cast<int32_t>(static_cast<uint32_t>(std::bit_cast<uint64_t>(shifted)));
            if (value > 32767) value = 32767;
            if (value < -32768) value = -32768;
            word |= static_cast<uint32_t>(static_cast<uint16_t>(value)) << (16 * side);
        }
        destination[k] = word;
    }
}
