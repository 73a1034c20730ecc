#pragma once
// "震度情報取得テスト" (debug mode): runs the intensity information for a typed time and
// shows the message to be posted, its length in characters and the panel. A thin window
// over TShindo; the worker's completion arrives as the posted message WM_USER+1.

#include "core/datetime.h"

#include <QDialog>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TOptions;
class TShindo;

class TShindoTestForm : public QDialog {
public:
    explicit TShindoTestForm(TOptions& options, QWidget* parent = nullptr);
    ~TShindoTestForm() override;

    void SetTime(TDateTime now);
    // Frees any previous run and starts one for the typed time; false for a time that does
    // not parse.
    bool Run();

    QLineEdit* TimeEdit() const { return m_time; }
    QPushButton* RunButton() const { return m_run; }
    QPlainTextEdit* MessageView() const { return m_message; }
    QLabel* LengthLabel() const { return m_length; }
    QLabel* PictureLabel() const { return m_picture; }
    QLabel* StateLabel() const { return m_state; }
    // Overrides the list page's address (tests).
    QString ListURL;

protected:
    bool event(QEvent* e) override;

private:
    TOptions& m_options;
    std::unique_ptr<TShindo> m_shindo;
    QLineEdit* m_time;
    QPushButton* m_run;
    QLabel* m_state;
    QPlainTextEdit* m_message;
    QLabel* m_length;
    QLabel* m_picture;
};
