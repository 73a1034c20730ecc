/*
 * Builds the time-control page: three site rows, a clock group, and buttons that forward to
 * m_ctrl. The form is passed to m_ctrl as both listeners, and each listener call from a thread
 * only posts a queued lambda, so the labels are changed on the GUI thread. A single-shot 5 s timer
 * calls m_ctrl.Tick and is started again each time Tick returns true.
 */
#include "monitor/widgets/km_ctrl_form.h"

#include "core/log.h"
#include "monitor/site_delays.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>
#include <exception>

namespace {

// The absolute value is formatted and a "-" is put in front; for example -1250 ms with "ss.zzz"
// gives "-01.250".
QString SignedTime(int64_t ms, const QString& pattern)
{
    return (ms < 0 ? QStringLiteral("-") : QString()) + FormatDateTime(pattern, MSecsToDateTime(std::llabs(ms)));
}

} // namespace

TKMCtrlForm::TKMCtrlForm(TKMCtrlOptions options, QWidget* parent)
    : QWidget(parent), m_ctrl(std::move(options), this, this)
{
    auto* layout = new QVBoxLayout(this);

    auto* sites = new QGroupBox(QStringLiteral("強震モニタ タイムラグ"), this);
    auto* grid = new QGridLayout(sites);
    const QStringList heads{QString(), QStringLiteral("ラグ"), QStringLiteral("エラー"), QStringLiteral("試行"), QStringLiteral("AC")};
    for (int c = 0; c < heads.size(); ++c)
        grid->addWidget(new QLabel(heads[c], sites), 0, c);
    for (int r = 0; r < 3; ++r) {
        grid->addWidget(new QLabel(QStringLiteral("Site_%1").arg(r + 1), sites), r + 1, 0);
        TRow& row = m_rows[std::size_t(r)];
        // Each member's address is taken so that one loop can create it; its column is its
        // distance from Offset, which gives 1 to 4 in declaration order.
        for (QLabel** l : {&row.Offset, &row.Error, &row.Retry, &row.AC}) {
            *l = new QLabel(sites);
            grid->addWidget(*l, r + 1, 1 + int(l - &row.Offset));
        }
        // The rows start with the delay SiteTimeDiffer gives for each site and with zero counters.
        SetData(r, SiteTimeDiffer(r), 0, 0, 0);
    }
    auto* tryButton = new QPushButton(QStringLiteral("試行"), sites);
    auto* refresh = new QPushButton(QStringLiteral("更新"), sites);
    grid->addWidget(tryButton, 4, 1);
    grid->addWidget(refresh, 4, 2);
    connect(tryButton, &QPushButton::clicked, this, [this] { m_ctrl.ForceMeasure(); });
    connect(refresh, &QPushButton::clicked, this, [this] {
        // TimeCtrl can be null, and then the button does nothing.
        if (TKMTimeCtrl* t = m_ctrl.TimeCtrl())
            t->SetDisplay();
    });
    layout->addWidget(sites);

    auto* clock = new QGroupBox(QStringLiteral("時計"), this);
    auto* cg = new QGridLayout(clock);
    m_sntp = new QLabel(QStringLiteral("sNTP: 0"), clock);
    m_hntp = new QLabel(QStringLiteral("hNTP: 0"), clock);
    cg->addWidget(m_sntp, 0, 0);
    cg->addWidget(m_hntp, 0, 1);
    auto* forceNtp = new QPushButton(QStringLiteral("ForceNTP"), clock);
    cg->addWidget(forceNtp, 0, 2);
    connect(forceNtp, &QPushButton::clicked, this, [this] { m_ctrl.ForceNtp(); });
    const QStringList names{QStringLiteral("PC"), QStringLiteral("NTP"), QStringLiteral("補正"), QStringLiteral("差")};
    // Pointers to the member pointers let one loop create the four value labels and place them in
    // rows 1 to 4, each spanning two columns.
    QLabel** values[] = {&m_pcClock, &m_ntpClock, &m_corrected, &m_difference};
    for (int i = 0; i < 4; ++i) {
        cg->addWidget(new QLabel(names[i], clock), i + 1, 0);
        *values[i] = new QLabel(clock);
        cg->addWidget(*values[i], i + 1, 1, 1, 2);
    }
    auto* clocks = new QPushButton(QStringLiteral("更新"), clock);
    cg->addWidget(clocks, 5, 2);
    connect(clocks, &QPushButton::clicked, this, &TKMCtrlForm::UpdateClocks);
    m_testLag = new QSpinBox(clock);
    m_testLag->setRange(-10, 10);
    // The spin box shows the test lag in whole seconds, truncated toward zero (2500 ms shows as
    // 2), within -10 to 10.
    m_testLag->setValue(int(DateTimeToMSecs(TestTimeLag()) / 1000));
    auto* apply = new QPushButton(QStringLiteral("Apply"), clock);
    cg->addWidget(m_testLag, 6, 1);
    cg->addWidget(apply, 6, 2);
    connect(apply, &QPushButton::clicked, this, [this] { TKMCtrl::ApplyTestTimeLag(m_testLag->value()); });
    m_fixedEnabled = new QCheckBox(QStringLiteral("固定タイムラグを適用する"), clock);
    // The default text matches the 4.0 that FixedTimelag returns when the box does not hold a
    // number.
    m_fixedLag = new QLineEdit(QStringLiteral("4.0"), clock);
    cg->addWidget(m_fixedEnabled, 7, 0, 1, 2);
    cg->addWidget(m_fixedLag, 7, 2);
    layout->addWidget(clock);
    layout->addStretch();

    // The threads start from the page's timer, in the page's order.
    m_startTimer = new QTimer(this);
    m_startTimer->setInterval(5000);
    m_startTimer->setSingleShot(true);
    connect(m_startTimer, &QTimer::timeout, this, [this] {
        // When Tick returns false the timer is not restarted, and the page stops calling Tick.
        if (m_ctrl.Tick())
            m_startTimer->start();
    });
    m_startTimer->start();
}

