#pragma once
// The controller of all current earthquake events: the single entry point through which
// the program hands over each received report. It finds or creates the event for the
// report's identifier, queues a copy to it, decides whether the main display pops up,
// chooses the sound and the program of the report's alert level, handles the client's
// warning display line and frees the events that are done.
//
// An episode runs from the first report until the last event is freed (OnAllFree); the
// pop-up and the sound and program levels belong to the episode and only rise within it.
//
// The controller never reads the clock and owns no timer. The program calls Tick(now)
// every 100 ms on CorrectedNow (reports are taken in at the next tick, events count their
// seconds inside it); tests and `seismora-cli replay` call the same methods in virtual
// time. All calls come from one thread.

#include "warning/eq.h"
#include "warning/eq_outputs.h"
#include "warning/eq_settings.h"
#include "warning/eq_view.h"

#include <memory>
#include <vector>

class TEQCtrl final : public TEQCtrlView, public IEQHost {
public:
    // The observer and the environment must outlive the controller. env may be none.
    explicit TEQCtrl(IEqObserver& out, const IEqEnvironment* env = nullptr);
    ~TEQCtrl() override; // frees every event (history written) as at shutdown
    TEQCtrl(const TEQCtrl&) = delete;
    TEQCtrl& operator=(const TEQCtrl&) = delete;

    void SetSettings(const TEqSettings& settings) { m_settings = settings; }
    const TEqSettings& Settings() const override { return m_settings; }
    // The user's place and the map geometry the pixels are computed at (the display calls
    // these when the place or magnification changes; every event is updated).
    void SetCurrentPlace(TPosReal place);
    void SetMapGeometry(const TEqMapGeometry& geometry);
    TPosReal CurrentPlace() const { return m_place; }
    const TEqMapGeometry& MapGeometry() const { return m_geometry; }

    // ---- entry points ----
    // Whether OnReport takes a report at all (a cancellation, or a report number 1..99); the
    // display asks before it changes its mode for a report.
    static bool Acceptable(const TSokuhoRec& rec);
    // One received report (real, training or cancellation); the caller keeps `rec`.
    void OnReport(const TSokuhoRec& rec, TDateTime now);
    // The client's warning display line (WM_USER+7). Handled once per event: a repeat of
    // the line for the same event changes nothing. With an identifier (a source that knows
    // whose warning it is) it goes to that event, and to none when there is no such event;
    // without one, to the event of the latest report.
    void OnWarningLine(TDateTime now, const QString& id = QString());
    // Takes queued reports in, runs every event's one-second steps due by now and frees
    // the events that are done.
    void Tick(TDateTime now);
    // The earliest moment at which Tick has something to do (0: nothing, no event open).
    TDateTime NextDue() const;

    // The display's sound-stop button: with the countdown on, every running countdown stops.
    void SoundStop(TDateTime now);
    // Some event's countdown and speech run (the sound-stop button stays enabled).
    bool AnyCountDownRunning() const;
    // A name from an epicentre-name source (the first event with that identifier gets it).
    void EpiCenterReceived(const TEpiCenterRec& rec, TDateTime now);
    // Training stops: every training event gets its 10-second interval (a real report is
    // shown), or every training event is freed at once.
    void FreeKunrenIn10Sec();
    void FreeKunren(TDateTime now);
    // Frees every event (shutdown, display hidden): history blocks written.
    void FreeAll(TDateTime now);

    // ---- TEQCtrlView ----
    int Count() const override { return int(FList.size()); }
    const TEQView& Event(int i) const override { return *FList[size_t(i)]; }
    const TEQView* FindEQ(const QString& id) const override;
    const TEQView* CurrentEQ() const override { return CurrentEQ_; }
    bool Popup() const override { return FPopup; }
    TSoundLevel SoundLevel() const override { return SoundLevel_; }
    TSoundLevel ExeFileLevel() const override { return ExeFileLevel_; }
    bool CheckLast() const override;
    bool HasKunren() const override;

    // The level of a report (slNone .. slLevel2; slAlarm comes only from the warning line).
    TSoundLevel GetSoundLevel(const TSokuhoRec& rec) const;

    // ---- IEQHost (for the events) ----
    IEqObserver& Out() const override { return m_out; }
    const IEqEnvironment& Env() const override { return *m_env; }

private:
    TEQ* FindEQ(const QString& id);
    TEQ* AddEQ(const TSokuhoRec& rec, TDateTime now);
    void CheckPopup(const TSokuhoRec& rec, TEQ& eq, TDateTime now);
    void DoPopup(TEQ& eq, TPopupReason reason, TDateTime now);
    void SoundProc(const TSokuhoRec& rec, TDateTime now);
    void DoExeFile(const TSokuhoRec& rec, TDateTime now);
    void SoundManager(TDateTime now);
    void StartEpisode(TDateTime now);
    // Frees (from the last to the first) every event `which` selects: history written,
    // observer told; then the end of training and of the episode are reported.
    void FreeWhere(bool (*which)(const TEQ&), TDateTime now, bool reportKunrenEnd = true);
    QString LevelFile(const std::array<QString, 4>& files, TSoundLevel level) const;
    // Raises `current` to `level` when it is higher, not suppressed and the level has a file
    // (given back in `file`); false when nothing is due.
    bool RaiseLevel(TSoundLevel level, TSoundLevel& current, bool suppressed, const std::array<QString, 4>& files,
                    QString& file) const;

    IEqObserver& m_out;
    const IEqEnvironment* m_env;
    IEqEnvironment m_defaultEnv;
    TEqSettings m_settings;
    TPosReal m_place;
    TEqMapGeometry m_geometry;
    std::vector<std::unique_ptr<TEQ>> FList;
    TEQ* CurrentEQ_ = nullptr;
    bool m_episode = false;
    TDateTime m_lastNow = 0; // the latest time a call carried (for freeing at destruction)
    bool FPopup = false;
    TSoundLevel SoundLevel_ = slNone;
    TSoundLevel ExeFileLevel_ = slNone;
};
