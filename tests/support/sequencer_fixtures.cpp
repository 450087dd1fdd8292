#include "sequencer_fixtures.h"

#include <algorithm>
#include <cstring>

#include "loader.h"
#include "memory_stream.h"
#include "test_player.h"

namespace seqfx {

void SongDeleter::operator()(Song* song) const {
    if (TestPlayer().song == song) EndRender(TestPlayer());
    ReleaseSong(song);
}

SongPtr Load(const xmw::ModuleData& module) {
    const std::vector<uint8_t> bytes = xmw::WriteXM(module);
    Song* song = LoadSong(InstallMemoryStream(bytes.data(), bytes.size()), "memory").song;
    // The fixtures are written for the engine's own rules.
    if (song != nullptr) song->rules = NativeRules;
    return SongPtr(song);
}

SongPtr LoadAndStart(const xmw::ModuleData& module) {
    SongPtr song = Load(module);
    if (song) StartRender(FreshTestPlayer(), *song);
    return song;
}

xmw::InstrumentData Instrument(uint8_t volume, int8_t finetune, int8_t relativeNote) {
    xmw::SampleData sample;
    sample.frames.assign(64, 0);
    for (size_t i = 0; i < sample.frames.size(); ++i) sample.frames[i] = static_cast<int16_t>(i % 16 < 8 ? 60 : -60);
    sample.loopType = xmw::ForwardLoop;
    sample.loopStart = 0;
    sample.loopLength = 64;
    sample.volume = volume;
    sample.finetune = finetune;
    sample.relativeNote = relativeNote;
    xmw::InstrumentData instrument;
    instrument.samples.push_back(sample);
    return instrument;
}

xmw::ModuleData Module(uint16_t channels, std::vector<xmw::PatternData> patterns, std::vector<uint8_t> orders) {
    xmw::ModuleData module;
    module.channels = channels;
    module.patterns = std::move(patterns);
    module.orders = std::move(orders);
    module.instruments.push_back(Instrument());
    return module;
}

std::vector<TickStep> RunTicks(Player& song, int32_t count, int64_t frame) {
    std::vector<TickStep> steps;
    for (int32_t i = 0; i < count; ++i) {
        int32_t tick = song.tick;
        TickUpdate(song);
        steps.push_back({song.order, song.row, tick, frame, song.samplesPerTick});
        frame += song.samplesPerTick;
    }
    return steps;
}

std::vector<RowStep> RunRows(Player& song, int32_t rows) {
    std::vector<RowStep> steps;
    int64_t frame = 0;
    for (;;) {
        if (song.tick == 0) {
            if (static_cast<int32_t>(steps.size()) == rows) break;
            steps.push_back({0, 0, frame, 0});
        }
        TickUpdate(song);
        RowStep& current = steps.back();
        if (current.ticks == 0) {
            current.order = song.order;
            current.row = song.row;
        }
        ++current.ticks;
        frame += song.samplesPerTick;
    }
    return steps;
}

RenderedBlocks RenderBlocks(Player& song, int32_t blocks) {
    RenderedBlocks rendered;
    std::vector<float> mix(2 * static_cast<size_t>(RenderBlockFrames));
    std::vector<uint32_t> pcm(RenderBlockFrames);
    for (int32_t b = 0; b < blocks; ++b) {
        rendered.infos.push_back(RenderSongBlock(song, mix.data(), pcm.data(), RenderBlockFrames));
        for (uint32_t word : pcm) rendered.left.push_back(static_cast<int16_t>(word & 0xFFFF));
    }
    return rendered;
}

}  // namespace seqfx
