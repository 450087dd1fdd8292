/*
 * Turns a verb's arguments into a CommandLine, and prints the tool's help, each verb's help and
 * the man page, all from two tables, VerbTable and OptionTable. ParseCommandLine matches each dash
 * argument to an OptionRow by its long or short name. It checks the row's verb bits and that the
 * row appears only once, takes the value from the same argument or the next one, and calls the
 * row's store function. Each store function validates through the Parse helpers and fills one
 * CommandLine field, or returns a message that UsageError prints. The Parse helpers accept plain
 * decimal text only, checked with CountDigits before strtol or strtod convert it.
 */
#include "cli_options.h"

#include "cli_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// In OptionTable only --help carries AllVerbs, so it is the one option that list accepts.
constexpr unsigned ModuleVerbs = VerbInfo | VerbRender | VerbPlay;
constexpr unsigned AllVerbs = ModuleVerbs | VerbList;

// Every store function follows one contract: nullptr on success, otherwise the message
// ParseCommandLine hands to UsageError.
const char* StoreTune(CommandLine& line, const char* value) {
    long number = 0;
    if (!ParseWholeNumber(value, 1, 9, &number)) return "--tune takes a number from 1 to 9";
    line.tune = int(number);
    return nullptr;
}

const char* StoreOutput(CommandLine& line, const char* value) {
    if (*value == '\0') return "-o needs a file, a folder or -";
    line.output = value;
    return nullptr;
}

const char* StoreFormat(CommandLine& line, const char* value) {
    static const char* const known[] = {"wav", "flac", "ogg", "opus", "mp3"};
    for (const char* name : known)
        if (std::strcmp(value, name) == 0) {
            line.format = value;
            return nullptr;
        }
    return "--format takes wav, flac, ogg, opus or mp3";
}

const char* StoreSeconds(CommandLine& line, const char* value) {
    // ParseSeconds accepts 0 and any finite decimal; the frame check then refuses anything under
    // 1/44100 s. For example, 0.00001 gives 0.441 frames, which floors to 0 and is refused, while
    // 0.0001 gives 4 frames.
    if (!ParseSeconds(value, &line.seconds)) return "--seconds takes a number of seconds above 0";
    // Less than one frame would write an empty file.
    if (std::floor(line.seconds * 44100) < 1) return "--seconds takes a number of seconds above 0 (one frame at least)";
    return nullptr;
}

const char* StoreLoops(CommandLine& line, const char* value) {
    long number = 0;
    if (!ParseWholeNumber(value, 1, 1000, &number)) return "--loops takes a number from 1 to 1000";
    line.loops = int(number);
    return nullptr;
}

const char* StoreJobs(CommandLine& line, const char* value) {
    long number = 0;
    if (!ParseWholeNumber(value, 1, 64, &number)) return "-j takes a number from 1 to 64";
    line.jobs = int(number);
    return nullptr;
}

// ParseChannelList writes the bits only when the whole list is valid, so a refused list leaves
// solo at 0.
const char* StoreSolo(CommandLine& line, const char* value) {
    return ParseChannelList(value, &line.solo) ? nullptr : "--solo takes channels 1 to 32, like 1,3-5";
}

const char* StoreMute(CommandLine& line, const char* value) {
    return ParseChannelList(value, &line.mute) ? nullptr : "--mute takes channels 1 to 32, like 1,3-5";
}

const char* StoreMode(CommandLine& line, const char* value) {
    return ParseMode(value, &line.mode) ? nullptr : "--mode takes auto, ft2, protracker, st3, it or native";
}

// gainGiven records that --gain was present, because the stored value, 0 dB included, cannot show
// that by itself.
const char* StoreGain(CommandLine& line, const char* value) {
    if (!ParseGain(value, &line.sound.gainDb)) return "--gain takes a number of dB from -60 to 24, like -3.5";
    line.gainGiven = true;
    return nullptr;
}

