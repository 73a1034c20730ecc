#pragma once
// Shared-memory sections of one test: a namespace of their own (so that parallel suites and
// the user's programs never meet), removed at the end; and a loopetta of the test's own.

#include "addons/mmfile_string_list.h"
#include "support/test_support.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace addonstest {

class ScopedShmNamespace {
public:
    ScopedShmNamespace()
    {
        static std::atomic<int> counter{0};
        m_old = qgetenv("SEISMORA_SHM_NAMESPACE");
        m_value = "t" + QByteArray::number(QCoreApplication::applicationPid()) + "x" + QByteArray::number(++counter);
        qputenv("SEISMORA_SHM_NAMESPACE", m_value);
    }
    ~ScopedShmNamespace()
    {
        for (bool test : {false, true})
            ::shm_unlink(("/" + TMMFileStringList::SectionName(test).toUtf8()).constData());
        if (m_old.isEmpty())
            qunsetenv("SEISMORA_SHM_NAMESPACE");
        else
            qputenv("SEISMORA_SHM_NAMESPACE", m_old);
    }
    QByteArray Value() const { return m_value; }

private:
    QByteArray m_old;
    QByteArray m_value;
};

// The whole section as it is now (empty when there is none).
inline QByteArray SectionBytes(const QString& name)
{
    const int fd = ::shm_open(("/" + name.toUtf8()).constData(), O_RDONLY, 0);
    if (fd < 0)
        return {};
    QByteArray b(32768, '\0');
    const ssize_t n = ::pread(fd, b.data(), size_t(b.size()), 0);
    ::close(fd);
    b.truncate(n < 0 ? 0 : int(n));
    return b;
}

// What a loopetta started by the test finds, for the object's lifetime: a private runtime
// folder of its own (where the single-copy lock and the message sockets live), its home folder
// in a temporary folder, and windows offscreen.
class TLoopettaSandbox {
public:
    TLoopettaSandbox()
        : m_runtime((QDir(m_dir.path()).mkpath("run"),
                     QFile::setPermissions(m_dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner),
                     "XDG_RUNTIME_DIR"),
                    m_dir.filePath("run").toLocal8Bit()),
          m_home("LOOPETTA_HOME", m_dir.filePath("home").toLocal8Bit()), m_platform("QT_QPA_PLATFORM", "offscreen")
    {
    }
    // A file of loopetta's home folder.
    QString Home(const QString& name) const { return m_dir.filePath("home/" + name); }
    // Loopetta's information log as it is now.
    QString Info() const { return QString::fromUtf8(testsupport::ReadFile(Home("LoopettaInfo.log"))); }
    // True once the information log holds `text` `count` times (20 s at the most).
    bool WaitInfo(const QString& text, int count = 1) const
    {
        return QTest::qWaitFor([&] { return Info().count(text) >= count; }, 20000);
    }

private:
    QTemporaryDir m_dir;
    testsupport::ScopedEnv m_runtime;
    testsupport::ScopedEnv m_home;
    testsupport::ScopedEnv m_platform;
};

} // namespace addonstest
