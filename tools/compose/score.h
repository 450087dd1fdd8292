// The score compiler: reads the text of a score (song settings, instruments as
// synthesis recipes, tracks, patterns and the order list) and builds the module.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "xmwriter.h"

namespace compose {

// The length of one pass as the engine plays it: from order 0 until the order list
// wraps to the restart position, or until a row starts again at a position already
// played in this pass.
struct PassLength {
    int64_t frames = 0;  // at 44100 frames per second
    double Seconds() const { return static_cast<double>(frames) / 44100.0; }
};

// The channels that make up a tune's parts (bit c - 1 for channel c), from the
// score's `parts` line: what the tune report and the tune tests measure against the mix.
// The sustained channels (pads, strings, drones) are measured for dips at note changes.
struct PartChannels {
    uint32_t melody = 0, drums = 0, bass = 0, sustained = 0;
};

struct Score {
    xmw::ModuleData module;
    PartChannels parts;
    double declaredSeconds = -1.0;  // from the score's `time` line; < 0 when it has none
    PassLength pass;                // the measured length of one pass
};

struct CompileOptions {
    bool checkTime = true;  // fail when one pass misses the declared time by a second or more
};

// On failure returns false and sets `error` to "file:line:column: message".
bool CompileScore(std::string_view text, const std::string& fileName, Score& score, std::string& error,
                  const CompileOptions& options = {});

// "m:ss.mmm" for a length in seconds.
std::string FormatLength(double seconds);

}  // namespace compose
