#pragma once
// TApplicationDiagnosisForm ("アプリケーション診断"): the page "総合" lists the system's and
// the application's checks (views/diagnosis_checks.h) with their state on a coloured cell
// (white fine, light yellow doubtful, light red broken). The checks run off the GUI thread
// when the window is shown and on "更新".

#include "views/diagnosis_checks.h"

#include <QFutureWatcher>
#include <QWidget>

class QPushButton;
class QTreeWidget;

class TApplicationDiagnosisForm : public QWidget {
public:
    explicit TApplicationDiagnosisForm(TDiagOptions options = {}, QWidget* parent = nullptr);
    ~TApplicationDiagnosisForm() override;

    // "更新" (SystemDiagInit): runs the checks unless they run.
    void SystemDiagInit();
    bool Running() const { return m_watcher.isRunning(); }
    QTreeWidget* SystemList() const { return m_system; }
    QTreeWidget* AppList() const { return m_app; }
    QPushButton* UpdateButton() const { return m_update; }

    static QColor LevelColor(const QString& level);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Show(const std::vector<TDiagRow>& rows);

    TDiagOptions m_options;
    QTreeWidget* m_system;
    QTreeWidget* m_app;
    QPushButton* m_update;
    QFutureWatcher<std::vector<TDiagRow>> m_watcher;
};
