#include "it_play.h"

#include <vector>

#include "mixer.h"
#include "render.h"
#include "sequencer.h"
#include "test_player.h"

ItPlay::ItPlay(const itw::Module& module) : song(LoadModuleResult(itw::WriteIT(module)).song) {
    if (song) StartRender(FreshTestPlayer(), *song);
}

ItPlay::~ItPlay() {
    if (song) EndRender(TestPlayer());
}

const Channel& ItPlay::Ticks(int32_t count) {
    std::vector<float> mix;
    for (int32_t i = 0; i < count; ++i) {
        TickUpdate(TestPlayer());
        mix.assign(2 * static_cast<size_t>(TestPlayer().samplesPerTick), 0.0f);
        MixVoices(TestPlayer().mixer, mix.data(), TestPlayer().samplesPerTick);
    }
    return TestPlayer().channels[0];
}
