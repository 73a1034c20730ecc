/*
 * Links the program to an external capture tool. The form holds the tool's path and auto-start
 * choice, launches the tool, finds its window by caption and posts it start, stop and close
 * messages. StartTool resets the search, and Search polls once a second until the tool's window
 * appears. It then sends the windows to record and sets m_found, which gates the start, stop and
 * close messages. Settings come in through the constructor and go back out through WriteIni.
 */
#include "app/motion_capture_form.h"

#include "core/datetime.h"
#include "core/globals.h"
#include "core/log.h"
#include "platform/message_ipc.h"
#include "platform/messages.h"
#include "settings/settings.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

// Splits a 14-digit id into its first 8 and last 6 digits as numbers, so it fits the two message
// parameters: "12345678901234" gives (12345678, 901234). Any other length or any non-digit gives
// none.
std::optional<std::pair<qint64, qint64>> CaptureIdNumbers(const QString& id)
{
    if (id.size() != 14 || !std::all_of(id.begin(), id.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    return std::make_pair(id.left(8).toLongLong(), id.mid(8).toLongLong());
}

TMotionCaptureForm::TMotionCaptureForm(const TSeismoraSettings& settings, QWidget* parent)
    : QWidget(parent), m_autoTimer(new QTimer(this)), m_searchTimer(new QTimer(this))
{
    setWindowTitle(QStringLiteral("動画キャプチャ連携"));
    auto* form = new QFormLayout(this);
    // The path is shown in the same stored form that WriteIni writes back.
    m_path = new QLineEdit(StorePath(ExpandPath(settings.Capture.CaptureTool)), this);
    auto* pick = new QPushButton(QStringLiteral("..."), this);
    auto* pathRow = new QHBoxLayout();
    pathRow->addWidget(m_path);
    pathRow->addWidget(pick);
    form->addRow(QStringLiteral("外部アプリ:"), pathRow);
    m_autoStart = new QCheckBox(QStringLiteral("自動起動"), this);
    m_autoStart->setChecked(settings.Capture.ActivateCaptureTool);
    form->addRow(m_autoStart);
    m_start = new QPushButton(QStringLiteral("開始"), this);
    m_stop = new QPushButton(QStringLiteral("停止"), this);
    m_stop->setEnabled(false);
    auto* launch = new QPushButton(QStringLiteral("外部アプリ起"), this);
    auto* close = new QPushButton(QStringLiteral("外部アプリ終"), this);
    auto* buttons = new QHBoxLayout();
    for (QPushButton* b : {m_start, m_stop, launch, close})
        buttons->addWidget(b);
    buttons->addStretch();
    form->addRow(buttons);
    connect(pick, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("キャプチャツールを開く"), ProgramFolder(),
                                                            QStringLiteral("実行ファイル (*);;すべてのファイル (*)"));
        if (!chosen.isEmpty())
            m_path->setText(StorePath(chosen));
    });
    // The id is the corrected current time formatted as 14 digits, so CaptureIdNumbers accepts it.
    connect(m_start, &QPushButton::clicked, this,
            [this] { StartCapture(FormatDateTime(QStringLiteral("yyyymmddhhnnss"), CorrectedNow())); });
    connect(m_stop, &QPushButton::clicked, this, &TMotionCaptureForm::StopCapture);
    connect(launch, &QPushButton::clicked, this, &TMotionCaptureForm::StartTool);
    connect(close, &QPushButton::clicked, this, &TMotionCaptureForm::CloseTool);

    m_searchTimer->setInterval(1000);
    connect(m_searchTimer, &QTimer::timeout, this, &TMotionCaptureForm::Search);
    m_autoTimer->setInterval(1000);
    connect(m_autoTimer, &QTimer::timeout, this, &TMotionCaptureForm::AutoTimerTick);
    // The auto timer starts only if the box is checked at construction; checking it later does not
    // start it.
    if (m_autoStart->isChecked())
        m_autoTimer->start();
}

TMotionCaptureForm::~TMotionCaptureForm() { CloseTool(); }

void TMotionCaptureForm::AutoTimerTick()
{
    // Launches the tool once the tick count passes 20, about 20 seconds after the timer starts.
    if (++FTimerCount > 20) {
        m_autoTimer->stop();
        StartTool();
    }
}

bool TMotionCaptureForm::AutoStartPending() const { return m_autoTimer->isActive(); }

bool TMotionCaptureForm::Searching() const { return m_searchTimer->isActive(); }

void TMotionCaptureForm::StartTool()
{
    const QString path = ExpandPath(m_path->text());
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    // Starts the tool only when no window with its caption exists. A failed start is logged, and
    // the search still runs and ends in the warning below.
    if (!FindWindow(Captions::CaptureTool) && !QProcess::startDetached(path, {}))
        LogError(QStringLiteral("TMotionCaptureForm.StartTool"), path);
    m_tries = 0;
    m_found = false;
    Search();
    if (!m_found)
        m_searchTimer->start();
}

void TMotionCaptureForm::Search()
{
    if (FindWindow(Captions::CaptureTool)) {
        m_searchTimer->stop();
        m_found = true;
        // Without a WindowsToRecord callback, both values are sent as zero.
        const auto windows = WindowsToRecord ? WindowsToRecord() : std::make_pair(qint64(0), qint64(0));
        PostMessage(Captions::CaptureTool, CaptureMsg::WindowsToRecord, windows.first, windows.second);
        return;
    }
    // The isActive check means only the timer-driven search shows the warning, and only once,
    // because the timer is stopped first. The box is non-modal and deletes itself on close.
    if (++m_tries >= 20 && m_searchTimer->isActive()) {
        m_searchTimer->stop();
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Seismora"), QStringLiteral("キャプチャツールを起動できません"),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

void TMotionCaptureForm::StartCapture(const QString& eqId)
{
    const auto numbers = CaptureIdNumbers(eqId);
    // The message needs both a found tool and a valid id, but the buttons switch either way.
    if (m_found && numbers)
        PostMessage(Captions::CaptureTool, CaptureMsg::StartRecording, numbers->first, numbers->second);
    m_start->setEnabled(false);
    m_stop->setEnabled(true);
}

void TMotionCaptureForm::StopCapture()
{
    // Stop is posted only while the stop button shows that a recording was started.
    if (m_found && m_stop->isEnabled())
        PostMessage(Captions::CaptureTool, CaptureMsg::StopRecording);
    m_stop->setEnabled(false);
    m_start->setEnabled(true);
}

void TMotionCaptureForm::CloseTool()
{
    if (m_found)
        PostMessage(Captions::CaptureTool, CaptureMsg::CloseTool);
    m_found = false;
    m_searchTimer->stop();
}

void TMotionCaptureForm::WriteIni(TSeismoraSettings& settings) const
{
    settings.Capture.ActivateCaptureTool = m_autoStart->isChecked();
    // An empty path keeps the stored tool path.
    if (!m_path->text().trimmed().isEmpty())
        settings.Capture.CaptureTool = StorePath(ExpandPath(m_path->text()));
}

bool TMotionCaptureForm::event(QEvent* e)
{
    // Every message event is consumed here; only RestartTool has an effect.
    if (const TMessageEvent* m = TMessageEvent::From(e)) {
        if (m->Msg() == CaptureMsg::RestartTool)
            StartTool();
        return true;
    }
    return QWidget::event(e);
}
