#pragma once
// Secrets (passwords, tokens) kept in the system keychain (the freedesktop secret service,
// KWallet, or the platform's own) instead of a settings file.
//
// Every request is asynchronous and answers with a signal on the owner's thread; nothing
// waits. The value of every successful read or write is also kept in memory, so a secret
// the keychain cannot take (no keychain reachable, for example no session bus) still serves
// the running session; that case is logged once per process, and the secret itself is
// never logged.

#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

class TSecrets : public QObject {
    Q_OBJECT
public:
    explicit TSecrets(const QString& service = QStringLiteral("Seismora"), QObject* parent = nullptr);

    // Looks the key up; answers with ReadFinished. A value kept in memory is not consulted.
    void Read(const QString& key);
    // Keeps value in memory at once and stores it in the keychain; answers with
    // WriteFinished. An empty value removes the key from the keychain.
    void Write(const QString& key, const QString& value);

    // The value known in this session (read or written), if any.
    std::optional<QString> Cached(const QString& key) const;

    QString Service() const { return m_service; }

signals:
    // found: the keychain holds the key (value is its secret). Not found or no keychain:
    // found is false and value empty; available tells the two apart.
    void ReadFinished(const QString& key, const QString& value, bool found, bool available);
    // remembered: the keychain took the value; false means it lives only in this session.
    void WriteFinished(const QString& key, bool remembered);

private:
    void NoteUnavailable(const QString& location, const QString& reason);

    QString m_service;
    QHash<QString, QString> m_cache;
};
