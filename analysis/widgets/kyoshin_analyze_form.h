#pragma once
// The control page of the shaking detector ("強震モニタ監視"): starts and stops the analysis
// fetcher and the detector, holds the detection settings, and shows the latest prefecture
// and station states in two list views with a status bar. A thin widget over
// TKyoshinAnalyze2: the detector runs on this window's thread, fed by the fetcher's queue
// and ticked by a timer on the corrected clock.

#include "analysis/kyoshin_analyze2.h"
#include "monitor/kyoshin_fetch.h"

#include <QAbstractTableModel>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QSpinBox;
class QTimer;
class QToolButton;
class QTreeView;
struct TKMMonitorSettings;
struct TKyoshinSettings;

// The prefecture list view's rows: the latest prefecture states, by rate.
class TAnalyzePrefModel : public QAbstractTableModel {
public:
    void SetRows(std::vector<TKyoshinPrefRec> rows);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    const std::vector<TKyoshinPrefRec>& Rows() const { return m_rows; }

private:
    std::vector<TKyoshinPrefRec> m_rows;
};

// The station list view's rows: the latest station states, by increase.
class TAnalyzeSpotModel : public QAbstractTableModel {
public:
    void SetRows(std::vector<TKyoshinAverageRec> rows);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<TKyoshinAverageRec> m_rows;
};

// Row backgrounds of reacting prefectures.
QColor PrefReactedColor(TPrefReacted how);

class TKyoshinAnalyzeForm : public QWidget, private IKyoshinAnalyzeOutput, private IKyoshinAnalyzeEnvironment, private IKyoshinListener {
public:
    // settings: section KMMonitor, read and written by the controls (must outlive the form);
    // stations: the station list; prefPos: the prefecture areas with their distances from
    // the user's place; userPrefCode: the user's prefecture.
    TKyoshinAnalyzeForm(TKMMonitorSettings& settings, const TKyoshinSettings& fetch, const TKyoshinList& stations,
                        const std::vector<TPrefPosRec>& prefPos, int32_t userPrefCode, QWidget* parent = nullptr);
    ~TKyoshinAnalyzeForm() override;

    void StartMonitor();
    void StopMonitor();
    void ToggleButton();
    // The computer suspends: stop, and restart RebootTime seconds after the resume.
    void KMMonitorTerminate();
    // The computer resumed (RestartMonitor).
    void Resume();
    bool Running() const { return FKyoshinButtonDown; }
    bool Rebooting() const { return FRebooting; }
    // Feeds one station list as the fetcher hands it out (the fetcher's queue goes the same way).
    void Feed(TKyoshinList list, TDateTime now);
    // The timed part of the detector (the window's timer calls it on the corrected clock).
    void Tick(TDateTime now);

    const TKyoshinAnalyze2& Engine() const { return m_engine; }
    TKMState& State() { return m_state; }
    TAnalyzePrefModel& PrefModel() { return m_prefModel; }
    TAnalyzeSpotModel& SpotModel() { return m_spotModel; }
    QString StatusText(int panel) const;
    // Panel 3's text for a processing time: "待機中" (-1), "---" (0) or "T:" + seconds.
    static QString ShowTimeText(double seconds);
    QString TimeLabelText() const;

    // What the program connects: the main display (AnalyzeOn / AnalyzeOff, the monitoring
    // button), the sound, the banner, the hooks of the other windows.
    std::function<void(uint32_t msg)> NotifyDisplay;
    std::function<void(bool running)> RunningChanged;
    // Shaking is detected now (KMDetecting), with the nearest reacting prefecture's distance.
    std::function<void(bool detecting, int nearestKm)> DetectingChanged;
    std::function<void()> PlaySound;
    std::function<void(bool open)> BannerChanged;
    std::function<bool()> ReportShownQuery;
    std::function<bool()> NoiseReducedQuery;
    std::function<void(const TKyoshinList&)> NoiseReducedReady;
    void SetTimeSlider(IKMTimeSliderHook* hook) { m_engine.SetTimeSlider(hook); }
    void SetDetailMap(IKMDetailMapHook* hook) { m_engine.SetDetailMap(hook); }
    void SetAddonJobs(IKMAddonJobs* jobs) { m_engine.SetAddonJobs(jobs); }
    // Others that follow the episodes (detection started and ended, episode opened and closed,
    // the result list): called on this window's thread after the window's own handling. Not
    // owned; removed before they go.
    void AddEpisodeObserver(IKyoshinAnalyzeOutput* observer);
    void RemoveEpisodeObserver(IKyoshinAnalyzeOutput* observer);

protected:
    bool event(QEvent* e) override;

private:
    // IKyoshinAnalyzeOutput
    void DetectionStarted(bool reopened, bool popup, TDateTime now) override;
    void EpisodeOpened(bool sound, TDateTime now) override;
    void DetectionEnded(TDateTime now) override;
    void EpisodeClosed(TDateTime now) override;
    void ResultListChanged(const TKMPrefList& results) override;
    void ImageAnalysed(const std::vector<TKyoshinAverageRec>& spots, const std::vector<TKyoshinPrefRec>& prefs,
                       int activeBuffer, int64_t totalCount) override;
    void NoiseReducedList(const TKyoshinList& list) override;
    // IKyoshinAnalyzeEnvironment
    bool ReportShown() const override { return ReportShownQuery && ReportShownQuery(); }
    bool NoiseReduced() const override { return NoiseReducedQuery && NoiseReducedQuery(); }

    // IKyoshinListener (the fetch thread): the processing time shown in the status bar.
    void KyoshinListReady(const TKyoshinList&, const TKyoshinCycle&) override {}
    void KyoshinShowTime(TKyoshinKind kind, double seconds) override;

    void BuildControls();
    void ApplyControls();
    void ShowStatus();

    TKMMonitorSettings& m_settings;
    const TKyoshinSettings& m_fetch;
    TKyoshinList m_stations;
    TKMState& m_state;
    TKyoshinAnalyze2 m_engine;
    TKyoshinListQueue m_pool;
    TKyoshinListTarget m_target;
    std::unique_ptr<TKyoshin2> m_fetcher;
    TAnalyzePrefModel m_prefModel;
    TAnalyzeSpotModel m_spotModel;
    std::vector<IKyoshinAnalyzeOutput*> m_episodeObservers;
    bool FKyoshinButtonDown = false;
    bool FRebooting = false;
    int m_activeBuffer = 0;
    int64_t m_totalCount = 0;
    TDateTime m_snapshotTime = 0;
    std::atomic<double> m_showTime{-1}; // the fetcher's last processing time (-1 waiting, 0 failed)

    QToolButton* m_monitor = nullptr;
    QToolButton* m_popup = nullptr;
    QToolButton* m_sound = nullptr;
    QSpinBox* m_rate = nullptr;
    QSpinBox* m_sagami = nullptr;
    QComboBox* m_distance = nullptr;
    QRadioButton* m_byInc = nullptr;
    QRadioButton* m_byValue = nullptr;
    QSpinBox* m_inc = nullptr;
    QSpinBox* m_value = nullptr;
    QCheckBox* m_block = nullptr;
    QSpinBox* m_minSpots = nullptr;
    QCheckBox* m_neighbour = nullptr;
    QTreeView* m_prefView = nullptr;
    QTreeView* m_spotView = nullptr;
    QLabel* m_timeLabel = nullptr;
    std::array<QLabel*, 5> m_panels{};
    QTimer* m_tick = nullptr;
    QTimer* m_reboot = nullptr;
};
