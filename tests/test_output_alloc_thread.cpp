// Playback allocates nothing once it runs: every buffer comes from PlaySong.
// This executable counts every heap allocation in the process while the feeder
// renders and the test thread (which allocates nothing) plays the device.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "output.h"
#include "loader_fixtures.h"
#include "output_fixtures.h"
#include "streams.h"
#include "waveout.h"
#include "loader.h"

namespace {
std::atomic<bool> Counting{false};
std::atomic<int64_t> Allocations{0};

void Note() {
    if (Counting.load(std::memory_order_relaxed)) Allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// operator new in all its forms, over malloc (so the deletes pair with free).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    Note();
    if (void* block = std::malloc(size != 0 ? size : 1)) return block;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    Note();
    return std::malloc(size != 0 ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(size_t size, std::align_val_t alignment) {
    Note();
    const size_t align = static_cast<size_t>(alignment);
    if (void* block = std::aligned_alloc(align, (size + align - 1) / align * align)) return block;
    throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { std::free(block); }

// The C allocator: through the sanitizers' hook when one is linked in, otherwise
// by standing in front of the C library's own functions.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                        void (*freeHook)(const volatile void*));
namespace {
void MallocHook(const volatile void*, size_t) { Note(); }
void FreeHook(const volatile void*) {}  // the runtime takes the hooks only in pairs
[[maybe_unused]] const int HookInstalled = __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook);
}  // namespace
#else
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) {
    Note();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    Note();
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
    Note();
    return __libc_realloc(block, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    Note();
    return __libc_memalign(alignment, size);
}
}
#endif

namespace {
constexpr uint32_t BlockBytes = 884 * 4;

// Plays the device `blocks` blocks on, a block at a time, each time waiting
// (without allocating) for the feeder to catch up.
bool PlayBlocksAndWait(int blocks) {
    for (int i = 0; i < blocks; ++i) {
        PlayManualWave(BlockBytes, nullptr);
        const int32_t target = int32_t((GetManualWaveState().playedBytes / 4) % 88400 / 884);
        int waited = 0;
        while (PlayingBlock.load() != target || FeederBusy.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (++waited > 20000) return false;
        }
    }
    return true;
}
}  // namespace

TEST(OutputAllocation, FeederRendersWithoutTouchingTheHeap) {
    SelectWaveBackend(WaveBackend::Manual);
    const std::vector<uint8_t> module = xmw::WriteXM(MelodyModule(8));
    LoadError error;
    Song* song = LoadModuleBytes(module, nullptr, &error).release();
    ASSERT_NE(song, nullptr) << error.text;
    ASSERT_TRUE(PlaySong(song));
    // Let the feeder thread come up first: starting a thread may allocate (the
    // sanitizers' runtimes do), and that is PlaySong's business, not playback's.
    ASSERT_TRUE(PlayBlocksAndWait(1));

    Allocations.store(0);
    Counting.store(true);
    // Four seconds of sound: twice round the ring.
    const bool caughtUp = PlayBlocksAndWait(200);
    Counting.store(false);

    StopSong(song);
    FreeSong(song);
    ASSERT_TRUE(caughtUp);
    EXPECT_EQ(Allocations.load(), 0);
}

TEST(OutputAllocation, CounterSeesAnAllocation) {
    Allocations.store(0);
    Counting.store(true);
    // Volatile, so that neither pair is optimised away.
    void* volatile block = std::malloc(100);
    int* volatile number = new int(5);
    Counting.store(false);
    std::free(block);
    delete number;
    EXPECT_GE(Allocations.load(), 2);
}
