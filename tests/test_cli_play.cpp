// tunecrate-cli play on a pseudo-terminal, as a listener uses it: the title line, a
// status line that stays one line in a narrow terminal, pause, seeking by order,
// passes counted and the end of the song, a playlist. The sound goes to SDL's disk
// driver.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli_fixtures.h"
#include "output_fixtures.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The player on a terminal of `columns` columns.
class PlayerOnTerminal {
public:
    PlayerOnTerminal(const std::vector<std::string>& arguments, int columns) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = static_cast<unsigned short>(columns);
        const std::string cli = CliPath();
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
            std::vector<char*> argv{const_cast<char*>(cli.c_str()), const_cast<char*>("play")};
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(cli.c_str(), argv.data());
            _exit(127);
        }
    }
    ~PlayerOnTerminal() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    bool Started() const { return pid_ > 0 && master_ >= 0; }

    // Reads what the player writes until `done` holds for it or the time is up.
    bool WaitFor(const std::function<bool(const std::string&)>& done, double seconds = 20) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (!done(output_)) {
            if (Clock::now() > end) return false;
            Read(50);
        }
        return true;
    }
    bool WaitForText(const std::string& text, double seconds = 20) {
        const size_t from = output_.size();
        return WaitFor([&](const std::string& out) { return out.find(text, from) != std::string::npos; }, seconds);
    }
    void Send(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }
    // Reads for a while, whatever comes.
    void Pause(double seconds) { WaitFor([](const std::string&) { return false; }, seconds); }
    // The exit code, once it has ended by itself; -1 if it did not within the time.
    int ExitCode(double seconds = 20) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            Read(50);
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                Read(0);
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        return -1;
    }
    const std::string& Output() const { return output_; }
    // The status line drawn last (the text after the last carriage return that has any).
    std::string LastStatus() const {
        std::vector<std::string> lines = StatusLines();
        return lines.empty() ? "" : lines.back();
    }
    // Every status line drawn: the pieces between carriage returns, without the
    // erase-to-end-of-line sequence.
    std::vector<std::string> StatusLines() const {
        std::vector<std::string> lines;
        size_t at = 0;
        while ((at = output_.find('\r', at)) != std::string::npos) {
            ++at;
            const size_t end = output_.find_first_of("\r\n", at);
            std::string line = output_.substr(at, end == std::string::npos ? std::string::npos : end - at);
            const size_t erase = line.find("\033[K");
            if (erase != std::string::npos) line.erase(erase);
            if (!line.empty()) lines.push_back(line);
        }
        return lines;
    }

private:
    void Read(int milliseconds) {
        pollfd input{master_, POLLIN, 0};
        if (poll(&input, 1, milliseconds) <= 0) return;
        char buffer[4096];
        const ssize_t count = read(master_, buffer, sizeof(buffer));
        if (count > 0) output_.append(buffer, size_t(count));
    }
    pid_t pid_ = -1;
    int master_ = -1;
    bool exited_ = false;
    std::string output_;
};

