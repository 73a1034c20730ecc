/*
 * Finds the source and program folders, reads and lists files, swaps the process-wide data folder
 * for a scope, polls conditions, copies folder trees, and runs seismora-cli. The CLI runner
 * returns the exit status, the non-empty output lines and the error text. Under ThreadSanitizer it
 * spawns with posix_spawn and passes the three standard streams through files in a temporary
 * folder. Otherwise it uses QProcess pipes. Both builds allow the child 30 seconds.
 */
#include "test_support.h"

#include "core/globals.h"
#include "source_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#if defined(__SANITIZE_THREAD__)
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>
extern char** environ;
#endif

namespace testsupport {

// SEISMORA_SOURCE_DIR wins when set and non-empty. Otherwise the path compiled into the build is
// used.
QString SourceDir()
{
    const QByteArray env = qgetenv("SEISMORA_SOURCE_DIR");
    return env.isEmpty() ? QString::fromUtf8(SeismoraSourceDir()) : QString::fromLocal8Bit(env);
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

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Sorting makes comparisons independent of directory iteration order.
QStringList FilesBelow(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

// The current folder is captured before it is replaced, and the destructor puts it back, so nested
// scopes unwind in reverse order.
ScopedDataFolder::ScopedDataFolder() : m_previous(DataFolder())
{
    SetDataFolder(m_dir.path());
}

ScopedDataFolder::~ScopedDataFolder()
{
    SetDataFolder(m_previous);
}

// One last check after the deadline means a timeout of 0 still evaluates cond once.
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

#if defined(__SANITIZE_THREAD__)
// Under ThreadSanitizer seismora-cli is started with posix_spawn, not QProcess: QProcess starts
// a child with a vfork-like clone that shares the parent's memory, and that child runs the
// sanitizer's interceptors (close, dup2, sigaction, ...) on the parent's thread state before
// its exec. Afterwards the runtime has lost lock records of the parent: a later test in the
// same process got a race reported on a queue whose every access holds its lock. glibc's spawn
// child calls no intercepted function.
TCliResult RunSeismoraCli(const QStringList& args, const QByteArray& input)
{
    TCliResult r;
    QTemporaryDir dir;
    const QByteArray in = QFile::encodeName(dir.filePath(QStringLiteral("in")));
    const QByteArray out = QFile::encodeName(dir.filePath(QStringLiteral("out")));
    const QByteArray err = QFile::encodeName(dir.filePath(QStringLiteral("err")));
    {
        // Scoped so the input file is closed and flushed before the child opens it.
        QFile f(QFile::decodeName(in));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(input);
    }
    std::vector<QByteArray> argBytes{QFile::encodeName(BinDir() + QStringLiteral("/seismora-cli"))};
    for (const QString& a : args)
        argBytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    // argv points into argBytes, which must stay alive until posix_spawn returns.
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // argv[0] is a full path, so no PATH search is needed. The child inherits this process's
    // environment.
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(started, 0) << "seismora-cli " << qPrintable(args.join(u' '));
    if (started != 0)
        return r;
    int status = 0;
    bool done = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 5 ms. On timeout the child is killed and reaped so it leaves no zombie.
    while (!(done = ::waitpid(pid, &status, WNOHANG) == pid) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!done) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(done) << "seismora-cli " << qPrintable(args.join(u' '));
    // Both a timeout and death by a signal give -1.
    r.status = done && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Splitting on newlines and dropping empty pieces also drops the empty piece after a trailing
    // newline.
    for (const QByteArray& l : ReadFile(QFile::decodeName(out)).split('\n'))
        if (!l.isEmpty())
            r.lines << l;
    r.err = ReadFile(QFile::decodeName(err));
    return r;
}
#else
TCliResult RunSeismoraCli(const QStringList& args, const QByteArray& input)
{
    QProcess p;
    p.start(BinDir() + QStringLiteral("/seismora-cli"), args);
    // All of the input is written before the channel closes, so the child reads it and then end of
    // file.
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
#endif

// Only files are walked, so empty folders are not recreated. QFile::copy leaves any existing
// target untouched.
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