// The flag marks the option as given, because 0 is itself an accepted target and normalizeLufs
// alone could not tell.
const char* StoreNormalize(CommandLine& line, const char* value) {
    if (!ParseLoudness(value, &line.normalizeLufs)) return "--normalize takes a loudness in LUFS from -60 to 0, like -16";
    line.normalize = true;
    return nullptr;
}

// Any stored kind could equally be a default, so interpolationGiven records an explicit choice.
const char* StoreInterpolation(CommandLine& line, const char* value) {
    if (!ParseInterpolation(value, &line.sound.interpolation)) return "--interpolation takes nearest, linear, cubic or sinc";
    line.sound.interpolationGiven = true;
    return nullptr;
}

// Accepts 0 to 100 inclusive; stereoGiven marks the value as explicit, as with the gain.
const char* StoreStereo(CommandLine& line, const char* value) {
    long percent = 0;
    if (!ParseWholeNumber(value, 0, 100, &percent)) return "--stereo takes a percentage from 0 (mono) to 100";
    line.sound.stereoPercent = int32_t(percent);
    line.sound.stereoGiven = true;
    return nullptr;
}

const char* StoreSubsong(CommandLine& line, const char* value) {
    long number = 0;
    if (!ParseWholeNumber(value, 1, 256, &number)) return "--subsong takes a number from 1 to 256";
    line.subsong = int(number);
    return nullptr;
}

// Switch rows have no valueName, so ParseCommandLine refuses a value for them and passes nullptr
// here.
const char* StoreAllSubsongs(CommandLine& line, const char*) {
    line.allSubsongs = true;
    return nullptr;
}

const char* StoreStems(CommandLine& line, const char*) {
    line.stems = true;
    return nullptr;
}
const char* StoreJson(CommandLine& line, const char*) {
    line.json = true;
    return nullptr;
}
const char* StoreShuffle(CommandLine& line, const char*) {
    line.shuffle = true;
    return nullptr;
}
// ParseCommandLine tests line.help right after each store, prints this verb's help and returns 0,
// so later arguments are never read.
const char* StoreHelp(CommandLine& line, const char*) {
    line.help = true;
    return nullptr;
}

// The option column of a help line: "  -o, --output OUT".
std::string OptionColumn(const OptionRow& row) {
    // Six spaces are as wide as "  -o, ", so long names line up whether or not a short name
    // exists.
    std::string text = row.shortName ? std::string("  -") + row.shortName + ", " : std::string("      ");
    text += row.name;
    if (row.valueName) text += std::string(" ") + row.valueName;
    return text;
}

// Text for troff: a backslash and a minus sign escaped.
std::string ManText(const std::string& text) {
    // Every other character passes unchanged; "--tune" becomes "\-\-tune".
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    return out;
}

}  // namespace

// The row order is the order of the tool's help and of the man page's synopsis and command
// sections; each bit is one VerbBits value, tested against OptionRow.verbs.
const VerbRow VerbTable[] = {
    {"info", VerbInfo, "FILE... | --tune N [--json] [--mode auto|ft2|protracker|st3|it|native]",
     "Shows what modules hold: their format (XM, MOD, S3M or IT) and variant, name, tracker, channels, orders, "
     "patterns, instruments and samples with their names, speed, tempo, the length of one pass, and the "
     "subsongs (songs of their own in the order list) with theirs; a block of text per module, or with "
     "--json one JSON object (an array of them for several files)."},
    {"render", VerbRender, "FILE... | --tune N  -o OUT [options]",
     "Writes modules to sound files holding exactly the samples the audio device would play: 16-bit "
     "stereo at 44100 Hz as WAV, FLAC, Ogg Vorbis, Opus or MP3. A render stops at 60 minutes."},
    {"play", VerbPlay, "FILE... | --tune N [options]",
     "Plays modules on the default audio device; on a terminal, space pauses, the left and right arrow keys "
     "go 10 seconds back or on, up and down the next or previous order, n and p skip through the files, r "
     "restarts and q quits; the time shown is what is heard."},
    {"list", VerbList, "", "Lists the nine embedded tunes: number, artist, title and length."},
};
// Counted from the array, so adding a row needs no other change here.
const int VerbCount = int(sizeof(VerbTable) / sizeof(VerbTable[0]));

