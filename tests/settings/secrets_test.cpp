// Secrets in the real keychain (a secret service started by scripts/with-services), and the
// same code in a child process that has no keychain at all.

#include "settings/settings.h"
#include "core/globals.h"
#include "core/log.h"
#include "platform/proxy_settings.h"
#include "platform/secrets.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

constexpr int kWaitMs = 20000;
const char kOldFile[] = "[Proxy]\nEnabled=1\nBasicAuth=1\nUsername=u\nPassword=czNjcjN0LXByb3h5\n"; // "s3cr3t-proxy"

// A service name of its own, so the test never touches the user's entries.
QString TestService()
{
    return QStringLiteral("SeismoraTest-%1").arg(QCoreApplication::applicationPid());
}

TSeismoraSettings Loaded(const QByteArray& file)
{
    TMemIniFile ini;
    ini.LoadFromBytes(file);
    TSeismoraSettings s;
    s.Load(ini);
    s.ApplyProxy();
    return s;
}

QList<QVariant> Wait(QSignalSpy& spy)
{
    EXPECT_TRUE(spy.count() > 0 || spy.wait(kWaitMs));
    return spy.isEmpty() ? QList<QVariant>() : spy.takeFirst();
}

// Starts a keeper on settings read from the old file, whose password must move to the
// keychain; returns whether the keychain took it (and Migrated was called).
bool MigrateOldPassword(TSecrets& secrets, QSignalSpy& written, TSeismoraSettings& s)
{
    s = Loaded(kOldFile);
    bool migrated = false;
    TProxyPasswordKeeper keeper(s, secrets);
    keeper.Migrated = [&] { migrated = true; };
    keeper.Start();
    const QList<QVariant> answer = Wait(written);
    EXPECT_EQ(answer.value(0), TProxyPasswordKeeper::Key);
    EXPECT_EQ(migrated, answer.value(1).toBool());
    EXPECT_EQ(s.Proxy.PasswordFromFile, !migrated); // the file keeps what no keychain took
    return migrated;
}

} // namespace

TEST(Keychain, RealSecretService)
{
    if (qEnvironmentVariableIsEmpty("SEISMORA_KEYRING"))
        GTEST_SKIP() << "no secret service: run the tests through scripts/with-services";

    TSecrets secrets(TestService());
    QSignalSpy written(&secrets, &TSecrets::WriteFinished);
    QSignalSpy read(&secrets, &TSecrets::ReadFinished);

    // An old Base64 password moves into the keychain once.
    TSeismoraSettings old;
    EXPECT_TRUE(MigrateOldPassword(secrets, written, old));

    // The next start finds it there and hands it to the proxy settings.
    SetProxySettings({});
    TSeismoraSettings next = Loaded("[Proxy]\nEnabled=1\nBasicAuth=1\nUsername=u\nPassword=\n");
    EXPECT_TRUE(ProxySettings().Password.isEmpty());
    {
        TProxyPasswordKeeper keeper(next, secrets);
        keeper.Start();
        EXPECT_EQ(Wait(read), QList<QVariant>({TProxyPasswordKeeper::Key, "s3cr3t-proxy", true, true}));
    }
    EXPECT_EQ(next.Proxy.Password, "s3cr3t-proxy");
    EXPECT_EQ(ProxySettings().Password, "s3cr3t-proxy");
    EXPECT_EQ(ProxySettings().Username, "u");

    // A changed value replaces it; an empty one removes it.
    secrets.Write("Token", QString::fromUtf8("秘密 token"));
    EXPECT_EQ(Wait(written).value(1), true);
    secrets.Read("Token");
    EXPECT_EQ(Wait(read).value(1).toString(), QString::fromUtf8("秘密 token"));
    for (const QString& key : {QStringLiteral("Token"), TProxyPasswordKeeper::Key}) {
        secrets.Write(key, QString());
        EXPECT_EQ(Wait(written).value(1), true);
        secrets.Read(key);
        EXPECT_EQ(Wait(read), QList<QVariant>({key, QString(), false, true}));
    }
    SetProxySettings({});
}

// Runs in the child started by the next test, with the session bus pointing nowhere.
TEST(KeychainChild, KeepsSecretsForTheSessionOnly)
{
    if (qEnvironmentVariableIsEmpty("SEISMORA_SECRETS_CHILD"))
        GTEST_SKIP() << "runs only as the child of Keychain.WithoutAnyKeychain";

    ScopedDataFolder data;
    TLog log;
    log.Start();
    TSecrets secrets(TestService());
    QSignalSpy written(&secrets, &TSecrets::WriteFinished);
    QSignalSpy read(&secrets, &TSecrets::ReadFinished);

    TSeismoraSettings s;
    EXPECT_FALSE(MigrateOldPassword(secrets, written, s));
    // The session goes on with the password, and the file keeps it for the next start.
    EXPECT_EQ(ProxySettings().Password, "s3cr3t-proxy");
    EXPECT_EQ(secrets.Cached(TProxyPasswordKeeper::Key), QStringLiteral("s3cr3t-proxy"));
    TMemIniFile ini;
    s.Save(ini);
    EXPECT_EQ(ini.ReadString("Proxy", "Password", "<missing>"), "czNjcjN0LXByb3h5");
    // And so after any number of runs.
    TSeismoraSettings again;
    EXPECT_FALSE(MigrateOldPassword(secrets, written, again));
    TMemIniFile second;
    again.Save(second);
    EXPECT_EQ(second.ReadString("Proxy", "Password", "<missing>"), "czNjcjN0LXByb3h5");
    // A password typed by the user is kept in the file too.
    {
        TProxyPasswordKeeper keeper(again, secrets);
        keeper.SetPassword("typed");
        EXPECT_EQ(Wait(written).value(1), false);
    }
    again.Save(second);
    EXPECT_EQ(second.ReadString("Proxy", "Password", "<missing>"), "dHlwZWQ=");

    secrets.Read(TProxyPasswordKeeper::Key);
    EXPECT_EQ(Wait(read), QList<QVariant>({TProxyPasswordKeeper::Key, QString(), false, false}));
    secrets.Write("Token", "second-secret");
    EXPECT_EQ(Wait(written).value(1), false);
    log.Stop();

    const QString info = QString::fromUtf8(ReadFile(LogFilePath(ltInfo)));
    EXPECT_EQ(info.count(QStringLiteral("will not be remembered")), 1) << info.toStdString();
    EXPECT_EQ(info.count(QStringLiteral("it stays in the settings file")), 1) << info.toStdString();
    for (const QByteArray& secret : {QByteArray("s3cr3t-proxy"), QByteArray("second-secret")}) {
        EXPECT_FALSE(info.toUtf8().contains(secret));
        EXPECT_FALSE(ReadFile(LogFilePath(ltError)).contains(secret));
    }
}

TEST(Keychain, WithoutAnyKeychain)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SEISMORA_SECRETS_CHILD", "1");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus"));
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", home.path());
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=KeychainChild.*"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << out.constData();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.constData();
}
