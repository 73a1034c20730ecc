// capture-standin: the outside motion-capture tool on this machine. It registers its window
// as "動画キャプチャ" and answers Seismora's commands: the windows to record, start (with the
// earthquake ID), stop and close. Every command is logged, one line each, to standard error
// and to the file in SEISMORA_CAPTURE_LOG when set. With ffmpeg on the path and an X display,
// "start" records the main display's window into <output folder>/<ID>.mkv until "stop"
// (output folder: SEISMORA_CAPTURE_DIR, else the current folder). Ends on "close", SIGINT or
// SIGTERM. With --ask-seismora it asks Seismora, once registered, to run its start
// sequence again (WM_USER+34 to Seismora's main window), as a tool started by hand does.
#include "platform/message_ipc.h"
#include "platform/messages.h"
#include "platform/signal_handler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {

class TCaptureTool : public QObject {
public:
    bool event(QEvent* e) override
    {
        const TMessageEvent* m = TMessageEvent::From(e);
        if (!m)
            return QObject::event(e);
        switch (m->Msg()) {
        case CaptureMsg::WindowsToRecord:
            m_display = m->WParam();
            Log(QStringLiteral("windows %1 %2").arg(m->WParam()).arg(m->LParam()));
            break;
        case CaptureMsg::StartRecording: {
            const QString id = QStringLiteral("%1%2").arg(m->WParam(), 8, 10, QLatin1Char('0')).arg(m->LParam(), 6, 10, QLatin1Char('0'));
            Log(QStringLiteral("start ") + id);
            Record(id);
            break;
        }
        case CaptureMsg::StopRecording:
            Log(QStringLiteral("stop"));
            StopRecording();
            break;
        case CaptureMsg::CloseTool:
            Log(QStringLiteral("close"));
            StopRecording();
            QCoreApplication::quit();
            break;
        default:
            Log(QStringLiteral("unknown %1").arg(m->Msg()));
        }
        return true;
    }

    void StopRecording()
    {
        if (!m_ffmpeg)
            return;
        m_ffmpeg->write("q");
        m_ffmpeg->closeWriteChannel();
        if (!m_ffmpeg->waitForFinished(5000))
            m_ffmpeg->kill();
        m_ffmpeg.reset();
    }

private:
    void Log(const QString& line)
    {
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        const QString path = qEnvironmentVariable("SEISMORA_CAPTURE_LOG");
        if (path.isEmpty())
            return;
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Append))
            f.write(line.toUtf8() + '\n');
    }

    void Record(const QString& id)
    {
        StopRecording();
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        const QString display = qEnvironmentVariable("DISPLAY");
        if (ffmpeg.isEmpty() || display.isEmpty() || m_display == 0) {
            Log(QStringLiteral("not recording (needs ffmpeg, an X display and the window)"));
            return;
        }
        QString folder = qEnvironmentVariable("SEISMORA_CAPTURE_DIR");
        if (folder.isEmpty())
            folder = QDir::currentPath();
        m_ffmpeg = std::make_unique<QProcess>();
        m_ffmpeg->start(ffmpeg, {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                                 QStringLiteral("x11grab"), QStringLiteral("-window_id"), QString::number(m_display), QStringLiteral("-framerate"),
                                 QStringLiteral("10"), QStringLiteral("-i"), display, folder + u'/' + id + QStringLiteral(".mkv")});
        Log(QStringLiteral("recording ") + folder + u'/' + id + QStringLiteral(".mkv"));
    }

    qint64 m_display = 0;
    std::unique_ptr<QProcess> m_ffmpeg;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TCaptureTool tool;
    TMessageServer server(&tool);
    if (!server.Register(Captions::CaptureTool)) {
        std::fprintf(stderr, "capture-standin: another capture tool runs\n");
        return 1;
    }
    if (app.arguments().contains(QStringLiteral("--ask-seismora")))
        PostMessage(Captions::Seismora, CaptureMsg::RestartTool);
    TSignalHandler stopSignals({SIGINT, SIGTERM});
    QObject::connect(&stopSignals, &TSignalHandler::Received, &app, [] { QCoreApplication::quit(); });
    const int status = app.exec();
    tool.StopRecording();
    return status;
}
