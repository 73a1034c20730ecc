#pragma once
// Locapin's window: on the left the search box over the map page, on the right "詳細取得",
// "コピー", "Seismoraに設定" and the list of the seven facts. A thin widget over
// TLocapinEngine: it forwards the user's actions and shows what the engine holds.

#include "locapin/locapin_settings.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QLineEdit;
class QMessageBox;
class QPushButton;
class QTableWidget;
class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;
class TLocapinEngine;
class TPageBridge;

class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(const TLocapinSettings& settings, QWidget* parent = nullptr);
    ~TMainForm() override;

    TLocapinEngine* Engine() const { return m_engine; }
    QLineEdit* AddressBox = nullptr;
    QWebEngineView* WebBrowser1 = nullptr;
    QPushButton* BtnGetDetails = nullptr;
    QPushButton* BtnSendData = nullptr;
    QPushButton* BtnSetSeismora = nullptr;
    QTableWidget* ValueListEditor1 = nullptr;

    // The text of the last alert or error shown (empty when none yet).
    QString LastMessage() const { return m_lastMessage; }
    // True once the page has loaded (or failed to).
    bool PageLoaded() const { return m_pageLoaded; }

    void BtnGetDetailsClick();
    void BtnSendDataClick();
    void BtnSetSeismoraClick();

signals:
    void PageLoadFinished(bool ok);
    void MessageShown(const QString& text);

protected:
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;

private:
    void ShowValues();
    void ShowMessage(const QString& text, bool error);

    TLocapinEngine* m_engine = nullptr; // child of this window
    QWebEngineProfile* m_profile = nullptr;
    QWebChannel* m_channel = nullptr;
    TPageBridge* m_bridge = nullptr;
    QPointer<QMessageBox> m_box;
    QString m_lastMessage;
    bool TheFirst = true;
    bool m_pageLoaded = false;
};
