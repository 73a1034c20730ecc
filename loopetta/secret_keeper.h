#pragma once
// Keeps Loopetta's secrets (the posting account's access token and secret, the application's
// consumer secret) in the keychain: at start it reads them, or moves those an older settings
// file still holds into the keychain (the file then keeps them no longer); a value set by the
// user is kept in the options at once and stored. A secret no keychain takes stays in the
// owner-only settings file, scrambled as before (logged once). The options and the secrets
// object must outlive the keeper.

#include "loopetta/options.h"

#include <QObject>
#include <functional>

class TSecrets;

class TSecretKeeper : public QObject {
public:
    TSecretKeeper(TOptions& options, TSecrets& secrets);
    // Keychain key of a secret: "Twitter/AccessToken", ...
    static QString Key(TOptions::TSecretKey key);
    void Start();
    void Set(TOptions::TSecretKey key, const QString& value);

    // Called when a secret moved from the file into the keychain, so that the owner can
    // write the file at once (without it).
    std::function<void()> Migrated;
    // Called when the keychain's answers changed a value (read at start).
    std::function<void(TOptions::TSecretKey)> Loaded;

private:
    TOptions& m_options;
    TSecrets& m_secrets;
};
