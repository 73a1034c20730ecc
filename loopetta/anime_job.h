#pragma once
// The job interface an animation engine plugs into. Loopetta's main window runs at most one
// job at a time: for an accepted time-span request it asks the registered engine for a job,
// starts it when the job says it is valid, forwards the worker threads' messages to it and
// frees it when the job reports that it has finished.
//
// A job:
//  - is made for one span (start and end on the Japan wall clock) and knows its result file
//    (the GIF; a companion text file, the same name with ".txt", holds the text to post);
//  - reports progress and the end by posted messages to the receiver (Loopetta's main window,
//    platform/messages.h LoopettaMsg): its worker threads post IntensityReady and
//    ImageThreadDone, and the job posts JobFinished (wParam 1: animation written, 0: failed)
//    exactly once, after DoNow, whatever happens (also after Cancel);
//  - tells its progress through the request's Progressed callback (on the main window's thread)
//    and can be asked for it at any time there;
//  - never blocks the main window's thread: long work runs on its own threads, which it
//    joins (or leaves safely) before its destructor returns.
//
// An engine registers a factory under a name with LOOPETTA_ANIME_ENGINE in a source compiled
// into the program (see loopetta/CMakeLists.txt); the program uses the engine named by
// $LOOPETTA_ANIME_ENGINE, else the first registered one other than the stand-in "record",
// else "record".

#include "core/datetime.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TOptions;
class TLoopettaLog;

struct TAnimeProgress {
    bool KyoshinDone = false; // every picture of the span is in (or given up)
    bool ShindoDone = false;  // the intensity information is in (or given up)
    QString Text;             // a short progress text for the user (may be empty)
};

struct TAnimeJobRequest {
    TDateTime Start = 0;        // first second of the span (Japan wall clock)
    TDateTime End = 0;          // last second
    QString GifFile;            // the result file to write
    QString AnimeFolder;        // the animation folder (exists)
    TOptions* Options = nullptr; // read when needed, on the main window's thread only
    TLoopettaLog* Log = nullptr;
    QPointer<QObject> Receiver; // the main window: messages go here
    // Called by the job, on the main window's thread, whenever its progress changed (may be
    // empty).
    std::function<void(const TAnimeProgress&)> Progressed;
};


class IAnimeJob {
public:
    virtual ~IAnimeJob() = default;
    // False when the job cannot run (bad span, missing settings); it is then freed unstarted.
    virtual bool IsValid() const = 0;
    // Starts the work; returns at once.
    virtual void DoNow() = 0;
    // Asks the work to stop; JobFinished(0) follows.
    virtual void Cancel() = 0;
    virtual QString ResultFile() const = 0;
    // The file to post once the job has finished: the result, or a smaller copy of it that
    // the services take.
    virtual QString PostFile() const { return ResultFile(); }
    virtual TAnimeProgress Progress() const = 0;
    // The main window's one-second tick with the local wall clock (the job's watchdog).
    virtual void Tick(TDateTime now) {}
    // The worker threads' messages, forwarded by the main window.
    virtual void ShindoDone() {}
    virtual void KyoshinDone(int tag) {}
    virtual void KyoshinAborted(int tag) {}
};

using TAnimeJobFactory = std::function<std::unique_ptr<IAnimeJob>(const TAnimeJobRequest&)>;

struct TAnimeEngine {
    QString Name;
    TAnimeJobFactory Make;
};

bool RegisterAnimeEngine(TAnimeEngine engine);
const std::vector<TAnimeEngine>& AnimeEngines();
// The engine to use (see above); none only when nothing is registered at all.
const TAnimeEngine* ChooseAnimeEngine(const QString& wanted);

#define LOOPETTA_ANIME_CAT2(a, b) a##b
#define LOOPETTA_ANIME_CAT(a, b) LOOPETTA_ANIME_CAT2(a, b)
#define LOOPETTA_ANIME_ENGINE(...) \
    static const bool LOOPETTA_ANIME_CAT(s_engine_, __LINE__) = ::RegisterAnimeEngine(__VA_ARGS__)

// The stand-in engine "record": it makes no animation. Its job appends the span it was given
// as one line "yyyy/mm/dd hh:nn:ss>>yyyy/mm/dd hh:nn:ss" to "RecordedJobs.txt" in the
// animation folder, reports both halves done, and posts JobFinished(0) (nothing to post).
class TRecordingJob : public IAnimeJob {
public:
    explicit TRecordingJob(TAnimeJobRequest request) : m_request(std::move(request)) {}
    static QString RecordFile(const QString& animeFolder);
    bool IsValid() const override { return m_request.Start < m_request.End; }
    void DoNow() override;
    void Cancel() override { m_canceled = true; }
    QString ResultFile() const override { return m_request.GifFile; }
    TAnimeProgress Progress() const override { return m_progress; }

private:
    TAnimeJobRequest m_request;
    TAnimeProgress m_progress;
    bool m_canceled = false;
};
