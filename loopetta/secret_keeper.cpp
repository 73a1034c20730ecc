/*
 * Keeps secrets in step between the options and the keychain through TSecrets' asynchronous Read
 * and Write, whose answers come back as ReadFinished and WriteFinished signals handled in the
 * constructor. Start sends one request per secret key: a write for a value the settings file still
 * holds, otherwise a read. Set puts a value in the options at once and then writes it. The
 * handlers map the keychain name back to a key, update the options and call Loaded or Migrated
 * when those are set.
 */
#include "loopetta/secret_keeper.h"

#include "core/log.h"
#include "platform/secrets.h"

#include <atomic>

namespace {

// Reverse of Key, trying every key in turn; nullopt for a name no key produces, so answers about
// other keychain entries are ignored.
std::optional<TOptions::TSecretKey> KeyOf(const QString& name)
{
    for (int k = 0; k < TOptions::skCount; ++k)
        if (TSecretKeeper::Key(TOptions::TSecretKey(k)) == name)
            return TOptions::TSecretKey(k);
    return std::nullopt;
}

} // namespace

QString TSecretKeeper::Key(TOptions::TSecretKey key) { return QStringLiteral("Twitter/") + TOptions::SecretName(key); }

TSecretKeeper::TSecretKeeper(TOptions& options, TSecrets& secrets) : m_options(options), m_secrets(secrets)
{
    connect(&m_secrets, &TSecrets::ReadFinished, this, [this](const QString& name, const QString& value, bool found, bool) {
        const auto key = KeyOf(name);
        // A value set meanwhile (or still in the file) is the newer one.
        if (!key || !found || !m_options.Secret(*key).isEmpty())
            return;
        m_options.SetSecret(*key, value, true);
        if (Loaded)
            Loaded(*key);
    });
    connect(&m_secrets, &TSecrets::WriteFinished, this, [this](const QString& name, bool remembered) {
        const auto key = KeyOf(name);
        if (!key)
            return;
        if (!remembered) {
            static std::atomic<bool> logged{false};
            // The flag is static, so the notice is logged at most once for all keepers, and only
            // when the secret has a value.
            if (!m_options.Secret(*key).isEmpty() && !logged.exchange(true))
                LogInfo(QStringLiteral("TSecretKeeper"),
                        QStringLiteral("No keychain took the Twitter secrets; they stay in the settings file (readable by its owner only)"));
            return;
        }
        // Counts as moved only when the keychain did not hold it yet and the value came from the
        // file; Migrated then lets the owner rewrite the file without it.
        const bool moved = !m_options.SecretInKeychain(*key) && m_options.SecretFromFile(*key);
        m_options.SetSecretInKeychain(*key, true);
        if (moved && Migrated)
            Migrated();
    });
}

void TSecretKeeper::Start()
{
    for (int k = 0; k < TOptions::skCount; ++k) {
        const auto key = TOptions::TSecretKey(k);
        if (m_options.SecretFromFile(key))
            m_secrets.Write(Key(key), m_options.Secret(key));
        else
            m_secrets.Read(Key(key));
    }
}

void TSecretKeeper::Set(TOptions::TSecretKey key, const QString& value)
{
    m_options.SetSecret(key, value, false); // in the file until the keychain confirms
    m_secrets.Write(Key(key), value);
}
