// The clock window in its page: the buttons against the SNTP stand-in, the clock-change
// notice and the re-synchronisation after a resume.
#include "app/app_test_support.h"
#include "app/settings_pages.h"
#include "app/window_table.h"
#include "monitor/widgets/ntp_client_form.h"
#include "platform/message.h"
#include "platform/messages.h"
#include "standins/sntp/sntp_server.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace apptest;

namespace {

// Builds a creation order holding only the table entries whose id matches, in table order, so
// `CreateAll` makes just that one window and not every window in the table.
std::vector<TWindowEntry> Only(TWindowId id)
{
    std::vector<TWindowEntry> order;
    for (const TWindowEntry& e : WindowCreationOrder())
        if (e.Id == id)
            order.push_back(e);
    return order;
}

// Counts the lines that end with `tail`, so any prefix in front of the text does not matter, while
// a line that has the text somewhere other than its end is not counted.
int Count(const QStringList& lines, const QString& tail)
{
    return int(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.endsWith(tail); }));
}

} // namespace

TEST(ClockWindow, PageButtonsStartStopAndTryTheClientAgainstATimeServer)
{
    TSntpServer server(1500);
    ASSERT_TRUE(server.Start());
    TMainFormFixture f;
    TSeismoraMainForm& form = f.Create();
    TAppWindows windows;
    TWindowContext context{form.Settings(), form};
    // `SetWindows` is cleared at the end of the test because `windows` is declared after the
    // fixture and is destroyed first; clearing it means the form never keeps a pointer to the
    // destroyed table.
    windows.CreateAll(context, Only(TWindowId::NTPClientForm));
    form.SetWindows(&windows);
    auto* ntp = dynamic_cast<TNTPClientForm*>(windows.Widget(TWindowId::NTPClientForm));
    ASSERT_NE(ntp, nullptr);
    TSettingsPage* page = form.Page("ユーティリティ", "NTPクライアント");
    EXPECT_EQ(ntp->parentWidget() != nullptr, true); // shown inside its page

    static_cast<QLineEdit*>(FieldByLabel(page, "サーバー"))->setText("127.0.0.1");
    static_cast<QLineEdit*>(FieldByLabel(page, "ポート"))->setText(QString::number(server.Port()));
    ButtonByText<QPushButton>(page, "試す")->click();
    // The query runs asynchronously, so the test polls for up to 5 s until exactly one line ends
    // in "OK" and the client is no longer querying.
    QTRY_VERIFY_WITH_TIMEOUT(Count(ntp->Lines(), "OK") == 1 && !ntp->IsQuerying(), 5000);
    EXPECT_EQ(server.Answered(), 1);
    EXPECT_TRUE(ntp->Lines().join('\n').contains("LocalClockOffset:1.5") || ntp->Lines().join('\n').contains("LocalClockOffset:1.4"))
        << ntp->Lines().join('\n').toStdString();

    // Start and stop take effect as soon as the button is clicked, with no waiting, and each one
    // logs its line once.
    ButtonByText<QPushButton>(page, "開始")->click();
    EXPECT_TRUE(ntp->IsActive());
    EXPECT_EQ(Count(ntp->Lines(), "NTP Client START"), 1);
    ButtonByText<QPushButton>(page, "停止")->click();
    EXPECT_FALSE(ntp->IsActive());
    EXPECT_EQ(Count(ntp->Lines(), "NTP Client STOP"), 1);
    form.SetWindows(nullptr);
}

TEST(ClockWindow, ClockChangesCountedOnceIn5SecondsAndResyncAfterResume)
{
    TNTPClientForm ntp;
    int counted = 0, forced = 0;
    ntp.HardClockModified = [&] { ++counted; };
    ntp.ForceInternalNtp = [&] { ++forced; };
    const TDateTime t0 = 46000.5;
    // The first change is counted. The change 2 s later falls inside the 5 s window and is
    // swallowed. The change at t0 + 8 s is 6 s after the swallowed one and 8 s after the counted
    // one, past 5 s either way, so it is logged and counted a second time.
    ntp.OnTimeChange(t0);
    ntp.OnTimeChange(t0 + MSecsToDateTime(2000));
    EXPECT_EQ(Count(ntp.Lines(), "OK: PC Clock modified"), 1);
    ntp.OnTimeChange(t0 + MSecsToDateTime(8000));
    EXPECT_EQ(Count(ntp.Lines(), "OK: PC Clock modified"), 2);
    EXPECT_EQ(counted, 2);

    // Each pair is a wait time and the delay expected for it. All four cases fit "wait minus 4 s,
    // but never under 10 s": 16 gives 12 s, 30 gives 26 s, and 14 and 5 both give 10 s.
    const std::pair<int, int> delays[] = {{16, 12000}, {5, 10000}, {14, 10000}, {30, 26000}};
    for (auto [wait, ms] : delays)
        EXPECT_EQ(TNTPClientForm::ResyncDelayMs(wait), ms) << wait;

    // After a resume with the client stopped, the internal synchronisation is asked.
    ntp.SetWaitTime(16);
    // The message is queued rather than delivered at once, so the test polls until the event loop
    // has handled it.
    PostMessage(&ntp, NtpMsg::RestartTimer);
    QTRY_VERIFY_WITH_TIMEOUT(ntp.ResyncPending(), 2000);
    // The pending interval equals `ResyncDelayMs(16)` from the table above, because the wait time
    // was set to 16.
    EXPECT_EQ(ntp.ResyncIntervalMs(), 12000);
    // Running the pending resync calls `ForceInternalNtp` once and clears the pending flag.
    ntp.Resync();
    EXPECT_EQ(forced, 1);
    EXPECT_FALSE(ntp.ResyncPending());
}
