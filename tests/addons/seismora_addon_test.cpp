// Seismora with Loopetta enabled, as processes: the add-on manager starts the real loopetta,
// a report of the client stand-in reaches it as a record in the shared list, the event's end
// asks it for an animation, and Seismora's end closes it.

#include "addons_test_support.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

namespace {

TEST(SeismoraWithLoopetta, ADemoEarthquakeReachesLoopetta)
{
    QTemporaryDir dir;
    for (const char* d : {"home", "client/SignalNowExpress", "config", "run"})
        QDir(dir.path()).mkpath(d);
    QFile::setPermissions(dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    addonstest::ScopedShmNamespace ns;
    testsupport::ScopedEnv env[] = {
        {"SEISMORA_HOME", dir.filePath("home").toLocal8Bit()},
        {"SEISMORA_CLIENT_APPDATA", dir.filePath("client").toLocal8Bit()},
        {"XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit()},
        {"XDG_RUNTIME_DIR", dir.filePath("run").toLocal8Bit()},
        {"QT_QPA_PLATFORM", "offscreen"},
    };
    QFile ini(dir.filePath("home/Seismora.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[MainForm]\nSNMonitor=1\n\n[AddonTools]\nLoopettaEnabled=1\nLoopettaPath=" + testsupport::BinDir().toUtf8() + "/loopetta\n");
    ini.close();
    const QString loopettaLog = dir.filePath("home/Loopetta/LoopettaInfo.log");
    const auto info = [&] { return QString::fromUtf8(testsupport::ReadFile(loopettaLog)); };

    QProcess seismora;
    seismora.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    seismora.setStandardOutputFile(QProcess::nullDevice());
    seismora.start(testsupport::BinDir() + "/seismora");
    ASSERT_TRUE(seismora.waitForStarted(5000));
    // Started on the add-on timer's first tick and found by its caption.
    ASSERT_TRUE(QTest::qWaitFor([&] { return info().contains("From Seismora:Receive Popup Condition"); }, 30000)) << info().toStdString();

    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.setStandardOutputFile(QProcess::nullDevice());
    client.start(testsupport::BinDir() + "/snclient", {"--appdata", dir.filePath("client"), "--scenario", "final-report.json", "--now"});
    ASSERT_TRUE(client.waitForStarted(5000));
    // Each report becomes a record (kind 0, the event's ID, its number...).
    EXPECT_TRUE(QTest::qWaitFor([&] { return info().contains(QRegularExpression("From Seismora:0,\\d{14},\\d+,")); }, 60000)) << info().toStdString();
    // The event's end asks for its animation (this span is too short for one: refused).
    EXPECT_TRUE(QTest::qWaitFor([&] { return info().contains("ReceiveTime-"); }, 120000)) << info().toStdString();
    client.waitForFinished(5000);

    ::kill(pid_t(seismora.processId()), SIGTERM);
    ASSERT_TRUE(seismora.waitForFinished(15000));
    EXPECT_EQ(seismora.exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return info().contains("] Loopetta:Close"); }, 10000)) << info().toStdString();
    EXPECT_TRUE(info().contains("From Seismora:Close Now"));
}

} // namespace
