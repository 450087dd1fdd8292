// The score compiler: reads the text of a score (song settings, instruments as
// synthesis recipes, tracks, patterns and the order list) and builds the module.
#pragma once
#include <string>
#include <string_view>

#include "playlength.h"
#include "xmwriter.h"

namespace compose {

struct Score {
    xmw::ModuleData module;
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
