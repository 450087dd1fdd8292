// render's output paths, whatever they name: what happens to the target and which
// bytes it gets, for a regular file, a symbolic link, a FIFO, standard output, a
// device, a missing or read-only folder and a full disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "cli_fixtures.h"
#include "output_fixtures.h"

namespace {

namespace fs = std::filesystem;

// Copies a file's bytes into a string so that whole renders can be compared with EXPECT_EQ; zero
// bytes inside the audio are kept, since the range constructor copies by length rather than
// stopping at a terminator.
std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Names in the folder other than the ones given: what a render left behind.
std::vector<std::string> Leftovers(const fs::path& folder, const std::vector<std::string>& expected) {
    std::vector<std::string> found;
    // Only the folder's own entries are listed, not those of subfolders, so each test checks the
    // folder where a temporary file would have been made; an empty result means the render left
    // nothing behind.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) found.push_back(name);
    }
    return found;
}

// Each test gets a fresh folder holding a read-only copy of a four-channel module, plus the exact
// bytes that a one-second render to a new file produces, which every kind of target is compared
// against.
class CliOutputTargets : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(CliPath())) << "build the tunecrate-cli target first";
        folder = TempPath("targets", "");
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::all);  // the read-only case runs as another user
        module = folder / "song.xm";
        fs::copy_file(WriteTempModule(MelodyModule(4), "targets"), module);
        fs::permissions(module, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        // The bytes every target should get: a render to a fresh file.
        const CliRun run = RunCli({"render", module, "--seconds", "1", "-o", (folder / "expected.wav").string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        expected = Text(ReadWholeFile((folder / "expected.wav").string()));
        fs::remove(folder / "expected.wav");
        // A 44-byte header plus 44100 frames of 4 bytes each, so 176,444 bytes in all; the
        // disk-full cases below rely on this size.
        ASSERT_EQ(expected.size(), 44u + 44100 * 4);
    }
    void TearDown() override {
        // Access is restored before removal, because remove_all needs write access to the folder
        // to delete its entries.
        fs::permissions(folder, fs::perms::all);
        fs::remove_all(folder);
    }
    // Every render here is one second long, so its output is always the same 176,444 bytes held in
    // expected.
    CliRun Render(const std::string& output, const CliOptions& options = {}) {
        return RunCli({"render", module, "--seconds", "1", "-o", output}, options);
    }
    fs::path folder;
    fs::path module;
    std::string expected;
};

TEST_F(CliOutputTargets, ARegularFileIsReplacedWholeAndKeepsItsPermissions) {
    const fs::path file = folder / "out.wav";
    // 0444 is included: the test expects even a file that has no write permission to be replaced
    // and to come out still 0444.
    for (const fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0755), fs::perms(0444)}) {
        ASSERT_TRUE(WriteWholeFile(file, "old contents"));
        fs::permissions(file, mode);
        const CliRun run = Render(file);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Text(ReadWholeFile(file)), expected);
        // The new contents must carry the old mode; on failure std::oct prints the mode in octal,
        // so 0640 shows as 640.
        EXPECT_EQ(fs::status(file).permissions(), mode) << std::oct << int(mode);
        EXPECT_EQ(Leftovers(folder, {"song.xm", "out.wav"}), std::vector<std::string>{});
        // Write access is given back first, otherwise WriteWholeFile could not write the old
        // contents over a 0444 file on the next pass.
        fs::permissions(file, fs::perms(0600));
        fs::remove(file);
    }
    // A new file gets the usual permissions.
    const mode_t mask = umask(022);
    const CliRun run = Render(file);
    umask(mask);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));
}