// Row order sets the order of each verb's --help and man page entries. A row's position also
// indexes given[] in ParseCommandLine. The name lookup keeps the last matching row.
const OptionRow OptionTable[] = {
    {"--tune", 0, "N", ModuleVerbs, "an embedded tune, 1 to 9, instead of a file", StoreTune},
    {"--output", 'o', "OUT", VerbRender,
     "a file, a folder ending in / (one file per module; made if missing), or - for standard output",
     StoreOutput},
    {"--format", 0, "F", VerbRender,
     "wav, flac, ogg, opus or mp3; else the output's extension decides (WAV without one, for - and folders); "
     "an extension naming another format, or none of these, is a usage error",
     StoreFormat},
    {"--seconds", 0, "S", VerbRender | VerbPlay,
     "stop after S seconds (above 0) at the latest (the passes may end sooner)", StoreSeconds},
    {"--loops", 0, "N", VerbRender | VerbPlay,
     "N passes through the song, 1 to 1000 (default 1); all stop at the 60-minute limit", StoreLoops},
    {"--jobs", 'j', "N", VerbRender, "render N modules at once, each on a thread of its own", StoreJobs},
    {"--solo", 0, "LIST", VerbRender | VerbPlay,
     "only these channels sound: 1-based, commas and ranges (1,3-5), within the module's channels", StoreSolo},
    {"--mute", 0, "LIST", VerbRender | VerbPlay, "these channels are silent (the same form)", StoreMute},
    {"--gain", 0, "DB", VerbRender | VerbPlay,
     "raise or lower the level by DB decibels, -60 to 24 (default 0: the song's own level)", StoreGain},
    {"--normalize", 0, "LUFS", VerbRender,
     "measure each song's integrated loudness (K-weighted, gated), then render it at the gain that reaches "
     "LUFS, -60 to 0 (-16 suits a music library, -23 broadcast); a gain that would clip is held so that the "
     "peak stays below full scale, with a warning naming the level reached; each module and each subsong on "
     "its own, stems at the mix's gain; not with --gain",
     StoreNormalize},
    {"--interpolation", 0, "KIND", VerbRender | VerbPlay,
     "nearest, linear, cubic or sinc (8 taps): how samples are read between their frames; default sinc for "
     "files, linear for the nine tunes and --mode native",
     StoreInterpolation},
    {"--stereo", 0, "PERCENT", VerbRender | VerbPlay,
     "stereo separation, 0 (mono) to 100 (as the song pans); default 100, but 50 for a MOD file whose "
     "channels are all panned hard left or right (under ProTracker's rules)",
     StoreStereo},
    {"--stems", 0, nullptr, VerbRender, "one file per channel that sounds: NAME-01.wav, NAME-02.wav, ...",
     StoreStems},
    {"--subsong", 0, "N", VerbRender | VerbPlay,
     "the module's Nth song (default 1): parts of the order list reached only from their own start, as "
     "'info' lists them",
     StoreSubsong},
    {"--all-subsongs", 0, nullptr, VerbRender, "each subsong to a file of its own: NAME-01.wav, NAME-02.wav, ...",
     StoreAllSubsongs},
    {"--mode", 0, "auto|ft2|protracker|st3|it|native", ModuleVerbs,
     "the playback rules: auto (the default) those the module's format needs (FT2's for XM, ProTracker's for "
     "MOD, Scream Tracker 3's for S3M, Impulse Tracker's for IT, the engine's own for the tunes), or FT2's, "
     "ProTracker's, Scream Tracker 3's, Impulse Tracker's or the engine's own for any module",
     StoreMode},
    {"--json", 0, nullptr, VerbInfo, "JSON instead of text: an object, or an array of them for several files",
     StoreJson},
    {"--shuffle", 0, nullptr, VerbPlay, "play the files in a random order", StoreShuffle},
    {"--help", 'h', nullptr, AllVerbs, "this help", StoreHelp},
};
const int OptionCount = int(sizeof(OptionTable) / sizeof(OptionTable[0]));

