#pragma once
// The program launcher: one thread that starts queued programs one after another (the
// user's programs of each alert level, the add-on programs, the capture tool).
//
// A command text is either a plain program or document path, or a path followed by a
// space and a double quotation mark with the arguments after it up to a closing quotation
// mark as the last character: C:/Tools/alert.sh "-level 3". Programs are started directly
// with their argument list (QProcess::startDetached), never through a shell.

#include "core/guarded.h"
#include "core/locked_queue.h"
#include "core/records.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <thread>

struct TCommandText {
    QString Program;
    QStringList Args; // the quoted argument text split like a command line (quotes group words)
    bool operator==(const TCommandText&) const = default;
};
// Splits a command text as described above. A text without " + quotation mark is one path
// (spaces and all); the argument text loses its closing quotation mark.
TCommandText SplitCommandText(const QString& text);

class TExecFile {
public:
    // Starts one program; false when it could not be started (the launcher logs that).
    using TStarter = std::function<bool(const QString& program, const QStringList& args)>;
    static bool StartDetached(const QString& program, const QStringList& args);

    // interval: the pause after each start, in milliseconds.
    explicit TExecFile(TStarter starter = &TExecFile::StartDetached, int intervalMs = 500);
    ~TExecFile(); // stops and joins
    TExecFile(const TExecFile&) = delete;
    TExecFile& operator=(const TExecFile&) = delete;

    void Start();
    // Asks the thread to end and waits for it; entries not started are dropped.
    void Stop();
    // The program-start queue: append one command text (any thread).
    void Add(const QString& commandText);
    std::size_t Pending() const { return m_queue.Count(); }

private:
    void Execute();

    const TStarter m_starter;
    const int m_intervalMs;
    TLockedQueue<TExecFileRec> m_queue;
    TStopSignal m_wake; // an entry was added
    TJoinedThread m_thread; // last: it ends before the members it uses go
};
