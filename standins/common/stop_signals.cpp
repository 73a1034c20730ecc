/*
 * Blocks SIGINT and SIGTERM in the calling thread and later takes one of them synchronously with
 * sigwait, so no asynchronous handler ever runs.
 */
#include "standins/common/stop_signals.h"

#include <pthread.h>

sigset_t BlockStopSignals()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    return stopSignals;
}

void WaitForStopSignal(const sigset_t& stopSignals)
{
    int received = 0;
    sigwait(&stopSignals, &received);
}
