#include "platform/secrets.h"

#include "core/log.h"

#include <atomic>
#include <qt6keychain/keychain.h>

namespace {

std::atomic<bool> g_unavailableLogged{false};

// Errors that mean there is no usable keychain at all, as opposed to a missing entry.
bool IsUnavailable(QKeychain::Error e)
{
    return e != QKeychain::NoError && e != QKeychain::EntryNotFound;
}

} // namespace

TSecrets::TSecrets(const QString& service, QObject* parent) : QObject(parent), m_service(service) {}

void TSecrets::NoteUnavailable(const QString& location, const QString& reason)
{
    if (g_unavailableLogged.exchange(true))
        return;
    LogInfo(location, QStringLiteral("No keychain is reachable (%1): secrets are kept for this session only and will not be remembered").arg(reason));
}

// Jobs have no parent: each deletes itself when it has finished, even when this object is
// gone by then (its answer is then dropped), so no job is destroyed while it runs.

void TSecrets::Read(const QString& key)
{
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    connect(job, &QKeychain::Job::finished, this, [this, key](QKeychain::Job* j) {
        auto* read = static_cast<QKeychain::ReadPasswordJob*>(j);
        if (read->error() == QKeychain::NoError) {
            const QString value = read->textData();
            m_cache.insert(key, value);
            emit ReadFinished(key, value, true, true);
            return;
        }
        const bool unavailable = IsUnavailable(read->error());
        if (unavailable)
            NoteUnavailable(QStringLiteral("TSecrets.Read"), read->errorString());
        emit ReadFinished(key, QString(), false, !unavailable);
    });
    job->start();
}

void TSecrets::Write(const QString& key, const QString& value)
{
    if (value.isEmpty())
        m_cache.remove(key);
    else
        m_cache.insert(key, value);
    QKeychain::Job* job;
    if (value.isEmpty()) {
        job = new QKeychain::DeletePasswordJob(m_service);
    } else {
        auto* write = new QKeychain::WritePasswordJob(m_service);
        write->setTextData(value);
        job = write;
    }
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    connect(job, &QKeychain::Job::finished, this, [this, key](QKeychain::Job* j) {
        // Removing a key that is not there is a success.
        const bool remembered = !IsUnavailable(j->error());
        if (!remembered)
            NoteUnavailable(QStringLiteral("TSecrets.Write"), j->errorString());
        emit WriteFinished(key, remembered);
    });
    job->start();
}

std::optional<QString> TSecrets::Cached(const QString& key) const
{
    const auto it = m_cache.constFind(key);
    if (it == m_cache.constEnd())
        return std::nullopt;
    return *it;
}
