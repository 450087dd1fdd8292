// The output stage: the looping device buffer, the feeder thread that keeps it
// filled two seconds ahead, starting and stopping playback, and the queries for
// the audible position.
#include "output.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>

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
namespace {
int32_t StartTimeMs = 0;  // the play time PlaySongFrom started at
}  // namespace
std::atomic<bool> StopRequested{false};
std::atomic<bool> FeederBusy{false};
std::atomic<bool> FeederFinished{true};

namespace {
// Made on first use, so that a program that never plays pays nothing for it.
Player* TheOutputPlayer = nullptr;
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

// The ring's geometry: blocks of RenderBlockFrames, BufferLengthMs / 20 of them,
// doubled.
void SetRingGeometry() {
    BlockFrames = RenderBlockFrames;
    RingFrames = (BufferLengthMs / 20) * BlockFrames * 2;
    RingBlocks = RingFrames / BlockFrames;
}

}  // namespace

Player& OutputPlayer() {
    if (TheOutputPlayer == nullptr) TheOutputPlayer = new Player();
    return *TheOutputPlayer;
}

uint64_t PackBlockInfo(const BlockInfo& info) {
    return uint64_t{info.order} | uint64_t{info.row} << 8 | uint64_t{static_cast<uint32_t>(info.timeMs)} << 32;
}

BlockInfo UnpackBlockInfo(uint64_t word) {
    BlockInfo info{};
    info.order = static_cast<uint8_t>(word);
    info.row = static_cast<uint8_t>(word >> 8);
    info.timeMs = static_cast<int32_t>(static_cast<uint32_t>(word >> 32));
    return info;
}

void RenderBlock() {
    Song* song = PlayingSong;
    if (song == nullptr || MixRing == nullptr || PcmRing == nullptr || BlockInfoRing == nullptr ||
        BlockFrames <= 0 || RingBlocks <= 0)
        return;
    if (FillBlock < 0 || FillBlock >= RingBlocks) FillBlock = 0;
    const int64_t first = int64_t{FillBlock} * BlockFrames;
    const BlockInfo info = RenderSongBlock(OutputPlayer(), MixRing + 2 * first, PcmRing + first, BlockFrames);
    BlockInfoRing[FillBlock].store(PackBlockInfo(info), std::memory_order_release);
    FillBlock = FillBlock + 1 >= RingBlocks ? 0 : FillBlock + 1;
}

bool PlaySong(Song* song) { return PlaySongFrom(song, 0); }

bool PlaySongFrom(Song* song, int64_t frame, int32_t startOrder) {
    if (song == nullptr) return false;
    StopSong(song);
    SetRingGeometry();
    if (frame > 0) {
        StartRenderAt(OutputPlayer(), *song, frame, startOrder);
    } else {
        StartRenderAtOrder(OutputPlayer(), *song, startOrder);
    }

    PlayingSong = song;
    StartTimeMs = OutputPlayer().playTimeMs;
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
    if (TheOutputPlayer != nullptr) EndRender(*TheOutputPlayer);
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

bool PauseSong(Song* song, bool paused) {
    if (song == nullptr || song != PlayingSong || OutputDevice == nullptr) return false;
    return (paused ? PauseWaveOut(OutputDevice) : RestartWaveOut(OutputDevice)) == WaveOk;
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

bool FreeSong(Song* song) {
    if (song == nullptr) return false;
    // The feeder thread may be inside a block that uses this song.
    while (FeederBusy.load(std::memory_order_acquire)) std::this_thread::yield();
    StopSong(song);
    ReleaseSong(song);
    return true;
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

int32_t GetHeardTime(Song* song) {
    if (song == nullptr || song != PlayingSong || BlockInfoRing == nullptr || BlockFrames <= 0) return 0;
    const int32_t block = PlayingBlock.load(std::memory_order_acquire);
    const int32_t endMs = UnpackBlockInfo(BlockInfoRing[block].load(std::memory_order_acquire)).timeMs;
    WaveTime time{};
    if (OutputDevice == nullptr || GetWavePosition(OutputDevice, &time) != WaveOk || time.unit != WaveTimeBytes)
        return endMs;
    // Frames from the end of the block the feeder last saw read to the read position:
    // within the block, or a little past it when the device has gone on since.
    const int64_t read = int64_t{time.bytes / BytesPerFrame % uint32_t(RingFrames)};
    int64_t past = (read - int64_t{block + 1} * BlockFrames) % RingFrames;
    if (past > RingFrames / 2) past -= RingFrames;
    if (past < -RingFrames / 2) past += RingFrames;
    past = std::clamp<int64_t>(past, -BlockFrames, BlockFrames);
    const int64_t heard = endMs + (past - int64_t{WaveQueuedFrames(OutputDevice)}) * 1000 / MixRate;
    return heard < StartTimeMs ? StartTimeMs : static_cast<int32_t>(heard);
}
