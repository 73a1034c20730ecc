#pragma once
// One animation job: for a span of an earthquake, one monitor picture per second (several
// TKyoshinAccess threads), the noise estimate from the minutes before the span, then the
// frames (background with legend and picture kind, clock, progress bar, the stations above
// the noise as coloured dots, the intensity panel at the right) encoded as a looping GIF,
// passed once through the block codec. Everything after DoNow runs on the job's own worker
// thread; progress and the end reach the main window as posted messages, never by running
// its event loop.

#include "core/datetime.h"
#include "loopetta/anime/kyoshin_access.h"
#include "loopetta/anime_job.h"

#include <QImage>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TOptions;

namespace anime {

// The settings a job reads, taken once on the main window's thread (defaults as the
// settings file's).
struct TAnimeSettings {
    int Indicator1 = 0, Indicator2 = 0; // picture kind: surface/borehole, measure
    bool NREnabled = true;
    int NRLength = 180, MaxLength = 480, SpotSize = 2, MinLevel = 8, ThreadNum = 4, NRLevel = 8;
    QString BaseURL, ImageFile;
    int NormalFrame = 100, LastFrame = 2000; // milliseconds
    bool Loop = true;
    QString Comment = QStringLiteral("Created by Seismora");
    int PostMaxFrames = 350; // frames of the posted copy (the service's limit)
    QRgb Sea = qRgb(0x10, 0x28, 0xB8), Land = qRgb(0x15, 0x15, 0x85), Kenkyou = qRgb(0x36, 0x36, 0x30), Frame = qRgb(0, 0, 0);

    static TAnimeSettings FromOptions(TOptions& options);
    // "jma_s", ... of the chosen kind; its shown name ("地表リアルタイム震度", ...).
    QString KindName() const;
    QString ShownKindName() const;
    // Indicator1 and Indicator2 of a kind name; false for an unknown name.
    bool SetKind(const QString& kindName);
};

// The intensity information beside the map. The job starts it with its downloads and
// composes only once it is ready: Start returns at once and the panel calls Done (from any
// thread, once) when Picture and Message are ready; Stop ends the fetching (also before it
// succeeded) and returns after Done can no longer be called. The panel is read only after
// Ready.
class IIntensityPanel {
public:
    virtual ~IIntensityPanel() = default;
    virtual void Start() {}
    virtual void Stop() {}
    virtual bool Ready() const { return true; }
    virtual QImage Picture() const = 0; // drawn with its right edge at x = 640, top at 0
    virtual QString Message() const = 0; // the text to post
    // Why the panel is not ready yet (for the user; may be empty).
    virtual QString LastError() const { return {}; }
    std::function<void()> Done;
};
class TBlankIntensityPanel : public IIntensityPanel {
public:
    QImage Picture() const override { return {}; }
    QString Message() const override { return {}; }
};

// Info: waiting for the intensity panel (only for a job with one).
enum class TAnimeStage { Download, Noise, Frames, Encode, Info };
const char* StageName(TAnimeStage stage);

// The planned seconds of a job.
struct TAnimePlan {
    bool IsValid = false;
    QString Error;           // why not valid
    TDateTime NRTime = 0;    // start of the noise window, 0 without one
    TDateTime StartTime = 0, EndTime = 0;
    std::vector<TDateTime> Seconds; // noise seconds first, then the span
    int NoiseSeconds = 0;
};
// A span is refused when it ends before it starts, or (checkAge) when its start lies 180 or
// more whole minutes before now. A span longer than MaxLength is cut to it, or refused when
// strictLength is set.
TAnimePlan PlanAnime(TDateTime start, TDateTime end, TDateTime now, const TAnimeSettings& settings,
                     bool checkAge = true, bool strictLength = false);

inline constexpr int kWidth = 640, kHeight = 400, kMapWidth = 352;

// Blends an 8-bit coverage mask onto the top-left corner of a 32-bit picture in one colour:
// each channel becomes (old x (255 - m) + m x colour) / 255.
void BlendMask(QImage& base, const QImage& mask, QRgb color);
// The background of every frame (the map's sea; land, prefecture borders and the frame of the
// southern islands' inset from the shipped masks "maps/MapJapan.png", "Kenkyou.png" and
// "MapFrame.png", which share the monitor picture's projection; the legend; the clock's box
// with the picture kind); rectWidth gets the progress bar's full length.
QImage MakeBaseBitmap(const TAnimeSettings& settings, int& rectWidth);
// Draws one record's frame onto frame (a copy of the background): clock, progress bar of
// record i of n, stations.
void DrawFrame(QImage& frame, const TKMRec& rec, int i, int n, int rectWidth, const TKyoshinList& stations,
               const TAnimeSettings& settings);
// The noise level of every station from the noise records at the front of results (taken out).
void SetNoise(std::vector<std::unique_ptr<TKMRec>>& results, TKyoshinList& stations);

// Limits of the services an animation is posted to: one GIF of at most 15 MB, 1280 x 1080
// and 350 frames (TAnimeSettings::PostMaxFrames); 8 MB on common chat services.
inline constexpr qint64 kPostMaxBytes = 15 * 1000 * 1000;
inline constexpr qint64 kChatMaxBytes = 8 * 1000 * 1000;

// Frames of an animation of `frames` frames kept in its posted copy: all of them up to
// maxFrames, else maxFrames spread evenly (first and last kept).
std::vector<int> SampleFrames(int frames, int maxFrames);

struct TAnimeResult {
    bool Ok = false;
    QString Error;
    QString File;
    int Frames = 0;
    qint64 Bytes = 0;
    // With more frames than a post takes: the posted copy ("NAME.post.gif"), every second
    // kept in File. Else empty (File is posted).
    QString PostFile;
    int PostFrames = 0;
    qint64 PostBytes = 0;
};

class TAnimeControl : public IAnimeJob {
public:
    using TProgress = std::function<void(TAnimeStage stage, int done, int of)>;

