// A batch of renders: one after the other in this process, or several at once,
// each in a child process of its own (the engine plays one song per process).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "cli.h"
#include "cli_render.h"

int RunRenderJobs(const std::vector<RenderJob>& jobs, const RenderSettings& settings, int parallel) {
    bool failed = false;
    if (parallel <= 1 || jobs.size() <= 1) {
        for (const RenderJob& job : jobs) {
            if (Interrupted) return 1;
            if (RunRenderJob(job, settings) != 0) failed = true;
        }
        return failed || Interrupted ? 1 : 0;
    }

    std::map<pid_t, size_t> running;  // child -> job
    size_t next = 0;
    bool stopping = false;
    while (next < jobs.size() || !running.empty()) {
        if (Interrupted && !stopping) {
            // A SIGTERM sent to this process alone reaches the children this way;
            // each removes what it had begun.
            stopping = true;
            for (const auto& [child, job] : running) kill(child, SIGTERM);
        }
        while (!stopping && next < jobs.size() && running.size() < size_t(parallel)) {
            std::fflush(stdout);
            std::fflush(stderr);
            const pid_t child = fork();
            if (child == 0) {
                const int code = RunRenderJob(jobs[next], settings);
                std::fflush(stdout);
                std::fflush(stderr);
                _exit(code);
            }
            if (child < 0) {
                std::fprintf(stderr, "tunecrate-cli: cannot start a render of %s: %s\n",
                             ModuleTitle(jobs[next].input, jobs[next].tune).c_str(), std::strerror(errno));
                failed = true;
            } else {
                running[child] = next;
            }
            ++next;
        }
        if (stopping) next = jobs.size();
        if (running.empty()) break;
        // Polled rather than waited for: the interrupt handler restarts a waiting
        // call, and a SIGTERM must still reach the children.
        int status = 0;
        const pid_t ended = waitpid(-1, &status, WNOHANG);
        if (ended == 0 || (ended < 0 && errno == EINTR)) {
            usleep(10000);
            continue;
        }
        if (ended < 0) break;
        if (running.erase(ended) == 0) continue;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = true;
    }
    return failed || Interrupted ? 1 : 0;
}
