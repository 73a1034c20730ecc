#pragma once
// One earthquake event: every early-warning report with one identifier, from the first
// report until some time after the last. The event keeps its report rows, the latest
// accepted report, the P and S arrival times and circle radii, the close countdown and the
// silence watch, starts the countdown and speech, asks for captures, feeds the add-on
// manager and writes the report history block when it ends.
//
// The event never reads the clock and owns no timer: its one-second steps run inside
// Tick(now) for every second that has come due, each step at its own due time, so a replay
// in virtual time frees an event at the exact second the program would. It lives on the
// thread that drives the controller; the controller owns it and serves as its IEQHost.

#include "core/records.h"
#include "warning/eq_host.h"
#include "warning/eq_outputs.h"
#include "warning/eq_settings.h"
#include "warning/eq_view.h"

#include <deque>
#include <memory>
#include <vector>

// Where map pixels are computed: the display's magnification and the map size used at it.
struct TEqMapGeometry {
    int Mag = 1;
    TPos MapSize{480, 485};
};

// The identifier as a file or capture name: itself when it is exactly 14 digits, otherwise
// empty (and nothing may be made from it).
QString SafeEventFileStem(const QString& id);
// Outside text made safe for a comma-separated history line: commas become "、", CR, LF and
// other control characters a blank, cut to maxLength characters.
QString CleanHistoryField(const QString& text, int maxLength = 64);

class TEQ final : public TEQView {
public:
    static constexpr int kFreeAfterSeconds = 361; // whole seconds after creation
    static constexpr int kSilenceSeconds = 40;
    static constexpr int kMaxHo = 99;

    TEQ(IEQHost& host, const QString& id, int eqIndex, TDateTime now);
    ~TEQ() override;
    TEQ(const TEQ&) = delete;
    TEQ& operator=(const TEQ&) = delete;

    // Queues a copy of a report; it is taken in at the next Tick.
    void Push(const TSokuhoRec& rec, TDateTime now);
    bool HasQueued() const { return !m_queue.empty(); }
    // Takes in every queued report (TryAddRec), then runs the one-second steps due by now.
    void Tick(TDateTime now);
    // The earliest moment a step is due (0 when no timer runs).
    TDateTime NextDue() const;

    // The user's place and the map geometry: both pixels are computed again.
    void SetPlacePx(TPosReal place, const TEqMapGeometry& geometry);
    void SetEpiCenter(const TEpiCenterRec& rec, TDateTime now);
    void NowAlarmed(TDateTime now);
    void CountDownStop(TDateTime now);
    void FreeIn10Sec(); // training events only: the close countdown advances once per 10 s
    // Ends the event: captures saved, countdown ended, history block written (unless a
    // training event), add-on job queued. Every step runs even when an earlier one failed.
    void Finish(TDateTime now);

    // ---- TEQView ----
    QString ID() const override { return FID; }
    int EQIndex() const override { return FEQIndex; }
    quint64 EventKey() const override { return FEventKey; }
    TDateTime CreatedTime() const override { return FCreatedTime; }
    bool IsKunren() const override { return FKunren; }
    int RowCount() const override { return int(m_rows.size()); }
    const TSokuhoRec* Row(int i) const override;
    int RowImageIndex(int i) const override;
    const TSokuhoRec& LastRec() const override { return *FLastRec; }
    bool HasReport() const override { return FLastRec->AppType != apNone; }
    QString EpiCenterName() const override { return FEpiCenterName; }
    QString EpiCenterCode() const override { return FEpiCenterCode; }
    QString MaxShindo() const override { return FMaxShindo; }
    TECType LastECType() const override { return FLastECType; }
    TPos EpiCenterPx() const override { return FEpiCenterPx; }
    TPos CurrentPlacePx() const override { return FCurrentPlacePx; }
    TDateTime PWaveReachTime() const override { return m_pWaveReachTime; }
    TDateTime SWaveReachTime() const override { return m_sWaveReachTime; }
    int PWaveRadius(TDateTime now) const override;
    int SWaveRadius(TDateTime now) const override;
    bool DrawCircles(TDateTime now) const override;
    bool SWaveReached() const override { return FSWaveReached; }
    Currency Shindo() const override { return FShindo; }
    bool AbnormalCalcResult() const override { return FAbnormalCalcResult; }
    bool Alarmed() const override { return FAlarm; }
    bool Canceled() const override { return FCanceled; }
    bool Last() const override { return FLastHo; }
    bool CanFree() const override { return FCanFree; }
    int CloseCount() const override { return FCount; }
    TEqCloseMode CloseMode() const override;
    QString CloseCountText() const override;
    int LastHoCount() const override { return FLastHoCount; }
    bool CountDownStarted() const override { return FCountDownInited; }
    bool CountDownStoppedByUser() const override { return FCountDownStoppedByUeser; }
    QString AccuracyText() const override;

private:
    struct TRow {
        std::unique_ptr<TSokuhoRec> Rec; // none: placeholder
        int ImageIndex = -1;
    };

    struct TQueued {
        std::unique_ptr<TSokuhoRec> Rec;
        TDateTime QueuedAt = 0;
    };

    void AddRec(std::unique_ptr<TSokuhoRec> rec, TDateTime now);
    const TSokuhoRec* TakeInReport(std::unique_ptr<TSokuhoRec> rec, TDateTime now, int& stage);
    void SetDataToPanel(const TSokuhoRec& rec, TDateTime now);
    void NowCanceled(TDateTime now);
    void StartCountDown(TDateTime now);
    void TimerEvent(TDateTime at);
    void LastHoTimerEvent(TDateTime at);
    void SoundStopStep(TDateTime at);
    void SetFinal(TDateTime now);
    int WaveRadius(TDateTime reachTime, double seconds, TDateTime now) const;
    void WriteSokuhoLog(TDateTime now);
    void ResetCloseCount(TDateTime now);
    IEqObserver& Out() const;

    IEQHost& m_host; // the controller that owns the event
    const TDateTime FCreatedTime;
    const int FEQIndex;
    const quint64 FEventKey;
    const QString FID;
    QString FEpiCenterName, FEpiCenterCode, FMaxShindo;
    TECType FLastECType = ectNone;
    std::unique_ptr<TSokuhoRec> m_emptyRec; // FLastRec before the first report
    const TSokuhoRec* FLastRec = nullptr;
    std::vector<TRow> m_rows;
    std::deque<TQueued> m_queue; // EqQueue
    TPos FCurrentPlacePx, FEpiCenterPx;
    TEqMapGeometry m_geometry;

    int FCount = 30;
    int FLastHoCount = kSilenceSeconds;
    int m_timerInterval = 1000; // ms
    TDateTime m_timerDue = 0;   // Timer; 0 = off
    TDateTime m_lastHoDue = 0;  // LastHoTimer; 0 = off
    TDateTime m_pWaveReachTime = 0, m_sWaveReachTime = 0;

    bool FAlarm = false, FCanceled = false, FLastHo = false, FCanFree = false;
    bool FKunren = false, FEEWSourceStarted = false;
    bool FBusy = false;
    bool FCountDownInited = false, FCountDownStoppedByUeser = false;
    bool m_countDownGone = false; // cancelled: the countdown and speech were told and forgotten
    bool FSWaveReached = false, FAbnormalCalcResult = false;
    int BitmapFlag = 0;
    int m_speechEpicenterCode = 0;
    Currency FShindo;
    int FSoundTimerCount = -1;
    bool m_finished = false;
};
