/*
 * Queues each log record with the clock's time under a mutex and has one writer thread drain the
 * queue into the info or error file, handing each written line to the listener. Start runs the
 * writer loop. Stop ends it and then writes whatever is still queued, so records added around or
 * after the thread's end still reach the file.
 */
#include "loopetta/loopetta_log.h"

#include "core/log.h"

#include <cstdio>

TLoopettaLog::TLoopettaLog(const QString& folder, std::function<TDateTime()> clock) : m_folder(folder), m_clock(std::move(clock)) {}

TLoopettaLog::~TLoopettaLog() { Stop(); }

QString TLoopettaLog::FormatLine(TDateTime time, const QString& msg1, const QString& msg2)
{
    return u'[' + FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), time) + QStringLiteral("] ") + msg1 + u':' + msg2;
}

void TLoopettaLog::Add(TType type, const QString& msg1, const QString& msg2)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(TRec{type, m_clock(), msg1, msg2});
}

void TLoopettaLog::AppendDirect(TType type, const QString& line)
{
    AppendToFile(type == ltInfo ? InfoFile() : ErrorFile(), (line + QStringLiteral("\r\n")).toUtf8());
}

void TLoopettaLog::Write(const TRec& rec)
{
    const QString line = FormatLine(rec.Time, rec.Msg1, rec.Msg2);
    // A failed append is only reported on stderr; the listener still gets the line.
    if (!AppendToFile(rec.Type == ltInfo ? InfoFile() : ErrorFile(), (line + QStringLiteral("\r\n")).toUtf8()))
        std::fprintf(stderr, "loopetta: cannot write the log in %s\n", m_folder.toLocal8Bit().constData());
    if (Listener)
        Listener((rec.Type == ltInfo ? QStringLiteral("Info: ") : QStringLiteral("Error: ")) + line);
}

void TLoopettaLog::Start()
{
    m_thread.Start([this] {
        TStopSignal& stop = m_thread.Signal();
        for (;;) {
            std::deque<TRec> batch;
            {
                std::lock_guard lock(m_mutex);
                // Swapping the whole queue out under the lock keeps the file writes outside the
                // mutex, so Add never waits on the disk.
                batch.swap(m_queue);
            }
            for (const TRec& r : batch)
                Write(r);
            // On a stop request the loop ends only when a check under the lock finds the queue
            // empty; otherwise it drains again at once, without pausing.
            if (stop.Requested()) {
                std::lock_guard lock(m_mutex);
                if (m_queue.empty())
                    break;
                continue;
            }
            stop.SleepFor(10);
        }
    });
}

void TLoopettaLog::Stop()
{
    m_thread.Stop();
    // Records added after the thread ended (or without one) are written here.
    std::deque<TRec> rest;
    {
        std::lock_guard lock(m_mutex);
        rest.swap(m_queue);
    }
    for (const TRec& r : rest)
        Write(r);
}
