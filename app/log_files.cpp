/*
 * Maps the log buttons to their files and reads or truncates those files with QFile. ReadLogText
 * seeks to the last maxBytes of a larger file and drops the partial first line of that block.
 */
#include "app/log_files.h"

#include "core/log.h"

#include <QFile>

QString ViewedLogPath(int tag)
{
    switch (tag) {
    case 1:
        return LogFilePath(ltSokuho);
    case 2:
        return LogFilePath(ltInfo);
    case 3:
        return LogFilePath(ltError);
    case 4:
        return LogFilePath(ltKMMonitor);
    default:
        return QString();
    }
}

TLogText ReadLogText(const QString& path, qint64 maxBytes)
{
    TLogText r;
    QFile f(path);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return r;
    r.Exists = true;
    const qint64 size = f.size();
    QByteArray bytes;
    if (size > maxBytes) {
        f.seek(size - maxBytes);
        bytes = f.read(maxBytes);
        // Start at the first whole line, so no character is cut in half.
        const qsizetype nl = bytes.indexOf('\n');
        // Example: with a 5 MB file and a 2 MB limit, the read starts 3 MB in. A newline at offset
        // 40 drops 41 bytes, so Skipped is 3 MB + 41. A block with no newline is kept whole.
        const qsizetype start = nl < 0 ? 0 : nl + 1;
        bytes.remove(0, start);
        r.Skipped = size - maxBytes + start;
    } else {
        bytes = f.readAll();
    }
    r.Text = QString::fromUtf8(bytes);
    return r;
}

bool EmptyLogFile(const QString& path)
{
    QFile f(path);
    if (!f.exists())
        return true;
    // Opening with Truncate empties the file, and the QFile closes it when it goes out of scope.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate);
}
