// The kmoni program as a user starts it: --now, Kyoshin.ini and the ports written, pictures
// that seismora-cli samples, the early-warning JSON of the moved scenario, a clean stop.

#include "kmoni/kmoni_test_support.h"

#include "core/ini_file.h"
#include "platform/http.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <curl/curl.h>
#include <gtest/gtest.h>

using namespace kmonitest;
using testsupport::WaitFor;

namespace {

// Each test starts kmoni as a child process with m_dir as its home. m_dir holds the port file, the
// captured output and the Kyoshin.ini that the program writes. Start must run before Key, Url or
// Terminate, because they read m_ini and the process that Start fills.
class KmoniProgramTest : public ::testing::Test {
protected:
    // Starts kmoni on tohoku-2011 with quick sites, Kyoshin.ini in its SEISMORA_HOME.
    void Start(QStringList extra)
    {
        // An ASSERT inside Start ends Start only. The calling test goes on with whatever state was
        // reached.
        ASSERT_TRUE(m_dir.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SEISMORA_HOME"), m_dir.path());
        m_kmoni.setProcessEnvironment(env);
        // The program logs every request: into a file, so that a pipe nobody reads while the
        // test polls never fills and stalls its answers.
        m_kmoni.setStandardOutputFile(m_dir.filePath(QStringLiteral("kmoni.out")));
        // Three delays and a jitter of 0.1 are passed, followed by any switches the test adds. The
        // sites' ports are written to the port file.
        m_kmoni.start(testsupport::BinDir() + QStringLiteral("/kmoni"),
                      QStringList{QStringLiteral("--scenario"), QStringLiteral("tohoku-2011"),
                                  QStringLiteral("--port-file"), m_dir.filePath(QStringLiteral("ports")),
                                  QStringLiteral("--delays"), QStringLiteral("0.2,0.3,0.4"), QStringLiteral("--jitter"), QStringLiteral("0.1")}
                          + extra);
        ASSERT_TRUE(m_kmoni.waitForStarted(5000));
        // Waits up to 20 s for the port file and prints stderr if it never comes.
        ASSERT_TRUE(WaitFor([&] { return QFile::exists(m_dir.filePath(QStringLiteral("ports"))); }, 20000))
            << m_kmoni.readAllStandardError().toStdString();
        // The port file comes after everything the program prints at start.
        ASSERT_TRUE(WaitFor([&] {
            // m_out keeps the output up to and including the ports line. The --now test reads the
            // printed start line from it.
            m_out = Output();
            return m_out.contains("kmoni: ports");
        }, 5000)) << m_out.toStdString();
        // Kyoshin.ini is read once, after the ports are known. Key and Url answer from this
        // snapshot.
        m_ini.LoadFromFile(m_dir.filePath(QStringLiteral("Kyoshin.ini")));
    }
    // Kills the program only if it is still running. Tests that called Terminate have already
    // stopped it.
    void TearDown() override
    {
        if (m_kmoni.state() != QProcess::NotRunning) {
            m_kmoni.kill();
            m_kmoni.waitForFinished(5000);
        }
    }

    // Sections are numbered from 1 (Site_1 to Site_3), unlike the server's own 0-based site
    // indices.
    QString Key(int site, const char* key) const
    {
        return m_ini.ReadString(QStringLiteral("Site_%1").arg(site), QLatin1String(key));
    }
    // Builds a request URL from the site's template under key, its BaseURL, the picture kind and
    // the second t.
    QString Url(int site, const char* key, const QString& kind, TDateTime t) const
    {
        return FillTemplate(Key(site, key), Key(site, "BaseURL"), kind, t);
    }
    // Ends the program as a user does; everything it printed.
    QByteArray Terminate()
    {
        m_kmoni.terminate();
        EXPECT_TRUE(m_kmoni.waitForFinished(10000));
        EXPECT_EQ(m_kmoni.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_kmoni.exitCode(), 0);
        return Output();
    }

    QTemporaryDir m_dir;
    QProcess m_kmoni;
    // Reads the output file afresh on every call. Returns an empty array if the file cannot be
    // opened.
    QByteArray Output() const
    {
        QFile f(m_dir.filePath(QStringLiteral("kmoni.out")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QByteArray m_out; // what the program printed up to its ports line
    TMemIniFile m_ini;
    THttpClient m_client;
};

// Stations whose scale is at least one intensity step above the quiet picture's.
int ShakingStations(const testsupport::TCliResult& quiet, const testsupport::TCliResult& now)
{
    // Stations are matched by line index, so both results must come from sampling with the same
    // station list. Lines past the shorter list are ignored.
    int shaking = 0;
    for (qsizetype i = 0; i < std::min(quiet.lines.size(), now.lines.size()); ++i) {
        const QJsonObject q = QJsonDocument::fromJson(quiet.lines[i]).object();
        const QJsonObject n = QJsonDocument::fromJson(now.lines[i]).object();
        // A line without a scale counts as no station reading.
        if (!n.contains(QStringLiteral("scale")))
            continue;
        const int before = q.value(QStringLiteral("scale")).toInt(), after = n.value(QStringLiteral("scale")).toInt();
        // A scale of 255 on either side is left out, and a rise of at least 10 counts. For
        // example, 120 then 131 counts, but 120 then 129 does not. The comparison adds 0 or 1.
        shaking += before != 255 && after != 255 && after >= before + 10;
    }
    return shaking;
}

TEST_F(KmoniProgramTest, SampledPicturesShowTheShakingSpreading)
{
    Start({});
    // The port file holds three ports separated by spaces. Each is trimmed because the last one
    // may carry a line end.
    const QStringList ports = QString::fromLatin1(testsupport::ReadFile(m_dir.filePath(QStringLiteral("ports")))).split(u' ');
    ASSERT_EQ(ports.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Key(i + 1, "BaseURL"), QStringLiteral("http://127.0.0.1:%1/").arg(ports[i].trimmed()));

    // Without --now the program keeps the scenario's own times, so the shipped quake's origin
    // addresses the right pictures.
    const TScenarioQuake quake = ShippedScenario(QStringLiteral("tohoku-2011")).Quakes.front();
    // Fetches site 3's jma_s picture for origin plus the given seconds, then feeds its bytes to
    // the CLI's sample command on standard input.
    const auto sample = [&](int64_t plus) {
        const THttpResult r = m_client.Get(Url(3, "ImageFile", QStringLiteral("jma_s"), AddSeconds(quake.OriginTime, plus)));
        EXPECT_EQ(r.Status, 200) << plus;
        const testsupport::TCliResult cli = testsupport::RunSeismoraCli({QStringLiteral("sample"), QStringLiteral("-")}, r.Body);
        EXPECT_EQ(cli.status, 0) << cli.err.toStdString();
        return cli;
    };
    // A picture from 5 s before the origin serves as the baseline for every later count.
    const auto quiet = sample(-5);
    int previous = 0;
    // The count must grow strictly at 25, 35 and 50 s after the origin, so the first must already
    // be above 0.
    for (int64_t plus : {25, 35, 50}) {
        const int shaking = ShakingStations(quiet, sample(plus));
        EXPECT_GT(shaking, previous) << "second " << plus << " after the origin";
        previous = shaking;
    }
    const QByteArray log = Terminate();
    EXPECT_TRUE(log.contains(" site 3 200 /data/map_img/RealTimeImg/jma_s/")) << log.toStdString();
    // Four requests in total: the quiet picture and the three samples. Any other request made by
    // the test would change this count.
    EXPECT_TRUE(log.contains("kmoni: stopped after 4 requests")) << log.toStdString();
}

TEST_F(KmoniProgramTest, NowMovesTheScenarioAsTheClientStandInDoes)
{
    // Besides --now, the two switches give site 1 a 500 answer and take site 2 down, as the checks
    // below confirm.
    Start({QStringLiteral("--now"), QStringLiteral("--fault"), QStringLiteral("500@1"), QStringLiteral("--fault"), QStringLiteral("down@2")});
    // The scenario as the program moved it: its start is printed.
    const QRegularExpression startLine(QStringLiteral("start (\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d)"));
    // The regular expression captures the printed start as "yyyy/MM/dd hh:mm:ss".
    const auto m = startLine.match(QString::fromUtf8(m_out));
    ASSERT_TRUE(m.hasMatch()) << m_out.toStdString();
    const auto start = ParseScenarioTime(m.captured(1));
    ASSERT_TRUE(start);
    // With --now, the printed start must lie within 5 s of the current time.
    EXPECT_LE(std::abs(DateTimeToUnixWall(*start) - DateTimeToUnixWall(JstNow())), 5);
    TScenario scenario = ShippedScenario(QStringLiteral("tohoku-2011"));
    // Moves the shipped scenario by the same offset the program used. If the program printed P and
    // the shipped start is S, every time moves by P minus S seconds.
    scenario.ShiftSeconds(DateTimeToUnixWall(*start) - DateTimeToUnixWall(scenario.Start));
    const TScenarioQuake& quake = scenario.Quakes.front();

    // The early-warning JSON names the event as the client stand-in moved to that start does.
    const QString eew = Url(3, "EEW", QString(), quake.Reports.front().IssueTime);
    THttpResult json;
    // The JSON for a second is answered only once that second is published. The request is
    // therefore repeated for up to 10 s until it returns 200.
    ASSERT_TRUE(WaitFor([&] { return (json = m_client.Get(eew)).Status == 200; }, 10000));
    const QJsonObject o = QJsonDocument::fromJson(json.Body).object();
    EXPECT_EQ(o.value(QStringLiteral("report_id")).toString(), quake.Id);
    EXPECT_EQ(o.value(QStringLiteral("report_num")).toString(), QStringLiteral("1"));

    // The command-line switches hold for their sites only.
    EXPECT_EQ(m_client.Get(Url(1, "ImageFile", QStringLiteral("jma_s"), quake.OriginTime)).Status, 500);
    const THttpResult down = m_client.Get(Url(2, "ImageFile", QStringLiteral("jma_s"), quake.OriginTime));
    // A site that is down refuses the connection outright, and curl reports it as
    // CURLE_COULDNT_CONNECT.
    EXPECT_EQ(down.CurlError, CURLE_COULDNT_CONNECT) << down.Describe().toStdString();
    EXPECT_NE(Key(2, "BaseURL"), QStringLiteral("http://127.0.0.1:0/")) << "a site that is down still has its port";
    // Site 3 has no fault switch, so it answers normally.
    EXPECT_EQ(m_client.Get(Url(3, "ImageFile", QStringLiteral("jma_s"), quake.OriginTime)).Status, 200);
    const QByteArray log = Terminate();
    EXPECT_TRUE(log.contains(" site 1 500 ")) << log.toStdString();
}

TEST(KmoniProgram, NeverOverwritesAKyoshinIniItDidNotWrite)
{
    QTemporaryDir home;
    // The file holds a Site_1 section of the program's own kind. Its contents differ from what
    // kmoni writes, so kmoni must not take it for its own.
    const QString path = home.filePath(QStringLiteral("Kyoshin.ini"));
    const QByteArray users = "[Site_1]\nName=monitor\nBaseURL=https://monitor.example.jp/\nImageFile=x.gif\n";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(users);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SEISMORA_HOME"), home.path());
    QProcess kmoni;
    kmoni.setProcessEnvironment(env);
    kmoni.start(testsupport::BinDir() + QStringLiteral("/kmoni"), {QStringLiteral("--scenario"), QStringLiteral("tohoku-2011")});
    // kmoni must end by itself, with no port file and no terminate, when it refuses the existing
    // ini.
    ASSERT_TRUE(kmoni.waitForFinished(20000));
    EXPECT_EQ(kmoni.exitCode(), 2);
    const QByteArray err = kmoni.readAllStandardError();
    EXPECT_TRUE(err.contains("is not the stand-in's and is left alone")) << err.toStdString();
    // The file must be unchanged byte for byte, not just still present.
    EXPECT_EQ(testsupport::ReadFile(path), users);
}

TEST(KmoniProgram, UnknownScenarioNamesTheShippedOnes)
{
    QProcess kmoni;
    // The name "tohoku" matches neither a file nor a shipped scenario. The --no-ini switch is
    // passed along with it.
    kmoni.start(testsupport::BinDir() + QStringLiteral("/kmoni"), {QStringLiteral("--scenario"), QStringLiteral("tohoku"), QStringLiteral("--no-ini")});
    ASSERT_TRUE(kmoni.waitForFinished(20000));
    EXPECT_EQ(kmoni.exitCode(), 2);
    const QString err = QString::fromUtf8(kmoni.readAllStandardError());
    EXPECT_TRUE(err.startsWith(QStringLiteral("kmoni: tohoku: no such file, and no scenario of that name"))) << err.toStdString();
    // The error lists the shipped scenario names so that a user can pick one.
    EXPECT_TRUE(err.contains(QStringLiteral("tohoku-2011, two-quakes"))) << err.toStdString();
}

} // namespace
