#include "mod_fixtures.h"

modw::Module SmallMod(const std::string& signature, int channels) {
    modw::Module module;
    module.title = "small mod";
    module.signature = signature;
    module.channels = channels;
    modw::Sample looped;
    looped.name = "looped";
    for (int k = 0; k < 64; ++k) looped.frames.push_back(static_cast<int8_t>(k % 16 < 8 ? 50 : -50));
    looped.loopStart = 16;
    looped.loopLength = 48;
    looped.volume = 48;
    looped.finetune = 0x0F;  // -1
    modw::Sample plain;
    plain.name = "plain";
    for (int k = 0; k < 32; ++k) plain.frames.push_back(static_cast<int8_t>(k * 4 - 64));
    module.samples = {looped, plain};
    module.orders = {0, 1, 0};
    module.restart = 1;
    for (int p = 0; p < 2; ++p) {
        modw::Pattern pattern = modw::EmptyPattern(channels);
        for (int c = 0; c < channels; ++c) {
            modw::At(pattern, channels, 0, c) = {static_cast<uint16_t>(c % 2 ? 428 : 214), static_cast<uint8_t>(1 + c % 2), 0, 0};
            modw::At(pattern, channels, 4, c) = {0, 0, 0x0A, 0x02};
            modw::At(pattern, channels, 8 + p, c) = {856, 2, 0x03, 0x10};
        }
        module.patterns.push_back(pattern);
    }
    return module;
}

std::vector<NamedMod> SeedMods() {
    std::vector<NamedMod> seeds = {
        {"mk", SmallMod("M.K.", 4)},       {"chn6", SmallMod("6CHN", 6)}, {"ch12", SmallMod("12CH", 12)},
        {"flt8", SmallMod("FLT8", 4)},     {"soundtracker", SmallMod("", 4)},
    };
    // FLT8 stores its 8 channels as pairs of 4-channel patterns.
    seeds[3].module.orders = {0, 2, 0};
    seeds[3].module.patterns.push_back(seeds[3].module.patterns[0]);
    seeds[3].module.patterns.push_back(seeds[3].module.patterns[1]);
    return seeds;
}
