// tunecrate-cli's command line: one table of verbs and one of options, from which
// the parser, each verb's --help and the man page are all made. Adding an option is
// one row in the table (and a field in CommandLine for its value).
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "player.h"

// The verbs an option belongs to, as bits.
enum VerbBits : unsigned {
    VerbInfo = 1,
    VerbRender = 2,
    VerbPlay = 4,
    VerbList = 8,
};

// --mode: the playback rules a module plays by. By default (auto) each plays by those its
// loader chose: the nine tunes by the engine's own (native), XM files by FT2's, MOD files
// by ProTracker's, S3M files by Scream Tracker 3's, IT files by Impulse Tracker's.
enum class PlayMode { Default, Native, Ft2, ProTracker, ScreamTracker3, ImpulseTracker };

// Everything any verb takes; each verb reads its own fields.
struct CommandLine {
    std::vector<std::string> inputs;  // module files, in the order given
    int tune = 0;                     // 1..9; 0: not given
    std::string output;               // -o: a file, a folder (ends in /), or - for standard output
    std::string format;               // --format; "": from the output's extension
    double seconds = -1;              // < 0: not given
    int loops = 0;                    // 0: not given
    int jobs = 1;                     // -j: renders at once
    uint32_t solo = 0;                // bit c - 1 for channel c; 0: not given
    uint32_t mute = 0;                // the same
    bool stems = false;
    int subsong = 0;  // 1-based; 0: not given
    bool allSubsongs = false;
    bool json = false;
    bool shuffle = false;
    bool help = false;
    PlayMode mode = PlayMode::Default;
    SoundSettings sound;              // --gain, --interpolation, --stereo
    bool gainGiven = false;
    bool normalize = false;           // --normalize: render at the gain that reaches normalizeLufs
    double normalizeLufs = 0;
};

struct VerbRow {
    const char* name;
    unsigned bit;
    const char* synopsis;  // after "tunecrate-cli NAME "
    const char* summary;   // one sentence
};
extern const VerbRow VerbTable[];
extern const int VerbCount;

struct OptionRow {
    const char* name;       // "--tune"
    char shortName;         // 'o' for -o; 0 for none
    const char* valueName;  // "N"; nullptr for a switch
    unsigned verbs;         // VerbBits
    const char* help;       // one line
    // Stores the value (nullptr for a switch); gives the problem, or nullptr.
    const char* (*store)(CommandLine& line, const char* value);
};
extern const OptionRow OptionTable[];
extern const int OptionCount;

// The verb's row, or nullptr.
const VerbRow* FindVerb(const char* name);

// Parses a verb's arguments (argv[0] is the verb). Gives nothing when the verb
// should run, or the exit code to end with: 0 after printing --help, 2 after
// printing a usage error.
std::optional<int> ParseCommandLine(const VerbRow& verb, int argc, char** argv, CommandLine* line);

// Prints "tunecrate-cli VERB: message" and the verb's usage to stderr; gives 2.
int UsageError(const VerbRow& verb, const std::string& message);
int UsageError(const char* verbName, const std::string& message);

void PrintToolHelp(FILE* out);
void PrintVerbHelp(const VerbRow& verb, FILE* out);
// The manual page (troff, man macros) of the whole tool.
void WriteManPage(FILE* out, const char* version);

// Value checks shared by the table's rows and the verbs.
// A whole number from low to high, the whole text and nothing else.
bool ParseWholeNumber(const char* text, long low, long high, long* value);
// A finite number of seconds, 0 or more.
bool ParseSeconds(const char* text, double* seconds);
// A level change in dB, -60 to 24: a decimal number with an optional sign.
bool ParseGain(const char* text, double* db);
// An integrated loudness target in LUFS, -60 to 0, in the form of ParseGain.
bool ParseLoudness(const char* text, double* lufs);
// "nearest", "linear", "cubic" or "sinc".
bool ParseInterpolation(const char* text, Interpolation* interpolation);
// "native" or "ft2".
bool ParseMode(const char* text, PlayMode* mode);
// 1-based channels 1..32 as commas and ranges ("1,3-5") into bits (bit c - 1).
bool ParseChannelList(const char* text, uint32_t* channels);
