/*
 * Appends each error as one UTF-8 line to Error.log in the data folder; a function-local mutex
 * makes concurrent calls append one at a time.
 */
#include "locapin/error_log.h"

#include "core/globals.h"
#include "core/log.h"

#include <QDir>
#include <mutex>

QString LocapinErrorLogPath()
{
    return QDir(DataFolder()).filePath(QStringLiteral("Error.log"));
}

void LocapinLogError(const QString& location, const QString& message)
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    AppendToFile(LocapinErrorLogPath(), (location + u':' + message + u'\n').toUtf8());
}
