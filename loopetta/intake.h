#pragma once
// The heart of Loopetta's main window, without the window: Seismora's messages, the shared
// list intake, the time-span requests and the one current animation job. The window hands
// every message it receives to HandleMessage with the current time and carries out the
// action returned (show the settings window, close the program).
//
// A time-span request (start and end in whole seconds on the Japan wall clock) is accepted
// when no job runs, 0 < start < end, the span lies in the past (end not after now) and
// began no more than 3 hours ago, and lasts 180 s to the setting MaxLength (default 480 s).
// Every request is logged "ReceiveTime-OK" or "ReceiveTime-NG" with "DT1:yyyymmdd hhnnss
// DT2:yyyymmdd hhnnss" (times not yet known print as 18991230 000000).

#include "addons/mmfile_string_list.h"
#include "loopetta/anime_job.h"

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class TOptions;
class TLoopettaLog;

class TLoopettaIntake {
public:
    struct TDeps {
        TOptions* Options = nullptr;
        TLoopettaLog* Log = nullptr;
        QString AnimeFolder;
        QPointer<QObject> Receiver;          // gets the job's messages
        const TAnimeEngine* Engine = nullptr; // makes the jobs
    };
    enum class TAction { None, ShowSettings, Close };

    // list: the reader of the shared list (none: records are not taken).
    TLoopettaIntake(TDeps deps, std::unique_ptr<TMMFileStringList> list);
    ~TLoopettaIntake(); // cancels and frees a running job

    TAction HandleMessage(uint32_t msg, int64_t wParam, int64_t lParam, TDateTime now);

    bool ReceiveTime(int64_t start, int64_t end, TDateTime now);
    // Takes every new string of the shared list.
    void PopFromMMF();
    void InitMMF();
    void AnimeDone(int64_t made);
    // The window's one-second timer: passed on to the current job (its watchdog).
    void Tick(TDateTime now);

    IAnimeJob* Job() const { return m_job.get(); }
    // The progress of the current job; the last one seen when none runs any more.
    TAnimeProgress LastProgress() const;
    int MMFCount() const { return MMF_Count; }
    QString LastRecord() const { return m_lastRecord; }
    TMMFileStringList* List() const { return MMF_List.get(); }

    // Posting of a finished animation (text, GIF file); set by the posting client. Called
    // after a job that made its animation when Twitter or the Mastodon-compatible server
    // may be posted to.
    std::function<void(const QString& text, const QString& gifFile)> PostTweet;
    // The current job's progress changed.
    std::function<void(const TAnimeProgress&)> ProgressChanged;
    // Called after each record taken from the shared list.
    std::function<void(const QString& record)> RecordTaken;

    static constexpr int64_t kMaxAgeSeconds = 10800;
    static constexpr int64_t kMinLengthSeconds = 180;

private:
    void Info(const QString& a, const QString& b);
    void Error(const QString& a, const QString& b);

    TDeps m_deps;
    std::unique_ptr<TMMFileStringList> MMF_List;
    int MMF_Count = 0;
    QString m_lastRecord;
    std::unique_ptr<IAnimeJob> m_job;
    TAnimeProgress m_lastProgress;
    TDateTime m_jobStart = 0;
    QString m_gifFile;
};
