#include "output.h"

#include "sequencer.h"
#include "support.h"
// Placeholder until the output stage is written.
int32_t BlockFrames = 0;
int32_t RingFrames = 0;
int32_t RingBlocks = 0;
int32_t FillBlock = 0;
std::atomic<int32_t> PlayingBlock{0};
float* MixRing = nullptr;
uint32_t* PcmRing = nullptr;
BlockInfoSlot* BlockInfoRing = nullptr;
Song* PlayingSong = nullptr;
std::atomic<bool> StopRequested{false};
std::atomic<bool> FeederBusy{false};
std::atomic<bool> FeederFinished{true};
void SetUpPlayback(Song& song) {
    ComputeMixerConstants();
    BlockFrames = (MixRate * 20 / 1000 + 3) & ~3;  // 20 ms, rounded up to whole groups of 4 frames
    RingFrames = (BufferLengthMs / 20) * BlockFrames * 2;
    RingBlocks = RingFrames / BlockFrames;

    MemFill(Voices, 0, sizeof(Voices));
    for (int32_t i = 0; i < VoiceCount; ++i) {
        Voices[i].index = i;
        Voices[i].stepInt = 1;
    }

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
bool PlaySong(Song*) { return false; }
// Nothing can play yet: with a song there is nothing to release.
bool StopSong(Song* song) { return song != nullptr; }
void FeederThread() {}
int32_t GetPlayingOrder(Song*) { return 0; }
int32_t GetPlayingRow(Song*) { return 0; }
int32_t GetPlayingTime(Song*) { return 0; }
