/*
 * Keeps one running copy through a QLockFile in the runtime folder. TryLock tries once, without
 * waiting, and records whether a live process holds the lock.
 */
#include "platform/single_instance.h"

#include "platform/message_ipc.h"

TSingleInstance::TSingleInstance(const QString& folder, const QString& name)
{
    const QString dir = folder.isEmpty() ? MessageRuntimeFolder() : folder;
    if (dir.isEmpty())
        return;
    m_path = dir + u'/' + (name.isEmpty() ? QLatin1String(kMutexName) : name) + QStringLiteral(".lock");
    m_lock = std::make_unique<QLockFile>(m_path);
    m_lock->setStaleLockTime(0); // stale only when its process is gone
}

TSingleInstance::~TSingleInstance()
{
    if (m_held)
        m_lock->unlock();
}

bool TSingleInstance::TryLock()
{
    if (!m_lock)
        return false;
    if (!m_held) {
        m_held = m_lock->tryLock(0);
        // LockFailedError means another process holds the lock; permission or folder errors leave
        // m_otherRunning false.
        m_otherRunning = !m_held && m_lock->error() == QLockFile::LockFailedError;
    }
    return m_held;
}
