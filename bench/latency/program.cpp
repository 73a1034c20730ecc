/*
 * Runs the seismora binary from the benchmark's own folder as a child process, with its data,
 * client, configuration and runtime folders inside one temporary folder made by the constructor.
 * Start points the child at those folders and the Xvfb display; WaitForInfo polls its EqInfo.log;
 * Stop ends it. WriteSettings has to come before Start for the child to read the file. The
 * destructor calls Stop, so no child outlives the object.
 */
#include "bench/latency/program.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <csignal>
#include <cstdio>
#include <thread>

TBenchProgram::TBenchProgram()
{
    // Start hands all four folders to the child; home also receives Seismora.ini and EqInfo.log.
    for (const char* d : {"home", "client", "config", "runtime"})
        QDir(m_dir.path()).mkpath(QString::fromLatin1(d));
    // SEISMORA_LATENCY_KEEP=1 keeps the folders (logs, settings) for a look afterwards.
    if (qEnvironmentVariableIntValue("SEISMORA_LATENCY_KEEP") == 1) {
        // Otherwise the temporary folder, with everything the child wrote, is deleted along with
        // m_dir.
        m_dir.setAutoRemove(false);
        std::fprintf(stderr, "program folders: %s\n", qPrintable(m_dir.path()));
    }
    // Owner-only access, as the XDG base directory rules ask of XDG_RUNTIME_DIR.
    QFile::setPermissions(m_dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TBenchProgram::~TBenchProgram() { Stop(); }

QString TBenchProgram::BinDir() { return QCoreApplication::applicationDirPath(); }

QString TBenchProgram::Home(const QString& name) const { return m_dir.filePath(QStringLiteral("home/") + name); }

QString TBenchProgram::ClientRoot() const { return m_dir.filePath(QStringLiteral("client")); }

void TBenchProgram::WriteSettings(const QByteArray& text) const
{
    QFile f(Home(QStringLiteral("Seismora.ini")));
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
}

bool TBenchProgram::Start(Clock::time_point* startedAt)
{
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SEISMORA_HOME"), Home());
    env.insert(QStringLiteral("SEISMORA_CLIENT_APPDATA"), ClientRoot());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), XvfbDisplay());
    m_process->setProcessEnvironment(env);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    *startedAt = Clock::now();
    // startedAt is set before start, so the measured time includes process creation; it must not
    // be null.
    m_process->start(BinDir() + QStringLiteral("/seismora"), {});
    // False when the binary fails to launch or takes more than 5 s to do so.
    return m_process->waitForStarted(5000);
}

void TBenchProgram::Stop()
{
    // With no process or a finished one this returns at once, so the destructor's call after an
    // explicit Stop does nothing.
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_process->processId()), SIGTERM);
    // Gives the program 10 s to shut down after SIGTERM, then SIGKILL and up to 2 s more.
    if (!m_process->waitForFinished(10000)) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

bool TBenchProgram::WaitForInfo(const QString& text, int timeoutMs) const
{
    // The check sits at the loop's end, so even timeoutMs 0 reads the log once.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        // The whole file is read again every 20 ms, and a matching line anywhere, old or new,
        // counts; trimming lets lines ending in "\r" match.
        QFile f(Home(QStringLiteral("EqInfo.log")));
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& line : f.readAll().split('\n'))
                if (QString::fromUtf8(line).trimmed().endsWith(text))
                    return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < end);
    return false;
}