// A linear exact, case-sensitive comparison; an unknown name gives nullptr.
const VerbRow* FindVerb(const char* name) {
    for (const VerbRow& verb : VerbTable)
        if (std::strcmp(verb.name, name) == 0) return &verb;
    return nullptr;
}

// Arguments start at 1 because argv[0] is the verb; inputs keep their order, mixed freely with
// options.
std::optional<int> ParseCommandLine(const VerbRow& verb, int argc, char** argv, CommandLine* line) {
    bool onlyInputs = false;
    // One flag per table row, indexed by the row's position, so that a repeated option is caught.
    bool given[std::size(OptionTable)] = {};
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // A lone "-", every word not starting with a dash, and everything after "--" go to inputs
        // unchanged.
        if (onlyInputs || argument.size() < 2 || argument[0] != '-') {
            line->inputs.push_back(argument);
            continue;
        }
        if (argument == "--") {
            onlyInputs = true;
            continue;
        }
        // --name, --name=value, -x, -xVALUE
        std::string name = argument;
        std::optional<std::string> value;
        const OptionRow* row = nullptr;
        // Long form: the value is whatever follows the first '=', so "--tune=3" gives "--tune" and
        // "3". "--tune=" gives an empty value for the store function to judge, and "--json=x" is
        // refused below as taking no value.
        if (argument[1] == '-') {
            const size_t equals = argument.find('=');
            if (equals != std::string::npos) {
                name = argument.substr(0, equals);
                value = argument.substr(equals + 1);
            }
            for (const OptionRow& r : OptionTable)
                if (name == r.name) row = &r;
        } else {
            // Short form: "-j4" gives "-j" and "4", while "-j" alone takes the next argument.
            // argument[1] is never '\0' here, so rows whose shortName is 0 never match.
            name = argument.substr(0, 2);
            if (argument.size() > 2) value = argument.substr(2);
            for (const OptionRow& r : OptionTable)
                if (r.shortName == argument[1]) row = &r;
        }
        // The name shown is the part before '=', or the two-character short form.
        if (row == nullptr) return UsageError(verb, "unknown option " + name);
        if ((row->verbs & verb.bit) == 0) return UsageError(verb, name + " is not an option of " + verb.name);
        // A second value would silently replace the first.
        if (given[row - OptionTable]) return UsageError(verb, std::string(row->name) + " is given twice");
        // The row is counted, not its spelling, so "-o a --output b" is refused as well.
        given[row - OptionTable] = true;
        if (row->valueName == nullptr && value) return UsageError(verb, name + " takes no value");
        if (row->valueName != nullptr && !value) {
            // The next argument is taken even when it starts with a dash, so "--gain -3" works,
            // and "-o --json" names an output called "--json".
            if (i + 1 >= argc) return UsageError(verb, name + " needs a value");
            value = argv[++i];
        }
        // Switches receive nullptr; a refused value ends parsing with exit status 2.
        if (const char* problem = row->store(*line, value ? value->c_str() : nullptr))
            return UsageError(verb, problem);
        // Tested after every store, so "--help --bogus" prints help, while "--bogus --help" stops
        // at the unknown option first.
        if (line->help) {
            PrintVerbHelp(verb, stdout);
            return 0;
        }
    }
    // No value means the verb should run with the filled CommandLine.
    return std::nullopt;
}

int UsageError(const VerbRow& verb, const std::string& message) { return UsageError(verb.name, message); }

// The usage lines follow only when verbName names a known verb; otherwise the message stands
// alone. The 2 returned is the exit status.
int UsageError(const char* verbName, const std::string& message) {
    std::fprintf(stderr, "tunecrate-cli %s: %s\n", TerminalText(verbName).c_str(), TerminalText(message).c_str());
    if (const VerbRow* verb = FindVerb(verbName)) {
        std::fprintf(stderr, "usage: tunecrate-cli %s %s\n", verb->name, verb->synopsis);
        std::fprintf(stderr, "('tunecrate-cli %s --help' lists the options)\n", verb->name);
    }
    return 2;
}

