/*
 * Records every downloaded monitor answer below a folder in the URL's own path layout, using one
 * writer thread per recorder. Record turns a URL into a relative path with RelativePath, queues it
 * under m_mutex and wakes Execute. Execute takes items one at a time, writes each with Write (a
 * ".part" file renamed over the target) and prunes old days whenever a newer day first appears.
 * Flush waits on m_idle until the queue is empty and no item is being written. Stop sets
 * m_stopping and joins only after the queue has drained. Fetchers record and read back answers
 * through the recorder held in g_recorder.
 */
#include "monitor/monitor_recorder.h"

#include "core/guarded.h"
#include "core/log.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <filesystem>
#include <system_error>

namespace {

// The recorder set by SetMonitorRecorder; empty while recording is off, in which case
// RecordMonitorAnswer and RecordedMonitorAnswer do nothing.
TGuarded<std::shared_ptr<TMonitorRecorder>> g_recorder;

const QRegularExpression& StampedName()
{
    // Eight day digits, six more digits, then any number of ".word" suffixes; capture 1 is the
    // day, so "<yyyymmddhhnnss>.jma.gif" gives yyyymmdd.
    static const QRegularExpression re(QStringLiteral(R"(^(\d{8})\d{6}(\.[A-Za-z0-9_]+)*$)"));
    return re;
}

// A part passes only when it is non-empty, is not "." or "..", and holds nothing but ASCII
// letters, digits, "_", "-" and "."; no accepted part can step out of the folder or carry a
// separator.
bool SafePart(const QString& part)
{
    if (part.isEmpty() || part == u"." || part == u"..")
        return false;
    for (const QChar c : part) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_'
                        || u == u'-' || u == u'.';
        if (!ok)
            return false;
    }
    return true;
}

// A day yyyymmdd shifted back by `days`.
int DayMinus(int day, int days)
{
    // An impossible day such as month 13 makes an invalid QDate and gives 0, which RemoveOldDays
    // takes as "prune nothing".
    const QDate d(day / 10000, day / 100 % 100, day % 100);
    if (!d.isValid())
        return 0;
    const QDate e = d.addDays(-days);
    return e.year() * 10000 + e.month() * 100 + e.day();
}

} // namespace

TMonitorRecorder::TMonitorRecorder(TMonitorRecordingOptions options) : m_options(std::move(options)) {}

TMonitorRecorder::~TMonitorRecorder()
{
    // Stop returns at once for a recorder that was never started; for a started one it writes the
    // whole queue before joining.
    Stop();
}

bool TMonitorRecorder::Start(QString* error)
{
    // The folder is made before the lock is taken. An empty folder name fails here, so Write never
    // resolves paths against the working directory.
    if (m_options.Folder.isEmpty() || !QDir().mkpath(m_options.Folder)) {
        if (error)
            *error = QStringLiteral("cannot make the recording folder '%1'").arg(m_options.Folder);
        return false;
    }
    std::lock_guard lock(m_mutex);
    // A second Start on a running recorder succeeds without making a second thread.
    if (m_thread.joinable())
        return true;
    // Cleared so that a recorder stopped earlier can be started again.
    m_stopping = false;
    m_thread = std::thread([this] { Execute(); });
    return true;
}

void TMonitorRecorder::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            return;
        // Set under the lock so that Execute's wait predicate sees it. The notify and the join
        // happen outside the lock because Execute needs the mutex to finish.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void TMonitorRecorder::Record(const QString& url, const QByteArray& body)
{
    QString path = RelativePath(url);
    if (path.isEmpty())
        return;
    {
        std::lock_guard lock(m_mutex);
        // Answers that arrive before Start, or after Stop has begun, are dropped, so nothing is
        // queued that no thread would write.
        if (!m_thread.joinable() || m_stopping)
            return;
        m_queue.push_back({std::move(path), body});
    }
    m_wake.notify_one();
}

void TMonitorRecorder::Flush()
{
    std::unique_lock lock(m_mutex);
    // Also returns when no thread runs, instead of waiting forever. Checking m_busy keeps Flush
    // from returning while the last item taken off the queue is still on disk-write.
    m_idle.wait(lock, [this] { return (m_queue.empty() && !m_busy) || !m_thread.joinable(); });
}

QString TMonitorRecorder::RelativePath(const QString& url)
{
    const QUrl u(url);
    // The path alone must name the file, so queries and fragments are refused. The path is fully
    // decoded, so percent escapes are checked as the characters they stand for.
    if (!u.isValid() || u.hasQuery() || u.hasFragment())
        return QString();
    const QString path = u.path(QUrl::FullyDecoded);
    // Only one leading slash is dropped. A path ending in "/" leaves an empty last part, which
    // SafePart refuses.
    const QStringList parts = path.mid(path.startsWith(u'/') ? 1 : 0).split(u'/');
    for (const QString& part : parts)
        if (!SafePart(part))
            return QString();
    // Refusing ".part" keeps a URL from naming the temporary file that Write uses.
    if (!StampedName().match(parts.back()).hasMatch() || parts.back().endsWith(QStringLiteral(".part")))
        return QString();
    return parts.join(u'/');
}