TEST_F(CliOutputTargets, ASymlinkStaysAndTheFileItNamesIsReplacedInItsOwnFolder) {
    fs::create_directory(folder / "elsewhere");
    struct Case {
        const char* name;
        std::string linkTarget;  // as stored in the link
        fs::path file;           // what it names
        bool exists;
    };
    // The relative link target is read against the link's own folder, not the working directory;
    // the dangling link names a file that does not exist yet, so the render must create it.
    const Case cases[] = {
        {"absolute", (folder / "elsewhere" / "a.wav").string(), folder / "elsewhere" / "a.wav", true},
        {"relative", "elsewhere/b.wav", folder / "elsewhere" / "b.wav", true},
        {"dangling", "elsewhere/c.wav", folder / "elsewhere" / "c.wav", false},
    };
    for (const Case& c : cases) {
        if (c.exists) {
            ASSERT_TRUE(WriteWholeFile(c.file, "old"));
        }
        const fs::path link = folder / (std::string(c.name) + ".wav");
        fs::create_symlink(c.linkTarget, link);
        const CliRun run = Render(link);
        EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
        EXPECT_TRUE(fs::is_symlink(link)) << c.name;
        EXPECT_EQ(fs::read_symlink(link).string(), c.linkTarget) << c.name;
        EXPECT_EQ(Text(ReadWholeFile(c.file)), expected) << c.name;
    }
    // The replacement is made beside the named file, so the check for stray temporary files is
    // done in elsewhere, not in the folder holding the links.
    EXPECT_EQ(Leftovers(folder / "elsewhere", {"a.wav", "b.wav", "c.wav"}), std::vector<std::string>{});
}

TEST_F(CliOutputTargets, AFifoIsWrittenInPlaceAndItsReaderGetsTheWholeFile) {
    const fs::path fifo = folder / "pipe.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO blocks until both ends are open, so the reader is started on its own thread
    // before the render; otherwise the render would block forever on the open.
    std::future<std::string> read = std::async(std::launch::async, [&] { return Text(ReadWholeFile(fifo)); });
    const CliRun run = Render(fifo);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // get() returns once the render closes its end. A FIFO cannot seek, so the header must already
    // hold its final sizes when it is written, or the bytes would differ from expected.
    EXPECT_EQ(read.get(), expected);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(Leftovers(folder, {"song.xm", "pipe.wav"}), std::vector<std::string>{});
}

TEST_F(CliOutputTargets, StandardOutputGetsTheExactFileAndTheReportGoesToStderr) {
    // "-", and /dev/stdout, which names the file standard output is open on (here a
    // regular file: it is written where it stands, not replaced).
    for (const char* output : {"-", "/dev/stdout"}) {
        const CliRun run = Render(output);
        EXPECT_EQ(run.exitCode, 0) << output << ": " << run.err;
        // EXPECT_TRUE rather than EXPECT_EQ, so that a failure prints the byte count instead of
        // 176 KB of binary data.
        EXPECT_TRUE(run.out == expected) << output << ": " << run.out.size() << " bytes";
        EXPECT_NE(run.err.find("rendered 0:01.0"), std::string::npos) << output << ": " << run.err;
    }
    // The check is relative to the working directory and makes sure "-" was taken to mean standard
    // output, not a file name.
    EXPECT_FALSE(fs::exists("-"));
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
}

TEST_F(CliOutputTargets, ADeviceIsWrittenAndStaysADevice) {
    const CliRun run = Render("/dev/null");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // rfind with position 0 is a starts-with test, so this finds any temporary file left in /dev
    // whose name begins with .tunecrate-.
    for (const auto& entry : fs::directory_iterator("/dev"))
        EXPECT_EQ(entry.path().filename().string().rfind(".tunecrate-", 0), std::string::npos);
}

TEST_F(CliOutputTargets, AnOutputThatCannotBeWrittenLeavesNothingAndTheOldFileAsItWas) {
    const fs::path locked = folder / "locked";
    fs::create_directory(locked);
    // Read and search only, with no write bit for anyone, so a render running as nobody can enter
    // this folder but cannot create anything in it.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const fs::path kept = folder / "kept.wav";
    ASSERT_TRUE(WriteWholeFile(kept, "old contents"));
    struct Case {
        const char* name;
        fs::path output;
        CliOptions options;
        const char* reason;
    };
    CliOptions full;
    // A file size limit of 100000 bytes, below the 176,444 bytes a render needs, so the write
    // fails part way through with File too large.
    full.fileLimit = 100000;
    CliOptions nobody;
    nobody.asNobody = true;
    const Case cases[] = {
        {"missing folder", folder / "no-such-folder" / "x.wav", {}, "No such file or directory"},
        {"read-only folder", locked / "x.wav", nobody, "Permission denied"},
        {"full disk, new file", folder / "new.wav", full, "File too large"},
        {"full disk, old file", kept, full, "File too large"},
    };
    for (const Case& c : cases) {
        const CliRun run = Render(c.output, c.options);
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name;
    }
    EXPECT_EQ(Text(ReadWholeFile(kept)), "old contents");
    EXPECT_EQ(Leftovers(folder, {"song.xm", "locked", "kept.wav"}), std::vector<std::string>{});
    // The read-only folder must stay empty: no partial output and no temporary file.
    EXPECT_TRUE(fs::is_empty(locked));
}

