// MOD modules written by our MOD writer, for the loader tests and the fuzzer's seeds.
#pragma once
#include <string>
#include <vector>

#include "modwriter.h"

// Two patterns on `channels` channels under the signature ("" the 15-sample layout): a
// looped and an unlooped sample, notes with effects on every channel.
modw::Module SmallMod(const std::string& signature, int channels);

struct NamedMod {
    const char* name;
    modw::Module module;
};
std::vector<NamedMod> SeedMods();
