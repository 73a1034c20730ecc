#pragma once
// The account linking on the Twitter page of Loopetta's settings window: four steps, each
// with a button "実行" (start the linking, log in to read the PIN, enter the PIN, done),
// then a test memo posted with "投稿" and emptied with "クリア". A thin widget over
// TTwitterBot; the access token obtained goes to the owner (the settings, the keychain).

#include "loopetta/post/twitter_bot.h"

#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TOptions;

class TTwitterLinkPanel : public QWidget {
public:
    using TStoreTokens = std::function<void(const QString& token, const QString& secret)>;
    TTwitterLinkPanel(TOptions& options, TStoreTokens storeTokens, TMessageCallBack report, QWidget* parent = nullptr);
    ~TTwitterLinkPanel() override;

    // Back to the settings' state: linked when they hold an access token pair.
    void Reload();

    QPushButton* StepButton(int step) const { return m_steps[step - 1]; } // 1..3
    QLineEdit* PinEdit() const { return m_pin; }
    QPushButton* PostButton() const { return m_post; }
    QPushButton* ClearButton() const { return m_clear; }
    QPlainTextEdit* Memo() const { return m_memo; }
    QLabel* StateLabel() const { return m_state; }
    QLabel* LastReport() const { return m_last; }
    // Not in the middle of a linking (nothing started, or linked).
    bool Idle() const;
    TTwitterBot* Bot() const { return m_bot.get(); }

    // Opens the authorisation page; the desktop's browser when unset (tests replace it).
    std::function<bool(const QUrl&)> OpenUrl;

private:
    void NewBot();
    void Step1();
    void Step2();
    void Step3();
    void PostMemo();
    void ShowState();

    TOptions& m_options;
    TStoreTokens m_store;
    TMessageCallBack m_report;
    std::unique_ptr<TTwitterBot> m_bot;
    QPushButton* m_steps[3];
    QLineEdit* m_pin;
    QPushButton* m_post;
    QPushButton* m_clear;
    QPlainTextEdit* m_memo;
    QLabel* m_state;
    QLabel* m_last;
};
