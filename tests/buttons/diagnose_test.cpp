// The diagnosis rows: the clock row's thresholds, and `seismora-cli diagnose` on this machine
// with its services running (all green) and with one of them gone (that row red).
#include "standins/sntp/sntp_server.h"
#include "test_support.h"
#include "views/diagnosis_checks.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// item -> (level, state)
QMap<QString, std::pair<int, QString>> Diagnose(int sntpPort)
{
    const testsupport::TCliResult r =
        testsupport::RunSeismoraCli({"diagnose", "--ntp-server", QStringLiteral("127.0.0.1:%1").arg(sntpPort), "--timeout", "1000"});
    // The exit status must be 0 on every run, including the later runs where some rows are red.
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    QMap<QString, std::pair<int, QString>> rows;
    for (const QByteArray& line : r.lines) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // Rows are keyed by item name. If an item appears twice, the later line replaces the
        // earlier one.
        rows[o["item"].toString()] = {o["level"].toInt(), o["state"].toString()};
    }
    return rows;
}

} // namespace

TEST(Diagnosis, ClockRowByOffset)
{
    // The cases trace the clock row's rules. An unanswered query gives "NG (不明)" at level 2.
    // Offsets of ±300 ms are OK at level 0 whatever their sign. 1500 ms is shown in seconds at
    // level 1. 3000 ms and up use hh:mm:ss.zzz at level 2, so 3723004 ms = 1 h 2 min 3 s 4 ms
    // becomes "01:02:03.004".
    const struct {
        bool Answered;
        int64_t Ms;
        const char* Text;
        const char* Level;
    } cases[] = {
        {false, 0, "NG (不明)", "2"},
        {true, 300, "OK (300ミリ秒)", "0"},
        {true, -300, "OK (-300ミリ秒)", "0"},
        {true, 1500, "NG (01.500秒)", "1"},
        {true, 3000, "NG (00:00:03.000)", "2"},
        {true, 3723004, "NG (01:02:03.004)", "2"},
    };
    for (const auto& c : cases) {
        const TDiagRow row = ClockRow(c.Answered, c.Ms);
        EXPECT_EQ(row.Text, QString::fromUtf8(c.Text)) << c.Ms;
        EXPECT_EQ(row.Level, QString::fromUtf8(c.Level)) << c.Ms;
    }
}

TEST(Diagnosis, ServicesOfThisMachineGreenAndAStoppedOneRed)
{
    // The test is skipped unless both the session bus and the sound server variables are set.
    if (qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty() || qgetenv("SEISMORA_PULSE").isEmpty())
        GTEST_SKIP() << "needs the session bus and the sound server of scripts/with-services";
    // A 300 ms offset falls in the OK band above, so the "PC時計" row is expected at level 0.
    TSntpServer sntp(300);
    ASSERT_TRUE(sntp.Start());
    const QByteArray xvfb = qgetenv("SEISMORA_XVFB_DISPLAY");
    // `DISPLAY` is pointed at the virtual display when one is given, and otherwise kept as it is;
    // the previous value is restored at the end of the scope.
    testsupport::ScopedEnv display("DISPLAY", xvfb.isEmpty() ? qgetenv("DISPLAY") : xvfb);

    auto rows = Diagnose(sntp.Port());
    // The tray host of the test services may still be starting.
    for (int i = 0; i < 10 && !qgetenv("DISPLAY").isEmpty() && rows.value("通知領域").first != 0; ++i) {
        QThread::msleep(300);
        rows = Diagnose(sntp.Port());
    }
    for (const char* item : {"セッションバス", "サウンドデバイス", "キーチェーン", "空きディスク", "OS"})
        EXPECT_EQ(rows.value(QString::fromUtf8(item)).first, 0) << item << " " << rows.value(QString::fromUtf8(item)).second.toStdString();
    EXPECT_EQ(rows.value("PC時計").first, 0) << rows.value("PC時計").second.toStdString();
    if (!qgetenv("DISPLAY").isEmpty()) {
        EXPECT_EQ(rows.value("デスクトップセッション").first, 0);
        EXPECT_EQ(rows.value("通知領域").first, 0) << "no tray host on " << qgetenv("DISPLAY").toStdString();
    }
    // For this row the test checks the state text and not the level.
    EXPECT_EQ(rows.value("スタートアップ").second, "未設定");

    {
        // Both variables point at paths that do not exist, and they are restored when this block
        // ends, so only this one run sees the broken services.
        testsupport::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        testsupport::ScopedEnv pulse("PULSE_SERVER", "unix:/nonexistent/pulse");
        rows = Diagnose(sntp.Port());
    }
    // A missing bus is red (level 2), the keychain row drops to level 1, and a missing sound
    // server is red.
    EXPECT_EQ(rows.value("セッションバス").first, 2);
    EXPECT_EQ(rows.value("キーチェーン").first, 1);
    EXPECT_EQ(rows.value("サウンドデバイス").first, 2);

    sntp.SetSilent(true);
    EXPECT_EQ(Diagnose(sntp.Port()).value("PC時計"), std::make_pair(2, QStringLiteral("NG (不明)")));
}