TKMCtrlForm::~TKMCtrlForm() = default;

void TKMCtrlForm::SetData(int index, TTime offset, int error, int retry, int ac)
{
    try {
        // Any index other than 0 or 1, for example -1 or 7, writes the third row.
        TRow& row = m_rows[std::size_t(index == 0 ? 0 : index == 1 ? 1 : 2)];
        row.Offset->setText(SignedTime(DateTimeToMSecs(offset), QStringLiteral("ss.zzz")));
        row.Error->setText(QString::number(error));
        row.Retry->setText(QString::number(retry));
        row.AC->setText(QString::number(ac));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TKMCtrlForm.SetData"), QString::fromLocal8Bit(e.what()));
    }
}

QString TKMCtrlForm::RowText(int row) const
{
    // row must be 0, 1 or 2: unlike SetData, this does not map other values and does not check the
    // bound.
    const TRow& r = m_rows[std::size_t(row)];
    return QStringList{r.Offset->text(), r.Error->text(), r.Retry->text(), r.AC->text()}.join(u' ');
}

void TKMCtrlForm::InciNTPCount()
{
    // The counter is increased before it is shown, so the first call displays 1.
    m_sntp->setText(QStringLiteral("sNTP: %1").arg(++m_sntpCount));
}

void TKMCtrlForm::HardClockModified()
{
    m_hntp->setText(QStringLiteral("hNTP: %1").arg(++m_hntpCount));
}

void TKMCtrlForm::UpdateClocks()
{
    // The PC clock is read first and the corrected clock second; the difference shown is corrected
    // minus PC.
    const TDateTime pc = JstNow();
    const TDateTime corrected = CorrectedNow();
    const QString pattern = QStringLiteral("yyyy/mm/dd hh:nn:ss.zzz");
    m_pcClock->setText(FormatDateTime(pattern, pc));
    // The NTP clock is the PC clock minus the internal thread's TimeDiffer, and it is left empty
    // when Ntp() returns null.
    m_ntpClock->setText(m_ctrl.Ntp() ? FormatDateTime(pattern, pc - m_ctrl.Ntp()->TimeDiffer()) : QString());
    m_corrected->setText(FormatDateTime(pattern, corrected));
    m_difference->setText(SignedTime(DateTimeToMSecs(corrected) - DateTimeToMSecs(pc), QStringLiteral("ss.zzz")));
}

QString TKMCtrlForm::FixedTimelagText() const { return m_fixedLag->text(); }
bool TKMCtrlForm::FixedTimelagEnabled() const { return m_fixedEnabled->isChecked(); }

double TKMCtrlForm::FixedTimelag() const
{
    bool ok = false;
    const double v = m_fixedLag->text().trimmed().toDouble(&ok);
    // Surrounding spaces are trimmed: " 3.5 " gives 3.5, while "abc" or an empty box gives 4.0.
    return ok ? v : 4.0;
}

void TKMCtrlForm::KMTimeChanged(const TKMTimeStatus& s)
{
    // The status is captured by value because this runs on a thread; the queued call makes SetData
    // run on the GUI thread.
    QMetaObject::invokeMethod(this, [this, s] { SetData(s.Site, s.Offset, s.ErrorCount, s.Count, s.ACount); }, Qt::QueuedConnection);
}

// The offset and the round trip are not used here; only the counter is increased.
void TKMCtrlForm::NtpModified(TTime, int64_t)
{
    QMetaObject::invokeMethod(this, [this] { InciNTPCount(); }, Qt::QueuedConnection);
}

void TKMCtrlForm::NtpDiagnosisChanged(const TNtpDiagnosis& row)
{
    QMetaObject::invokeMethod(this, [this, row] {
        // The hook is checked when the call is delivered on the GUI thread, so one assigned later
        // still receives rows that have not yet been delivered.
        if (NtpDiagnosisWritten)
            NtpDiagnosisWritten(row);
    }, Qt::QueuedConnection);
}
