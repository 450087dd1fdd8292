// Running the real tunecrate-cli from a test, as a user runs it.
#pragma once
#include <sys/resource.h>

#include <string>
#include <vector>

// <build>/tunecrate-cli, beside the tests' folder.
std::string CliPath();

struct CliRun {
    int exitCode = -1;  // -1 when it did not exit normally (termSignal says why)
    int termSignal = 0;
    std::string out;
    std::string err;
};

struct CliOptions {
    std::vector<std::string> environment;  // NAME=VALUE entries added
    rlim_t fileLimit = 0;                  // a cap on the size of any file written; 0 none
    bool asNobody = false;                 // run as user 65534 when the test runs as root
    unsigned timeLimit = 0;                // seconds before SIGALRM ends it (a guard against a hang); 0 none
};

// Runs `tunecrate-cli arguments...` with standard input from /dev/null and gives
// its exit code and both streams.
CliRun RunCli(const std::vector<std::string>& arguments, const CliOptions& options = {});

// Writes bytes to a file; false on failure.
bool WriteWholeFile(const std::string& path, const std::string& bytes);
