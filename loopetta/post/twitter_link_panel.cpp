/*
 * A widget that walks the user through linking an account in three steps and then posts text typed
 * into a memo. It holds a TTwitterBot, which NewBot rebuilds from the options whenever linking
 * restarts or settings reload. After each step the buttons are re-enabled according to the step
 * the bot reached. A successful link hands the access token pair to m_store. Every report from the
 * bot is shown in m_last and forwarded to m_report.
 */
#include "loopetta/post/twitter_link_panel.h"

#include "loopetta/options.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

TTwitterLinkPanel::TTwitterLinkPanel(TOptions& options, TStoreTokens storeTokens, TMessageCallBack report,
                                     QWidget* parent)
    : QWidget(parent), m_options(options), m_store(std::move(storeTokens)), m_report(std::move(report))
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    const char* captions[3] = {"Step 1: 連携アプリ認証を開始する", "Step 2: PIN コードを取得するために Twitter にログインする",
                               "Step 3: PIN コードを入力する"};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(new QLabel(QString::fromUtf8(captions[i])), i, 0);
        m_steps[i] = new QPushButton(QStringLiteral("実行"));
        grid->addWidget(m_steps[i], i, 2);
    }
    m_pin = new QLineEdit();
    m_pin->setMaxLength(32);
    m_pin->setProperty("notSetting", true); // typing it does not change the settings
    m_pin->setPlaceholderText(QStringLiteral("PIN"));
    grid->addWidget(m_pin, 2, 1);
    m_state = new QLabel(QStringLiteral("Step 4: 連携アプリ認証が終了しました。投稿できます"));
    grid->addWidget(m_state, 3, 0, 1, 3);
    m_last = new QLabel();
    m_last->setTextFormat(Qt::PlainText);
    m_last->setWordWrap(true);
    // m_last sits at row 6, below the memo at row 4 and the buttons at row 5.
    grid->addWidget(m_last, 6, 0, 1, 3);
    m_memo = new QPlainTextEdit();
    m_memo->setMaximumHeight(80);
    grid->addWidget(m_memo, 4, 0, 1, 3);
    m_post = new QPushButton(QStringLiteral("投稿"));
    m_clear = new QPushButton(QStringLiteral("クリア"));
    grid->addWidget(m_post, 5, 1);
    grid->addWidget(m_clear, 5, 2);
    connect(m_steps[0], &QPushButton::clicked, this, [this] { Step1(); });
    connect(m_steps[1], &QPushButton::clicked, this, [this] { Step2(); });
    connect(m_steps[2], &QPushButton::clicked, this, [this] { Step3(); });
    connect(m_post, &QPushButton::clicked, this, [this] { PostMemo(); });
    connect(m_clear, &QPushButton::clicked, m_memo, &QPlainTextEdit::clear);
    // A bot exists from construction on, so m_bot is set whenever the buttons can be pressed.
    Reload();
}

TTwitterLinkPanel::~TTwitterLinkPanel() = default;

void TTwitterLinkPanel::NewBot()
{
    const TTwitterOptions& t = m_options.Twitter();
    auto report = [this](const QString& a, const QString& b) {
        // The label shows only the first 200 characters of the reason, while m_report receives the
        // whole text.
        m_last->setText(a + QStringLiteral(" ") + b.left(200));
        if (m_report)
            m_report(a, b);
    };
    m_bot = std::make_unique<TTwitterBot>(t.ConsumerKey(), t.ConsumerSecret(), report,
                                          TTwitterEndpoints{t.ApiURL(), t.UploadURL(), t.WebURL()});
    m_bot->SetUserAgent(t.UserAgent());
    m_bot->SetChunkedMedia(t.ChunkedMedia());
    // Applied only at creation, so setting OpenUrl later takes effect at the next NewBot.
    if (OpenUrl)
        m_bot->OpenUrl = OpenUrl;
}

void TTwitterLinkPanel::Reload()
{
    // Any linking under way is discarded and the bot is rebuilt from the stored tokens, so buttons
    // 2 and 3 always start disabled.
    NewBot();
    const TTwitterOptions& t = m_options.Twitter();
    m_bot->SetAccessToken(t.AccessToken(), t.AccessTokenSecret());
    const bool linked = m_bot->Step() == TOAuthStep::osAuthorized;
    m_steps[0]->setEnabled(!linked);
    m_steps[1]->setEnabled(false);
    m_steps[2]->setEnabled(false);
    m_post->setEnabled(linked);
    ShowState();
}

void TTwitterLinkPanel::ShowState()
{
    // The "Step 4" label is greyed out unless the bot is linked.
    m_state->setEnabled(m_bot && m_bot->Step() == TOAuthStep::osAuthorized);
}

void TTwitterLinkPanel::Step1()
{
    m_steps[0]->setEnabled(false);
    // The new bot also starts with no rate-limit time.
    NewBot(); // with the consumer key and secret as they are now
    m_bot->GetRequestToken();
    const bool received = m_bot->Step() == TOAuthStep::osRequestTokenReceived;
    m_steps[1]->setEnabled(received);
    // Step 1 stays disabled after success and is enabled again after failure.
    m_steps[0]->setEnabled(!received);
    ShowState();
}

void TTwitterLinkPanel::Step2()
{
    if (!m_bot || m_bot->Step() != TOAuthStep::osRequestTokenReceived)
        return;
    m_steps[1]->setEnabled(false);
    m_bot->RequestVerifier();
    const bool asked = m_bot->Step() == TOAuthStep::osRequestVerifier;
    // If opening the page fails, Step 2 stays disabled and only a fresh Step 1 is offered.
    m_steps[2]->setEnabled(asked);
    m_steps[0]->setEnabled(!asked);
}

void TTwitterLinkPanel::Step3()
{
    // An empty PIN is ignored without changing any button.
    if (!m_bot || m_bot->Step() != TOAuthStep::osRequestVerifier || m_pin->text().trimmed().isEmpty())
        return;
    m_steps[2]->setEnabled(false);
    m_bot->GetAccessToken(m_pin->text().trimmed());
    if (m_bot->Step() == TOAuthStep::osAuthorized) {
        // Tokens are stored only after a successful link.
        if (m_store)
            m_store(m_bot->AccessToken(), m_bot->AccessTokenSecret());
        m_pin->clear();
        m_post->setEnabled(true);
    } else {
        // A wrong PIN may be typed again; a new linking may start over.
        m_steps[2]->setEnabled(true);
        m_steps[0]->setEnabled(true);
    }
    ShowState();
}

void TTwitterLinkPanel::PostMemo()
{
    if (!m_bot || m_bot->Step() != TOAuthStep::osAuthorized)
        return;
    const QString text = m_memo->toPlainText();
    if (text.trimmed().isEmpty())
        return;
    // The same 140-character threshold that TTwitterBot uses when it is given no file.
    if (text.size() >= 140)
        m_bot->PostTweetBig(text);
    else
        m_bot->PostTweet(text);
}

bool TTwitterLinkPanel::Idle() const
{
    // False only while a linking is half done, that is, when the request token has been received
    // or a PIN is awaited.
    return !m_bot || m_bot->Step() == TOAuthStep::osStart || m_bot->Step() == TOAuthStep::osAuthorized;
}
