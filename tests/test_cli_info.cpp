// tunecrate-cli info, run as a user runs it: what it prints about a module, as text and
// as JSON, and how it refuses a file or a wrong command line.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_fixtures.h"
#include "loader_fixtures.h"
#include "mod_fixtures.h"
#include "it_fixtures.h"
#include "itwriter.h"
#include "s3m_fixtures.h"
#include "s3mwriter.h"
#include "xmwriter.h"

namespace {

namespace fs = std::filesystem;

fs::path CliPath() {
    // Tests live in <build>/tests, the tool at <build>/tunecrate-cli.
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tunecrate-cli";
}

fs::path TempFile(const std::string& name) {
    return fs::temp_directory_path() / ("tunecrate-info-" + std::to_string(getpid()) + "-" + name);
}

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

CliRun RunInfo(const std::vector<std::string>& arguments) {
    const fs::path out = TempFile("stdout"), err = TempFile("stderr");
    const std::string cli = CliPath().string();
    pid_t child = fork();
    if (child == 0) {
        if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) _exit(126);
        std::vector<char*> argv{const_cast<char*>(cli.c_str()), const_cast<char*>("info")};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(cli.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    CliRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    fs::remove(out);
    fs::remove(err);
    return run;
}

struct ModuleFile {
    ModuleFile(const std::string& name, const std::vector<uint8_t>& bytes) : path(TempFile(name)) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
    }
    ~ModuleFile() { fs::remove(path); }
    fs::path path;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CliInfo, DescribesAModuleAsText) {
    const std::vector<uint8_t> bytes = xmw::WriteXM(DemoModule());
    ModuleFile file("demo.xm", bytes);
    CliRun run = RunInfo({file.path.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string lines[] = {
        "name             TuneCrate demo",
        "tracker          TuneCrate xmwriter",
        "file size        " + std::to_string(bytes.size()) + " bytes",
        "channels         4",
        "song length      4 orders, restart at 0",
        "patterns         3",
        "instruments      4",
        "frequency table  linear",
        "speed            6 ticks per row",
        "tempo            118 BPM",
        "ping-pong 0+32",
    };
    for (const std::string& line : lines) EXPECT_TRUE(Contains(run.out, line)) << line << "\n" << run.out;
}

TEST(CliInfo, DescribesAModuleAsOneJsonObject) {
    ModuleFile file("demo.xm", xmw::WriteXM(DemoModule()));
    CliRun run = RunInfo({"--json", file.path.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.front(), '{');
    EXPECT_EQ(run.out.substr(run.out.size() - 2), "}\n");
    const std::string fields[] = {
        "\"name\": \"TuneCrate demo\"", "\"tracker\": \"TuneCrate xmwriter\"", "\"channels\": 4",
        "\"songLength\": 4",            "\"restartPosition\": 0",            "\"patterns\": 3",
        "\"linearFrequencies\": true",  "\"speed\": 6",                      "\"bpm\": 118",
        "\"fileSize\": ",               "\"lengthSeconds\": ",
        "\"instruments\": [{\"number\": 1, \"name\": \"lead\", \"samples\": [{\"number\": 1, \"name\": \"triangle\", ",
        "{\"number\": 4, \"name\": \"hat\", \"samples\": [{\"number\": 1, ",
    };
    for (const std::string& field : fields) EXPECT_TRUE(Contains(run.out, field)) << field << "\n" << run.out;
}

// A JSON checker, just strict enough: one value and nothing after it; strings with
// their escapes, no raw control characters, valid UTF-8.
class JsonChecker {
public:
    explicit JsonChecker(const std::string& text) : text_(text) {}
    bool Valid() {
        Space();
        if (!Value()) return false;
        Space();
        return at_ == text_.size();
    }

private:
    bool Value() {
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        if (c == '{') return Sequence('}', true);
        if (c == '[') return Sequence(']', false);
        if (c == '"') return String();
        for (const char* word : {"true", "false", "null"})
            if (text_.compare(at_, std::strlen(word), word) == 0) {
                at_ += std::strlen(word);
                return true;
            }
        const size_t start = at_;
        while (at_ < text_.size() && std::strchr("+-.0123456789eE", text_[at_])) ++at_;
        return at_ > start;
    }
    bool Sequence(char close, bool object) {
        ++at_;
        Space();
        if (Take(close)) return true;
        do {
            Space();
            if (object && !(String() && (Space(), Take(':')) && (Space(), true))) return false;
            if (!Value()) return false;
            Space();
        } while (Take(','));
        return Take(close);
    }
    bool String() {
        if (!Take('"')) return false;
        while (at_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c == '\\') {
                if (at_ >= text_.size()) return false;
                const char e = text_[at_++];
                if (e == 'u') {
                    if (at_ + 4 > text_.size()) return false;
                    for (int i = 0; i < 4; ++i)
                        if (!std::isxdigit(static_cast<unsigned char>(text_[at_++]))) return false;
                } else if (!std::strchr("\"\\/bfnrt", e)) {
                    return false;
                }
            } else if (c >= 0x80) {
                const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
                if (more < 0 || c > 0xF4) return false;
                for (int i = 0; i < more; ++i)
                    if (at_ >= text_.size() || (static_cast<unsigned char>(text_[at_++]) & 0xC0) != 0x80) return false;
            }
        }
        return false;
    }
    bool Take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void Space() {
        while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_])) ++at_;
    }
    const std::string& text_;
    size_t at_ = 0;
};

