/*
 * Feed splits the client's bytes into whole lines and carries an unfinished remainder in m_tail.
 * HandleLines decodes the lines under m_outMutex, and HandleLineLocked sorts each line by its
 * marker. Normal and warning data lines are parked in FBackupList by NowSave. The information line
 * with the same identifier and number takes its data line back through NowLoad, merges the two,
 * and queues the result on the channel. Cancellations are queued at once. Disconnect sets its flag
 * under the same mutex, so no line reaches the channel once it has returned.
 */
#include "warning/sn_log_reader.h"

#include "core/log.h"
#include "platform/messages.h"
#include "warning/sokuho_decode.h"

#include <exception>

namespace {
const QString kDataReceived = QStringLiteral("データ受信");
const QString kInformation = QStringLiteral("地震情報");
const QString kDisplay = QStringLiteral("地震表示");
const QString kWarning = QStringLiteral("警報");

qsizetype LastLineEnd(const QByteArray& b)
{
    for (qsizetype i = b.size() - 1; i >= 0; --i)
        if (b[i] == '\n' || b[i] == '\r')
            return i;
    return -1;
}

qsizetype FirstLineEnd(const QByteArray& b)
{
    for (qsizetype i = 0; i < b.size(); ++i)
        if (b[i] == '\n' || b[i] == '\r')
            return i;
    return -1;
}
} // namespace

TSnLogReader::TSnLogReader(TAppType appType, TSokuhoChannel& channel, QObject* receiver)
    : FAppType(appType), m_channel(channel), FHandle(receiver)
{
}

void TSnLogReader::Feed(const QByteArray& chunk)
{
    QByteArray bytes = chunk;
    // After an overlong tail was dropped, everything up to and including the next line end is
    // discarded. A chunk with no line end at all is dropped whole, and skipping goes on.
    if (m_skipToLineEnd) {
        const qsizetype end = FirstLineEnd(bytes);
        if (end < 0)
            return;
        m_skipToLineEnd = false;
        // Only the one line-end byte is removed. The LF of a CR LF pair remains and becomes an
        // empty line, which HandleLines ignores.
        bytes.remove(0, end + 1);
    }
    // The kept tail holds no line end: only the new bytes need a look.
    const qsizetype end = LastLineEnd(bytes);
    if (end < 0) {
        m_tail += bytes;
    } else {
        // Example: with tail "abc" and chunk "de\nfg", "abcde\n" is handled and "fg" becomes the
        // new tail.
        QByteArray lines = m_tail + bytes.left(end + 1);
        m_tail = bytes.mid(end + 1);
        HandleLines(lines);
    }
    // The check runs after the split, so only a remainder that has no line end can exceed
    // kMaxTail.
    if (m_tail.size() > kMaxTail) {
        LogError(QStringLiteral("TEqMonitor.GetLines"),
                 QStringLiteral("a line longer than %1 bytes was dropped").arg(kMaxTail));
        m_tail.clear();
        m_skipToLineEnd = true;
    }
}

void TSnLogReader::HandleLines(const QByteArray& data)
{
    std::lock_guard lock(m_outMutex);
    if (m_disconnected)
        return;
    try {
        // Line ends never occur inside a UTF-8 sequence, so whole lines decode cleanly.
        qsizetype start = 0;
        const QString text = QString::fromUtf8(data);
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = text[i];
            if (c != u'\r' && c != u'\n')
                continue;
            // Each CR or LF ends a line, and empty pieces, such as the one between CR and LF, are
            // skipped.
            if (i > start)
                HandleLineLocked(text.mid(start, i - start));
            start = i + 1;
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEqMonitor.GetLines"), QString::fromStdString(e.what()));
    }
}

void TSnLogReader::FlushTail()
{
    if (m_tail.isEmpty())
        return;
    // A single LF ends the fragment, so it takes the same path as any other line.
    Feed(QByteArrayLiteral("\n"));
}

void TSnLogReader::DropTail()
{
    m_tail.clear();
    m_skipToLineEnd = false;
}

void TSnLogReader::Disconnect()
{
    std::lock_guard lock(m_outMutex);
    m_disconnected = true;
}

