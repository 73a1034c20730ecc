#pragma once
// The notification-area icon with its tool tip, balloon and menu. It is shown from the start,
// also when no notification area exists yet: the icon then appears as soon as one does.

#include <QObject>
#include <QString>

class QAction;
class QIcon;
class QMenu;
class QSystemTrayIcon;

// The program's icon, drawn (no picture file needed).
QIcon SeismoraIcon();

class TTrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TTrayIcon(QObject* parent = nullptr);
    ~TTrayIcon() override;

    void Show();
    void Hide();
    bool Visible() const;

    // Tool tip: base text, and base + CR LF + detail.
    void SetBaseHint(const QString& hint);
    QString BaseHint() const { return m_base; }
    void ChangeHint(const QString& detail);
    QString Hint() const;

    // A balloon (information icon).
    void ShowBalloon(const QString& title, const QString& text, int timeoutMs);
    // Menu items can be switched off while the program closes.
    void SetMenuEnabled(bool enabled);
    QMenu* Menu() const { return m_menu; }
    QSystemTrayIcon* Icon() const { return m_icon; }

signals:
    void MainScreen();    // "メイン画面"
    void TimeSlider();    // "強震モニタ タイムスライダ"
    void Settings();      // "設定"
    void ReportLog();     // "速報ログ"
    void UpdateCheck();   // "更新チェック"
    void Quit();          // "終了"
    void DoubleClicked();

private:
    QSystemTrayIcon* m_icon;
    QMenu* m_menu;
    QString m_base;
};
