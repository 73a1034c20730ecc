#pragma once
// TAddonManager: Seismora's worker thread for the add-on programs (the mail add-on Courivo,
// the robot add-on Servanto, both outside this system, and the animation add-on Loopetta).
// Other parts never talk to an add-on: they queue a job (TAddonManagerRec) through
// IAddonJobs, and this thread starts the programs, finds their main windows by caption
// (platform/message_ipc), turns reports and shaking summaries into text records in the
// shared list (TMMFileStringList), saves a snapshot picture for each record, and tells the
// add-ons by posted messages (platform/messages.h AddonMsg) that something waits.
//
// Jobs are handled strictly in queue order, one per pass of about 260 ms. The list is
// cleared after the last event (amjtInit) and after more than 3 minutes without change once
// it holds more than 8 records. Snapshot pictures: "UpImages/Img" + 4 digits + ".png" in the
// data folder; a picture smaller than 120000 bytes is kept on disk but not named in the
// record. The folders "UpImages" and "Animes" are emptied when the manager is made.

#include "addons/mmfile_string_list.h"
#include "core/guarded.h"
#include "core/locked_queue.h"
#include "core/records.h"
#include "warning/eq_outputs.h"

#include <QImage>
#include <QString>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>

// Where jobs for the add-on manager go; any thread may call.
class IAddonJobs {
public:
    virtual ~IAddonJobs() = default;
    virtual void AddJob(const TAddonManagerRec& job) = 0;
    // A shaking summary of the detection: record text ("5,time,seq,MaxShindo,count,groups")
    // and the line drawn on its picture.
    void AddShakingSummary(const QString& record, const QString& summaryLine);
    // The end of a shaking episode: "yyyy/mm/dd hh:nn:ss" start and end, and its log text
    // (the animation add-on is asked for the span).
    void AddShakingEpisodeEnd(TDateTime start, TDateTime end, const QString& logText);
};

// The parts a snapshot is drawn from, copied on the GUI thread whenever they change (null
// when the window does not exist or has nothing drawn yet).
struct TAddonPictureParts {
    QImage MainDisplay;   // the main display's whole frame (null: base map not drawn)
    QImage DetailMap;     // the detail map's picture area (199 x 199)
    QImage EstShindoList; // the estimated-intensity list (its visible rows)
    QImage TimeSlider;    // the time slider's area (199 x 79)
    int EstShindoResult = 0; // the estimated-intensity window's result bar, percent
    double MaxRealtimeShindo = std::nan(""); // the main display's intensity list, highest value
};

// What the program lends the manager (each callable from the manager's thread).
struct TAddonManagerHost {
    // Opens an add-on program (through the program launcher); false when it could not.
    std::function<bool(const QString& path)> StartProgram;
    // A thread-safe copy of the latest picture parts.
    std::function<TAddonPictureParts()> Pictures;
    // A trace line for the main window's diagnostic memo (may be empty).
    std::function<void(const QString& line)> Trace;
    // The time (CorrectedNow by default).
    std::function<TDateTime()> Clock;
};

class TAddonManager : public IAddonJobs {
public:
    static constexpr int kFindTries = 100;
    static constexpr int kFindIntervalMs = 100;
    static constexpr int kPassWaitMs = 250; // 25 times 10 ms
    static constexpr int kMinPictureBytes = 120000;
    static constexpr double kQuietDays = 180.0 / 86400.0;

    // areaCode: the user's area code ("" or not numeric: unknown). The pop-up condition as
    // the main window's settings hold it.
    TAddonManager(const QString& areaCode, int mag, int shindo, bool keiho, bool magEnabled, bool shindoEnabled,
                  TAddonManagerHost host);
    ~TAddonManager() override; // Stop

    void Start();
    // Ends the thread: the known add-ons are told to close, the list is freed, queued jobs
    // are dropped.
    void Stop();

    void AddJob(const TAddonManagerRec& job) override;
    std::size_t Pending() const { return m_jobs.Count(); }
    // Jobs handled so far (whatever their outcome).
    int Handled() const { return m_handled.load(); }

    // One pass of the thread (tests drive it directly): handles the next job, then the
    // quiet rule. False when no job was waiting.
    bool Step();
    // The caption known for an add-on kind (1..3), empty while its window is unknown.
    QString Window(TToolType kind) const;
    int ImageCount() const { return FImageCount; }
    TMMFileStringList* List() const { return MMF_List.get(); }
    QString UpImagesFolder() const;

    // The record of a report (21 fields joined by ","); picture: the four digits or "".
    static QString FormatSokuhoRecord(const TSokuhoRec& rec, const QString& picture, int estResult);
    // The shaking record: "MaxShindo" replaced by the highest intensity ("%1.1f", or "0未満"
    // below 0), then "," and the picture number.
    static QString FormatKMMRecord(const QString& text, double maxShindo, const QString& picture);
    // Whole kilometres, halves to the even neighbour.
    static int64_t RoundDepth(Currency depth);
    // Pop-up condition as WM_USER+68 carries it.
    int64_t PopupWParam() const { return int64_t(FMag & 0xFFFF) | (int64_t(FShindo & 0xFFFF) << 16); }
    int64_t PopupLParam() const { return (FKeiho ? 1 : 0) | (FMagEnabled ? 2 : 0) | (FShindoEnabled ? 4 : 0); }

private:
    void Execute();
    void Handle(TAddonManagerRec& job);
    void AddAddon(const TAddonManagerRec& job);
    void AddRec(const TAddonManagerRec& job);
    void AddKMMRec(const TAddonManagerRec& job);
    void AddGifAnimeRec(const TAddonManagerRec& job);
    void InitList();
    void Post(TToolType kind, uint32_t msg, int64_t w = 0, int64_t l = 0);
    void PostAll(uint32_t msg, int64_t w = 0, int64_t l = 0);
    // Saves the picture; the number for the record ("" when too small or not saved).
    QString SavePicture(const QImage& picture);
    TDateTime Now() const;

    TAddonManagerHost m_host;
    std::unique_ptr<TMMFileStringList> MMF_List;
    // The caption of each add-on kind whose window was found; written by the manager's thread,
    // read by others through Window().
    mutable std::mutex m_handleMutex;
    std::array<QString, 4> FHandle;
    int32_t FAreaCode = -1;
    uint16_t FMag = 0, FShindo = 0;
    bool FKeiho = false, FMagEnabled = false, FShindoEnabled = false;
    std::atomic<int32_t> FImageCount{0};
    std::atomic<int> m_handled{0};
    TLockedQueue<TAddonManagerRec> m_jobs;
    TJoinedThread m_thread; // last
};

// The event engine's add-on jobs for the manager: every job it raises, and amjtInit when the
// last event was freed (the display releases the controller).
class TAddonJobFeed : public IEqObserver {
public:
    explicit TAddonJobFeed(IAddonJobs& jobs) : m_jobs(jobs) {}
    void OnAddonJob(const TAddonManagerRec& job, TDateTime) override;
    void OnAllFree(TDateTime) override;

private:
    IAddonJobs& m_jobs;
};

// The ticks of the add-on start-up timer: the add-on kinds (0 Courivo, 1 Servanto,
// 2 Loopetta) in order from the first enabled one to Loopetta; empty when none is enabled.
std::vector<int> AddonStartTicks(const std::array<bool, 3>& enabled);
