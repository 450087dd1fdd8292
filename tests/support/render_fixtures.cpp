#include "render_fixtures.h"

#include <memory>

#include "render.h"

void ForEachRenderedBlock(const Song& song, int64_t frames,
                          const std::function<void(const float* mix, int64_t firstFrame)>& onBlock) {
    std::vector<float> mix(2 * static_cast<size_t>(RenderBlockFrames));
    std::vector<uint32_t> pcm(RenderBlockFrames);
    const auto player = std::make_unique<Player>();
    StartRender(*player, song);
    for (int64_t done = 0; done < frames; done += RenderBlockFrames) {
        RenderSongBlock(*player, mix.data(), pcm.data(), RenderBlockFrames);
        onBlock(mix.data(), done);
    }
    EndRender(*player);
}

std::vector<uint8_t> RenderedPcm(const Song& song, size_t byteCount) {
    std::vector<uint8_t> bytes;
    std::vector<float> mix(2 * static_cast<size_t>(RenderBlockFrames));
    std::vector<uint32_t> pcm(RenderBlockFrames);
    const auto player = std::make_unique<Player>();
    StartRender(*player, song);
    while (bytes.size() < byteCount) {
        RenderSongBlock(*player, mix.data(), pcm.data(), RenderBlockFrames);
        const auto* words = reinterpret_cast<const uint8_t*>(pcm.data());
        bytes.insert(bytes.end(), words, words + pcm.size() * sizeof(uint32_t));
    }
    EndRender(*player);
    bytes.resize(byteCount);
    return bytes;
}