// The exit statuses listed here are the same ones the man page lists.
void PrintToolHelp(FILE* out) {
    std::fputs("usage: tunecrate-cli VERB [options]   (tunecrate-cli VERB --help for its options)\n\n", out);
    for (const VerbRow& verb : VerbTable)
        std::fprintf(out, "  tunecrate-cli %s %s\n", verb.name, verb.synopsis);
    std::fputs("\n  -h, --help     this help\n      --version  the program's version\n", out);
    std::fputs("\nExit status: 0 done, 1 a module refused, an output not written or ended by a signal, 2 a usage "
               "error.\n",
               out);
}

// Lists only the rows whose verb bits include this verb's bit, in table order.
void PrintVerbHelp(const VerbRow& verb, FILE* out) {
    std::fprintf(out, "usage: tunecrate-cli %s %s\n%s\n\n", verb.name, verb.synopsis, verb.summary);
    constexpr size_t Column = 22;
    for (const OptionRow& row : OptionTable) {
        if ((row.verbs & verb.bit) == 0) continue;
        std::string left = OptionColumn(row);
        // Pads to column 22 but always leaves at least two spaces. For example, "  -o, --output
        // OUT" is 18 characters and is padded to 22, while a 30-character column gets 32.
        left.resize(std::max(left.size() + 2, Column), ' ');
        std::fprintf(out, "%s%s\n", left.c_str(), row.help);
    }
}

