// Recording and replaying with the programs a user runs: kmoni on a scenario moved to now,
// "seismora-cli monitor --record DIR", then "kmoni --recording DIR --now" and
// "seismora-cli eew" on it: the replay serves the recorded bytes at the moved addresses and
// the early warnings arrive again as they were recorded.

#include "support/test_support.h"

#include "core/ini_file.h"
#include "platform/http.h"
#include "standins/kmoni/kmoni_recording.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Starts kmoni with `args` and SEISMORA_HOME = home; waits for its port file.
bool StartKmoni(QProcess& kmoni, const QString& home, const QStringList& args)
{
    // Only SEISMORA_HOME is overridden on top of the inherited environment, so the live run and
    // the replay each keep their port file and Kyoshin.ini in their own home folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SEISMORA_HOME"), home);
    kmoni.setProcessEnvironment(env);
    const QString ports = home + QStringLiteral("/ports");
    // The caller's arguments come first, then fixed flags: the port file path, three delays 0.2,
    // 0.3 and 0.4 and jitter 0.1, identical for the recording run and the replay so both publish
    // on the same timing.
    kmoni.start(BinDir() + QStringLiteral("/kmoni"),
                args + QStringList{QStringLiteral("--quiet"), QStringLiteral("--port-file"), ports, QStringLiteral("--delays"),
                                   QStringLiteral("0.2,0.3,0.4"), QStringLiteral("--jitter"), QStringLiteral("0.1")});
    // The short-circuit && skips the 20 s poll for the port file when the process did not even
    // start within 5 s; the port file's appearance is the only readiness signal.
    return kmoni.waitForStarted(5000) && WaitFor([&] { return QFile::exists(ports); }, 20000);
}

void Stop(QProcess& kmoni)
{
    // A polite terminate first, kill only if the process has not exited within 10 s, then a
    // further wait so the process has ended before the caller moves on or destroys the QProcess.
    kmoni.terminate();
    if (!kmoni.waitForFinished(10000)) {
        kmoni.kill();
        kmoni.waitForFinished(5000);
    }
}

std::vector<QJsonObject> Reports(const TCliResult& r)
{
    std::vector<QJsonObject> out;
    for (const QByteArray& line : r.lines) {
        // A line that is not a JSON object yields an empty object whose "event" is undefined, so
        // such lines are skipped without error.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // Only objects with event "report" contribute their "report" member, kept in output order
        // so the last recorded and last replayed reports can be compared.
        if (o.value(QStringLiteral("event")) == QStringLiteral("report"))
            out.push_back(o.value(QStringLiteral("report")).toObject());
    }
    return out;
}

} // namespace

