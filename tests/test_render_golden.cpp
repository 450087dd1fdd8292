// Renders whose bytes are fixed: our fixture modules rendered from their start must
// give exactly these bytes in every build, the portable per-frame mixer included, and
// after every change that is not meant to change the sound.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "loader_fixtures.h"
#include "output_fixtures.h"
#include "render_fixtures.h"

namespace {

// FNV-1a over the bytes.
uint64_t Fingerprint(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 0xCBF29CE484222325u;
    for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001B3u;
    return hash;
}

// The first four seconds of 16-bit stereo PCM of each module, fingerprinted.
const std::map<std::string, uint64_t> Known = {
    {"demo", 0x76ecda3e5707bee5u},
    {"small", 0x1d5a29087867e3aeu},
    {"plain-cells-amiga", 0xefa29c3b76909032u},
    {"mask-cells-created-patterns", 0x76ecda3e5707bee5u},  // the demo, stored otherwise
    {"sixteen-samples-envelopes", 0x1d5a29087867e3aeu},    // the small one, stored otherwise
    {"odd-header-sizes", 0x1d5a29087867e3aeu},
    {"old-layout", 0x76ecda3e5707bee5u},             // the demo, stored otherwise
    {"declared-header-sizes", 0x1d5a29087867e3aeu},  // the small one, stored otherwise
    {"adpcm-samples", 0x06c4117f4fdcd958u},          // the demo; its noise does not pack exactly
    {"many-samples", 0xe4f2449634d8a542u},
    {"old-layout-many-samples", 0xe4f2449634d8a542u},  // the same song, stored otherwise
    {"melody8", 0x9937a67a11e336c4u},
};

std::vector<NamedModule> Modules() {
    std::vector<NamedModule> modules = SeedModules();
    modules.push_back({"melody8", MelodyModule(8, 3)});
    return modules;
}

TEST(GoldenRender, FixtureModulesGiveTheirKnownBytes) {
    for (const NamedModule& named : Modules()) {
        const auto known = Known.find(named.name);
        ASSERT_NE(known, Known.end()) << named.name << " has no known render";
        SongPtr song = LoadModuleBytes(xmw::WriteXM(named.module));
        ASSERT_TRUE(song) << named.name;
        const uint64_t fingerprint = Fingerprint(RenderedPcm(*song, 4 * 44100 * 4));
        EXPECT_EQ(fingerprint, known->second) << named.name << std::hex << " 0x" << fingerprint;
    }
}

}  // namespace