TEST(CliInfo, NamesComeFromTheDosCodePageAsUtf8AndTheJsonIsValid) {
    xmw::ModuleData module = DemoModule();
    module.name = "Caf\x82 \"m\xA4sica\" \\";  // é, ñ; a quote and a backslash
    module.tracker = "Tracker\x01\x7F";            // the smiling face and the house
    module.instruments[0].name = "\xB0\xB1\xB2 by \xE1\xE0";  // shades, sharp s and alpha
    module.instruments[0].samples[0].name = "line\x0Atab\x09";   // a note and a circle
    ModuleFile file("names.xm", xmw::WriteXM(module));

    CliRun json = RunInfo({"--json", file.path.string()});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_TRUE(JsonChecker(json.out).Valid()) << json.out;
    const std::string fields[] = {
        "\"name\": \"Caf\u00e9 \\\"m\u00f1sica\\\" \\\\\"",
        "\"tracker\": \"Tracker\u263a\u2302\"",
        "\"name\": \"\u2591\u2592\u2593 by \u00df\u03b1\"",
        "\"name\": \"line\u25d9tab\u25cb\"",
    };
    for (const std::string& field : fields) EXPECT_TRUE(Contains(json.out, field)) << field << "\n" << json.out;

    CliRun text = RunInfo({file.path.string()});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_TRUE(Contains(text.out, "name             Caf\u00e9 \"m\u00f1sica\" \\")) << text.out;
    EXPECT_TRUE(Contains(text.out, "    1  \u2591\u2592\u2593 by \u00df\u03b1\n")) << text.out;
    EXPECT_TRUE(Contains(text.out, "line\u25d9tab\u25cb")) << text.out;

    // Every module of our own gives valid JSON as well.
    for (const NamedModule& seed : SeedModules()) {
        ModuleFile each(std::string(seed.name) + ".xm", xmw::WriteXM(seed.module));
        CliRun run = RunInfo({"--json", each.path.string()});
        EXPECT_EQ(run.exitCode, 0) << seed.name;
        EXPECT_TRUE(JsonChecker(run.out).Valid()) << seed.name << "\n" << run.out;
    }
}

