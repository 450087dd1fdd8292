// A batch of renders: one after the other, or several at once, each on a thread with
// a player of its own.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "cli.h"
#include "cli_render.h"

int RunRenderJobs(const std::vector<RenderJob>& jobs, const RenderSettings& settings, int parallel) {
    std::atomic<size_t> next{0};
    std::atomic<int> worst{0};
    // Each worker takes the next job until none is left or an interrupt came; a job
    // under way sees the interrupt itself and removes what it had begun.
    const auto work = [&] {
        for (size_t job = next++; job < jobs.size() && !Interrupted; job = next++) {
            const int status = RunRenderJob(jobs[job], settings);
            // The highest code stays: a usage error outranks a failed render.
            for (int seen = worst.load(); status > seen && !worst.compare_exchange_weak(seen, status);) {
            }
        }
    };
    const size_t workers = std::min<size_t>(parallel > 1 ? size_t(parallel) : 1, jobs.size());
    std::vector<std::thread> threads;
    for (size_t i = 1; i < workers; ++i) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    return Interrupted ? std::max(worst.load(), 1) : worst.load();
}
