// Scheduling for the thread that keeps a wave device fed.
#include <pthread.h>
#include <sched.h>

#include "waveout.h"

namespace {
// Above every normally scheduled thread, below the system's own audio and kernel threads.
constexpr int FeederRealTimePriority = 10;
}  // namespace

bool RaiseFeederThread(std::thread& thread, const char* name) {
    if (!thread.joinable()) return false;
    pthread_setname_np(thread.native_handle(), name);
    sched_param parameters{};
    const int lowest = sched_get_priority_min(SCHED_FIFO);
    const int highest = sched_get_priority_max(SCHED_FIFO);
    parameters.sched_priority = FeederRealTimePriority;
    if (parameters.sched_priority < lowest) parameters.sched_priority = lowest;
    if (parameters.sched_priority > highest) parameters.sched_priority = highest;
    return pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &parameters) == 0;
}
