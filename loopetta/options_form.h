#pragma once
// "設定": Loopetta's settings on five pages ("強震モニタ", "震度情報", "地図", "Twitter認証",
// "ログ"). Any change makes the window dirty: "適用" stores the values (the settings file is
// written at once), "キャンセル" loads them again, "デフォルト" puts the defaults of the
// current page into its controls; while dirty the page cannot change and "閉じる" (which
// hides the window) is off. The log page lists every log line; "クリア" empties the list.

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TMemIniFile;
class TOptions;
class TSecretKeeper;
class TTwitterLinkPanel;

class TOptionsForm : public QDialog {
    Q_OBJECT
public:
    explicit TOptionsForm(TOptions& options, QWidget* parent = nullptr);

    void SetSecretKeeper(TSecretKeeper* keeper) { m_keeper = keeper; }
    void AddLogLine(const QString& line);
    QStringList LogLines() const;
    // Reloads the Twitter page (the keychain answered); kept while the window is dirty.
    void LoadTwitter();
    void StoreFormPosition();

    bool Dirty() const { return m_dirty; }
    void Apply();
    void Cancel();
    void Defaults();

    QTabWidget* Pages() const { return m_tabs; }
    QPushButton* ApplyButton() const { return m_apply; }
    QPushButton* CancelButton() const { return m_cancel; }
    QPushButton* CloseButton() const { return m_close; }
    QSpinBox* MaxLengthBox() const { return m_maxLength; }
    QSpinBox* ThreadNumBox() const { return m_threadNum; }
    QCheckBox* TwitterEnabledBox() const { return m_twEnabled; }
    TTwitterLinkPanel* TwitterLink() const { return m_link; }
    QLineEdit* AccessTokenBox() const { return m_accessToken; }
    QLineEdit* AccessTokenSecretBox() const { return m_accessSecret; }

private:
    QSpinBox* Spin(int lo, int hi, int step);
    void Load(TOptions& from, int page);
    void LoadAll();
    void SetDirty(bool dirty);
    void Watch();
    void PickColor(int which);
    void ShowColors();
    void TestMap();

    TOptions& m_options;
    TSecretKeeper* m_keeper = nullptr;
    bool m_dirty = false;
    bool m_loading = false;
    int m_colors[4] = {};

    QTabWidget* m_tabs;
    QPushButton* m_defaults;
    QPushButton* m_apply;
    QPushButton* m_cancel;
    QPushButton* m_close;
    // 強震モニタ
    QSpinBox* m_threadNum;
    QComboBox* m_kind;
    QComboBox* m_measure;
    QCheckBox* m_nrEnabled;
    QSpinBox* m_nrLength;
    QSpinBox* m_nrLevel;
    QSpinBox* m_maxLength;
    QComboBox* m_spotSize;
    QSpinBox* m_minLevel;
    QSpinBox* m_normalFrame;
    QSpinBox* m_lastFrame;
    QCheckBox* m_loop;
    QLineEdit* m_comment;
    // 震度情報
    QLineEdit* m_iniFile;
    QLineEdit* m_userAgent;
    QSpinBox* m_timeout;
    QSpinBox* m_retry;
    // 地図
    QPushButton* m_colorButtons[4];
    // Twitter認証
    QCheckBox* m_twEnabled;
    QLineEdit* m_consumerKey;
    QLineEdit* m_consumerSecret;
    QLineEdit* m_accessToken;
    QLineEdit* m_accessSecret;
    TTwitterLinkPanel* m_link; // the account linking (PIN flow) and the test post
    QCheckBox* m_chunked;        // the media form: chunked upload or the single request
    QCheckBox* m_mastodonEnabled;
    QLineEdit* m_mastodonUrl;
    QLineEdit* m_mastodonToken;
    // ログ
    QListWidget* m_log;
};
