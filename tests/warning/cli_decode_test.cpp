// seismora-cli decode run as a real process on the fixture log.

#include "test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {
// Runs the seismora-cli binary as a child process with the given arguments and optional standard
// input, and collects its exit status, standard error and output lines.
TCliResult Cli(const QStringList& args, const QByteArray& input = {}) { return RunSeismoraCli(args, input); }
// Parses one output line as a JSON object; a line that is not valid JSON gives an empty object, so
// the field checks fail instead of crashing.
QJsonObject Obj(const QByteArray& line) { return QJsonDocument::fromJson(line).object(); }
} // namespace

TEST(CliDecode, PrintsOneObjectPerReportLine)
{
    const TCliResult r = Cli({"decode", "--app", "professional", FixturePath("client-logs/telegrams-sne.log")});
    ASSERT_EQ(r.status, 0) << r.err.constData();
    // The fixture log gives eleven report lines, each with one JSON object.
    ASSERT_EQ(r.lines.size(), 11);
    const QJsonObject first = Obj(r.lines[0]);
    EXPECT_EQ(first["line"].toInt(), 2);
    EXPECT_EQ(first["decoder"].toString(), "basic");
    EXPECT_TRUE(first["ok"].toBool());
    EXPECT_EQ(first["report"].toObject()["State"].toString(), "ksAlarm");
    EXPECT_EQ(first["report"].toObject()["AppType"].toString(), "apProfessional");
    const QJsonObject second = Obj(r.lines[1]);
    // The second object comes from the information line that follows the data line, decoded by the
    // "adv" decoder.
    EXPECT_EQ(second["decoder"].toString(), "adv");
    EXPECT_EQ(second["report"].toObject()["Shindo"].toDouble(), 4.8);
    EXPECT_EQ(second["report"].toObject()["State"].toString(), "ksNormal");
}

TEST(CliDecode, StandardInputAnyLineEndsAndErrors)
{
    const QByteArray in = "a\r2011/03/11 14:47:03 : データ受信: xx\nb\r\n2011/03/11 14:47:03 : 地震情報: 震度=1";
    const TCliResult r = Cli({"decode"}, in);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.lines.size(), 2);
    EXPECT_EQ(Obj(r.lines[0])["line"].toInt(), 2);
    EXPECT_FALSE(Obj(r.lines[0])["ok"].toBool());
    EXPECT_EQ(Obj(r.lines[1])["line"].toInt(), 4);

    // A file that cannot be read exits with status 2, and so does an unknown --app value.
    const TCliResult missing = Cli({"decode", "/nonexistent/sne.log"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.contains("cannot read")) << missing.err.constData();
    EXPECT_EQ(Cli({"decode", "--app", "bogus"}).status, 2);
}
