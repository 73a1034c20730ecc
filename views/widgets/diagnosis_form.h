#pragma once
// TApplicationDiagnosisForm ("アプリケーション診断"), three pages:
// - "総合": the system's and the application's checks (views/diagnosis_checks.h) with their
//   state on a coloured cell (white fine, light yellow doubtful, light red broken). The
//   checks run off the GUI thread when the window is shown and on "更新". While the clock
//   thread runs, it writes the "PC時計" row itself (SetClockRow).
// - "SignalNow設定": what the chosen early-warning client's Setting.xml says about the
//   user's place, with the place on a small map (views/sn_settings_view.h); without a
//   client, the user's own place.
// - "ネットワーク状態": the once-a-minute reachability test of the two monitor sites as an
//   eight-hour strip chart (views/site_access.h), from "開始" to "停止".

#include "platform/messages.h"
#include "views/diagnosis_checks.h"
#include "views/site_access.h"
#include "views/sn_settings_view.h"

#include <QFutureWatcher>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class TDiagChart;

class TApplicationDiagnosisForm : public QWidget {
public:
    explicit TApplicationDiagnosisForm(TDiagOptions options = {}, QWidget* parent = nullptr);
    ~TApplicationDiagnosisForm() override; // stops the reachability test

    // ---- "総合" ----
    // "更新" (SystemDiagInit): runs the checks unless they run.
    void SystemDiagInit();
    bool Running() const { return m_watcher.isRunning(); }
    QTreeWidget* SystemList() const { return m_system; }
    QTreeWidget* AppList() const { return m_app; }
    QPushButton* UpdateButton() const { return m_update; }
    static QColor LevelColor(const QString& level);

    // The clock thread: whether it runs (then the row is left to it), and the request that
    // it write the row at its next turn. Both may be empty (no clock thread).
    std::function<bool()> ClockThreadRuns;
    std::function<void()> ForceClockWrite;
    // The "PC時計" row as the clock thread sees it; ignored until the list is filled.
    void SetClockRow(const QString& text, const QString& level);

    // ---- "SignalNow設定" ----
    // "表示更新" (BtnListUpdate): fills the values from the chosen source and draws the place.
    void BtnListUpdate();
    // Enables the sources that exist ("SignalNowExpress", "SignalNowProfessional", and the
    // user's own place when no client's settings file exists).
    void PrepareSettingsPage();
    QRadioButton* ExpressButton() const { return m_express; }
    QRadioButton* ProfessionalButton() const { return m_professional; }
    QRadioButton* OwnPlaceButton() const { return m_ownPlace; }
    QTreeWidget* ValueList() const { return m_values; }
    const QImage& PlaceMap() const { return BMP; }

    // ---- "ネットワーク状態" ----
    // The sites and clock of the test (the program's fixed sites and CorrectedNow by default).
    void SetAccessOptions(TAccessThreadOptions options) { m_accessOptions = std::move(options); }
    // "開始": only while the network flag is up and no test runs; a new chart each time.
    void StartGetSiteInfo();
    // "停止": ends the test (waits for its thread) and frees the chart.
    void EndGetSiteInfo();
    bool TestRunning() const { return FAccessThread != nullptr; }
    const TSiteInfo* SiteInfo() const { return FSiteInfo.get(); }
    QPushButton* StartButton() const { return m_startTest; }
    QPushButton* StopButton() const { return m_stopTest; }
    QComboBox* TimeoutBox() const { return m_timeout; }
    QLabel* CountLabel() const { return m_count; }
    QTabWidget* Pages() const { return m_tabs; }

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Show(const std::vector<TDiagRow>& rows);
    QWidget* MakeSettingsPage();
    QWidget* MakeNetworkPage();
    void SetMap();

    TDiagOptions m_options;
    QTabWidget* m_tabs;
    QTreeWidget* m_system;
    QTreeWidget* m_app;
    QPushButton* m_update;
    bool m_clockFromThread = false;
    QFutureWatcher<std::vector<TDiagRow>> m_watcher;

    QRadioButton* m_express = nullptr;
    QRadioButton* m_professional = nullptr;
    QRadioButton* m_ownPlace = nullptr;
    QTreeWidget* m_values = nullptr;
    QLabel* m_map = nullptr;
    QImage MapBMP, CurrentPlaceBMP, BMP;
    QString SNEFilename, SNPFilename;

    TAccessThreadOptions m_accessOptions;
    QPushButton* m_startTest = nullptr;
    QPushButton* m_stopTest = nullptr;
    QComboBox* m_timeout = nullptr;
    QLabel* m_count = nullptr;
    TDiagChart* m_chart = nullptr;
    std::unique_ptr<TSiteInfo> FSiteInfo;
    std::unique_ptr<TAccessThread> FAccessThread; // ends before FSiteInfo goes
};