TEST(CliInfo, ReportsTheBitDepthTheFileDeclares) {
    // The loader widens every sample to 16 bits; info still tells 8-bit samples apart.
    ModuleFile file("demo.xm", xmw::WriteXM(DemoModule()));
    CliRun run = RunInfo({"--json", file.path.string()});
    ASSERT_EQ(run.exitCode, 0);
    const char* depths[] = {"\"bits\": 8", "\"bits\": 16", "\"bits\": 16", "\"bits\": 8"};
    size_t at = 0;
    for (const char* depth : depths) {
        at = run.out.find(depth, at);
        ASSERT_NE(at, std::string::npos) << depth << "\n" << run.out;
        ++at;
    }
}

TEST(CliInfo, RefusedFilesGiveOneLineAndExitCode1) {
    xmw::ModuleData wide = SmallModule();
    wide.channels = 40;
    wide.patterns = {xmw::EmptyPattern(4, 40)};
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        std::string reason;
    };
    const Case cases[] = {
        {"text.txt", std::vector<uint8_t>(100, 'x'), "unknown format"},
        {"empty.xm", {}, "unknown format"},
        {"wide.xm", xmw::WriteXM(wide), "the module has 40 channels; at most 32 are supported"},
    };
    for (const Case& c : cases) {
        ModuleFile file(c.name, c.bytes);
        CliRun run = RunInfo({file.path.string()});
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.err, "tunecrate-cli: cannot load " + file.path.string() + ": " + c.reason + "\n");
    }
    CliRun missing = RunInfo({"/nonexistent/tunecrate.xm"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "tunecrate-cli: cannot load /nonexistent/tunecrate.xm: No such file or directory\n");
}

TEST(CliInfo, ReportsTheFormatVersionAndTheExtensionsTheLoaderMet) {
    xmw::ModuleData old = DemoModule();
    old.version = 0x0102;
    old.patterns[0].headerLength = 12;
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        std::string text, json;
    };
    const Case cases[] = {
        {"demo.xm", xmw::WriteXM(DemoModule()), "format version   1.04\n  extensions       none\n",
         "\"version\": \"1.04\", \"extensions\": [], "},
        {"old.xm", xmw::WriteXM(old),
         "format version   1.02\n  extensions       1.02/1.03 layout, declared header sizes\n",
         "\"version\": \"1.02\", \"extensions\": [\"old-layout\", \"declared-header-sizes\"], "},
        {"many.xm", xmw::WriteXM(ManySamplesModule(0x0103)),
         "format version   1.03\n  extensions       1.02/1.03 layout, 4-bit ADPCM samples, "
         "instruments of more than 16 samples (16 kept)\n",
         "\"extensions\": [\"old-layout\", \"adpcm-samples\", \"more-than-16-samples\"], "},
    };
    for (const Case& c : cases) {
        ModuleFile file(c.name, c.bytes);
        CliRun text = RunInfo({file.path.string()});
        ASSERT_EQ(text.exitCode, 0) << c.name << text.err;
        EXPECT_TRUE(Contains(text.out, c.text)) << c.name << "\n" << text.out;
        CliRun json = RunInfo({"--json", file.path.string()});
        ASSERT_EQ(json.exitCode, 0) << c.name << json.err;
        EXPECT_TRUE(Contains(json.out, c.json)) << c.name << "\n" << json.out;
    }
}

