// seismora-cli geo run as a real process on the shipped data.

#include "test_support.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {
struct CliCase {
    QStringList Args;
    int Status;
    const char* Out; // expected standard output (trimmed); nullptr: not checked
};

// Runs seismora-cli from the build folder and waits up to 30 seconds; a timeout fails the check
// but still returns whatever exit code and trimmed standard output there are.
std::pair<int, QByteArray> Cli(const QStringList& args)
{
    QProcess p;
    p.start(testsupport::BinDir() + QStringLiteral("/seismora-cli"), args);
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitCode(), p.readAllStandardOutput().trimmed()};
}
} // namespace

TEST(CliGeo, AnswersFromTheShippedData)
{
    // Status 0 is an answer, 1 an unknown area code such as 999, and 2 bad usage: magnification 5,
    // a size without a height, a word where a number belongs, a missing argument or no subcommand.
    // An epicenter outside every region prints 0.
    const CliCase cases[] = {
        {{"mapxy", "135.6", "35.6"}, 0, "240 242"},
        {{"mapxy", "--mag", "4", "135.6", "35.6"}, 0, "960 970"},
        {{"mapxy", "--mag", "4", "--size", "1920x1940", "136.6", "35.6"}, 0, "1030 970"},
        {{"mapxy", "--size", "300x303", "--center", "135.6,35.6", "--zoom", "15.3125", "135.6", "35.6"}, 0, "150 152"},
        {{"distance", "139.7", "35.6", "139.7", "35.6"}, 0, "0.000"},
        {{"epicenter", "139.75", "35.69"}, 0, "350\t東京都２３区"},
        {{"epicenter", "155.0", "40.0"}, 0, "0"},
        {{"area", "350"}, 0, "東京都２３区\t35"},
        {{"area", "355"}, 0, "伊豆大島\t91"},
        {{"area", "999"}, 1, ""},
        {{"mapxy", "--mag", "5", "135.6", "35.6"}, 2, ""},
        {{"mapxy", "--size", "480", "135.6", "35.6"}, 2, ""},
        {{"distance", "139.7", "north", "1", "2"}, 2, ""},
        {{"epicenter", "139.75"}, 2, ""},
        {{}, 2, ""},
    };
    for (const CliCase& c : cases) {
        // Each case runs under the geo subcommand, which is prefixed here rather than repeated in
        // the table.
        QStringList args = {QStringLiteral("geo")};
        args += c.Args;
        SCOPED_TRACE(args.join(u' ').toStdString());
        const auto [status, out] = Cli(args);
        EXPECT_EQ(status, c.Status);
        EXPECT_EQ(QString::fromUtf8(out), QString::fromUtf8(c.Out));
    }
    // Tokyo to Osaka is checked with a tolerance, near 395.5 km, instead of as exact printed text.
    const auto [status, out] = Cli({"geo", "distance", "139.7", "35.6", "135.5", "34.7"});
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(out.toDouble(), 395.5, 0.5);
}
