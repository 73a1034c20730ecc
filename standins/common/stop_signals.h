#pragma once
// Stand-in programs run until SIGINT or SIGTERM. BlockStopSignals is called first thing in
// main, before any thread starts (threads inherit the blocked set), and the main thread later
// waits for one of them with WaitForStopSignal.

#include <csignal>

sigset_t BlockStopSignals();
void WaitForStopSignal(const sigset_t& stopSignals);
