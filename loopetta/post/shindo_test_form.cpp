/*
 * Runs the intensity information for a typed time and shows what it produced. Run parses the time
 * field, frees any earlier worker, builds a TShindo from the options and starts it. The worker's
 * Done callback only posts kShindoDone to the form. event() later receives that message, copies
 * the message text, its length and the picture into the widgets, and frees the worker. m_shindo is
 * the one piece of state shared between Run and event().
 */
#include "loopetta/post/shindo_test_form.h"

#include "loopetta/options.h"
#include "loopetta/post/shindo.h"
#include "platform/message.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

namespace {
constexpr uint32_t kShindoDone = WM_USER + 1;
}

TShindoTestForm::TShindoTestForm(TOptions& options, QWidget* parent) : QDialog(parent), m_options(options)
{
    setWindowTitle(QStringLiteral("震度情報取得テスト"));
    auto* grid = new QGridLayout(this);
    m_time = new QLineEdit();
    m_run = new QPushButton(QStringLiteral("取得"));
    m_state = new QLabel(QStringLiteral("スレッド: 待機中"));
    m_message = new QPlainTextEdit();
    m_message->setReadOnly(true);
    m_length = new QLabel();
    m_picture = new QLabel();
    // Matches kPanelWidth x kPanelHeight, so the panel picture fits exactly.
    m_picture->setFixedSize(288, 400);
    grid->addWidget(m_time, 0, 0);
    grid->addWidget(m_run, 0, 1);
    grid->addWidget(m_state, 1, 0, 1, 2);
    grid->addWidget(m_message, 2, 0, 1, 2);
    grid->addWidget(m_length, 3, 0, 1, 2);
    grid->addWidget(m_picture, 0, 2, 4, 1);
    connect(m_run, &QPushButton::clicked, this, [this] { Run(); });
}

TShindoTestForm::~TShindoTestForm() = default;

void TShindoTestForm::SetTime(TDateTime now)
{
    // Uses the same layout the regular expression in Run accepts, so a time set here always parses
    // back.
    m_time->setText(FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), now));
}

bool TShindoTestForm::Run()
{
    m_shindo.reset(); // stops and joins a previous run
    // Every field needs its full digit count (month 1 must be typed 01). Values that are out of
    // range still match here and are left to TryEncodeDateTime.
    static const QRegularExpression re(QStringLiteral("^(\\d{4})/(\\d{2})/(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})$"));
    const auto m = re.match(m_time->text().trimmed());
    DateTimeParts p;
    TDateTime at = 0;
    if (m.hasMatch()) {
        p.year = m.captured(1).toInt(), p.month = m.captured(2).toInt(), p.day = m.captured(3).toInt();
        p.hour = m.captured(4).toInt(), p.minute = m.captured(5).toInt(), p.second = m.captured(6).toInt();
    }
    // On failure the earlier worker is already freed, but the results it showed stay on screen.
    if (!m.hasMatch() || !TryEncodeDateTime(p, at)) {
        m_state->setText(QStringLiteral("時刻を yyyy/mm/dd hh:nn:ss で入力してください"));
        return false;
    }
    TShindoConfig config = TShindoConfig::FromOptions(m_options);
    // Copied unconditionally, so whatever ListURL holds replaces the configured value.
    config.ListURL = ListURL;
    m_shindo = std::make_unique<TShindo>(at, config);
    // The callback touches no widget and only posts a message, so all widget work happens in
    // event(). The QPointer avoids keeping a raw pointer to a form that may be gone.
    QPointer<TShindoTestForm> self(this);
    m_shindo->Done = [self] { PostMessage(self.data(), kShindoDone); };
    m_message->clear();
    m_length->clear();
    m_picture->clear();
    m_state->setText(QStringLiteral("スレッド: 処理中"));
    // Started only after Done is set, so a fast finish cannot be missed.
    m_shindo->Start();
    return true;
}

bool TShindoTestForm::event(QEvent* e)
{
    const TMessageEvent* m = TMessageEvent::From(e);
    if (!m || m->Msg() != kShindoDone)
        return QDialog::event(e);
    // A message from a run that a later Run already freed finds no worker, or one not Ready, and
    // is swallowed.
    if (m_shindo && m_shindo->Ready()) {
        const QString text = m_shindo->Message();
        m_message->setPlainText(text);
        m_length->setText(QStringLiteral("%1 文字").arg(text.size()));
        m_picture->setPixmap(QPixmap::fromImage(m_shindo->Picture()));
        m_state->setText(QStringLiteral("スレッド: 終了"));
        // Freed only after Picture() has been copied into the pixmap.
        m_shindo.reset();
    }
    return true;
}
