#pragma once
// Turns the bytes the early-warning client appends to its log into reports.
//
// The client writes a data-received line (the telegram) and then an earthquake-information
// line (its own calculation for the user's place) for every report. The reader keeps each
// data line until the information line with the same event identifier and report number
// arrives, merges the two and queues the result for the main display (WM_USER+5). A
// cancellation needs no information line. A display line with "警報" posts WM_USER+7.
//
// A chunk may end in the middle of a line the client is still writing: the unfinished tail
// is kept and put in front of the next chunk, so a line is decoded only when it is whole. A
// tail that grows past kMaxTail bytes without a line end (garbage, a binary file) is dropped
// with a log line, and the rest of that line up to its end is skipped.

#include "core/records.h"
#include "warning/sokuho_queue.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <mutex>
#include <vector>

class TSnLogReader {
public:
    TSnLogReader(TAppType appType, TSokuhoChannel& channel, QObject* receiver);

    // A chunk of new bytes; whole lines are handled at once, a trailing fragment waits.
    void Feed(const QByteArray& bytes);
    // Handles a waiting fragment as a whole line (the end of a file read in one go).
    void FlushTail();
    // Forgets a waiting fragment (the log was emptied and restarted).
    void DropTail();
    // One line without its line end.
    void HandleLine(const QString& line);

    bool HasTail() const { return !m_tail.isEmpty(); }
    qsizetype TailSize() const { return m_tail.size(); }

    // Far above any real line (a data line with every warning area is under 1 KB).
    static constexpr qsizetype kMaxTail = 64 * 1024;

    // From now on nothing more reaches the channel or the receiver (their owner is going
    // away while a watcher thread may still be stuck in a read).
    void Disconnect();


    // The saved data-received reports (guarded by a lock: the watcher thread saves and
    // pairs, the main thread resets).
    void NowSave(std::unique_ptr<TSokuhoRec> rec);
    std::unique_ptr<TSokuhoRec> NowLoad(const QString& id, int32_t ho);
    void ClearRec();
    std::size_t SavedCount() const;

private:
    // Whole lines; holds m_outMutex throughout, so Disconnect waits for a batch under way.
    void HandleLines(const QByteArray& wholeLines);
    // One line without its line end (m_outMutex held).
    void HandleLineLocked(const QString& line);
    void Queue(std::unique_ptr<TSokuhoRec> rec);

    const TAppType FAppType;
    TSokuhoChannel& m_channel;
    QObject* const FHandle;
    QByteArray m_tail;
    bool m_skipToLineEnd = false; // the tail was dropped: the rest of its line is skipped
    std::mutex m_outMutex;        // held while lines are handled, and by Disconnect
    bool m_disconnected = false;
    mutable std::mutex m_backupMutex;
    std::vector<std::unique_ptr<TSokuhoRec>> FBackupList;
};
