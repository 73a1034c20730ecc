#pragma once
// TKMTimeCtrl measures, on its own thread, how long after its time stamp one site publishes
// a picture, and publishes the result in SiteTimeDiffer (monitor/site_delays.h), where every
// fetcher reads it.
//
// A measurement: a coarse search in 4-second steps from 16 s ago for the first picture not
// yet published, a fine search in 2-second steps from 6 s before that, then the picture 2 s
// after the first missing one is asked for every 100 ms until it appears; then the picture a
// second later is asked for every 10 ms between a second after the last miss and a second
// after the hit (a few requests). The delay is the corrected time of the successful request
// minus the picture's time (the fine one's when it appeared in its span). A measurement fails
// (and the site falls back to 4 s) when the picture of 16 s ago is missing, when any request
// fails with something other than 404 (an overloaded site is no publication edge), when
// every picture up to 16 s ahead is there, when the awaited picture was already there at the
// first request (its arrival was not seen) or when it never appeared. A delay above
// MaxSiteDelayMs is refused and the value in use stays. The first re-measurement comes about 70, 90 or 60 s later (site index
// 0, 1, 2), later ones every 1240, 1260 or 1230 s; ForceNow asks for one at once.
//
// The thread owns its HTTP client. Listeners are called on the measuring thread: they must
// copy what they need and return at once (post to the GUI thread, never block on it).

#include "core/datetime.h"
#include "core/guarded.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <optional>

class THttpClient;

// What the control page shows for one site (the row written by SetData).
struct TKMTimeStatus {
    int Site = 0;
    TTime Offset = 0;     // the site's entry of SiteTimeDiffer
    TTime Measured = 0;   // the delay of the last successful measurement (0 before one)
    bool LastOk = false;  // the last measurement succeeded
    bool Measuring = false;
    int ErrorCount = 0;   // failed measurements ("エラー")
    int Count = 0;        // measurements attempted ("試行")
    int ACount = 0;       // HTTP requests made ("AC")
    QString LastError;    // why the last measurement failed
    TDateTime At = 0;     // corrected time of the last change
};

class IKMTimeListener {
public:
    virtual ~IKMTimeListener() = default;
    // After every measurement and on Display; on the measuring thread.
    virtual void KMTimeChanged(const TKMTimeStatus& status) = 0;
};

struct TKMTimeCtrlOptions {
    int TimeOutMs = 3000; // read and connect time-outs (setting TimeOut, section Kyoshin)
    int StepWaitMs = 100; // pause between two requests of a search or of the polling
    int PollLimit = 100;  // further requests while waiting for the picture to appear
    // Pause of the fine polling of the next picture (0: none, the delay to about StepWaitMs).
    // A delay measured to 10 ms leaves no room for the site's jitter: the readers ask again
    // within the second for a picture a little later than that (TPublicationRetry).
    int FineStepMs = 10;
};

class TKMTimeCtrl {
public:
    TKMTimeCtrl(int site, TKMTimeCtrlOptions options = {}, IKMTimeListener* listener = nullptr);
    ~TKMTimeCtrl(); // stops and joins
    TKMTimeCtrl(const TKMTimeCtrl&) = delete;
    TKMTimeCtrl& operator=(const TKMTimeCtrl&) = delete;

    void Start();
    // Asks the thread to end (a request in progress is abandoned) and joins it.
    void Stop();

    int Site() const { return FKMSite; }
    // Measure at the next turn (true after creation).
    void SetForceNow() { ForceNow.store(true); }
    // Report the status to the listener at the next turn.
    void SetDisplay() { Display.store(true); }
    // The loop idles while disabled (enabled after creation).
    void SetEnabled(bool enabled) { Enabled.store(enabled); }
    TKMTimeStatus Status() const { return m_status.Get(); }

    // The picture address of time t at this thread's site (kind acmap_s); empty when the
    // site does not exist.
    QString MakeURL(TDateTime t) const;

private:
    void Execute();
    bool MeasureDelay(THttpClient& http, TTime& delay, QString& why);
    // The delay of the picture of t (ms), polled finely between afterMs and byMs after t;
    // nothing when it did not appear there or the thread stops.
    std::optional<int64_t> FineDelay(THttpClient& http, int64_t t, int64_t afterMs, int64_t byMs);
    // There: a body of more than 1024 bytes; Missing: 404 (not published yet); Failed:
    // anything else (why says what).
    enum class TProbe { There, Missing, Failed };
    TProbe Probe(THttpClient& http, TDateTime t, QString& why);
    // False when the thread must stop.
    bool Pause(int ms);
    void SetTimeDifferToVar();
    void SetTimeDifferToGlobalVar();
    void UpdateDisplay();

    const int FKMSite;
    const TKMTimeCtrlOptions m_options;
    IKMTimeListener* const m_listener;

    std::atomic<bool> ForceNow{true};
    std::atomic<bool> Display{false};
    std::atomic<bool> Enabled{true};

    // Measuring thread only.
    TTime FDiffer = 0;
    int FCount = 0;
    int FACount = 0;
    int FErrorCount = 0;

    TGuarded<TKMTimeStatus> m_status;
    TJoinedThread m_worker;
    TStopSignal& m_stop = m_worker.Signal();
};
