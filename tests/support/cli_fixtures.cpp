#include "cli_fixtures.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

std::string CliPath() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "tunecrate-cli").string();
}

CliRun RunCli(const std::vector<std::string>& arguments, const CliOptions& options) {
    static int runs = 0;
    const std::string stem = std::filesystem::temp_directory_path() /
                             ("tunecrate-cli-run-" + std::to_string(getpid()) + "-" + std::to_string(runs++));
    const std::string outPath = stem + ".out";
    const std::string errPath = stem + ".err";
    const std::string cli = CliPath();
    const pid_t child = fork();
    if (child == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const std::string& entry : options.environment) putenv(const_cast<char*>(entry.c_str()));
        if (options.fileLimit != 0) {
            rlimit limit{options.fileLimit, options.fileLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, SIG_IGN);  // a write beyond the cap then fails with EFBIG
        }
        if (options.asNobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
        if (options.timeLimit != 0) alarm(options.timeLimit);
        std::vector<char*> argv{const_cast<char*>(cli.c_str())};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(cli.c_str(), argv.data());
        _exit(127);
    }
    CliRun run;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child) {
        if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) run.termSignal = WTERMSIG(status);
    }
    run.out = ReadText(outPath);
    run.err = ReadText(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return run;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}
