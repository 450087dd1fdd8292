// render's parts: one module into one or more sound files, and a batch of modules,
// one after the other or several at once on threads of their own.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli_options.h"
#include "cli_output.h"
#include "cli_sound.h"

// One module and where it goes.
struct RenderJob {
    std::string input;   // a file; "" for the tune
    int tune = 0;        // 1..9 for an embedded tune
    std::string output;  // a file path or "-"
    SoundFormat format = SoundFormat::Wav;
};

// What every job of a run shares.
struct RenderSettings {
    double seconds = -1;  // < 0: whole passes
    int loops = 0;        // passes; 0: one
    uint32_t audible = 0;  // AudibleChannels while rendering
    uint32_t solo = 0;     // the channels --solo and --mute name, checked against each module's count
    uint32_t mute = 0;
    bool stems = false;
    int subsong = 0;           // 1-based; 0: the first
    bool allSubsongs = false;  // each subsong to NAME-01.EXT, NAME-02.EXT, ...
    bool progress = false;  // a progress bar on stderr
    PlayMode mode = PlayMode::Default;
    SoundSettings sound;  // the players' level, interpolation and stereo separation
    bool normalize = false;     // each song measured first, then rendered at the gain that reaches normalizeLufs
    double normalizeLufs = 0;
    // Every module file of the run, as it was before anything was written: no output
    // of any job may be one of them.
    std::vector<std::pair<FileIdentity, std::string>> inputs;
};

// Renders one job; 0 done, 1 refused or not written, 2 a usage error the module
// showed (channels it lacks); said on stderr.
int RunRenderJob(const RenderJob& job, const RenderSettings& settings);
// Runs the jobs, `parallel` at once (each on a thread of its own when more than one);
// a failed job is reported and the others go on. 0 when all are done, else the
// highest of the jobs' codes (1 when interrupted).
int RunRenderJobs(const std::vector<RenderJob>& jobs, const RenderSettings& settings, int parallel);
