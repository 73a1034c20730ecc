#pragma once
// The pages of the settings window, one class each. Every page declares the table of its
// controls and settings fields in its constructor; behaviour beyond storage goes out
// through signals that the settings window wires. Captions are the program's own.

#include "app/settings_binder.h"

#include <QStringList>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTextBrowser;
class QVBoxLayout;
class TFormBuilder;
class THalfStepSpin;

class TSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit TSettingsPage(QWidget* parent = nullptr);
    ~TSettingsPage() override;

    void Load(const TSeismoraSettings& settings);
    void Store(TSeismoraSettings& settings) const { m_binder.Store(settings); }
    const TSettingsBinder& Binder() const { return m_binder; }

    // Places another window inside this page (the windows some pages show while visible).
    void Embed(QWidget* window);

signals:
    void Edited();

protected:
    TFormBuilder& Form() { return *m_form; }
    void Bind(std::vector<TBinding> rows) { m_binder.Add(std::move(rows)); }
    // Page state that follows from the loaded values (greyed fields and the like).
    virtual void AfterLoad() {}
    bool Loading() const { return m_binder.Loading(); }

private:
    TSettingsBinder m_binder;
    std::unique_ptr<TFormBuilder> m_form;
    QVBoxLayout* m_embedHost;
};

// "一括設定": four presets, one of them ticked at most; "適用" asks for the chosen one
// (app/easy_presets.h), which the settings window applies to every page.
class TEasySetupPage : public TSettingsPage {
    Q_OBJECT
public:
    explicit TEasySetupPage(QWidget* parent = nullptr);
    QCheckBox* PresetBox(int preset) const { return m_boxes[preset]; }

signals:
    void PresetChosen(int preset);

private:
    std::array<QCheckBox*, 4> m_boxes{};
};

// "ポップアップ条件"
class TPopupPage : public TSettingsPage {
    Q_OBJECT
public:
    explicit TPopupPage(QWidget* parent = nullptr);
    QSpinBox* FontColor() const { return m_fontColor; }
signals:
    void FontColorChanged(int grey);

private:
    QSpinBox* m_fontColor;
};

// "メインウィンドウ"
class TMainWindowPage : public TSettingsPage {
public:
    explicit TMainWindowPage(QWidget* parent = nullptr);
};

// "強震モニタ"
class TKyoshinPage : public TSettingsPage {
    Q_OBJECT
public:
    explicit TKyoshinPage(QWidget* parent = nullptr);
    QComboBox* VersionList() const { return m_version; }
    QPushButton* OpenEstShindo() const { return m_openEst; }

private:
    QComboBox* m_version;
    QPushButton* m_openEst;
};

// "強震モニタ監視": the shaking analysis window is shown inside.
class TKMMonitorPage : public TSettingsPage {
public:
    explicit TKMMonitorPage(QWidget* parent = nullptr);
};

// "タイム管理": the monitor time control is shown inside.
class TTimeCtrlPage : public TSettingsPage {
public:
    explicit TTimeCtrlPage(QWidget* parent = nullptr);
};

// "ネットワーク": proxy, network monitor, epicentre-name source.
class TNetworkPage : public TSettingsPage {
    Q_OBJECT
public:
    explicit TNetworkPage(QWidget* parent = nullptr);
    QPushButton* ApplyButton() const { return m_apply; }
    QLineEdit* PasswordEdit() const { return m_password; }
    void SetPassword(const QString& password);
    QString Password() const;
    // The lamp: connected (orange) or not (grey).
    void ShowNetworkState(bool connected, bool monitored);

signals:
    // "適用": the proxy values on the page (password included) go to every HTTP request.
    void ApplyProxy();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPushButton* m_apply;
    QLineEdit* m_password;
    QLabel* m_lamp;
};

// "サウンド" / "基本設定"
class TSoundPage : public TSettingsPage {
    Q_OBJECT
public:
    explicit TSoundPage(QWidget* parent = nullptr);
    // Fills the device list and selects name (else the first, else none).
    void SetDevices(const QStringList& names, const QString& selected);
    QSlider* Volume() const { return m_volume; }
    QComboBox* Devices() const { return m_devices; }
    // The notice "重要" about changed sound files.
    void ShowNotice(bool show);
    QWidget* Notice() const { return m_notice; }

signals:
    void VolumeChanged(int centibels);
    void DeviceChanged(const QString& name);
    void NoticeAcknowledged();

private:
    QSlider* m_volume;
    QComboBox* m_devices;
    QWidget* m_notice;
};