// Each text from the tables goes through ManText; the dashes written in the format strings are
// already escaped as \-.
void WriteManPage(FILE* out, const char* version) {
    std::fprintf(out, ".TH TUNECRATE\\-CLI 1 \"\" \"tunecrate\\-cli %s\" \"User Commands\"\n", ManText(version).c_str());
    std::fputs(".SH NAME\ntunecrate\\-cli \\- render, play and describe XM modules\n.SH SYNOPSIS\n", out);
    // One bold line per verb, then its escaped synopsis, with .br breaking the line.
    for (const VerbRow& verb : VerbTable)
        std::fprintf(out, ".B tunecrate\\-cli %s\n%s\n.br\n", verb.name, ManText(verb.synopsis).c_str());
    std::fputs(".B tunecrate\\-cli \\-\\-version\n.SH DESCRIPTION\n"
               "The TuneCrate player's engine without its window: it describes, renders and plays XM "
               "modules, and the nine tunes built into the program.\n"
               "Options take their value as the next argument or after an equals sign "
               "(\\fB\\-\\-tune 3\\fR or \\fB\\-\\-tune=3\\fR).\n.SH COMMANDS\n",
               out);
    // Each verb gets a subsection with its summary and a .TP entry for each option whose bits
    // include it, so options shared by verbs appear under each.
    for (const VerbRow& verb : VerbTable) {
        std::fprintf(out, ".SS %s\n%s\n", verb.name, ManText(verb.summary).c_str());
        for (const OptionRow& row : OptionTable) {
            if ((row.verbs & verb.bit) == 0) continue;
            std::fputs(".TP\n", out);
            // The short name is written as one character after an escaped dash, without passing
            // through ManText.
            if (row.shortName) std::fprintf(out, "\\fB\\-%c\\fR, ", row.shortName);
            std::fprintf(out, "\\fB%s\\fR", ManText(row.name).c_str());
            if (row.valueName) std::fprintf(out, " \\fI%s\\fR", ManText(row.valueName).c_str());
            std::fprintf(out, "\n%s\n", ManText(row.help).c_str());
        }
    }
    std::fputs(".SH KEYS\n"
               "On a terminal, \\fBplay\\fR takes these keys while a module plays:\n"
               ".TP\n\\fBspace\\fR\nPause, and go on.\n"
               ".TP\n\\fBleft\\fR, \\fBright\\fR\nTen seconds back, or on (past the end: the next file).\n"
               ".TP\n\\fBup\\fR, \\fBdown\\fR\nThe next or the previous order of the song.\n"
               ".TP\n\\fBp\\fR, \\fBn\\fR\nThe previous or the next file.\n"
               ".TP\n\\fBr\\fR\nThe song again from its start.\n"
               ".TP\n\\fBq\\fR\nQuit (so does Ctrl+C).\n",
               out);
    std::fputs(".SH \"EXIT STATUS\"\n"
               ".TP\n0\nDone.\n"
               ".TP\n1\nA module was refused, an output could not be written, or a signal ended the command.\n"
               ".TP\n2\nA usage error: an unknown or malformed option, a missing module or output, an output "
               "extension that names another format than \\fB\\-\\-format\\fR, or channels beyond a "
               "module's count.\n",
               out);
    std::fputs(".SH EXAMPLES\n"
               "Describe two modules as a JSON array:\n"
               ".PP\n.RS\n.EX\ntunecrate\\-cli info \\-\\-json song.xm other.xm\n.EE\n.RE\n"
               ".PP\nRender a module to FLAC, two passes through the song:\n"
               ".PP\n.RS\n.EX\ntunecrate\\-cli render song.xm \\-\\-loops 2 \\-o song.flac\n.EE\n.RE\n"
               ".PP\nRender a folder of modules to Ogg Vorbis, four at once, into a new folder:\n"
               ".PP\n.RS\n.EX\ntunecrate\\-cli render *.xm \\-j 4 \\-\\-format ogg \\-o rendered/\n.EE\n.RE\n"
               ".PP\nOne file per channel (song\\-01.wav, song\\-02.wav, ...), channel 3 left out:\n"
               ".PP\n.RS\n.EX\ntunecrate\\-cli render song.xm \\-\\-stems \\-\\-mute 3 \\-o song.wav\n.EE\n.RE\n"
               ".PP\nPlay the first 30 seconds of each module in a random order:\n"
               ".PP\n.RS\n.EX\ntunecrate\\-cli play \\-\\-shuffle \\-\\-seconds 30 *.xm\n.EE\n.RE\n"
               ".PP\nRender modules for a music library, each at \\-16 LUFS:\n"
               ".PP\n.RS\n.EX\ntunecrate\\-cli render *.mod \\-\\-normalize \\-16 \\-\\-format flac \\-o library/\n.EE\n.RE\n"
               ".PP\nSend a tune's WAV to another program:\n"
               ".PP\n.RS\n.EX\ntunecrate\\-cli render \\-\\-tune 3 \\-o \\- | aplay\n.EE\n.RE\n",
               out);
    std::fputs(".SH \"SEE ALSO\"\n.BR tunecrate (1)\n", out);
}

namespace {

// Decimal digits only: no sign, no blanks, no hexadecimal, no exponent.
size_t CountDigits(const char* text) {
    // Counts the leading ASCII digits and stops at the first other character, the terminating NUL
    // included.
    size_t count = 0;
    while (text[count] >= '0' && text[count] <= '9') ++count;
    return count;
}

}  // namespace

