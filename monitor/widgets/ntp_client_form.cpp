/*
 * A window that only measures how far the clock is off the user's time server. Each query runs
 * through QtConcurrent::run under m_watcher, and QueryFinished adds the result lines on the GUI
 * thread. MainTimer is single-shot and arms itself again every FInterval minutes while the client
 * is active. A RestartTimer message arms Timer2, whose tick calls Resync. Clock-change signals go
 * to OnTimeChange, and the offset label is refreshed every second.
 */
#include "monitor/widgets/ntp_client_form.h"

#include "core/log.h"
#include "monitor/ntp_time.h"
#include "platform/clock_change.h"
#include "platform/message.h"
#include "platform/messages.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cstdlib>

namespace {

// QuerySntp can block up to this long for the name and again up to this long for the answer.
constexpr int kReceiveTimeoutMs = 4000;

QString SecondsText(int64_t ms)
{
    // For example -1234 ms gives "-1.234" and 5 ms gives "0.005".
    return (ms < 0 ? QStringLiteral("-") : QString()) + QStringLiteral("%1.%2").arg(std::llabs(ms) / 1000).arg(std::llabs(ms) % 1000, 3, 10, QLatin1Char('0'));
}

} // namespace

QStringList NtpClientResultLines(const TSntpAnswer& answer)
{
    if (!answer.Ok)
        return {QStringLiteral("NG"), QStringLiteral("       ") + answer.Error};
    // The offset is shown as the adjustment the PC clock would need (server minus local).
    return {QStringLiteral("OK"),
            QStringLiteral("       RoundTripDelay:") + SecondsText(answer.RoundTripMs),
            QStringLiteral("       LocalClockOffset:") + SecondsText(-answer.OffsetMs)};
}

TNTPClientForm::TNTPClientForm(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("NTPクライアント"));
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral(
        "このPCの時計はシステムの時刻サービス (systemd-timesyncd, chrony) が合わせています。"
        "この画面はPCの時計を変更せず、時刻サーバーとのずれを測って表示します。"
        "Seismora の時刻は内部NTPで測ったずれで補正されます。"), this);
    note->setWordWrap(true);
    layout->addWidget(note);
    m_offset = new QLabel(this);
    layout->addWidget(m_offset);
    m_info = new QPlainTextEdit(this);
    m_info->setReadOnly(true);
    layout->addWidget(m_info);

    MainTimer = new QTimer(this);
    MainTimer->setSingleShot(true);
    connect(MainTimer, &QTimer::timeout, this, [this] {
        DoNow();
        // With intervalHours 3, FInterval is 180 and the next query comes 10,800,000 ms later;
        // with FInterval 0 no further query is scheduled.
        if (m_active && FInterval > 0)
            MainTimer->start(FInterval * 60 * 1000);
    });
    m_offsetTimer = new QTimer(this);
    connect(m_offsetTimer, &QTimer::timeout, this, &TNTPClientForm::ShowOffset);
    m_offsetTimer->start(1000);
    // finished is delivered to this GUI-thread object, so QueryFinished can write to the widgets.
    connect(&m_watcher, &QFutureWatcher<TSntpAnswer>::finished, this, &TNTPClientForm::QueryFinished);
    Timer2 = new QTimer(this);
    Timer2->setSingleShot(true);
    connect(Timer2, &QTimer::timeout, this, &TNTPClientForm::Resync);
    m_clockWatcher = new TClockChangeWatcher(this);
    connect(m_clockWatcher, &TClockChangeWatcher::Changed, this, [this] { OnTimeChange(CorrectedNow()); });
    ShowOffset();
}

// For example waitTime 16 gives 12000 ms, while waitTime 10 gives 6000 ms, which is raised to the
// 10000 ms minimum.
int TNTPClientForm::ResyncDelayMs(int waitTime) { return std::max(waitTime * 1000 - 4000, 10000); }

bool TNTPClientForm::ResyncPending() const { return Timer2->isActive(); }

int TNTPClientForm::ResyncIntervalMs() const { return Timer2->interval(); }

