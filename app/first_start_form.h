#pragma once
// The first-start window ("Seismora へようこそ"): shown when Seismora starts without a
// settings file. Watching has already started when it appears (an earthquake does not wait
// for a form); it asks for the user's place, which sources to use, whether to speak and count
// down, whether to show desktop notifications and whether to start with the session.
// "開始" writes the settings and applies them; "キャンセル" keeps the defaults.

#include "settings/settings.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class TPlaceEditor;
class TSeismoraMainForm;

class TFirstStartForm : public QDialog {
    Q_OBJECT
public:
    // clientFound: an early-warning client is installed.
    TFirstStartForm(const TSeismoraSettings& settings, bool clientFound, QWidget* parent = nullptr);

    // The window's choices written into settings.
    void Store(TSeismoraSettings& settings) const;

    TPlaceEditor* Editor() const { return m_editor; }
    QCheckBox* MonitorEew() const { return m_monitorEew; }
    QCheckBox* Speech() const { return m_speech; }
    QCheckBox* Notifications() const { return m_notify; }
    QCheckBox* AutoStart() const { return m_autoStart; }
    QPushButton* FinishButton() const { return m_finish; }
    QPushButton* CancelButton() const { return m_cancel; }
    QLabel* ClientState() const { return m_client; }

private:
    bool m_clientFound;
    TPlaceEditor* m_editor;
    QLabel* m_client;
    QCheckBox* m_monitorEew;
    QCheckBox* m_speech;
    QCheckBox* m_notify;
    QCheckBox* m_autoStart;
    QPushButton* m_finish;
    QPushButton* m_cancel;
};

// Shows the first-start window beside the running program (not modal) when this is the first
// start; finishing it hands the settings to the main window (AdoptSettings) and, when asked,
// writes the session's autostart entry. The window deletes itself when closed.
TFirstStartForm* OfferFirstStart(TSeismoraMainForm& main);
