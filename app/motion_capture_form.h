#pragma once
// TMotionCaptureForm: drives the outside motion-capture tool, found by its window caption
// "動画キャプチャ" (platform/message_ipc): starts it, tells it which windows to record, and
// sends start (with the earthquake ID) and stop. Shown inside the page "画面キャプチャ".
// The tool's window is looked for once a second, up to 20 times, after starting it. With
// "自動起動" on, the tool is started about 21 s after the window was made; otherwise only by
// "外部アプリ起" or when the tool asks for it (CaptureMsg::RestartTool, which reaches the
// program's main window and is passed on here).

#include "warning/eq_outputs.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTimer;
class TSeismoraSettings;

// The two numbers of the start command for an ID "yyyymmddhhnnss": none unless it has exactly
// 14 digits.
std::optional<std::pair<qint64, qint64>> CaptureIdNumbers(const QString& id);

class TMotionCaptureForm : public QWidget {
public:
    explicit TMotionCaptureForm(const TSeismoraSettings& settings, QWidget* parent = nullptr);
    ~TMotionCaptureForm() override; // closes the tool

    void StartCapture(const QString& eqId);
    void StopCapture();
    // Starts the tool (when its file exists) and looks for its window.
    void StartTool();
    void CloseTool();
    void WriteIni(TSeismoraSettings& settings) const;

    // The windows to record (the main display and the estimated-intensity window).
    std::function<std::pair<qint64, qint64>()> WindowsToRecord;

    // One tick of the auto-start timer ("自動起動", every second from creation): the 21st
    // runs the start sequence once.
    void AutoTimerTick();
    bool AutoStartPending() const;

    bool ToolFound() const { return m_found; }
    bool Searching() const;
    QPushButton* StartButton() const { return m_start; }
    QPushButton* StopButton() const { return m_stop; }
    QLineEdit* ToolPath() const { return m_path; }
    QCheckBox* AutoStartBox() const { return m_autoStart; }

protected:
    bool event(QEvent* e) override;

private:
    void Search();

    bool m_found = false;
    int FTimerCount = 0;
    int m_tries = 0;
    QPushButton* m_start;
    QPushButton* m_stop;
    QLineEdit* m_path;
    QCheckBox* m_autoStart;
    QTimer* m_autoTimer;
    QTimer* m_searchTimer;
};

// The event engine's side: an event that pops up with motion capture on starts a recording
// with its ID; the last event freed stops it. The form is looked up at each call (it may not
// exist).
class TMotionCaptureStarter : public IEqObserver {
public:
    explicit TMotionCaptureStarter(std::function<TMotionCaptureForm*()> form) : m_form(std::move(form)) {}
    void OnMotionCapture(const TEQView& eq, TDateTime) override
    {
        if (TMotionCaptureForm* f = m_form())
            f->StartCapture(eq.ID());
    }
    void OnAllFree(TDateTime) override
    {
        if (TMotionCaptureForm* f = m_form())
            f->StopCapture();
    }

private:
    std::function<TMotionCaptureForm*()> m_form;
};
