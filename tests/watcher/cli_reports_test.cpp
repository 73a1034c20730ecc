// seismora-cli reports and watch as real processes.

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {
// Parses one output line; a line that is not valid JSON gives an empty object.
QJsonObject Obj(const QByteArray& line) { return QJsonDocument::fromJson(line).object(); }
// Splits process output on LF and drops empty pieces, including the piece after the final newline.
QList<QByteArray> Lines(const QByteArray& out)
{
    QList<QByteArray> r;
    for (const QByteArray& l : out.split('\n'))
        if (!l.isEmpty())
            r << l;
    return r;
}
} // namespace

TEST(CliReports, PairsTheFixtureLogInOrder)
{
    QProcess p;
    // Starts the real binary with a 30 second limit and reads standard output only after it exits.
    p.start(BinDir() + "/seismora-cli", {"reports", FixturePath("client-logs/telegrams-sne.log")});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    const QList<QByteArray> lines = Lines(p.readAllStandardOutput());
    // The first report of 2016-06-10 (unknown depth and magnitude) has no information line
    // there and so waits; it is no cancellation.
    ASSERT_EQ(lines.size(), 6);
    // Each element of lines is one output object, in the order of the fixture.
    EXPECT_EQ(Obj(lines[0])["report"].toObject()["State"].toString(), "ksAlarm");
    EXPECT_EQ(Obj(lines[0])["report"].toObject()["Shindo"].toDouble(), 4.8);
    // An "event" object comes after the warning report.
    EXPECT_EQ(Obj(lines[1])["event"].toString(), "alarm");
    EXPECT_EQ(Obj(lines[2])["report"].toObject()["State"].toString(), "ksNormal2");
    EXPECT_TRUE(Obj(lines[3])["report"].toObject()["Last"].toBool());
    EXPECT_EQ(Obj(lines[4])["report"].toObject()["State"].toString(), "ksCanceled");
    EXPECT_EQ(Obj(lines[4])["report"].toObject()["ID"].toString(), "20160801170904");
    EXPECT_EQ(Obj(lines[5])["report"].toObject()["CalcResult"].toString(), "震央距離異常");
}

TEST(CliReports, UnknownDepthAndMagnitudeIsAForecastNotACancellation)
{
    // With no information line for this event, the data line is still printed as a plain forecast.
    const TCliResult r = RunSeismoraCli({"reports", FixturePath("client-logs/unknown-depth-sne.log")});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    ASSERT_EQ(r.lines.size(), 1);
    const QJsonObject rep = Obj(r.lines[0])["report"].toObject();
    EXPECT_EQ(rep["State"].toString(), "ksNormal");
    EXPECT_EQ(rep["ID"].toString(), "20160610231334");
    EXPECT_EQ(rep["Ho"].toInt(), 1);
    EXPECT_EQ(rep["DataAccuracy"].toString(), "6620/");
}

TEST(CliReports, WatchFollowsTheClientLogLive)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir().mkpath(root.path() + "/SignalNowExpress"));
    const QString log = root.path() + "/SignalNowExpress/sne.log";
    QProcess p;
    // watch looks for the client log under --appdata, so the temporary root stands in for that
    // folder with a SignalNowExpress subfolder.
    p.start(BinDir() + "/seismora-cli", {"watch", "--appdata", root.path()});
    ASSERT_TRUE(p.waitForStarted());
    // Waits up to ten seconds for "watching" on standard error, so that the log is written only
    // after the watcher has started.
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.readAllStandardError().contains("watching"); }, 10000));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
    const QByteArray fixture = ReadFile(FixturePath("client-logs/telegrams-sne.log"));
    // The whole fixture is appended in one write to a file that did not exist when watching began.
    f.write(fixture);
    f.close();
    QByteArray out;
    // Reads stdout again on each poll, because output arrives in chunks, until the six report
    // objects from the batch run appear.
    ASSERT_TRUE(QTest::qWaitFor([&] { out += p.readAllStandardOutput(); return Lines(out).size() >= 6; }, 10000)) << out.constData();
    // After terminate the process is expected to exit with status 0.
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitCode(), 0);
    const QJsonObject first = Obj(Lines(out)[0]);
    // Objects from watch carry a queued_at stamp, which the batch reports output does not check.
    EXPECT_FALSE(first["queued_at"].toString().isEmpty());
    EXPECT_EQ(first["report"].toObject()["ID"].toString(), "20110311144640");
}
