#pragma once
// TEstShindoForm ("都道府県別予想震度"): during an early-warning report, one row per prefecture
// with the estimated intensity, the real-time intensity now and at most so far, and the
// seconds left until the S wave. A thin widget over TEstShindoHub: it forwards the
// monitoring button, shows what the hub's rows draw (RenderEstShindoList) and runs the
// 1300 ms timer while shown.
//
// Messages from the main display: WM_USER+46 shows it for an event (briefly on top, not as
// opened by the user) when it is hidden and monitoring; WM_USER+44 hides it unless the user
// opened it.

#include "analysis/est_shindo_hub.h"
#include "settings/settings.h"

#include <QImage>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QToolButton;
class TEstShindoListWidget;

class TEstShindoForm : public QWidget {
public:
    // settings: section EstShindoForm, read live (must outlive the window); AutoStart starts
    // monitoring here.
    TEstShindoForm(const TEstShindoFormSettings& settings, TEstShindoHubOptions options, TKyoshinListQueue& stationPool,
                   TKyoshinList stations, QWidget* parent = nullptr);
    ~TEstShindoForm() override;

    TEstShindoHub& Hub() { return *m_hub; }
    // The jma_s_B fetch thread's target (add it to that fetcher before it starts).
    TKyoshinListTarget& Feed() { return m_hub->Feed(); }
    // The main display's event observer that hands every report to the arrival times.
    IEqObserver& ArrivalFeed() { return m_arrivalFeed; }

    // Shows the window as opened by the user (the settings button, the menu).
    void OpenByUser();
    bool ShownByUser() const { return FShowByUser; }
    // The monitoring button.
    void ToolButton2Click();
    // Copies the visible list (below its header) into bitmap at rect: 50 px of the name
    // column and 148 px of the scale column (the add-on snapshot).
    void CopyBitmap(QImage& bitmap, const QRect& rect) const;
    // Kept for the callers of the main display's placement; it does nothing.
    void ShowAlignWithMain() {}
    // Places the window beside the main display (the tool buttons; also on show).
    void AlignWithMain(bool left);
    void WriteIni(TEstShindoFormSettings& settings) const;
    // Stops the three threads (each joined).
    void Terminate();

    // The main display's frame rectangle (for the placement); none: placed where stored.
    std::function<QRect()> MainGeometry;
    // The clock of the timer; CorrectedNow unless replaced.
    std::function<TDateTime()> Clock;
    // The 1300 ms timer's work (tests call it in virtual time).
    void Timer1Timer();

    // ---- read only (tests) ----
    QImage ListPicture() const; // the list as drawn now, header included
    QImage GaugePicture() const { return m_gaugeImage; }
    QString StatusText(int panel) const;
    QString DateText() const;
    QToolButton* MonitorButton() const { return m_monitorButton; }

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void BuildUi();
    void UpdateStatus();
    void Repaint();
    void FormShow();
    void SaveTestPicture();
    TDateTime Now() const;

    std::unique_ptr<TEstShindoHub> m_hub;
    TArrivalFeed m_arrivalFeed;
    const TEstShindoFormSettings& m_settings;
    bool FShowByUser = false;
    bool FTheFirstShow = true;
    bool m_wide = false;
    QImage m_gaugeImage;
    QTimer* m_timer = nullptr;
    QToolButton* m_monitorButton = nullptr;
    QLabel* m_dateLabel = nullptr;
    QPushButton* m_testButton = nullptr;
    QScrollArea* m_scroll = nullptr;
    TEstShindoListWidget* m_list = nullptr;
    QLabel* m_panels[4] = {};
};
