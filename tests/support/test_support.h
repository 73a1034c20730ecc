#pragma once
// Helpers shared by the test suites.

#include "core/currency.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace testsupport {

// A Currency from its decimal text ("139.6917"), which must parse.
inline Currency C(const char* text) { return *Currency::Parse(QString::fromLatin1(text)); }

// The project's source folder and build's program folder (set by CTest; compiled-in fallback).
QString SourceDir();
QString BinDir();
// A file under tests/fixtures/.
QString FixturePath(const QString& name);
QByteArray ReadFile(const QString& path);
// The paths of every file below a folder, relative to it and sorted.
QStringList FilesBelow(const QString& folder);

// A temporary data folder made the process-wide data folder for the test's lifetime.
class ScopedDataFolder {
public:
    ScopedDataFolder();
    ~ScopedDataFolder();
    QString Path() const { return m_dir.path(); }
    QString File(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// Copies every file under the folder `from` to the same place under `to`; returns `to`.
QString CopyTree(const QString& from, const QString& to);

// Polls cond every few milliseconds until it holds or timeoutMs passes; true when it held.
bool WaitFor(const std::function<bool()>& cond, int timeoutMs);

// seismora-cli from the program folder run as a real process with the given standard input.
struct TCliResult {
    int status = -1;
    QList<QByteArray> lines; // standard output, one entry per non-empty line
    QByteArray err;
};
TCliResult RunSeismoraCli(const QStringList& args, const QByteArray& input = {});

// Sets an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace testsupport
