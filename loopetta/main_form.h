#pragma once
// TMainForm: Loopetta's main window ("LoopettaForSeismora", the caption by which Seismora
// finds it) and the process's message hub. It owns the settings, the log writer, the
// shared-list intake with the current animation job (TLoopettaIntake), the notification-area
// icon with its menu, and the settings and manual windows. The window itself is a small
// borderless panel with the program's name and version; a click hides it.

#include "core/log.h"
#include "loopetta/intake.h"

#include <QWidget>
#include <memory>

class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class TLoopettaLog;
class TManualMakeAnimeForm;
class TMessageServer;
class TOptions;
class TOptionsForm;
class TPostQueue;
class TSecretKeeper;
class TSecrets;
class TShindoTestForm;

// What start-up may replace (tests).
struct TMainFormOptions {
    bool UseKeychain = true;  // the Twitter secrets in the keychain
    int HideTimerMs = 3000;   // the one-shot timer that sends the program to the tray
    bool Register = true;     // take messages from other programs under the caption
    QString SettingsFile;     // Loopetta.ini in the data folder when empty
};

class TMainForm : public QWidget {
    Q_OBJECT
public:
    static constexpr char kVersion[] = LOOPETTA_VERSION;

    explicit TMainForm(TMainFormOptions options = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Shows the icon and the window and starts the timer that hides it.
    void Start();
    // The close sequence: runs once; emits Closed at its end.
    void CloseProgram();
    bool Closing() const { return m_closing; }

    TOptions& Options() { return *m_options; }
    TLoopettaIntake& Intake() { return *m_intake; }
    TLoopettaLog& Log() { return *m_log; }
    TPostQueue& Poster() { return *m_poster; }
    TSecretKeeper* SecretKeeper() const { return m_keeper.get(); }
    TOptionsForm* OptionsForm() const { return m_optionsForm.get(); }
    TManualMakeAnimeForm* ManualForm() const { return m_manualForm.get(); }
    QMenu* TrayMenu() const { return m_menu; }
    bool Registered() const;
    QString AnimeFolder() const { return m_animeFolder; }
    bool DebugMode() const { return m_debug; }

    void ShowOptionsForm();
    void ShowManualForm();

signals:
    void Closed();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void MakeTray();
    void MinimizeToTray();

    TMainFormOptions m_opts;
    bool m_debug = false;
    bool m_closing = false;
    bool m_firstHide = true;
    QString m_animeFolder;
    // The shared layers' log (the shared list, the keychain, the settings file): the usual
    // EqInfo.log / EqError.log, in Loopetta's data folder.
    TLog m_sharedLog;
    std::unique_ptr<TLoopettaLog> m_log;
    std::unique_ptr<TOptions> m_options;
    std::unique_ptr<TSecrets> m_secrets;
    std::unique_ptr<TSecretKeeper> m_keeper;
    std::unique_ptr<TOptionsForm> m_optionsForm;
    std::unique_ptr<TManualMakeAnimeForm> m_manualForm;
    std::unique_ptr<TShindoTestForm> m_shindoTest; // debug mode: made on first use
    std::unique_ptr<TLoopettaIntake> m_intake;
    std::unique_ptr<TPostQueue> m_poster;
    TMessageServer* m_server = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_menu = nullptr;
    QTimer* m_hideTimer = nullptr;
    QLabel* m_versionLabel = nullptr;
};
