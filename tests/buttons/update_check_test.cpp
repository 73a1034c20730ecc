// The version check against a loopback server, the version comparison and the log files.
#include "app/log_files.h"
#include "app/update_check.h"
#include "buttons/version_server.h"
#include "test_support.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using buttontest::TVersionServer;

// Order is empty when either side is not a plain dotted number. Parts are compared one by one as
// integers: "0.10" against "0.9" gives 10 > 9, so the result is 1. Missing trailing parts count as
// zero, so "1.2" equals "1.2.0". Surrounding spaces are ignored. An empty part, a sign, a letter
// or an oversized part yields no order.
TEST(VersionCompare, ComparesDottedVersionsAsNumbers)
{
    const struct {
        const char* A;
        const char* B;
        std::optional<int> Order;
    } cases[] = {
        {"0.10", "0.9", 1},          {"0.9", "0.10", -1},   {"1.2", "1.2.0", 0},     {"1.2.0.65", "1.2.0.7", 1},
        {"0.2.0.65", "0.2.0.65", 0}, {"2", "10", -1},       {"1.x", "1.0", {}},      {"", "1", {}},
        {"1..2", "1.2", {}},         {"-1", "1", {}},       {" 1.0 ", "1", 0},       {"99999999999", "1", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareVersions(QString::fromLatin1(c.A), QString::fromLatin1(c.B)), c.Order) << c.A << " vs " << c.B;
}

// The server's files are "seismora X" lines with trailing CRLF or spaces. Only a version above
// "0.9" is Newer; an older one still counts as Current. A body with no version is Garbage, and a
// 404 is Failed; both leave Latest empty.
TEST(VersionCheck, OnlyANewerPublishedVersionIsAnUpdate)
{
    TVersionServer server;
    const struct {
        const char* Path;
        TVersionCheck::TOutcome Outcome;
        const char* Latest;
    } cases[] = {
        {"/newer", TVersionCheck::Newer, "0.10.0"},
        {"/equal", TVersionCheck::Current, "0.9.0"},
        {"/older", TVersionCheck::Current, "0.8.12"}, // never announced as an update
        {"/garbage", TVersionCheck::Garbage, ""},
        {"/missing", TVersionCheck::Failed, ""},
    };
    for (const auto& c : cases) {
        const TVersionCheck r = CheckPublishedVersion(server.Url(c.Path), QStringLiteral("0.9"), 5000);
        EXPECT_EQ(r.Outcome, c.Outcome) << c.Path;
        EXPECT_EQ(r.Latest, QString::fromUtf8(c.Latest)) << c.Path;
    }
    // The message depends only on the outcome: Newer asks for a download, and Current reports the
    // newest version in use.
    EXPECT_EQ(CheckPublishedVersion(server.Url("/newer"), "0.9", 5000).Message(),
              QStringLiteral("新しいバージョンに更新ができます。\r\n下記サイトからダウンロードしてください。"));
    EXPECT_EQ(CheckPublishedVersion(server.Url("/older"), "0.9", 5000).Message(), QStringLiteral("最新のバージョンのファイルを使用中です。"));
    // For a failed request, Error holds the HTTP status.
    const TVersionCheck missing = CheckPublishedVersion(server.Url("/missing"), "0.9", 5000);
    EXPECT_EQ(missing.Error, QStringLiteral("HTTP 404"));
}

// /slow holds its answer for up to about 3 s, so a 300 ms limit must end as Failed with an error
// text. The server's destructor releases the handler.
TEST(VersionCheck, ASilentServerTimesOut)
{
    TVersionServer server;
    const TVersionCheck r = CheckPublishedVersion(server.Url("/slow"), QStringLiteral("0.9"), 300);
    EXPECT_EQ(r.Outcome, TVersionCheck::Failed);
    EXPECT_FALSE(r.Error.isEmpty());
}

TEST(LogFiles, ReadsTheTailOfALargeLogAtALineStartAndEmptiesTheFile)
{
    testsupport::ScopedDataFolder data;
    const QString path = ViewedLogPath(1);
    EXPECT_TRUE(path.endsWith(QStringLiteral("/EqSokuho.log")));
    EXPECT_TRUE(ViewedLogPath(2).endsWith(QStringLiteral("/EqInfo.log")));
    EXPECT_TRUE(ViewedLogPath(3).endsWith(QStringLiteral("/EqError.log")));
    EXPECT_TRUE(ViewedLogPath(4).endsWith(QStringLiteral("/EqKMMonitor.log")));
    // Only the numbers 1 to 4 name a log; any other number gives an empty path.
    EXPECT_TRUE(ViewedLogPath(5).isEmpty());

    EXPECT_FALSE(ReadLogText(path).Exists);
    // Emptying a missing file counts as success and creates nothing.
    EXPECT_TRUE(EmptyLogFile(path)); // a missing file stays missing
    EXPECT_FALSE(QFile::exists(path));

    QByteArray bytes;
    for (int i = 0; i < 1000; ++i)
        bytes += QStringLiteral("2026/12/13 10:00:00-行 %1\r\n").arg(i, 4, 10, QLatin1Char('0')).toUtf8();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();

    const TLogText whole = ReadLogText(path);
    EXPECT_EQ(whole.Skipped, 0);
    EXPECT_EQ(whole.Text.toUtf8(), bytes);

    // With a 1000-byte limit, the text starts at the next line start inside the tail, and the
    // bytes before it are counted in Skipped, so Skipped plus the text length gives the file size.
    const TLogText tail = ReadLogText(path, 1000);
    EXPECT_GT(tail.Skipped, 0);
    EXPECT_TRUE(tail.Text.startsWith(QStringLiteral("2026/12/13"))) << tail.Text.left(40).toStdString();
    EXPECT_TRUE(tail.Text.endsWith(QStringLiteral("行 0999\r\n")));
    EXPECT_EQ(tail.Skipped + tail.Text.toUtf8().size(), bytes.size());

    // An existing log is truncated to zero bytes, not deleted.
    EXPECT_TRUE(EmptyLogFile(path));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
}
