#pragma once
// Loopetta's log: "LoopettaInfo.log" and "LoopettaError.log" in Loopetta's data folder, one
// line per record: "[yyyy/mm/dd hh:nn:ss] " Msg1 ":" Msg2 CR LF, UTF-8 without byte-order
// mark. Any thread logs (the record is queued with its time); one writer thread appends the
// lines and hands each written line ("Info: " or "Error: " and the line) to a listener (the
// settings window's log list), on the writer's thread: the listener must only queue it.
// Records still queued when the writer stops are written first: nothing is lost.

#include "core/datetime.h"
#include "core/guarded.h"

#include <QString>
#include <deque>
#include <functional>
#include <mutex>

class TLoopettaLog {
public:
    enum TType { ltInfo, ltError };

    // folder: where the two files live; clock: the time stamped on each record.
    explicit TLoopettaLog(const QString& folder, std::function<TDateTime()> clock);
    ~TLoopettaLog(); // stops
    TLoopettaLog(const TLoopettaLog&) = delete;
    TLoopettaLog& operator=(const TLoopettaLog&) = delete;

    void Start();
    void Stop(); // writes what is queued, then ends the thread

    void Info(const QString& msg1, const QString& msg2 = QString()) { Add(ltInfo, msg1, msg2); }
    void Error(const QString& msg1, const QString& msg2 = QString()) { Add(ltError, msg1, msg2); }
    void Add(TType type, const QString& msg1, const QString& msg2);

    // Set before Start.
    std::function<void(const QString& shownLine)> Listener;

    QString InfoFile() const { return m_folder + QStringLiteral("/LoopettaInfo.log"); }
    QString ErrorFile() const { return m_folder + QStringLiteral("/LoopettaError.log"); }
    // "[yyyy/mm/dd hh:nn:ss] msg1:msg2" without the line end.
    static QString FormatLine(TDateTime time, const QString& msg1, const QString& msg2);
    // Appends one line directly (the last line at the end of the program).
    void AppendDirect(TType type, const QString& line);

private:
    struct TRec {
        TType Type;
        TDateTime Time;
        QString Msg1, Msg2;
    };
    void Write(const TRec& rec);

    const QString m_folder;
    std::function<TDateTime()> m_clock;
    std::mutex m_mutex;
    std::deque<TRec> m_queue;
    TJoinedThread m_thread;
};