    TAnimeControl(const TAnimePlan& plan, TAnimeSettings settings, TKyoshinList stations, TPictureSource source,
                  QString gifFile, TLoopettaLog* log, QObject* receiver,
                  std::unique_ptr<IIntensityPanel> panel = nullptr); // none: the right part stays blank
    ~TAnimeControl() override; // stops and joins the worker

    // Runs the whole job on the calling thread (the command; the worker of DoNow). progress
    // is called on that thread.
    TAnimeResult Run(const TProgress& progress);

    // The job's creation time (the local wall clock) that the watchdog counts from; without
    // one the watchdog is off.
    void SetActiveTime(TDateTime now) { m_activeTime = now; }

    // IAnimeJob
    bool IsValid() const override { return m_plan.IsValid; }
    void DoNow() override;
    void Cancel() override { m_stop = true; }
    // A started job not finished kWatchdogMinutes whole minutes after its creation is stopped
    // and ends with JobFinished(0) at once; the worker posts nothing more.
    void Tick(TDateTime now) override;
    QString ResultFile() const override { return m_gifFile; }
    QString PostFile() const override;
    TAnimeProgress Progress() const override;

    static constexpr int kWatchdogMinutes = 11;

private:
    void Note(TAnimeStage stage, int done, int of);
    void StartPanel();
    // Waits until the panel is ready or the job is stopped; false when stopped.
    bool WaitPanel(const TProgress& progress);
    // Posts JobFinished(made) unless it has been posted already.
    void Finish(bool made);

    TAnimePlan m_plan;
    TAnimeSettings m_settings;
    TKyoshinList m_stations;
    TPictureSource m_source;
    QString m_gifFile;
    TLoopettaLog* m_log;
    QObject* m_receiver;
    std::unique_ptr<IIntensityPanel> m_panel;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_kyoshinDone{false};
    std::atomic<bool> m_finishPosted{false};
    TDateTime m_activeTime = 0;
    mutable std::mutex m_progressMutex;
    QString m_progressText;
    QString m_postFile; // guarded by m_progressMutex
    std::mutex m_panelMutex;
    std::condition_variable m_panelReady;
    bool m_panelStarted = false; // guarded by m_panelMutex
    std::thread m_worker;
};

// The job Loopetta's main window runs for a span: settings from request.Options (defaults
// without), pictures from the BaseURL and ImageFile settings, stations from the program
// folder's "Kansokuten.dat", the intensity panel given (none: blank); now is the local wall
// clock (the span's age is checked; the watchdog counts from it).
std::unique_ptr<IAnimeJob> MakeAnimeJob(const TAnimeJobRequest& request, TDateTime now,
                                        std::unique_ptr<IIntensityPanel> panel = nullptr);

} // namespace anime
