#pragma once
// The diagnosis's network page: a once-a-minute reachability test of the two monitor sites
// (TAccessThread) drawn as an eight-hour strip chart (TSiteInfo).
//
// The chart is 538 x 87: two light grey strips (site "#1" at y 16..31, "#2" at y 48..63)
// from x 29 to 508, one pixel column per minute from the start of the hour of the first
// sample, time labels every hour below. Each sample draws a vertical line through both
// strips: red for no answer, green for an answer within the chosen time-out, orange for a
// later one. A sample 480 minutes or more after the left edge scrolls the chart by whole
// hours first.
//
// The thread asks both sites at once when started, then at the start of every minute of the
// given clock (CorrectedNow in the program) while the network flag is up. It draws into the
// chart under the chart's lock and tells its listener the number of tests done.

#include "core/datetime.h"
#include "core/guarded.h"

#include <QImage>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class TSiteInfo {
public:
    static constexpr int kWidth = 538;
    static constexpr int kHeight = 87;
    static constexpr int kLeft = 29;      // x of minute 0
    static constexpr int kRight = 508;    // last x of the strips
    static constexpr int kMinutes = 480;  // eight hours
    static constexpr int kStrip1Top = 16; // rows 16..31
    static constexpr int kStrip2Top = 48; // rows 48..63
    static constexpr int kStripHeight = 16;

    static QColor Grey() { return QColor(0xD2, 0xD2, 0xD2); }
    static QColor Red() { return QColor(0xFF, 0x00, 0x00); }
    static QColor Green() { return QColor(0x00, 0x80, 0x00); }
    static QColor Orange() { return QColor(0xFC, 0xBE, 0x30); }

    TSiteInfo();

    // The chosen time-out ("タイムアウト:"), milliseconds; an answer taking longer is orange.
    void SetTimeoutMs(int ms) { m_timeoutMs.store(ms); }
    int TimeoutMs() const { return m_timeoutMs.load(); }

    // One sample at time t: the response times of sites 1 and 2 in milliseconds, -1 for no
    // answer. Any thread.
    void SetData(TDateTime t, int site1Ms, int site2Ms);

    // A copy of the chart (white and empty before the first sample); any thread.
    QImage Bitmap() const;
    // Start of the hour at the left edge; 0 before the first sample.
    TDateTime BaseTime() const;
    // The colour of a sample's line for a response time.
    QColor ColorFor(int ms) const;

private:
    void DrawFrame(QImage& image) const;
    void DrawLabels(QImage& image) const;

    mutable std::mutex m_lock; // the chart and its left edge
    QImage m_bitmap;
    int64_t m_baseMs = 0; // 0: no sample yet
    std::atomic<int> m_timeoutMs{500};
};

struct TAccessThreadOptions {
    // Base addresses (scheme and host) of site "#1" and site "#2".
    QString Site1 = QStringLiteral("http://www.kmoni.bosai.go.jp/");
    QString Site2 = QStringLiteral("https://smi.lmoniexp.bosai.go.jp/");
    int TimeoutMs = 5000; // connect and read time-outs of each request
    std::function<TDateTime()> Clock = [] { return CorrectedNow(); };
    std::function<bool()> NetworkUp; // none: the process-wide network flag
    // After every test, on the test thread: the number of tests done.
    std::function<void(int count)> Tested;
};

class TAccessThread {
public:
    // chart must outlive the thread (Stop it first).
    TAccessThread(TSiteInfo& chart, TAccessThreadOptions options = {});
    ~TAccessThread(); // stops and joins
    TAccessThread(const TAccessThread&) = delete;
    TAccessThread& operator=(const TAccessThread&) = delete;

    void Start();
    // Asks the thread to end and waits for it (a request in progress is aborted).
    void Stop();
    bool Running() const { return m_worker.Joinable(); }
    int Count() const { return FCount.load(); }

    // The time of one site's answer in milliseconds, -1 for none: any reply counts, a 302 only
    // when its target can be fetched (redirects are followed).
    static int AccessTime(const QString& url, int timeoutMs, const std::atomic<bool>* abort = nullptr);

private:
    void Execute();
    void AccessNow();
    bool NetworkUp() const;

    TSiteInfo& FSiteInfo;
    const TAccessThreadOptions m_options;
    std::atomic<int> FCount{0};
    int64_t FNextTimeMs = 0;
    TJoinedThread m_worker;
    TStopSignal& m_stop = m_worker.Signal();
};
