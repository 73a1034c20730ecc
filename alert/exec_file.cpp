#include "alert/exec_file.h"

#include "core/globals.h"
#include "core/log.h"

#include <QFileInfo>
#include <QProcess>
#include <exception>

TCommandText SplitCommandText(const QString& text)
{
    TCommandText c;
    const qsizetype p = text.indexOf(QStringLiteral(" \""));
    if (p < 0) {
        c.Program = text;
        return c;
    }
    c.Program = text.left(p);
    QString params = text.mid(p + 2);
    if (params.endsWith(u'"'))
        params.chop(1);
    c.Args = QProcess::splitCommand(params);
    return c;
}

bool TExecFile::StartDetached(const QString& program, const QStringList& args)
{
    if (!QFileInfo::exists(program)) {
        LogError(QStringLiteral("TExecFile.Execute"), QStringLiteral("プログラムが見つかりません: ") + program);
        return false;
    }
    if (!QProcess::startDetached(program, args)) {
        LogError(QStringLiteral("TExecFile.Execute"), QStringLiteral("プログラムを起動できません: ") + program);
        return false;
    }
    return true;
}

TExecFile::TExecFile(TStarter starter, int intervalMs) : m_starter(std::move(starter)), m_intervalMs(intervalMs) {}

TExecFile::~TExecFile() { Stop(); }

void TExecFile::Start() { m_thread.Start([this] { Execute(); }); }

// The thread notices the request within one wait step; a program start in progress
// (startDetached returns at once) is the longest it can take.
void TExecFile::Stop() { m_thread.Stop(); }

void TExecFile::Add(const QString& commandText)
{
    m_queue.Push(std::make_unique<TExecFileRec>(TExecFileRec{commandText}));
    m_wake.Request();
}

void TExecFile::Execute()
{
    TStopSignal& stop = m_thread.Signal();
    while (!stop.Requested()) {
        std::unique_ptr<TExecFileRec> rec = m_queue.Pop();
        if (!rec) {
            // Nothing queued: wait a little (Add wakes the thread at once).
            m_wake.SleepFor(100);
            m_wake.Reset();
            continue;
        }
        if (!IsClosing()) {
            try {
                const TCommandText c = SplitCommandText(rec->Filename.trimmed());
                if (!c.Program.isEmpty())
                    m_starter(c.Program, c.Args);
            } catch (const std::exception& e) {
                LogError(QStringLiteral("TExecFile.Execute"), QString::fromStdString(e.what()));
            }
        }
        // The next program starts after the interval (sooner only when asked to stop).
        stop.SleepFor(m_intervalMs);
    }
    m_queue.Clear();
}