TEST(CliInfo, SeveralFilesGiveABlockEachOrAJsonArrayAndARefusedOneFailsTheRun) {
    ModuleFile first("first.xm", xmw::WriteXM(DemoModule()));
    xmw::ModuleData other = DemoModule();
    other.name = "The other one";
    ModuleFile second("second.xm", xmw::WriteXM(other));
    const std::string missing = TempFile("missing.xm").string();

    const CliRun text = RunInfo({first.path.string(), second.path.string()});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const size_t secondBlock = text.out.find("\n\n" + second.path.string() + "\n");
    ASSERT_NE(secondBlock, std::string::npos) << text.out;
    EXPECT_EQ(text.out.rfind(first.path.string() + "\n", 0), 0u) << text.out;
    EXPECT_TRUE(Contains(text.out.substr(secondBlock), "name             The other one")) << text.out;

    const CliRun json = RunInfo({"--json", first.path.string(), missing, second.path.string()});
    EXPECT_EQ(json.exitCode, 1) << "the missing file fails the run";
    EXPECT_TRUE(Contains(json.err, "cannot load " + missing)) << json.err;
    EXPECT_TRUE(JsonChecker(json.out).Valid()) << json.out;
    ASSERT_FALSE(json.out.empty());
    EXPECT_EQ(json.out.front(), '[');
    EXPECT_EQ(json.out.substr(json.out.size() - 2), "]\n");
    const size_t firstObject = json.out.find("{\"file\": \"" + first.path.string() + "\"");
    const size_t secondObject = json.out.find("{\"file\": \"" + second.path.string() + "\"");
    EXPECT_NE(firstObject, std::string::npos) << json.out;
    EXPECT_LT(firstObject, secondObject) << "in the order given";
    EXPECT_TRUE(Contains(json.out.substr(secondObject), "\"name\": \"The other one\"")) << json.out;

    // One file stays one object.
    const CliRun one = RunInfo({"--json", first.path.string()});
    EXPECT_EQ(one.out.front(), '{');
}

TEST(CliInfo, UsageErrorsExitWith2) {
    ModuleFile file("demo.xm", xmw::WriteXM(DemoModule()));
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--json"},
        {"--tune"},
        {"--tune", "0"},
        {"--tune", "10"},
        {"--tune", "x"},
        {"--bogus", file.path.string()},
        {"--tune", "1", file.path.string()},
    };
    for (const std::vector<std::string>& arguments : cases) {
        CliRun run = RunInfo(arguments);
        std::string shown;
        for (const std::string& a : arguments) shown += a + " ";
        EXPECT_EQ(run.exitCode, 2) << shown;
        EXPECT_EQ(run.out, "") << shown;
        EXPECT_TRUE(Contains(run.err, "usage: tunecrate-cli info")) << shown;
    }
}

}  // namespace

namespace {

TEST(CliInfo, NamesTheFormatItsVariantAndWhatIsNotPlayed) {
    modw::Module filtered = SmallMod("M.K.", 4);
    modw::At(filtered.patterns[0], 4, 1, 2) = {0, 0, 0x0E, 0x01};  // E01: the Amiga's filter
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        std::string text, json;
        bool filter;
    };
    const Case cases[] = {
        {"demo.xm", xmw::WriteXM(DemoModule()), "format           FastTracker 2 XM 1.04, 4 channels\n",
         "\"format\": \"XM\", \"variant\": \"FastTracker 2 XM 1.04, 4 channels\", ", false},
        {"plain.mod", modw::WriteMOD(SmallMod("M.K.", 4)), "format           ProTracker M.K., 4 channels\n",
         "\"format\": \"MOD\", \"variant\": \"ProTracker M.K., 4 channels\", ", false},
        {"six.mod", modw::WriteMOD(SmallMod("6CHN", 6)), "format           FastTracker 6CHN, 6 channels\n",
         "\"version\": null, \"extensions\": [], ", false},
        {"old.mod", modw::WriteMOD(SmallMod("", 4)), "format           Soundtracker, 15 samples, 4 channels\n",
         "\"extensions\": [\"fifteen-samples\"], ", false},
        {"filter.mod", modw::WriteMOD(filtered), "not played       E0x, the Amiga's filter switch\n",
         "\"notPlayed\": [\"amiga-filter\"], ", true},
        {"small.s3m", s3mw::WriteS3M(SmallS3m()), "format           Scream Tracker 3.20, 4 channels\n",
         "\"format\": \"S3M\", \"variant\": \"Scream Tracker 3.20, 4 channels\", ", false},
        {"adlib.s3m", s3mw::WriteS3M(SmallS3m()),
         "extensions       AdLib instruments (played silent), stereo samples (mixed to one)\n",
         "\"extensions\": [\"adlib-instruments\", \"stereo-samples\"], ", false},
        {"small.it", itw::WriteIT(SmallIt()), "format           Impulse Tracker 2.14 format, 4 channels\n",
         "\"format\": \"IT\", \"variant\": \"Impulse Tracker 2.14 format, 4 channels\", \"name\": \"small it\", "
         "\"tracker\": \"Impulse Tracker 2.14\", \"version\": \"2.14\", ", false},
    };
    for (const Case& c : cases) {
        ModuleFile file(c.name, c.bytes);
        CliRun text = RunInfo({file.path.string()});
        ASSERT_EQ(text.exitCode, 0) << c.name << text.err;
        EXPECT_TRUE(Contains(text.out, c.text)) << c.name << "\n" << text.out;
        EXPECT_EQ(Contains(text.out, "not played"), c.filter) << c.name;
        CliRun json = RunInfo({"--json", file.path.string()});
        ASSERT_EQ(json.exitCode, 0) << c.name << json.err;
        EXPECT_TRUE(Contains(json.out, c.json)) << c.name << "\n" << json.out;
    }
}

