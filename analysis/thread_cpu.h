#pragma once
// The CPU time the calling thread has used, in nanoseconds: what the analysis threads report
// as their own load.

#include <cstdint>
#include <ctime>

inline int64_t ThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
