// tunecrate-cli on inputs meant to hurt it: paths that are no regular file, modules whose
// pass is too long to follow or whose patterns are far too large, and file names that
// would steer the terminal.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixtures.h"
#include "loader_fixtures.h"
#include "output_fixtures.h"
#include "xmwriter.h"

namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CliInputs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(CliPath())) << "build the tunecrate-cli target first";
        folder = TempPath("inputs", "");
        fs::create_directory(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string path = (folder / name).string();
        WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }
    fs::path folder;
};

TEST_F(CliInputs, WhatIsNotARegularFileIsRefusedWithItsReasonWithoutWaiting) {
    const std::string fifo = (folder / "pipe.xm").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = (folder / "socket.xm").string();
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socketPath.c_str());
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Sparse files around the loader's limit: its stream positions are signed 32-bit.
    const std::string huge = Write("huge.xm", {});
    ASSERT_EQ(truncate(huge.c_str(), off_t{INT32_MAX} + 1), 0);
    const std::string largest = Write("largest.xm", {});
    ASSERT_EQ(truncate(largest.c_str(), off_t{INT32_MAX}), 0);
    fs::create_directory(folder / "folder.xm");
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {fifo, "it is a FIFO, not a file"},
        {socketPath, "it is a socket, not a file"},
        {"/dev/zero", "it is a device, not a file"},
        {(folder / "folder.xm").string(), "it is a directory"},
        {huge, "it is over 2 GiB, too large for the loader"},
        {largest, "unknown format"},
        {(folder / "missing.xm").string(), "No such file or directory"},
    };
    CliOptions guarded;
    guarded.timeLimit = 60;
    for (const Case& c : cases) {
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"info", c.path}, {"render", c.path, "-o", (folder / "out.wav").string()},
              {"play", c.path}}) {
            const CliRun run = RunCli(arguments, guarded);
            EXPECT_EQ(run.exitCode, 1) << arguments[0] << " " << c.path << " (signal " << run.termSignal << ")";
            EXPECT_EQ(run.err, "tunecrate-cli: cannot load " + c.path + ": " + c.reason + "\n") << arguments[0];
            EXPECT_EQ(run.out, "") << arguments[0] << " " << c.path;
        }
    }
    EXPECT_FALSE(fs::exists(folder / "out.wav"));
    close(listening);
}

// One empty pattern of 65535 rows at all 256 orders at tempo 32767: millions of rows in
// a few hundred bytes, most of them needed before the hour is reached.
TEST_F(CliInputs, AModuleOfMillionsOfEmptyRowsIsMeasuredAsOverAnHour) {
    for (const int speed : {6, 31}) {
        xmw::ModuleData module;
        module.channels = 32;
        module.speed = static_cast<uint16_t>(speed);
        module.bpm = 32767;
        module.orders.assign(256, 0);
        module.patterns = {xmw::EmptyPattern(0xFFFF, 0)};
        const std::string path = Write("long.xm", xmw::WriteXM(module));
        const CliRun text = RunCli({"info", path});
        EXPECT_EQ(text.exitCode, 0) << text.err;
        EXPECT_TRUE(Contains(text.out, "  length           longer than 60 minutes\n")) << speed << "\n" << text.out;
        const CliRun json = RunCli({"info", "--json", path});
        EXPECT_TRUE(Contains(json.out, "\"lengthSeconds\": null")) << speed << "\n" << json.out;
        // A render stops at the limit or where it is told.
        const CliRun render = RunCli({"render", path, "--seconds", "1", "-o", (folder / "long.wav").string()});
        EXPECT_EQ(render.exitCode, 0) << render.err;
        EXPECT_EQ(fs::file_size(folder / "long.wav"), 44u + 44100 * 4);
    }
}

// 50 patterns of 65535 rows on 32 channels, 2 MiB each in the file and 10 MiB each as
// cells, written a piece at a time.
TEST_F(CliInputs, AHundredMegabyteModuleLoadsOnlyThePatternsItsOrdersName) {
    std::vector<uint8_t> everyPattern;
    for (uint8_t p = 0; p < 50; ++p) everyPattern.push_back(p);
    struct Case {
        const char* name;
        std::vector<uint8_t> orders;
        int exitCode;
        std::string part;  // of stdout for 0, of stderr for 1
    };
    const Case cases[] = {
        {"one-named.xm", {7}, 0, "  patterns         50\n"},
        {"all-named.xm", everyPattern, 1, ": the patterns would take more than 64 MiB\n"},
    };
    for (const Case& c : cases) {
        const std::string path = (folder / c.name).string();
        ASSERT_TRUE(TallModule(50, c.orders).WriteTo(path));
        const CliRun run = RunCli({"info", path});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err;
        EXPECT_TRUE(Contains(c.exitCode == 0 ? run.out : run.err, c.part)) << c.name << "\n" << run.out << run.err;
        fs::remove(path);
    }
}

// A file name is the user's, but its newlines and escape sequences must not reach the
// terminal: info's title, render's report and a refusal show them as \xHH.
TEST_F(CliInputs, ControlCharactersInFileNamesArePrintedEscaped) {
    xmw::ModuleData module;
    module.orders = {0};
    module.patterns = {xmw::EmptyPattern(4, 0)};
    const std::string path = Write("a\nb\x1b[31m.xm", xmw::WriteXM(module));
    const std::string shown = (folder / "a\\x0Ab\\x1B[31m.xm").string();
    const std::string missing = (folder / "gone\r.xm").string();
    const std::string out = (folder / "o\x07.wav").string();
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string part;  // of stdout for 0, of stderr otherwise
    };
    const Case cases[] = {
        {{"info", path}, 0, shown + "\n"},
        {{"render", path, "-o", out}, 0, "to " + (folder / "o\\x07.wav").string() + ": "},
        {{"info", missing}, 1, (folder / "gone\\x0D.xm").string() + ": "},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        const std::string& text = c.exitCode == 0 ? run.out : run.err;
        EXPECT_TRUE(Contains(text, c.part)) << text;
        for (const char control : {'\x1b', '\r', '\x07'}) EXPECT_EQ(text.find(control), std::string::npos) << text;
    }
}

}  // namespace
