#include "test_support.h"

#include "core/globals.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace testsupport {

QString SourceDir()
{
    const QByteArray env = qgetenv("SEISMORA_SOURCE_DIR");
    return env.isEmpty() ? QStringLiteral(SEISMORA_SOURCE_DIR) : QString::fromLocal8Bit(env);
}

QString BinDir()
{
    const QByteArray env = qgetenv("SEISMORA_BIN_DIR");
    // Tests live beside the programs they run.
    return env.isEmpty() ? QCoreApplication::applicationDirPath() : QString::fromLocal8Bit(env);
}

QString FixturePath(const QString& name)
{
    return SourceDir() + QStringLiteral("/tests/fixtures/") + name;
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QStringList FilesBelow(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

ScopedDataFolder::ScopedDataFolder() : m_previous(DataFolder())
{
    SetDataFolder(m_dir.path());
}

ScopedDataFolder::~ScopedDataFolder()
{
    SetDataFolder(m_previous);
}

bool WaitFor(const std::function<bool()>& cond, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

TCliResult RunSeismoraCli(const QStringList& args, const QByteArray& input)
{
    QProcess p;
    p.start(BinDir() + QStringLiteral("/seismora-cli"), args);
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(30000)) << "seismora-cli " << qPrintable(args.join(u' '));
    TCliResult r;
    r.status = p.exitCode();
    for (const QByteArray& l : p.readAllStandardOutput().split('\n'))
        if (!l.isEmpty())
            r.lines << l;
    r.err = p.readAllStandardError();
    return r;
}

QString CopyTree(const QString& from, const QString& to)
{
    const QDir source(from);
    QDirIterator it(source.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + u'/' + source.relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(file, target);
    }
    return to;
}

} // namespace testsupport
