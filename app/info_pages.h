#pragma once
// The pages "ログ" (the log viewer) and "更新チェック" (the version check). Both read files or
// the network off the GUI thread and show the result when it arrives.

#include "app/settings_pages.h"
#include "app/log_files.h"
#include "app/update_check.h"

#include <QFutureWatcher>
#include <array>

class QLabel;
class QPlainTextEdit;
class QPushButton;


// "ログ": four buttons (速報ログ, 起動ログ, エラーログ, 強震ログ) show their file read-only; the
// button shown is blue and bold and holds the file's path as its tip. "表示クリア" empties
// the view, "ファイル削除" empties the file shown.
class TLogPage : public TSettingsPage {
    Q_OBJECT
public:
    explicit TLogPage(QWidget* parent = nullptr);
    ~TLogPage() override;

    // Tag 1..4 as the buttons.
    void LoadLogFile(int tag);
    void ClearView();
    void DeleteFile();

    QPlainTextEdit* Memo() const { return m_memo; }
    QPushButton* LogButton(int tag) const { return m_buttons[tag - 1]; }
    bool Busy() const { return m_watcher.isRunning(); }

signals:
    void LogShown(const QString& path);

private:
    void Shown();

    std::array<QPushButton*, 4> m_buttons{};
    QPlainTextEdit* m_memo;
    QLabel* m_state;
    int m_loadingTag = 0;
    QFutureWatcher<TLogText> m_watcher;
};

// "更新チェック": the running version, the published one and whether it is newer.
class TUpdatePage : public TSettingsPage {
    Q_OBJECT
public:
    explicit TUpdatePage(QWidget* parent = nullptr);
    ~TUpdatePage() override;

    // Starts a check unless one runs; the result arrives as Checked.
    void Check();
    bool Checking() const { return m_watcher.isRunning(); }
    // The timeout of both the connection and the reading (20 s).
    void SetTimeoutMs(int ms) { m_timeoutMs = ms; }

    QLabel* OwnVersionLabel() const { return m_own; }
    QLabel* LatestVersionLabel() const { return m_latest; }
    QLabel* ResultLabel() const { return m_result; }
    QPushButton* CheckButton() const { return m_button; }

    static QString OwnVersion();

signals:
    void Checked(const TVersionCheck& result);

private:
    void Finished();

    QString m_url;
    QString m_download;
    int m_timeoutMs = 20000;
    QPushButton* m_button;
    QLabel* m_own;
    QLabel* m_latest;
    QLabel* m_result;
    QLabel* m_link;
    QFutureWatcher<TVersionCheck> m_watcher;
};