void TSnLogReader::Queue(std::unique_ptr<TSokuhoRec> rec)
{
    // Another source (the monitor's early-warning answers) may have queued it first.
    if (m_channel.Offer(std::move(rec)))
        PostMessage(FHandle, SimulationMsg::DataReceived);
}

void TSnLogReader::HandleLine(const QString& line)
{
    std::lock_guard lock(m_outMutex);
    if (!m_disconnected)
        HandleLineLocked(line);
}

void TSnLogReader::HandleLineLocked(const QString& line)
{
    if (line.contains(kDataReceived)) {
        auto rec = std::make_unique<TSokuhoRec>();
        rec->AppType = FAppType;
        if (!EqDecodeBasic(line, rec.get()))
            return;
        // Normal and warning reports wait for their information line. A cancellation is copied
        // into a pool record and queued at once, and the decoded record is released at the end of
        // scope.
        switch (rec->State) {
        case ksNormal:
        case ksNormal2:
            LogSokuho(line);
            NowSave(std::move(rec));
            break;
        case ksAlarm:
            LogSokuho(line, kWarning);
            NowSave(std::move(rec));
            break;
        case ksCanceled: {
            auto out = m_channel.SokuhoRecPool.Take();
            CopySokuhoRec(rec.get(), out.get());
            Queue(std::move(out));
            LogSokuho(line, QStringLiteral("キャンセル"));
            break;
        }
        case ksShindoOnly:
            break; // neither saved nor shown
        }
    } else if (line.contains(kInformation)) {
        // The pool record starts as a normal, non-final report. If decoding fails or no data line
        // is saved, it goes back to the pool and nothing is queued.
        auto rec = m_channel.SokuhoRecPool.Take();
        rec->AppType = FAppType;
        rec->State = ksNormal;
        rec->Last = false;
        if (EqDecodeAdv(line, rec.get())) {
            // NowLoad removes the saved data line, so a second information line for the same
            // identifier and number finds nothing and is dropped.
            if (auto saved = NowLoad(rec->ID, rec->Ho)) {
                rec->State = saved->State;
                rec->Last = saved->Last;
                rec->DataAccuracy = saved->DataAccuracy;
                rec->AlarmedAreas = saved->AlarmedAreas;
                // State, finality, accuracy and warning areas come from the data line. The
                // epicentre code is set to -1 and the names are emptied, so the queued record
                // carries no epicentre name or maximum intensity.
                rec->ShinnoCode = -1;
                rec->ShinnoName.clear();
                rec->MaxShindo.clear();
                Queue(std::move(rec));
                return;
            }
        }
        m_channel.SokuhoRecPool.Return(std::move(rec));
    } else if (line.contains(kDisplay)) {
        if (line.contains(kWarning))
            PostMessage(FHandle, SimulationMsg::DataAlarm);
    }
}

void TSnLogReader::NowSave(std::unique_ptr<TSokuhoRec> rec)
{
    std::lock_guard lock(m_backupMutex);
    // A repeated identifier and number pair is ignored, and the first saved copy stays.
    for (const auto& saved : FBackupList)
        if (saved->ID == rec->ID && saved->Ho == rec->Ho)
            return; // the first copy is kept
    FBackupList.push_back(std::move(rec));
}

std::unique_ptr<TSokuhoRec> TSnLogReader::NowLoad(const QString& id, int32_t ho)
{
    // An empty identifier never matches a saved report.
    if (id.isEmpty())
        return nullptr;
    std::lock_guard lock(m_backupMutex);
    for (auto it = FBackupList.rbegin(); it != FBackupList.rend(); ++it) {
        if ((*it)->ID == id && (*it)->Ho == ho) {
            auto rec = std::move(*it);
            // std::next(it).base() is the forward iterator to the same element that it points at.
            FBackupList.erase(std::next(it).base());
            return rec;
        }
    }
    return nullptr;
}

void TSnLogReader::ClearRec()
{
    // gone is declared before the lock, so the records are destroyed after the lock has been
    // released.
    std::vector<std::unique_ptr<TSokuhoRec>> gone;
    std::lock_guard lock(m_backupMutex);
    gone.swap(FBackupList); // every saved record is disposed of, young or old
}

std::size_t TSnLogReader::SavedCount() const
{
    std::lock_guard lock(m_backupMutex);
    return FBackupList.size();
}