// The digits must fill the whole text, so "", "+3", " 3", "3 " and "0x10" are refused, while "007"
// gives 7. A digit string too long for a long sets errno to ERANGE in strtol and is refused too.
bool ParseWholeNumber(const char* text, long low, long high, long* value) {
    const size_t digits = CountDigits(text);
    if (digits == 0 || text[digits] != '\0') return false;
    errno = 0;
    const long parsed = std::strtol(text, nullptr, 10);
    if (errno != 0 || parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

// Accepts "2", "2.25", "2." and ".5"; a lone "." has no digits on either side and is refused, as
// are signs and exponents such as "1e3".
bool ParseSeconds(const char* text, double* seconds) {
    // DIGITS, DIGITS.DIGITS, DIGITS. or .DIGITS
    const size_t whole = CountDigits(text);
    size_t length = whole;
    size_t fraction = 0;
    if (text[length] == '.') {
        fraction = CountDigits(text + length + 1);
        length += 1 + fraction;
    }
    if (whole + fraction == 0 || text[length] != '\0') return false;
    errno = 0;
    const double parsed = std::strtod(text, nullptr);
    // A value too small or too large for a double is an error, not 0 or infinity.
    if (errno != 0 || !std::isfinite(parsed)) return false;
    *seconds = parsed;
    return true;
}

bool ParseGain(const char* text, double* db) {
    const bool sign = *text == '+' || *text == '-';
    double magnitude = 0;
    if (!ParseSeconds(text + (sign ? 1 : 0), &magnitude)) return false;
    const double value = *text == '-' ? -magnitude : magnitude;
    if (value < -60 || value > 24) return false;
    *db = value;
    return true;
}

// ParseGain already bounds the value at -60 below, so only the upper limit narrows, from 24 to 0;
// "-16" passes and "5" is refused.
bool ParseLoudness(const char* text, double* lufs) {
    double value = 0;
    if (!ParseGain(text, &value) || value < -60 || value > 0) return false;
    *lufs = value;
    return true;
}

// An exact, case-sensitive match against the four names; interpolation is written only on a match.
bool ParseInterpolation(const char* text, Interpolation* interpolation) {
    static const struct {
        const char* name;
        Interpolation kind;
    } kinds[] = {{"nearest", Interpolation::Nearest},
                 {"linear", Interpolation::Linear},
                 {"cubic", Interpolation::Cubic},
                 {"sinc", Interpolation::Sinc}};
    for (const auto& kind : kinds)
        if (std::strcmp(text, kind.name) == 0) {
            *interpolation = kind.kind;
            return true;
        }
    return false;
}

// Six names are accepted, case-sensitive; "auto" maps to PlayMode::Default, and mode is left
// unchanged on failure.
bool ParseMode(const char* text, PlayMode* mode) {
    if (std::strcmp(text, "auto") == 0) {
        *mode = PlayMode::Default;
    } else if (std::strcmp(text, "protracker") == 0) {
        *mode = PlayMode::ProTracker;
    } else if (std::strcmp(text, "st3") == 0) {
        *mode = PlayMode::ScreamTracker3;
    } else if (std::strcmp(text, "it") == 0) {
        *mode = PlayMode::ImpulseTracker;
    } else if (std::strcmp(text, "native") == 0) {
        *mode = PlayMode::Native;
    } else if (std::strcmp(text, "ft2") == 0) {
        *mode = PlayMode::Ft2;
    } else {
        return false;
    }
    return true;
}

// Each comma-separated item is a channel or a range "a-b" with a not above b, all within 1..32.
// For example, "1,3-5" sets bits 0, 2, 3 and 4, which gives 29. Overlaps simply OR together. An
// empty item, as in "1,,2" or a trailing comma, fails in ParseWholeNumber, and so does "-3", whose
// part before the dash is empty.
bool ParseChannelList(const char* text, uint32_t* channels) {
    uint32_t bits = 0;
    const std::string list = text;
    size_t start = 0;
    while (true) {
        const size_t comma = list.find(',', start);
        // When no comma is left, npos takes the rest of the text as the last item.
        const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const size_t dash = item.find('-');
        long first = 0;
        long last = 0;
        if (dash == std::string::npos) {
            if (!ParseWholeNumber(item.c_str(), 1, 32, &first)) return false;
            last = first;
        } else if (!ParseWholeNumber(item.substr(0, dash).c_str(), 1, 32, &first) ||
                   !ParseWholeNumber(item.substr(dash + 1).c_str(), 1, 32, &last) || last < first) {
            return false;
        }
        // c - 1 runs from 0 to 31, so the shift always stays within the 32 bits.
        for (long c = first; c <= last; ++c) bits |= uint32_t{1} << (c - 1);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    *channels = bits;
    return true;
}
