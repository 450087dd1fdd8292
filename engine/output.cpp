// The output stage: the looping device buffer, the feeder thread that keeps it
// filled two seconds ahead, starting and stopping playback, and the queries for
// the audible position.
#include "output.h"

#include <chrono>
#include <new>
#include <system_error>

#include "sequencer.h"
#include "streams.h"
#include "support.h"
#include "waveout.h"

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

namespace {
WaveDevice* OutputDevice = nullptr;
WaveHeader LoopHeader{};  // describes all of PcmRing to the device
std::thread FeederThreadHandle;
// MixRing's allocation; the ring itself starts at its first 16-byte boundary.
void* MixRingAllocation = nullptr;

constexpr int32_t BytesPerFrame = 4;  // 16-bit stereo
constexpr auto FeederPause = std::chrono::milliseconds(5);
constexpr auto StopPollPause = std::chrono::milliseconds(10);

void AllocateBlockInfoRing() {
    BlockInfoRing = static_cast<BlockInfoSlot*>(MemAllocZeroed(RingBlocks, sizeof(BlockInfoSlot)));
    for (int32_t i = 0; i < RingBlocks; ++i) new (&BlockInfoRing[i]) BlockInfoSlot(0);
}

void AllocatePcmRing() { PcmRing = static_cast<uint32_t*>(MemAllocZeroed(RingFrames, BytesPerFrame)); }

void AllocateMixRing() {
    MixRingAllocation = MemAllocZeroed(int64_t(RingFrames) * 2 * sizeof(float) + 256, 1);
    const uintptr_t address = reinterpret_cast<uintptr_t>(MixRingAllocation);
    MixRing = reinterpret_cast<float*>((address + 15) & ~uintptr_t(15));
}

}  // namespace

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
bool SetUpOfflineRender(Song* song) {
    if (song == nullptr) return false;
    StopSong(song);
    SetUpPlayback(*song);
    PlayingSong = song;
    AllocateBlockInfoRing();
    AllocatePcmRing();
    AllocateMixRing();
    return true;
}

bool PlaySong(Song* song) {
    if (song == nullptr) return false;
    StopSong(song);
    if (!StreamCallbacksInstalled()) return false;
    SetUpPlayback(*song);

    PlayingSong = song;
    AllocateBlockInfoRing();

    WaveFormat format{};
    format.formatTag = WaveFormatPcm;
    format.channels = 2;
    format.framesPerSecond = MixRate;
    format.bytesPerSecond = MixRate * BytesPerFrame;
    format.blockAlign = BytesPerFrame;
    format.bitsPerSample = 16;
    format.extraSize = 0;
    if (OpenWaveOut(&OutputDevice, format) != WaveOk) {
        OutputDevice = nullptr;
        return false;  // half-started: PlayingSong and BlockInfoRing stay until StopSong
    }

    AllocatePcmRing();
    LoopHeader = WaveHeader{};
    LoopHeader.data = reinterpret_cast<uint8_t*>(PcmRing);
    LoopHeader.bufferLength = uint32_t(RingFrames) * BytesPerFrame;
    LoopHeader.flags = WaveHeaderBeginLoop | WaveHeaderEndLoop;
    LoopHeader.loops = UINT32_MAX;  // until reset
    PrepareWaveHeader(OutputDevice, &LoopHeader);

    AllocateMixRing();

    // The whole ring before the device hears any of it; FillBlock comes back to 0.
    for (int32_t block = 0; block < RingBlocks; ++block) RenderBlock();

    WriteWaveHeader(OutputDevice, &LoopHeader);

    StopRequested.store(false);
    // Cleared here rather than by the thread itself, so that a StopSong coming
    // before the new thread has run still waits for it.
    FeederFinished.store(false);
    try {
        FeederThreadHandle = std::thread(FeederThread);
        // Above the main thread, which polls without sleeping while the feeder
        // renders; refused without the privilege, and the feeder runs on regardless.
        RaiseFeederThread(FeederThreadHandle, "tunecrate-feed");
    } catch (const std::system_error&) {
        // No thread: the device loops the pre-filled ring until StopSong.
        FeederFinished.store(true);
    }
    return true;
}

bool StopSong(Song* song) {
    if (song == nullptr) return false;
    StopRequested.store(true);
    // The feeder may be at normal priority when real-time scheduling was refused:
    // yield rather than spin so that it can finish its block on a busy machine.
    while (FeederBusy.load()) std::this_thread::yield();
    if (FeederThreadHandle.joinable()) {
        while (!FeederFinished.load()) std::this_thread::sleep_for(StopPollPause);
        FeederThreadHandle.join();
    }

    MemFree(MixRingAllocation);
    MixRingAllocation = nullptr;
    MixRing = nullptr;

    bool deviceReset = false;
    if (PcmRing != nullptr) {
        if (OutputDevice != nullptr) {
            ResetWaveOut(OutputDevice);  // the device no longer reads PcmRing
            deviceReset = true;
            UnprepareWaveHeader(OutputDevice, &LoopHeader);
        }
        LoopHeader.flags &= ~WaveHeaderPrepared;
        MemFree(PcmRing);
        PcmRing = nullptr;
    }

    PlayingSong = nullptr;
    if (BlockInfoRing != nullptr) {
        for (int32_t i = 0; i < RingBlocks; ++i) BlockInfoRing[i].~BlockInfoSlot();
        MemFree(BlockInfoRing);
        BlockInfoRing = nullptr;
    }

    if (OutputDevice != nullptr) {
        if (!deviceReset) ResetWaveOut(OutputDevice);
        CloseWaveOut(OutputDevice);
        OutputDevice = nullptr;
    }

    FillBlock = 0;
    PlayingBlock.store(0);
    return true;
}

void FeederThread() {
    while (!StopRequested.load()) {
        // A failed query says nothing about the position: render nothing this time.
        WaveTime time{};
        if (GetWavePosition(OutputDevice, &time) == WaveOk && time.unit == WaveTimeBytes) {
            const uint32_t frame = (time.bytes / BytesPerFrame) % uint32_t(RingFrames);
            const int32_t playing = int32_t(frame / uint32_t(BlockFrames));
            while (playing != FillBlock) {
                FeederBusy.store(true);
                // Advance first: the queries then never name the block being
                // rewritten, whose entry changes to the sound two seconds on.
                int32_t next = PlayingBlock.load(std::memory_order_relaxed) + 1;
                if (next >= RingBlocks) next = 0;
                PlayingBlock.store(next, std::memory_order_release);
                RenderBlock();
                FeederBusy.store(false);
            }
        }
        std::this_thread::sleep_for(FeederPause);
    }
    FeederFinished.store(true);
}

namespace {
// The record of the block now audible; all zero when nothing plays.
BlockInfo AudibleBlockInfo(const Song* song) {
    if (song == nullptr || BlockInfoRing == nullptr) return BlockInfo{};
    const int32_t block = PlayingBlock.load(std::memory_order_acquire);
    return UnpackBlockInfo(BlockInfoRing[block].load(std::memory_order_acquire));
}
}  // namespace

int32_t GetPlayingOrder(Song* song) { return AudibleBlockInfo(song).order; }

int32_t GetPlayingRow(Song* song) { return AudibleBlockInfo(song).row; }

int32_t GetPlayingTime(Song* song) { return AudibleBlockInfo(song).timeMs; }
