#include "sequencer_fixtures.h"

#include <algorithm>
#include <cstring>

#include "memory_stream.h"
#include "output.h"
#include "streams.h"

namespace seqfx {

void SongDeleter::operator()(Song* song) const { FreeSong(song); }

SongPtr LoadAndStart(const xmw::ModuleData& module) {
    const std::vector<uint8_t> bytes = xmw::WriteXM(module);
    InstallMemoryStream(bytes.data(), bytes.size());
    SongPtr song(LoadSong("memory", nullptr));
    if (song) SetUpPlayback(*song);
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

std::vector<TickStep> RunTicks(Song& song, int32_t count, int64_t frame) {
    std::vector<TickStep> steps;
    for (int32_t i = 0; i < count; ++i) {
        int32_t tick = song.tick;
        TickUpdate(song);
        steps.push_back({song.order, song.row, tick, frame, song.samplesPerTick});
        frame += song.samplesPerTick;
    }
    return steps;
}

std::vector<RowStep> RunRows(Song& song, int32_t rows) {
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

RenderRing::RenderRing(Song& song)
    : mix_(2 * static_cast<size_t>(RingFrames)), pcm_(RingFrames), infos_(new BlockInfoSlot[RingBlocks]()) {
    MixRing = mix_.data();
    PcmRing = pcm_.data();
    BlockInfoRing = infos_.get();
    FillBlock = 0;
    PlayingSong = &song;
}

RenderRing::~RenderRing() {
    PlayingSong = nullptr;
    MixRing = nullptr;
    PcmRing = nullptr;
    BlockInfoRing = nullptr;
    FillBlock = 0;
}

std::vector<int16_t> RenderRing::RenderLeft(int32_t blocks) {
    std::vector<int16_t> left;
    for (int32_t b = 0; b < blocks; ++b) {
        int32_t block = FillBlock;
        RenderBlock();
        for (int32_t f = 0; f < BlockFrames; ++f)
            left.push_back(static_cast<int16_t>(pcm_[static_cast<size_t>(block) * BlockFrames + f] & 0xFFFF));
    }
    return left;
}

}  // namespace seqfx
