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
// is kept and put in front of the next chunk, so a line is decoded only when it is whole.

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
    bool HasTail() const { return !m_tail.isEmpty(); }

    // One line without its line end.
    void HandleLine(const QString& line);

    // The saved data-received reports (guarded by a lock: the watcher thread saves and
    // pairs, the main thread resets).
    void NowSave(std::unique_ptr<TSokuhoRec> rec);
    std::unique_ptr<TSokuhoRec> NowLoad(const QString& id, int32_t ho);
    void ClearRec();
    std::size_t SavedCount() const;

private:
    void Queue(std::unique_ptr<TSokuhoRec> rec);

    const TAppType FAppType;
    TSokuhoChannel& m_channel;
    QObject* const FHandle;
    QByteArray m_tail;
    mutable std::mutex m_backupMutex;
    std::vector<std::unique_ptr<TSokuhoRec>> FBackupList;
};