// An S3M file plays by Scream Tracker 3's rules unless --mode names others; its cells
// stay ST3's letters whatever the rules, so FT2's rules still play its notes.
TEST(CliInfo, S3mFilesPlayByScreamTracker3RulesByDefault) {
    s3mw::Module module = SmallS3m();
    module.patterns[0].At(1, 0) = s3mw::Effect('D', 0x08);  // a slide only ST3's rules play
    ModuleFile file("rules.s3m", s3mw::WriteS3M(module));
    std::vector<std::vector<uint8_t>> renders;
    for (const char* mode : {"auto", "st3", "ft2"}) {
        const fs::path out = TempFile(std::string(mode) + ".wav");
        const ::CliRun run = RunCli({"render", file.path.string(), "-o", out.string(), "--seconds", "1", "--mode", mode});
        ASSERT_EQ(run.exitCode, 0) << mode << run.err;
        std::ifstream in(out, std::ios::binary);
        renders.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        fs::remove(out);
        ASSERT_GT(renders.back().size(), 44u) << mode;
    }
    EXPECT_EQ(renders[0], renders[1]);
    EXPECT_NE(renders[0], renders[2]);
}

// An IT file shows its message, its instruments' and samples' names and what it asks
// for (new note actions among it); it plays by Impulse Tracker's rules, which --mode it
// names too.
TEST(CliInfo, ItFilesShowTheirMessageAndPlayByImpulseTrackerRules) {
    itw::Module module = SmallIt();
    module.instruments[0].newNoteAction = 3;
    ModuleFile file("message.it", itw::WriteIT(module));
    CliRun text = RunInfo({file.path.string()});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    for (const char* part : {"  | first line\n  | second line\n", "    1  lead\n", "sine 16",
                             ", new note actions, ",
                             "sustain loops"}) {
        EXPECT_TRUE(Contains(text.out, part)) << part << "\n" << text.out;
    }
    CliRun json = RunInfo({"--json", file.path.string()});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_TRUE(Contains(json.out, "\"new-note-actions\", \"surround\"], \"notPlayed\": []")) << json.out;
    EXPECT_TRUE(Contains(json.out, "\"message\": \"first line\\u000asecond line\"")) << json.out;
    std::vector<std::vector<uint8_t>> renders;
    for (const char* mode : {"auto", "it"}) {
        const fs::path out = TempFile(std::string(mode) + ".wav");
        const ::CliRun run = RunCli({"render", file.path.string(), "-o", out.string(), "--seconds", "1", "--mode", mode});
        ASSERT_EQ(run.exitCode, 0) << mode << run.err;
        std::ifstream in(out, std::ios::binary);
        renders.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        fs::remove(out);
        ASSERT_GT(renders.back().size(), 44u) << mode;
    }
    EXPECT_EQ(renders[0], renders[1]);
}

}  // namespace