TEST(RecordReplayPrograms, MonitorRecordThenKmoniRecordingNow)
{
    ScopedDataFolder data;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Separate home folders keep the replay's Kyoshin.ini and port file apart from the live ones;
    // the recorded folder is not created here.
    const QString live = dir.filePath(QStringLiteral("live")), replay = dir.filePath(QStringLiteral("replay"));
    const QString recorded = dir.filePath(QStringLiteral("recorded"));
    QDir().mkpath(live);
    QDir().mkpath(replay);

    QProcess kmoni;
    ASSERT_TRUE(StartKmoni(kmoni, live, {QStringLiteral("--scenario"), QStringLiteral("tohoku-2011"), QStringLiteral("--now")}));
    // The monitor reads the site file that the live kmoni wrote into its home, runs 12 s and
    // records below the recorded folder; kmoni is stopped only after it returns.
    const TCliResult rec = RunSeismoraCli({QStringLiteral("monitor"), QStringLiteral("--sites"), live + QStringLiteral("/Kyoshin.ini"),
                                           QStringLiteral("--seconds"), QStringLiteral("12"), QStringLiteral("--record"), recorded});
    Stop(kmoni);
    ASSERT_EQ(rec.status, 0) << rec.err.toStdString();
    EXPECT_NE(rec.err.indexOf("recorded"), -1) << rec.err.toStdString();
    const std::vector<QJsonObject> recordedReports = Reports(rec);
    ASSERT_FALSE(recordedReports.empty()) << rec.err.toStdString();
    const auto span = TKmoniRecording(recorded).Span();
    ASSERT_TRUE(span);
    // Twelve seconds of monitoring must leave at least 10 recorded files in the span.
    ASSERT_GE(span->Files, 10);

    // The replay, its first recorded second now.
    ASSERT_TRUE(StartKmoni(kmoni, replay, {QStringLiteral("--recording"), recorded, QStringLiteral("--now")}));
    // Seconds from the first recorded second to JST now, taken right after the replay starts; e.g.
    // a first second 600 s ago gives shift 600, used to rebuild the moved URL below.
    const int64_t shift = DateTimeToUnixWall(JstNow()) - DateTimeToUnixWall(span->First);
    // The eew run lasts the recorded span plus 4 s, e.g. a span of 11 s gives --seconds 15,
    // leaving room for the publication delays of the last second.
    const TCliResult eew = RunSeismoraCli({QStringLiteral("eew"), QStringLiteral("--sites"), replay + QStringLiteral("/Kyoshin.ini"),
                                           QStringLiteral("--seconds"), QString::number(DateTimeToUnixWall(span->Last) - DateTimeToUnixWall(span->First) + 4)});
    // A recorded picture, asked at its moved address once published: the recorded bytes.
    TMemIniFile ini;
    ASSERT_TRUE(ini.LoadFromFile(replay + QStringLiteral("/Kyoshin.ini")));
    const QString base = ini.ReadString(QStringLiteral("Site_3"), QStringLiteral("BaseURL"));
    QDirIterator it(recorded + QStringLiteral("/data/map_img/RealTimeImg"), QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(it.hasNext());
    const QString file = it.next();
    // The recording mirrors the URL path layout, so the path relative to its folder appended to
    // the site's BaseURL forms the request URL.
    const QString relative = QDir(recorded).relativeFilePath(file);
    const auto second = TKmoniRecording::SecondOf(relative);
    ASSERT_TRUE(second);
    const TDateTime moved = UnixWallToDateTime(DateTimeToUnixWall(*second) + shift);
    QString url = base + relative;
    // The 14-digit stamp is replaced first; e.g. a stamp ending 120000 with shift 600 ends 121000.
    // The date folder is matched with its slashes, so only the folder changes and never the
    // stamp's first eight digits.
    url.replace(FormatDateTime(QStringLiteral("yyyymmddhhnnss"), *second), FormatDateTime(QStringLiteral("yyyymmddhhnnss"), moved));
    url.replace(u'/' + FormatDateTime(QStringLiteral("yyyymmdd"), *second) + u'/', u'/' + FormatDateTime(QStringLiteral("yyyymmdd"), moved) + u'/');
    THttpClient client;
    const THttpResult got = client.Get(url);
    // kmoni is stopped before the ASSERTs below, which could return early and leave it running.
    Stop(kmoni);
    EXPECT_EQ(got.Status, 200) << url.toStdString();
    EXPECT_EQ(got.Body, ReadFile(file));

    // The replayed early warnings are recorded ones, with the same contents; the last is the same.
    ASSERT_EQ(eew.status, 0) << eew.err.toStdString();
    const std::vector<QJsonObject> replayed = Reports(eew);
    ASSERT_FALSE(replayed.empty()) << eew.err.toStdString();
    // Both objects are taken by value, so removing ReceivedTime, the only field allowed to differ
    // between runs, leaves the stored reports untouched.
    const auto same = [](QJsonObject a, QJsonObject b) {
        for (QJsonObject* o : {&a, &b})
            o->remove(QStringLiteral("ReceivedTime"));
        return a == b;
    };
    // Each replayed report must equal some recorded one; replayed ones may be fewer, but the final
    // report must match the final recorded one.
    for (const QJsonObject& r : replayed)
        EXPECT_TRUE(std::any_of(recordedReports.begin(), recordedReports.end(), [&](const QJsonObject& o) { return same(o, r); }))
            << QJsonDocument(r).toJson().toStdString();
    EXPECT_TRUE(same(replayed.back(), recordedReports.back()));
}