void TNTPClientForm::Resync()
{
    // Timer2 is stopped so that a direct call also clears ResyncPending.
    Timer2->stop();
    if (m_active)
        DoNow();
    else if (ForceInternalNtp)
        ForceInternalNtp();
}

void TNTPClientForm::OnTimeChange(TDateTime now)
{
    // Whatever the internal thread measured no longer holds.
    RequestNTPReset();
    // The reset above runs on every call; only the log line and the count are debounced. With a
    // change at t and another at t+3 s, the second is not logged and FLastTimeChange stays at t,
    // so a change at t+6 s is logged.
    if (m_anyTimeChange && std::llabs(DateTimeToMSecs(now - FLastTimeChange)) <= 5000)
        return;
    m_anyTimeChange = true;
    FLastTimeChange = now;
    AddLine(QStringLiteral("OK: PC Clock modified"));
    if (HardClockModified)
        HardClockModified();
}

bool TNTPClientForm::event(QEvent* e)
{
    if (const TMessageEvent* m = TMessageEvent::From(e)) {
        if (m->Msg() == NtpMsg::RestartTimer)
            Timer2->start(ResyncDelayMs(m_waitTime));
        // Every TMessageEvent is consumed, not only RestartTimer. A repeated RestartTimer starts
        // Timer2 again with the full delay.
        return true;
    }
    return QWidget::event(e);
}

TNTPClientForm::~TNTPClientForm()
{
    m_watcher.waitForFinished(); // at most the receive time-out
}

QString TNTPClientForm::OffsetText() const
{
    return m_offset->text();
}

void TNTPClientForm::ShowOffset()
{
    const int64_t ms = DateTimeToMSecs(ClockOffset());
    // Zero is read as "unknown"; a positive offset means the PC clock is ahead.
    m_offset->setText(ms == 0 ? QStringLiteral("内部NTPのずれ: 不明")
                              : QStringLiteral("内部NTPのずれ: %1 秒 (PCの時計が %2)").arg(SecondsText(ms), ms > 0 ? QStringLiteral("進んでいます") : QStringLiteral("遅れています")));
}

void TNTPClientForm::AddLine(const QString& line)
{
    const QString text = TimeStampPrefix() + line;
    // m_lines keeps exactly the text that was added to the box, for Lines().
    m_lines << text;
    m_info->appendPlainText(text);
}

void TNTPClientForm::RestartNow(bool active, const QString& host, int intervalHours, const QString& port)
{
    // Stopping MainTimer first means a repeated call leaves only the new schedule; a query that is
    // already running is not cancelled.
    MainTimer->stop();
    FHost = host.trimmed();
    FPort = port.trimmed();
    // For example intervalHours 2 gives 120 minutes.
    FInterval = intervalHours * 60;
    m_active = active;
    if (active) {
        MainTimer->start(10000);
        AddLine(QStringLiteral("NTP Client START"));
    } else {
        AddLine(QStringLiteral("NTP Client STOP"));
    }
}

void TNTPClientForm::TryNow(const QString& host, const QString& port)
{
    FHost = host.trimmed();
    FPort = port.trimmed();
    // TryNow queries even when the client is inactive and does not touch MainTimer, but the host
    // and port it stores are the ones later timer queries use.
    DoNow();
}

void TNTPClientForm::DoNow()
{
    bool ok = false;
    const int port = FPort.toInt(&ok);
    // A port of "0", "70000" or "abc", or an empty host, adds the two NG lines and starts no
    // query.
    if (FHost.isEmpty() || !ok || port <= 0 || port > 65535) {
        AddLine(QStringLiteral("NG"));
        AddLine(QStringLiteral("       no server or port set"));
        return;
    }
    // When a query is still running the request is dropped without adding any line.
    if (m_watcher.isRunning())
        return;
    // The host is copied so that the worker thread never reads FHost, which the GUI thread may
    // change; no abort flag is passed.
    const QString host = FHost;
    m_watcher.setFuture(QtConcurrent::run([host, port] { return QuerySntp(host, port, kReceiveTimeoutMs); }));
}

void TNTPClientForm::QueryFinished()
{
    for (const QString& line : NtpClientResultLines(m_watcher.result()))
        AddLine(line);
}
