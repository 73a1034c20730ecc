#pragma once
// TShindo: fetches the intensity report of one earthquake from the weather site (the list
// page, then the page of the entry at the requested time) and draws its panel. One
// attempt is DoNow (blocking, on the caller's thread); Start runs attempts on a worker
// thread, Retry ms apart, until one succeeds or Stop is called, then calls Done from that
// thread (the owner posts itself a message from it). The result is read under a lock.

#include "loopetta/post/shindo_page.h"

#include <QImage>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TOptions;

struct TShindoConfig {
    QString LayoutFile;  // path of "tenkijp.ini"
    QString ListURL;     // overrides the layout's list page when set
    QString UserAgent = QStringLiteral("Loopetta for Seismora");
    int TimeoutMs = 15000;
    int RetryMs = 20000;

    // From the settings' intensity group (the layout file found as ResolvePath does).
    static TShindoConfig FromOptions(TOptions& options);
};

class TShindo {
public:
    // occurred: the time to look for (Japan wall clock).
    TShindo(TDateTime occurred, TShindoConfig config);
    ~TShindo(); // stops and joins
    TShindo(const TShindo&) = delete;
    TShindo& operator=(const TShindo&) = delete;

    // One attempt: fetch and read the pages, then draw. True when facts and picture are ready.
    bool DoNow();
    bool AccessNow();
    bool DrawNow();

    void Start();
    void Stop();

    bool Ready() const { return m_ready; }
    TShindoFacts Facts() const;
    QImage Picture() const;
    QString Message() const;
    // Why the last attempt gave nothing.
    QString LastError() const;
    int Attempts() const { return m_attempts; }

    // Called on the worker thread once the facts and the picture are ready.
    std::function<void()> Done;

private:
    void Run();
    void SetError(const QString& where, const QString& why);

    const TDateTime m_occurred;
    const TShindoConfig m_config;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ready{false};
    std::atomic<int> m_attempts{0};
    std::thread m_thread;
    mutable std::mutex m_mutex; // guards the members below and the wait
    std::condition_variable m_wake;
    TShindoFacts m_facts;
    QImage m_picture;
    QString m_lastError;
};
