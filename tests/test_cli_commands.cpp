// tunecrate-cli's command line as a whole: --version, the help of the tool and of
// every verb, options written --opt=value, the list of embedded tunes, usage errors,
// and the manual page made from the same option table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_fixtures.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CliCommands, ArgumentsGiveTheirExitCodeAndTheirStream) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        bool toStdout;       // the text below is on stdout (else on stderr); the other stream is empty
        std::string part;    // a piece of that text
    };
    const Case cases[] = {
        {{"--version"}, 0, true, "tunecrate-cli 1."},
        {{"--help"}, 0, true, "tunecrate-cli render"},
        {{"-h"}, 0, true, "tunecrate-cli play"},
        {{"info", "--help"}, 0, true, "--json"},
        {{"render", "--help"}, 0, true, "--stems"},
        {{"render", "-h"}, 0, true, "-o, --output OUT"},
        {{"play", "--help"}, 0, true, "--shuffle"},
        {{"list", "--help"}, 0, true, "usage: tunecrate-cli list"},
        {{"render", "--tune=1", "--seconds=0.01", "-o", "/dev/null"}, 0, true, "rendered 0:00.0"},
        {{"info", "--tune=2"}, 0, true, "Titans_of_demo"},
        {{"info", "--tune", "2", "--mode=ft2"}, 0, true, "Titans_of_demo"},
        {{"info", "--tune", "2", "--mode=protracker"}, 0, true, "Titans_of_demo"},
        {{"info", "--tune", "2", "--mode=st3"}, 0, true, "Titans_of_demo"},
        {{"info", "--tune", "2", "--mode", "auto"}, 0, true, "Titans_of_demo"},
        {{"list"}, 0, true, "1  Vorna     That night              1:57"},
        {{}, 2, false, "usage: tunecrate-cli"},
        {{"dance"}, 2, false, "unknown command 'dance'"},
        {{"info", "--tune=10"}, 2, false, "--tune takes a number from 1 to 9"},
        {{"info", "--tune"}, 2, false, "--tune needs a value"},
        {{"info", "--json=yes", "--tune", "1"}, 2, false, "--json takes no value"},
        {{"info", "--stems", "--tune", "1"}, 2, false, "--stems is not an option of info"},
        {{"render", "--tune", "1", "-o", "x.wav", "--solo", "0"}, 2, false, "--solo takes channels 1 to 32"},
        {{"render", "--tune", "1", "-o", "x.wav", "--mute", "3-2"}, 2, false, "--mute takes channels 1 to 32"},
        {{"render", "--tune", "1", "-o", "x.wav", "--format", "aiff"}, 2, false, "--format takes wav"},
        {{"render", "--tune", "1", "-o", "x.wav", "-j", "0"}, 2, false, "-j takes a number"},
        {{"play", "--tune", "1", "--mode", "amiga"}, 2, false, "--mode takes auto, ft2, protracker, st3, it or native"},
        {{"render", "a.xm", "b.xm", "-o", "x.wav"}, 2, false, "several modules need a folder"},
        {{"render", "--tune", "1", "-o", "-", "--stems"}, 2, false, "--stems writes several files"},
        {{"list", "extra.xm"}, 2, false, "list takes no files"},
        // Numbers are decimal and whole; a value too small for a number is no 0.
        {{"render", "--tune", "1", "-o", "x.wav", "--seconds", "0x10"}, 2, false, "--seconds takes a number"},
        {{"render", "--tune", "1", "-o", "x.wav", "--seconds", "1e-400"}, 2, false, "--seconds takes a number"},
        {{"render", "--tune", "1", "-o", "x.wav", "--seconds", "inf"}, 2, false, "--seconds takes a number"},
        {{"render", "--tune", "1", "-o", "x.wav", "--seconds", "-1"}, 2, false, "--seconds takes a number"},
        {{"render", "--tune", "1", "-o", "x.wav", "--seconds", " 5"}, 2, false, "--seconds takes a number"},
        {{"render", "--tune", "1", "-o", "x.wav", "--loops", "+2"}, 2, false, "--loops takes a number"},
        {{"render", "--tune", "1", "-o", "x.wav", "--loops", "0x2"}, 2, false, "--loops takes a number"},
        {{"info", "--tune", "1e0"}, 2, false, "--tune takes a number from 1 to 9"},
        {{"info", "--tune", "01"}, 0, true, "tune 1"},
        {{"render", "--tune", "01", "--seconds", ".5", "-o", "/dev/null"}, 0, true, "rendered 0:00.5"},
        // A repeated option is a mistake, not a second thought.
        {{"info", "--tune", "1", "--tune", "2"}, 2, false, "--tune is given twice"},
        {{"render", "--tune", "1", "-o", "a.wav", "--output=b.wav"}, 2, false, "--output is given twice"},
        {{"play", "--tune", "1", "--mode", "ft2", "--mode", "native"}, 2, false, "--mode is given twice"},
        // Whatever comes from the command line is printed without its control characters.
        {{"info", "--tu\x1b[2Jne", "1"}, 2, false, "unknown option --tu\\x1B[2Jne"},
        {{"dan\nce"}, 2, false, "unknown command 'dan\\x0Ace'"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) shown += a + " ";
        const CliRun run = RunCli(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << shown << "\n" << run.err;
        EXPECT_TRUE(Contains(c.toStdout ? run.out : run.err, c.part)) << shown << "\n" << run.out << run.err;
        EXPECT_EQ(c.toStdout ? run.err : run.out, "") << shown;
    }
}

