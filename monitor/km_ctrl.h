#pragma once
// What the monitor control page starts and owns, without the page: the internal clock
// synchronisation (TGetNTPTime) and the delay measurement of site index 2 (TKMTimeCtrl),
// started in the page's order by Tick, which the page calls from its 5-second timer.
//
//   start-up level -1 (delay measurement not wanted at start): the first tick starts the
//   internal clock synchronisation, nothing else;
//   level 0: the first tick starts the clock synchronisation and arms one more tick; the
//   second tick starts the delay measurement of site index 2 (only site 2 is measured; the
//   others keep 4 s).
//
// This program cannot set the PC clock, so the internal offset is always what corrects the
// time: the synchronisation runs whether or not the NTP client is set to start, and the
// user's own time server, when one is set, is asked first.

#include "monitor/km_time_ctrl.h"
#include "monitor/ntp_time.h"

#include <atomic>
#include <memory>

struct TKMCtrlOptions {
    bool StartTimeMonitor = true;   // "起動時に強震モニタのタイム監視を開始する"
    TNtpServer UserServer;          // the NTP client's server (empty host: none)
    std::vector<TNtpServer> Servers = DefaultNtpServers();
    TKMTimeCtrlOptions TimeCtrl;
};

class TKMCtrl {
public:
    TKMCtrl(TKMCtrlOptions options, IKMTimeListener* timeListener = nullptr, INtpListener* ntpListener = nullptr);
    ~TKMCtrl(); // stops the threads

    // One tick of the page's 5-second timer; true when another tick is wanted.
    bool Tick();

    TKMTimeCtrl* TimeCtrl() { return m_timeCtrl.get(); }
    TGetNTPTime* Ntp() { return m_ntp.get(); }

    // "試行": measure now; "ForceNTP": ask the time server now.
    void ForceMeasure();
    void ForceNtp();
    // "Apply": the test clock offset in whole seconds (-10..10; 0 clears it).
    static void ApplyTestTimeLag(int seconds);

private:
    const TKMCtrlOptions m_options;
    IKMTimeListener* const m_timeListener;
    INtpListener* const m_ntpListener;
    int m_level;
    std::unique_ptr<TGetNTPTime> m_ntp;
    std::unique_ptr<TKMTimeCtrl> m_timeCtrl;
};
