// seismora-cli settings normalize IN OUT
//
// Reads a settings file as the program does at start and writes it as the program does at
// shutdown: defaults filled in, values corrected, paths with "$(EXEPATH)", unknown keys kept.
// A proxy password still stored in the file is moved to the system keychain; where no
// keychain takes it, it stays in the file.

#include "settings/settings.h"
#include "cli/command.h"
#include "platform/secrets.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

constexpr int kKeychainWaitMs = 30000;

// Runs the event loop until the keychain has answered (or the wait is over); true when it took
// the password.
bool MovePasswordToKeychain(TSeismoraSettings& settings)
{
    TSecrets secrets;
    TProxyPasswordKeeper keeper(settings, secrets);
    bool remembered = false;
    QObject::connect(&secrets, &TSecrets::WriteFinished, [&](const QString& key, bool ok) {
        if (key == TProxyPasswordKeeper::Key) {
            remembered = ok;
            QCoreApplication::quit();
        }
    });
    QTimer::singleShot(kKeychainWaitMs, QCoreApplication::instance(), &QCoreApplication::quit);
    QTimer::singleShot(0, &keeper, [&keeper] { keeper.Start(); });
    QCoreApplication::exec();
    return remembered;
}

int Normalize(const QString& in, const QString& out)
{
    TMemIniFile ini;
    QString error;
    if (!ini.LoadFromFile(in, &error)) {
        cli::Err(QStringLiteral("cannot read %1: %2").arg(in, error));
        return 2;
    }
    TSeismoraSettings settings;
    settings.Load(ini);
    if (settings.Proxy.PasswordFromFile) {
        if (MovePasswordToKeychain(settings))
            cli::Err(QStringLiteral("the proxy password was moved to the system keychain"));
        else
            cli::Err(QStringLiteral("no keychain took the proxy password; it stays in %1 (readable by its owner only)").arg(out));
    }
    settings.Save(ini);
    ini.SetFileName(out);
    ini.SetFileMode(kSettingsFileMode);
    if (!ini.UpdateFile(&error)) {
        cli::Err(QStringLiteral("cannot write %1: %2").arg(out, error));
        return 2;
    }
    return 0;
}

int RunSettings(const QStringList& args)
{
    if (args.size() != 3 || args[0] != u"normalize") {
        cli::Err(QStringLiteral("usage: settings normalize IN OUT"));
        return 2;
    }
    return Normalize(args[1], args[2]);
}

} // namespace

SEISMORA_CLI_COMMAND({QStringLiteral("settings"),
                      QStringLiteral("settings normalize IN OUT   read a settings file as the program does at start, write it as at shutdown"),
                      false, [](const QStringList& a) { return RunSettings(a); }});