size_t Columns(const std::string& text) {
    size_t count = 0;
    for (char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

class CliPlay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(CliPath())) << "build the tunecrate-cli target first";
        folder = TempPath("play", "");
        fs::create_directory(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string Module(xmw::ModuleData data, const std::string& name) {
        const fs::path path = folder / name;
        fs::copy_file(WriteTempModule(data, "play"), path);
        return path.string();
    }
    fs::path folder;
};

TEST_F(CliPlay, PausesSeeksByOrderAndKeepsOneStatusLineInFortyColumns) {
    // Eight orders of 6.8 s each.
    xmw::ModuleData slow = MelodyModule(4, 8);
    slow.speed = 12;
    const std::string module = Module(slow, "slow.xm");
    PlayerOnTerminal player({module}, 40);
    ASSERT_TRUE(player.Started());
    ASSERT_TRUE(player.WaitForText("output test melody  (TuneCrate xmwriter)")) << player.Output();
    ASSERT_TRUE(player.WaitForText("0:01 / 0:54")) << player.Output();

    player.Send(" ");
    ASSERT_TRUE(player.WaitForText("paused")) << player.Output();
    player.Pause(0.3);
    const std::string held = player.LastStatus();
    player.Pause(1.5);
    EXPECT_EQ(player.LastStatus(), held) << "the time moved while paused";
    player.Send(" ");
    ASSERT_TRUE(player.WaitFor([](const std::string& out) {
        const size_t last = out.rfind('\r');
        return last != std::string::npos && out.find("paused", last) == std::string::npos &&
               out.find("order 0", last) != std::string::npos;
    })) << player.Output();

    // Up and down step through the orders.
    player.Send("\033[A");
    ASSERT_TRUE(player.WaitForText("order 1 row 0", 5)) << player.Output();
    player.Send("\033[A");
    ASSERT_TRUE(player.WaitForText("order 2 row", 5)) << player.Output();
    EXPECT_NE(player.LastStatus().find("0:13 /"), std::string::npos) << player.LastStatus();
    player.Send("\033[B");
    ASSERT_TRUE(player.WaitForText("order 1 row", 5)) << player.Output();

    player.Send("q");
    EXPECT_EQ(player.ExitCode(), 0);
    // One title line and one status line, redrawn in place, never wider than the
    // terminal. (SDL's disk driver announces itself on stderr at every device opening.)
    std::string out = player.Output();
    for (size_t at; (at = out.find("CRITICAL:")) != std::string::npos;) out.erase(at, out.find('\n', at) + 1 - at);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    for (const std::string& line : player.StatusLines()) EXPECT_LE(Columns(line), 39u) << line;
}

// Left and right go ten seconds back or on from what is heard; on past the end goes
// to the next file.
TEST_F(CliPlay, ArrowKeysSeekTenSecondsFromWhatIsHeard) {
    // Eight orders of 6.8 s each: 0:54.
    xmw::ModuleData slow = MelodyModule(4, 8);
    slow.speed = 12;
    const std::string module = Module(slow, "slow.xm");
    const std::string next = Module(MelodyModule(2, 2), "next.xm");
    PlayerOnTerminal player({module, next}, 100);
    ASSERT_TRUE(player.Started());
    ASSERT_TRUE(player.WaitForText("0:01 / 0:54")) << player.Output();
    // The seconds the status line shows last ("M:SS / ..."); -1 before there is one.
    const auto shown = [&player] {
        const std::string status = player.LastStatus();
        const size_t colon = status.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 3 > status.size()) return -1;
        return std::stoi(status.substr(colon - 1, 1)) * 60 + std::stoi(status.substr(colon + 1, 2));
    };
    // One key at a time (keys read together count once), each waited for.
    const auto seek = [&](const char* key, int from, int to) {
        SCOPED_TRACE(std::to_string(from) + " s to " + std::to_string(to) + " s");
        player.Send(key);
        ASSERT_TRUE(player.WaitFor([&](const std::string&) { return shown() >= to && shown() <= to + 1; }, 5))
            << player.LastStatus();
    };
    seek("\033[C", shown(), shown() + 10);
    EXPECT_NE(player.LastStatus().find("order 1 row"), std::string::npos) << player.LastStatus();
    seek("\033[C", shown(), shown() + 10);
    seek("\033[C", shown(), shown() + 10);
    seek("\033[D", shown(), shown() - 10);
    seek("\033[D", shown(), shown() - 10);
    seek("\033[D", shown(), shown() - 10);
    // Back from the first ten seconds starts the song again (from a time that cannot
    // pass for the start, so that the wait sees the key taken).
    ASSERT_TRUE(player.WaitFor([&](const std::string&) { return shown() >= 2; }, 5)) << player.LastStatus();
    seek("\033[D", shown(), 0);
    seek("\033[C", 0, 10);
    seek("\033[C", 10, 20);
    seek("\033[C", 20, 30);
    seek("\033[C", 30, 40);
    seek("\033[C", 40, 50);
    // On past the end: the next file.
    player.Send("\033[C");
    ASSERT_TRUE(player.WaitForText("[2/2] " + next, 10)) << player.Output();
    player.Send("q");
    EXPECT_EQ(player.ExitCode(), 0);
}

TEST_F(CliPlay, CountsPassesStopsAtTheEndAndPlaysAPlaylist) {
    // Two orders of 1.7 s: a pass of 3.4 s.
    const std::string first = Module(MelodyModule(2, 2), "first.xm");
    const std::string second = Module(MelodyModule(3, 2), "second.xm");
    PlayerOnTerminal player({first, second, "--loops", "2"}, 100);
    ASSERT_TRUE(player.Started());
    ASSERT_TRUE(player.WaitForText("[1/2] " + first)) << player.Output();
    ASSERT_TRUE(player.WaitForText("pass 1/2")) << player.Output();
    ASSERT_TRUE(player.WaitForText("pass 2/2")) << player.Output();
    EXPECT_NE(player.LastStatus().find("/ 0:06"), std::string::npos) << player.LastStatus();
    // The first file ends by itself after two passes; n skips the second.
    ASSERT_TRUE(player.WaitForText("[2/2] " + second, 15)) << player.Output();
    player.Send("n");
    EXPECT_EQ(player.ExitCode(), 0) << player.Output();
    for (const std::string& line : player.StatusLines())
        EXPECT_EQ(line.find("0:07 / 0:06"), std::string::npos) << "played past the end: " << line;
}

TEST_F(CliPlay, ASignalEndsPlayWithExitCode1AsItEndsRender) {
    const std::string module = Module(MelodyModule(4, 8), "long.xm");
    const fs::path sound = folder / "sound.raw";
    const std::string cli = CliPath();
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove(sound);
        const pid_t child = fork();
        if (child == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            for (const int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", sound.c_str(), 1);
            execl(cli.c_str(), cli.c_str(), "play", module.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(child, 0);
        // Playing once the device has taken its first blocks.
        const auto end = Clock::now() + std::chrono::seconds(20);
        std::error_code code;
        while (Clock::now() < end && !(fs::exists(sound, code) && fs::file_size(sound, code) > 0))
            usleep(10000);
        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
            << (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status)) : std::string("killed"));
    }
}

}  // namespace
