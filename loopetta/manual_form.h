#pragma once
// "手動作成": asks Loopetta for an animation of any past span without Seismora. It sends the
// same time-span request Seismora sends (so the main window's checks apply) and shows the
// current job's progress once a second. In debug mode it also scrambles and unscrambles a
// text with the settings scrambler.

#include "loopetta/anime_job.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class TLoopettaLog;
class TOptions;

class TManualMakeAnimeForm : public QDialog {
    Q_OBJECT
public:
    TManualMakeAnimeForm(TOptions& options, TLoopettaLog& log, bool debug, QWidget* parent = nullptr);

    // Where the progress comes from: the current (or last) job's, and whether one runs.
    void SetProgress(std::function<TAnimeProgress()> progress, std::function<bool()> running);
    void StoreFormPosition();

    QLineEdit* StartTimeBox() const { return m_start; }
    QLineEdit* EndTimeBox() const { return m_end; }
    QPushButton* StartButton() const { return m_button; }
    QLineEdit* ProgressInfoBox() const { return m_progressBox; }
    QGroupBox* DebugGroup() const { return m_debugGroup; }
    // "開始": false (logged, nothing sent) when a box does not hold a date and time.
    bool StartClicked();
    // One tick of the progress timer.
    void ShowProgress();

signals:
    // Start and end, whole seconds on the Japan wall clock.
    void Request(qint64 start, qint64 end);

protected:
    void showEvent(QShowEvent* event) override;

private:
    TOptions& m_options;
    TLoopettaLog& m_log;
    bool m_debug;
    std::function<TAnimeProgress()> m_progress;
    std::function<bool()> m_running;
    QLineEdit* m_start;
    QLineEdit* m_end;
    QPushButton* m_button;
    QLineEdit* m_progressBox;
    QCheckBox* m_shindoBox;
    QListWidget* m_list;
    QGroupBox* m_debugGroup;
    QLineEdit* m_org;
    QLineEdit* m_pass;
    QTimer* m_timer;
};