// "サウンド" / "連動アプリ": the four alert levels.
class TAssociateAppPage : public TSettingsPage {
    Q_OBJECT
public:
    explicit TAssociateAppPage(QWidget* parent = nullptr);
    QCheckBox* Enabled(int level) const { return m_rows[level].Enabled; }
    QLineEdit* SoundFile(int level) const { return m_rows[level].Sound; }
    QLineEdit* AppFile(int level) const { return m_rows[level].App; }
    QSpinBox* Level3Threshold() const { return m_level3; }
    // The test player's state: play buttons follow it.
    void SetPlaying(bool playing);
    void SetPlayerAvailable(bool available);

signals:
    void PlayRequested(const QString& storedPath);
    void StopRequested();

protected:
    void AfterLoad() override;

private:
    struct TRow {
        QCheckBox* Enabled = nullptr;
        QLineEdit* Sound = nullptr;
        QLineEdit* App = nullptr;
        QPushButton* Play = nullptr;
    };
    void UpdateLevel3();
    std::array<TRow, 4> m_rows;
    QSpinBox* m_level2 = nullptr;
    QSpinBox* m_level3 = nullptr;
    QList<QPushButton*> m_stopButtons;
    bool m_playerAvailable = false;
};

// "自動起動": desktop entries that start the program with the session or from the desktop.
class TAutoStartPage : public TSettingsPage {
    Q_OBJECT
public:
    explicit TAutoStartPage(QWidget* parent = nullptr);
    // The entry's file name in the autostart folder and on the desktop.
    static QString EntryName();
    // Writes the entry into the session's autostart folder (also from the first-start window).
    static bool MakeAutoStartEntry();
    QPushButton* AutoStartButton() const { return m_autoStart; }
    QPushButton* RemoveButton() const { return m_remove; }
    QPushButton* DesktopButton() const { return m_desktop; }

private:
    void ShowState();
    QPushButton* m_autoStart;
    QPushButton* m_remove;
    QPushButton* m_desktop;
    QLabel* m_state;
};

// "NTPクライアント": the clock window is shown inside; "開始", "停止" and "試す" go to it with
// the values on the page.
class TNtpPage : public TSettingsPage {
    Q_OBJECT
public:
    explicit TNtpPage(QWidget* parent = nullptr);

signals:
    void StartRequested();
    void StopRequested();
    void TryRequested();

protected:
    void AfterLoad() override;

private:
    QCheckBox* m_repeat;
    QSpinBox* m_interval;
};

// "電源管理"
class TPowerPage : public TSettingsPage {
    Q_OBJECT
public:
    explicit TPowerPage(QWidget* parent = nullptr);
    // One line of the power log memo.
    void AppendPowerLog(const QString& line);
    QPlainTextEdit* PowerLog() const { return m_log; }
    QCheckBox* WakeOnPopup() const { return m_wakeOnPopup; }

signals:
    void WakeOnPopupChanged(bool on);
    // "今すぐ適用": the page's values take effect on the power requests now.
    void ApplyNow();

private:
    QPlainTextEdit* m_log;
    QCheckBox* m_wakeOnPopup;
};

// "画面キャプチャ": the motion-capture window is shown inside.
class TCapturePage : public TSettingsPage {
public:
    explicit TCapturePage(QWidget* parent = nullptr);
};

// "アドオン"
class TAddonPage : public TSettingsPage {
    Q_OBJECT
public:
    explicit TAddonPage(QWidget* parent = nullptr);

signals:
    // "メール設定", "Twitter設定", "Loopetta設定": the add-on's own settings (1 Courivo,
    // 2 Servanto, 3 Loopetta, as TToolType).
    void SettingsRequested(int toolType);
    // "アドオン設定": the enabled add-ons that do not run yet are started.
    void StartRequested();
};

// "速報コピー": the report copy window is shown inside.
class TSokuhoCopyPage : public TSettingsPage {
public:
    explicit TSokuhoCopyPage(QWidget* parent = nullptr);
};

// "About": version and acknowledgements; links open in the browser (http and https only).
class TAboutPage : public TSettingsPage {
public:
    explicit TAboutPage(QWidget* parent = nullptr);
    QTextBrowser* Text() const { return m_text; }
    static bool OpenLink(const QUrl& url);

private:
    QTextBrowser* m_text;
};

// "ログ" and "更新チェック": app/info_pages.h.

// "アプリ診断": opens the diagnosis window.
class TDiagnosisPage : public TSettingsPage {
    Q_OBJECT
public:
    explicit TDiagnosisPage(QWidget* parent = nullptr);
signals:
    void OpenRequested();
};
