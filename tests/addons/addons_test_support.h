#pragma once
// Shared-memory sections of one test: a namespace of their own (so that parallel suites and
// the user's programs never meet), removed at the end.

#include "addons/mmfile_string_list.h"

#include <QByteArray>
#include <QCoreApplication>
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

} // namespace addonstest
