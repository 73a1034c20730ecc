#pragma once
// One running copy per user: a lock file named after the program's mutex in the per-user
// runtime folder. A copy that ended without unlocking (crash, kill) leaves a stale lock,
// which the next start removes.

#include <QLockFile>
#include <QString>
#include <memory>

class TSingleInstance {
public:
    static constexpr char kMutexName[] = "55C0489B-4216-4EDD-BE7F-8C808450A9BC";

    // folder: where the lock lives (the per-user runtime folder by default); name: the
    // program's mutex name (Seismora's by default).
    explicit TSingleInstance(const QString& folder = QString(), const QString& name = QString());
    ~TSingleInstance(); // releases the lock when held

    // Takes the lock; false when it could not be taken.
    bool TryLock();
    bool Held() const { return m_held; }
    // True when the lock failed because another running copy holds it (not when the
    // runtime folder is unusable: then the program runs without the rule).
    bool OtherCopyRunning() const { return m_otherRunning; }
    QString LockPath() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    bool m_held = false;
    bool m_otherRunning = false;
};
