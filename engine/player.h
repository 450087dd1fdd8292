// A player: everything that changes while a song plays, owned by its caller. The song
// it plays stays read-only, so several players may play one song at once, and a
// play-length measure runs on a player of its own beside a playing one.
#pragma once
#include <cstdint>

#include "channel.h"
#include "mixer.h"
#include "rules.h"
#include "song.h"

// A sample's finetune while no effect has changed it during this play.
constexpr int16_t FinetuneUnchanged = INT16_MIN;

// How a player turns its song into sound: settings of the player, not of a song, kept
// across songs and read by StartRender (change them between plays, not during one).
struct SoundSettings {
    double gainDb = 0;  // added to the level the rules give (see SongLevelDb)
    // Interpolation by default: linear under the engine's own rules, FileInterpolation
    // under FT2's.
    bool interpolationGiven = false;
    Interpolation interpolation = Interpolation::Linear;  // read when interpolationGiven
    // Stereo separation by default: as written, or what the song's rules choose for it
    // (see DefaultStereoPercent).
    bool stereoGiven = false;
    int32_t stereoPercent = 100;  // 0 mono .. 100 as written; clamped to that range; read when stereoGiven
};

// Under Impulse Tracker's rules: a note a new note on its channel pushed aside, playing
// on as the channel left it (no effects) on voice MixedVoiceCount + its place in the pool.
struct PastNote {
    Channel note;      // its state; note.voice is its own voice
    uint8_t active;    // 0: the place is free
    uint8_t owner;     // the channel it came from, 0..MaxChannels - 1
    uint32_t started;  // Player::pastNoteClock when it was pushed aside: the lowest is the oldest
};

struct Player {
    const Song* song = nullptr;  // the song being played, or nullptr
    PlaybackRules rules{};       // the rules it was started with

    // Where the song stands and what its effects set, from its start (RewindSong).
    int32_t samplesToTick = 0;   // frames left before the next tick, carried from block to block
    int32_t samplesPerTick = 1;  // frames per tick, >= 1; set by SetBPM
    int32_t globalVolume = 0;    // 0..64
    uint8_t globalVolumeSlide = 0;  // effect 17's memory: x up, y down
    int32_t tick = 0;            // tick within the row, 0 = the row tick
    int32_t speed = 0;           // ticks per row (0 plays as 1)
    int32_t bpm = 0;             // tempo, 1..; see SetBPM
    int32_t row = 0;             // row being played
    int32_t order = 0;           // order entry being played
    int32_t patternDelayTicks = 0;  // extra ticks of the current row (effect 14, x = 14)
    int32_t nextRow = -1;        // row the next row tick plays; -1 none
    int32_t nextOrder = -1;      // order the next row tick plays; -1 none
    int32_t playTimeMs = 0;      // held at INT32_MAX rather than wrapping
    bool wrappedToRestart = false;  // the last row tick found the end of the order list
    // Kept only under FastTracker 2's rules:
    int32_t rowRepeatsLeft = 0;  // pattern delay: repeats of the current row still to play
    uint8_t repeatingRow = 0;    // 1 while a repeat of a delayed row plays
    int32_t loopResumeRow = 0;   // row a plainly ended pattern hands to the next one
    // Kept only under ProTracker's rules:
    int32_t pendingBpm = 0;      // tempo the next tick takes; 0 none
    bool clockRunning = false;   // a tick has passed since the song's start
    // Kept only under Impulse Tracker's rules:
    int32_t breakRow = 0;        // row the next pattern starts at, set by a break (flowCommandsInChannelOrder)

    // A sample's finetune as effect 14, x = 5 last set it in this play, by Sample::slot
    // - 1; FinetuneUnchanged where the sample's own holds.
    int16_t sampleFinetunes[MaxSongSamples];

    // Channel c plays through voice c (or its twin); bound by RewindSong.
    Channel channels[MaxChannels]{};
    // Kept only under Impulse Tracker's rules: the past notes, cleared by RewindSong.
    PastNote pastNotes[PastVoiceCount]{};
    uint32_t pastNoteClock = 0;
    Mixer mixer;
    SoundSettings sound;

    Player() { ClearSampleFinetunes(); }
    // Channels point at the player's own voices: a player stays where it was made.
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    void ClearSampleFinetunes() {
        for (int16_t& finetune : sampleFinetunes) finetune = FinetuneUnchanged;
    }
};

// The sample's finetune as this play has it.
inline int32_t SampleFinetune(const Player& player, const Sample& sample) {
    const bool kept = sample.slot >= 1 && sample.slot <= MaxSongSamples;
    const int16_t changed = kept ? player.sampleFinetunes[sample.slot - 1] : FinetuneUnchanged;
    return changed != FinetuneUnchanged ? changed : sample.finetune;
}

// The finetune the channel's notes take: under finetuneByChannel the channel's own once
// effect 14, x = 5 set it, otherwise the sample's as this play has it.
inline int32_t ChannelFinetune(const Player& player, const Channel& channel, const Sample& sample) {
    if (player.rules.finetuneByChannel && channel.finetuneSet) return channel.finetune;
    return SampleFinetune(player, sample);
}