int TMonitorRecorder::DayOf(const QString& relativePath)
{
    const QString name = relativePath.section(u'/', -1);
    const auto m = StampedName().match(name);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

int TMonitorRecorder::RemoveOldDays(const QString& folder, int newestDay, int keepDays)
{
    if (keepDays <= 0 || newestDay <= 0 || folder.isEmpty())
        return 0;
    // The newest day counts as one of the kept days: with keepDays 7, oldestKept is newestDay
    // minus 6 days, so that day and the six before it stay.
    const int oldestKept = DayMinus(newestDay, keepDays - 1);
    if (oldestKept == 0)
        return 0;
    static const QRegularExpression dayFolder(QStringLiteral(R"(^\d{8}$)"));
    QStringList folders, files;
    // Matches are collected first and removed after the walk, so the iterator never walks a tree
    // that is changing. Files are removed before folders, and each counts as one entry.
    QDirIterator it(folder, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = info.fileName();
        if (info.isDir()) {
            if (dayFolder.match(name).hasMatch() && name.toInt() < oldestKept)
                folders << info.filePath();
        } else if (const auto m = StampedName().match(name); m.hasMatch() && m.captured(1).toInt() < oldestKept) {
            files << info.filePath();
        }
    }
    int removed = 0;
    for (const QString& f : files)
        removed += QFile::remove(f) ? 1 : 0;
    for (const QString& d : folders)
        removed += QDir(d).removeRecursively() ? 1 : 0;
    return removed;
}

void TMonitorRecorder::Execute()
{
    for (;;) {
        TItem item;
        {
            std::unique_lock lock(m_mutex);
            // Cleared before waiting, so Flush can see an idle writer.
            m_busy = false;
            if (m_queue.empty())
                m_idle.notify_all();
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Waking with an empty queue only happens when stopping, so the loop ends only after
            // every queued item is written.
            if (m_queue.empty())
                break; // stopping, everything written
            item = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
        }
        try {
            ++(Write(item) ? m_written : m_failed);
            const int day = DayOf(item.Path);
            // m_prunedDay is touched only on this thread. Pruning is driven by the recorded stamps
            // and runs once for each new, later day.
            if (day > m_prunedDay) {
                m_prunedDay = day;
                RemoveOldDays(m_options.Folder, day, m_options.KeepDays);
            }
        } catch (const std::exception& e) {
            ++m_failed;
            LogError(QStringLiteral("TMonitorRecorder.Execute"), QString::fromLocal8Bit(e.what()));
        }
    }
    std::lock_guard lock(m_mutex);
    m_busy = false;
    m_idle.notify_all();
}

bool TMonitorRecorder::Write(const TItem& item)
{
    const QString target = QDir(m_options.Folder).filePath(item.Path);
    const QString dir = QFileInfo(target).path();
    if (!QDir().mkpath(dir)) {
        LogError(QStringLiteral("TMonitorRecorder.Write"), QStringLiteral("cannot make %1").arg(dir));
        return false;
    }
    // Written beside the target under a name no reader looks for, then renamed over it, so
    // a reader sees the whole old file or the whole new one.
    const QString temporary = target + QStringLiteral(".part");
    QFile f(temporary);
    // A short write or a failed flush counts as a failure, and the partial temporary file is
    // removed.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(item.Body) != item.Body.size() || !f.flush()) {
        LogError(QStringLiteral("TMonitorRecorder.Write"), QStringLiteral("%1: %2").arg(temporary, f.errorString()));
        f.close();
        QFile::remove(temporary);
        return false;
    }
    f.close();
    std::error_code ec;
    // std::filesystem::rename replaces an existing target, whereas QFile::rename refuses to.
    // encodeName gives the local file-system spelling of the path.
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(temporary).toStdString()),
                            std::filesystem::path(QFile::encodeName(target).toStdString()), ec);
    if (ec) {
        LogError(QStringLiteral("TMonitorRecorder.Write"), QStringLiteral("%1: %2").arg(target, QString::fromLocal8Bit(ec.message().c_str())));
        QFile::remove(temporary);
        return false;
    }
    return true;
}

std::optional<QByteArray> TMonitorRecorder::Recorded(const QString& url) const
{
    // Uses the same RelativePath rules, so only URLs that could have been recorded are looked up.
    const QString path = RelativePath(url);
    if (path.isEmpty())
        return std::nullopt;
    QFile f(QDir(m_options.Folder).filePath(path));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

std::optional<QByteArray> RecordedMonitorAnswer(const QString& url)
{
    const auto recorder = g_recorder.Get();
    return recorder ? recorder->Recorded(url) : std::nullopt;
}

void SetMonitorRecorder(std::shared_ptr<TMonitorRecorder> recorder)
{
    g_recorder.Set(std::move(recorder));
}

std::shared_ptr<TMonitorRecorder> MonitorRecorder()
{
    return g_recorder.Get();
}

void RecordMonitorAnswer(const QString& url, const QByteArray& body)
{
    if (const auto recorder = g_recorder.Get())
        recorder->Record(url, body);
}