TEST(CliCommands, ListShowsTheNineTunesWithArtistTitleAndLength) {
    const CliRun run = RunCli({"list"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_EQ(line.rfind(std::to_string(count) + "  Vorna  ", 0), 0u) << line;
    }
    EXPECT_EQ(count, 9);
    EXPECT_TRUE(Contains(run.out, "next2me                 1:23")) << run.out;
}

TEST(CliCommands, EveryOptionOfTheHelpIsInTheManualPage) {
    const std::filesystem::path page = std::filesystem::path(CliPath()).parent_path() / "tunecrate-cli.1";
    std::ifstream in(page);
    ASSERT_TRUE(in) << page;
    std::stringstream text;
    text << in.rdbuf();
    const std::string manual = text.str();
    EXPECT_EQ(manual.rfind(".TH TUNECRATE\\-CLI 1", 0), 0u);
    for (const char* verb : {"info", "render", "play", "list"}) {
        const CliRun help = RunCli({verb, "--help"});
        std::istringstream lines(help.out);
        std::string line;
        while (std::getline(lines, line)) {
            const size_t dashes = line.find("--");
            if (line.rfind("  ", 0) != 0 || dashes == std::string::npos) continue;
            const std::string name = line.substr(dashes + 2, line.find(' ', dashes) - dashes - 2);
            // Every minus sign of the name is escaped in troff.
            std::string escaped = "\\-\\-";
            for (char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_TRUE(Contains(manual, escaped)) << verb << ": --" << name;
        }
        EXPECT_TRUE(Contains(manual, std::string(".SS ") + verb)) << verb;
    }
    // Beside the options: what play's keys do, the exit codes, examples and the window's page.
    for (const char* section : {".SH KEYS", ".SH \"EXIT STATUS\"", ".SH EXAMPLES", ".SH \"SEE ALSO\""})
        EXPECT_TRUE(Contains(manual, section)) << section;
    for (const char* key : {"\\fBspace\\fR", "\\fBq\\fR", "\\fBn\\fR"}) EXPECT_TRUE(Contains(manual, key)) << key;
    EXPECT_TRUE(Contains(manual, ".BR tunecrate (1)"));
}

TEST(CliCommands, TheHelpNamesTheSixtyMinuteLimit) {
    for (const char* verb : {"render", "play"}) {
        const CliRun help = RunCli({verb, "--help"});
        EXPECT_TRUE(Contains(help.out, "60-minute limit")) << verb << "\n" << help.out;
    }
}

}  // namespace
