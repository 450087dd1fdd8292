#include "output_fixtures.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "memory_stream.h"
#include "player.h"
#include "streams.h"
#include "loader.h"

std::atomic<int64_t> ClockTicks{0};

namespace {
void ClockTick(Player& song) {
    if (song.tick >= song.speed) {
        song.tick = 0;
        if (++song.row >= 64) {
            song.row = 0;
            ++song.order;
        }
    }
    ++song.tick;
    ClockTicks.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

Song* MakeClockSong(int16_t speed, int16_t bpm) {
    Song* song = new Song{};
    song->channelCount = 4;
    song->songLength = 1;
    song->defaultSpeed = speed;
    song->defaultBpm = bpm;
    song->initialGlobalVolume = 64;
    song->tickRoutine = ClockTick;
    return song;
}

void FreeClockSong(Song* song) { delete song; }

xmw::ModuleData MelodyModule(int channels, int patterns) {
    xmw::ModuleData module;
    module.name = "output test melody";
    module.channels = static_cast<uint16_t>(channels);
    module.speed = 3;
    module.bpm = 140;

    xmw::SampleData wave;
    wave.name = "saw";
    wave.sixteenBit = true;
    for (int i = 0; i < 64; ++i) wave.frames.push_back(static_cast<int16_t>(i * 900 - 28000));
    wave.loopType = xmw::ForwardLoop;
    wave.loopStart = 0;
    wave.loopLength = 64;
    wave.volume = 40;
    xmw::InstrumentData instrument;
    instrument.name = "saw";
    instrument.samples.push_back(wave);
    module.instruments.push_back(instrument);

    for (int p = 0; p < patterns; ++p) {
        xmw::PatternData pattern = xmw::EmptyPattern(32, module.channels);
        for (int row = 0; row < 32; ++row) {
            for (int c = 0; c < channels; ++c) {
                if ((row + c) % 4 != 0 && row != 0) continue;
                xmw::Cell& cell = xmw::At(pattern, module.channels, row, c);
                cell.note = static_cast<uint8_t>(30 + (row * 7 + c * 5 + p * 3) % 40);
                cell.instrument = 1;
                cell.volume = static_cast<uint8_t>(0x10 + 20 + (c * 13 + row) % 40);
                cell.effect = 8;  // panning, so both sides differ
                cell.param = static_cast<uint8_t>((c * 67 + row * 11) & 0xFF);
            }
        }
        module.patterns.push_back(pattern);
        module.orders.push_back(static_cast<uint8_t>(p));
    }
    return module;
}

std::string TempPath(const std::string& stem, const std::string& extension) {
    static std::atomic<int> counter{0};
    const char* dir = std::getenv("TMPDIR");
    std::string base = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    return base + "/tunecrate-" + stem + "-" + std::to_string(getpid()) + "-" +
           std::to_string(counter.fetch_add(1)) + extension;
}

std::string WriteTempModule(const xmw::ModuleData& module, const std::string& stem) {
    const std::vector<uint8_t> bytes = xmw::WriteXM(module);
    const std::string path = TempPath(stem, ".xm");
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