TEST_F(CliOutputTargets, NamesUpToTheFilesystemsLongestAreWrittenAndReplaced) {
    // The length includes ".wav". At 255 bytes the name fills the longest name that common Linux
    // filesystems allow, so any temporary name made beside it must not be longer than the target's
    // name.
    for (const size_t length : {size_t(241), size_t(255)}) {
        const fs::path file = folder / (std::string(length - 4, 'n') + ".wav");
        // The first pass creates the file and the second replaces the file the first pass wrote.
        for (const char* step : {"new", "replaced"}) {
            const CliRun run = Render(file.string());
            EXPECT_EQ(run.exitCode, 0) << length << " bytes, " << step << ": " << run.err;
            EXPECT_EQ(Text(ReadWholeFile(file.string())), expected) << length << " bytes, " << step;
        }
        fs::remove(file);
        EXPECT_EQ(Leftovers(folder, {"song.xm"}), std::vector<std::string>{}) << length << " bytes";
    }
}

TEST_F(CliOutputTargets, TheModuleItselfIsNeverAnOutputUnderAnyName) {
    const std::string moduleBytes = Text(ReadWholeFile(module));
    fs::create_symlink(module, folder / "link.xm");
    fs::create_hard_link(module, folder / "hard.xm");
    fs::create_directory(folder / "sub");
    // Single quotes make the shell pass each path as one word.
    const std::string quoted = "'" + module.string() + "'";
    const std::string cli = CliPath();
    struct Case {
        const char* name;
        std::string command;  // run by the shell
        const char* reason;
    };
    // --format, since an output named .xm is otherwise refused for its extension alone.
    const Case cases[] = {
        {"the same path", cli + " render " + quoted + " --format wav -o " + quoted, "it is the module being rendered"},
        {"another spelling", cli + " render " + quoted + " --format wav -o '" + (folder / "sub" / ".." / "song.xm").string() + "'",
         "it is the module being rendered"},
        {"a symbolic link", cli + " render " + quoted + " --format wav -o '" + (folder / "link.xm").string() + "'",
         "it is the module being rendered"},
        {"a hard link", cli + " render " + quoted + " --format wav -o '" + (folder / "hard.xm").string() + "'",
         "it is the module being rendered"},
        {"a stem", cli + " render " + quoted + " --format wav --stems -o '" + (folder / "song.xm").string() + "'", ""},
        {"standard output", cli + " render " + quoted + " --format wav -o - >>" + quoted, "it is the module being rendered"},
        {"a descriptor's link", cli + " render " + quoted + " --format wav -o /dev/fd/3 3<" + quoted,
         "it is the module being rendered"},
    };
    for (const Case& c : cases) {
        const std::string err = (folder / "err").string();
        // Commands that do not redirect standard output themselves send it to /dev/null, so
        // nothing reaches the test's own output.
        const std::string quiet = c.command.find(">>") == std::string::npos ? " >/dev/null" : "";
        // std::system returns a raw wait status, which is decoded below with WIFEXITED and
        // WEXITSTATUS.
        const int status = std::system((c.command + " 2>'" + err + "' </dev/null" + quiet).c_str());
        const std::string said = Text(ReadWholeFile(err));
        fs::remove(err);
        EXPECT_EQ(Text(ReadWholeFile(module)), moduleBytes) << c.name;
        // Stems of a four-channel module may appear as song-01.xm to song-04.xm; anything else,
        // such as a temporary file, fails the check.
        EXPECT_EQ(Leftovers(folder, {"song.xm", "link.xm", "hard.xm", "sub", "song-01.xm", "song-02.xm", "song-03.xm",
                                     "song-04.xm"}),
                  std::vector<std::string>{})
            << c.name;
        if (*c.reason == '\0') continue;  // the stems have names of their own and are written
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.name << ": " << said;
        EXPECT_NE(said.find("cannot write"), std::string::npos) << c.name << ": " << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << c.name << ": " << said;
    }
    // In a batch the module that would overwrite itself is refused and the others written.
    fs::copy_file(module, folder / "sub" / "a.wav");
    fs::copy_file(module, folder / "sub" / "b.xm");
    const CliRun batch = RunCli({"render", (folder / "sub" / "a.wav").string(), (folder / "sub" / "b.xm").string(),
                                 "--seconds", "1", "-o", (folder / "sub").string() + "/"});
    // One refused module makes the whole batch exit 1, even though the other module was written.
    EXPECT_EQ(batch.exitCode, 1);
    EXPECT_NE(batch.err.find("it is the module being rendered"), std::string::npos) << batch.err;
    EXPECT_EQ(Text(ReadWholeFile((folder / "sub" / "a.wav").string())), moduleBytes);
    EXPECT_EQ(Text(ReadWholeFile((folder / "sub" / "b.wav").string())), expected);
}

