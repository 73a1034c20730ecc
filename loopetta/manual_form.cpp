/*
 * Builds the manual-request dialog: two time boxes, a start button, a read-only progress line and
 * a debug box that scrambles and unscrambles text. Pressing start parses both boxes, emits Request
 * with whole wall-clock seconds and starts a one-second timer. Each tick asks the progress
 * function given to SetProgress and writes both done flags, and the tick stops the timer once the
 * running function reports no job. The dialog's position is read from the options here and written
 * back only by StoreFormPosition.
 */
#include "loopetta/manual_form.h"

#include "addons/time_span.h"
#include "loopetta/loopetta_log.h"
#include "loopetta/options.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TManualMakeAnimeForm::TManualMakeAnimeForm(TOptions& options, TLoopettaLog& log, bool debug, QWidget* parent)
    : QDialog(parent), m_options(options), m_log(log), m_debug(debug)
{
    setWindowTitle(QStringLiteral("手動作成"));
    setFixedWidth(429);
    m_start = new QLineEdit(this);
    m_end = new QLineEdit(this);
    m_button = new QPushButton(QStringLiteral("開始"), this);
    m_progressBox = new QLineEdit(this);
    m_progressBox->setReadOnly(true);
    m_shindoBox = new QCheckBox(QStringLiteral("震度情報取得"), this);
    m_list = new QListWidget(this);
    m_list->setFixedHeight(80);
    auto* apply = new QPushButton(QStringLiteral("適用"), this);
    apply->setEnabled(false); // no function yet

    auto* form = new QFormLayout();
    form->addRow(QStringLiteral("開始時間:"), m_start);
    form->addRow(QStringLiteral("終了時間:"), m_end);
    form->addRow(QString(), m_button);
    form->addRow(QStringLiteral("進捗情報:"), m_progressBox);
    form->addRow(QString(), m_shindoBox);

    m_debugGroup = new QGroupBox(QStringLiteral("Debug"), this);
    m_org = new QLineEdit(m_debugGroup);
    m_pass = new QLineEdit(m_debugGroup);
    auto* encrypt = new QPushButton(QStringLiteral("Encrypt"), m_debugGroup);
    auto* decrypt = new QPushButton(QStringLiteral("Decrypt"), m_debugGroup);
    auto* dl = new QFormLayout(m_debugGroup);
    dl->addRow(QStringLiteral("Org:"), m_org);
    dl->addRow(QStringLiteral("Pass:"), m_pass);
    auto* db = new QHBoxLayout();
    db->addWidget(encrypt);
    db->addWidget(decrypt);
    dl->addRow(db);
    // Encrypt fills Pass with the scrambled Org text and Decrypt does the reverse; text in Pass
    // that is not Base64 leaves Org empty.
    connect(encrypt, &QPushButton::clicked, this, [this] { m_pass->setText(TScrambler::Scramble(m_org->text())); });
    connect(decrypt, &QPushButton::clicked, this, [this] { m_org->setText(TScrambler::Unscramble(m_pass->text())); });

    auto* outer = new QVBoxLayout(this);
    outer->addLayout(form);
    outer->addWidget(m_list);
    outer->addWidget(apply, 0, Qt::AlignRight);
    // The debug group is always in the layout; showEvent decides on every showing whether it is
    // visible.
    outer->addWidget(m_debugGroup);

    m_timer = new QTimer(this);
    // The timer is only started by StartClicked, so no progress is polled before the first
    // request.
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TManualMakeAnimeForm::ShowProgress);
    connect(m_button, &QPushButton::clicked, this, &TManualMakeAnimeForm::StartClicked);
    // Without the keys in the file this lands at 440, 240, the group's default.
    move(m_options.FormPoint().ManualForm());
}

void TManualMakeAnimeForm::SetProgress(std::function<TAnimeProgress()> progress, std::function<bool()> running)
{
    // Either function may be empty: ShowProgress checks each one before calling it.
    m_progress = std::move(progress);
    m_running = std::move(running);
}

void TManualMakeAnimeForm::StoreFormPosition() { m_options.FormPoint().SetManualForm(pos()); }

void TManualMakeAnimeForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    const QString f = QStringLiteral("yyyy/mm/dd hh:nn:ss");
    const TDateTime now = CorrectedNow();
    m_start->setText(FormatDateTime(f, now));
    // The offset is counted in days, so 360/86400 of a day puts the end six minutes after now,
    // e.g. 12:00:00 to 12:06:00.
    m_end->setText(FormatDateTime(f, now + 360.0 / 86400.0));
    // Both boxes are refilled on every showing, replacing whatever was typed before.
    m_debugGroup->setVisible(m_debug);
}

bool TManualMakeAnimeForm::StartClicked()
{
    const auto start = ParseWallTime(m_start->text());
    const auto end = ParseWallTime(m_end->text());
    // The start box is checked first, so when both are bad only the start text is logged; the
    // timer is not started and nothing is emitted.
    if (!start || !end) {
        m_log.Error(QStringLiteral("TManualMakeAnimeForm.Button1Click"),
                    QStringLiteral("not a date and time (yyyy/mm/dd hh:nn:ss): ") + (!start ? m_start->text() : m_end->text()));
        return false;
    }
    // Restarting an already running timer is harmless; the progress line then keeps updating for
    // the new job.
    m_timer->start();
    emit Request(DateTimeToUnixWall(*start), DateTimeToUnixWall(*end));
    return true;
}

void TManualMakeAnimeForm::ShowProgress()
{
    // Before SetProgress has been called, a tick leaves the progress line as it is.
    if (!m_progress)
        return;
    const TAnimeProgress p = m_progress();
    const auto tf = [](bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); };
    m_progressBox->setText(QStringLiteral("KyoshinDone: ") + tf(p.KyoshinDone) + QStringLiteral("  ShindoDone: ") + tf(p.ShindoDone));
    // With no running function set, nothing stops the timer and it keeps ticking.
    if (m_running && !m_running())
        m_timer->stop(); // the text keeps its last value
}
