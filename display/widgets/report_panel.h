#pragma once
// The side window of the main display: the report of the event whose tab is shown (warning
// text, area, origin time, depth, maximum intensity, magnitude, estimated intensity, P and S
// seconds, accuracy box), the state lamps, the clock, the close countdown and one tab per
// earthquake with its report list.

#include "display/report_view.h"

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;

class TReportPanel : public QWidget {
public:
    explicit TReportPanel(QWidget* parent = nullptr);

    void Show(const TReportPanelTexts& texts); // fills every field
    void UpdateWaves(const QString& p, const QString& s); // the seconds only, when changed
    void Clear();
    // T = 0 the cancellation lamp, 1 the warning lamp, 2 the training lamp.
    void StateDisplay(int t, bool on);
    void SetClock(const QString& text);
    void SetCloseCount(const QString& text);

    QTabWidget* Tabs() const { return m_tabs; }
    // Double click on the "震央 " caption: capture the window.
    std::function<void()> CaptureRequested;

    // The fields, for tests.
    QPlainTextEdit* AlarmBox;
    QLabel *AreaBox, *OccurTimeBox, *DepthBox, *MaxShindoBox, *AccuracyBox;
    QLineEdit *MagnitudeBox, *ShindoBox, *PWaveBox, *SWaveBox;
    QLabel *AlarmDisplay, *CancelDisplay, *TrainingDisplay, *TimeClock, *HideCountDown, *StateLED;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QTabWidget* m_tabs;
    QLabel* m_epicentreCaption;
};