// True once the process holds a file open in the folder: its temporary output, named
// or not.
bool WritesInto(pid_t process, const fs::path& folder) {
    std::error_code code;
    // Errors go into code rather than being thrown, because the child may exit, or close a
    // descriptor, between the listing and the read.
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(process) + "/fd", code)) {
        const std::string target = fs::read_symlink(entry.path(), code).string();
        // The module also lives in the folder, so descriptors whose path contains song.xm are not
        // taken as output.
        if (!code && target.rfind(folder.string() + "/", 0) == 0 && target.find("song.xm") == std::string::npos)
            return true;
    }
    return false;
}

bool UnnamedFilesIn(const fs::path& folder) {
    // Checks whether this filesystem can hold files without a name by opening one and closing it
    // straight away; any failure means it cannot.
    const int descriptor = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor < 0) return false;
    close(descriptor);
    return true;
}

TEST_F(CliOutputTargets, ARenderEndedByAnySignalLeavesTheOldFileAsItWasAndNothingElse) {
    const fs::path kept = folder / "kept.wav";
    ASSERT_TRUE(WriteWholeFile(kept, "old contents"));
    const std::string cli = CliPath();
    struct Case {
        int signal;
        bool handled;  // the render ends by itself, with exit code 1
    };
    // These four signals are expected to be caught, with the render cleaning up and then exiting
    // with code 1.
    std::vector<Case> cases = {{SIGINT, true}, {SIGTERM, true}, {SIGHUP, true}, {SIGPIPE, true}};
    // Killed outright, the render cannot clean up: only a file without a name is sure to go.
    if (UnnamedFilesIn(folder)) cases.push_back({SIGKILL, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        // An hour of sound: long enough to be caught half way.
        const pid_t child = fork();
        if (child == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            // Signals that the test process ignores would stay ignored after exec, so their
            // default action is restored in the child before the CLI starts.
            for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(s, SIG_DFL);
            execl(cli.c_str(), cli.c_str(), "render", module.c_str(), "--loops", "1000", "--seconds", "3600", "-o",
                  kept.c_str(), static_cast<char*>(nullptr));
            // Reached only if execl fails; 127 then shows up as an exit code instead of a render.
            _exit(127);
        }
        ASSERT_GT(child, 0);
        // The signal is sent only once a temporary output is open in the folder, so it lands while
        // the old file is being replaced.
        const bool begun = WaitFor([&] { return WritesInto(child, folder); });
        kill(child, c.signal);
        int status = 0;
        waitpid(child, &status, 0);
        // This is checked only after waitpid, so a failed wait does not leave the child running.
        ASSERT_TRUE(begun) << "the render never began its file";
        if (c.handled) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal);
        }
        EXPECT_EQ(Text(ReadWholeFile(kept)), "old contents");
        // After every signal, kept.wav must hold its old contents and the folder must have no
        // temporary file, named or not.
        EXPECT_EQ(Leftovers(folder, {"song.xm", "kept.wav"}), std::vector<std::string>{});
    }
}

}  // namespace
