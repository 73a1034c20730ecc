// A first start without a client: watching at once, the first-start window and the page
// "現在地", on temporary folders with the real main window and display offscreen.

#include "app/first_start_form.h"
#include "app/main_form.h"
#include "app/place_editor.h"
#include "app/place_page.h"
#include "app/window_table.h"
#include "app/app_test_support.h"
#include "core/files.h"
#include "core/ini_file.h"
#include "display/widgets/simulation_form.h"
#include "monitor/station_list.h"
#include "warning/eew_from_monitor.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace apptest;

namespace {

// A monitor site with an answer address where nothing listens: the source keeps asking.
void WriteLoopbackSites(const TMainFormFixture& f)
{
    // ASSERT_TRUE in a void helper returns only from this helper, not from the calling test. The
    // file must be in the data folder before Create, so the form finds this single site when it
    // starts.
    QFile ini(f.Data.File(QStringLiteral("Kyoshin.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Site_3]\nName=loopback\nBaseURL=http://127.0.0.1:9/\nEEW=(BaseURL)eew/(datetime).json\n");
}

// This uses EXPECT_TRUE because gtest's ASSERT needs a void function. If loading fails, the
// returned ini is empty and every Read falls back to its default. The callers pick defaults
// opposite to the value they expect, such as ReadBool(..., true) checked with EXPECT_FALSE, so a
// missing file still fails the test.
TMemIniFile Written(const TMainFormFixture& f)
{
    TMemIniFile ini;
    EXPECT_TRUE(ini.LoadFromFile(f.Data.File(QStringLiteral("Seismora.ini"))));
    return ini;
}

} // namespace

// No settings file is written, so the absence of Seismora.ini alone makes FirstStart true and
// turns SNMonitor on.
TEST(FirstStart, WithoutASettingsFileTheProgramWatchesAtOnce)
{
    TMainFormFixture f;
    WriteLoopbackSites(f);
    TSeismoraMainForm& form = f.Create();
    ASSERT_TRUE(form.FirstStart());
    EXPECT_TRUE(form.Settings().MainForm.SNMonitor);

    // The windows are built after the form and handed to it through SetWindows. At the end the
    // test detaches them with SetWindows(nullptr) before DestroyAll, and that order is kept.
    TAppWindows windows;
    TWindowContext context{form.Settings(), form};
    windows.CreateAll(context);
    form.SetWindows(&windows);
    auto* display = dynamic_cast<TSimulationForm*>(windows.Widget(TWindowId::SimulationForm));
    ASSERT_TRUE(display);
    // No client: the monitor's early warnings run from the first moment, not 5 s later.
    EXPECT_TRUE(display->EewSourceRunning());

    // Switched off in the first-start window: the source stops.
    TFirstStartForm* first = OfferFirstStart(form);
    ASSERT_TRUE(first);
    // The QPointer becomes null once the window deletes itself, which the qWaitFor below waits
    // for. The raw pointer first must not be touched after that.
    QPointer<TFirstStartForm> guard(first);
    first->MonitorEew()->setChecked(false);
    first->AutoStart()->setChecked(false);
    QTest::mouseClick(first->FinishButton(), Qt::LeftButton);
    // The source is checked right after the click and before any waiting, so Finish must stop it
    // synchronously.
    EXPECT_FALSE(display->EewSourceRunning());
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 2000));

    // The shutdown writes whether a watcher ran.
    form.CloseProgram();
    // The key is read with a default of true, so a shutdown that wrote nothing fails here as well.
    EXPECT_FALSE(Written(f).ReadBool(QStringLiteral("MainForm"), QStringLiteral("SNMonitor"), true));
    form.SetWindows(nullptr);
    windows.DestroyAll();
}

TEST(FirstStart, ASettingsFileMeansNoFirstStart)
{
    TMainFormFixture f;
    // Any settings file, even one holding only SNMonitor=0, means this is not a first start, and
    // OfferFirstStart then returns nullptr.
    f.WriteSettings("[MainForm]\nSNMonitor=0\n");
    TSeismoraMainForm& form = f.Create();
    EXPECT_FALSE(form.FirstStart());
    EXPECT_FALSE(form.Settings().MainForm.SNMonitor);
    EXPECT_EQ(OfferFirstStart(form), nullptr);
}

TEST(FirstStart, FinishingWritesAndAppliesTheChoices)
{
    TMainFormFixture f;
    TSeismoraMainForm& form = f.Create();
    TFirstStartForm* first = OfferFirstStart(form);
    ASSERT_TRUE(first);
    QPointer<TFirstStartForm> guard(first);
    EXPECT_TRUE(first->ClientState()->text().contains(QStringLiteral("見つかりません")));
    // The editor takes the typed longitude 135.5 and latitude 34.69 only through TakeTypedPoint.
    // The checks below expect that point to resolve to area code 520 in 大阪府.
    EXPECT_TRUE(first->MonitorEew()->isChecked()) << "on by default without a client";

    first->Editor()->LonEdit()->setText(QStringLiteral("135.5"));
    first->Editor()->LatEdit()->setText(QStringLiteral("34.69"));
    ASSERT_TRUE(first->Editor()->TakeTypedPoint());
    first->Notifications()->setChecked(false);
    first->AutoStart()->setChecked(true);
    QTest::mouseClick(first->FinishButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 2000)) << "the window closes and deletes itself";

    // In force at once, and written at once.
    EXPECT_EQ(UserPlace().AreaCode, QStringLiteral("520"));
    EXPECT_EQ(UserPlace().Prefecture, QStringLiteral("大阪府"));
    const TMemIniFile ini = Written(f);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Place"), QStringLiteral("AreaCode"), QString()), QStringLiteral("520"));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Place"), QStringLiteral("Own"), false));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Kyoshin"), QStringLiteral("EEWSource"), -1), int(TEewSourceMode::Automatic));
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("Notification"), QStringLiteral("Enabled"), true));
    // A checked AutoStart writes the desktop entry under the fixture's config folder.
    EXPECT_TRUE(QFile::exists(f.ConfigFolder() + QStringLiteral("/autostart/seismora.desktop")));
    // The page shows the new place.
    auto* page = static_cast<TPlacePage*>(form.Page(QStringLiteral("基本設定"), QStringLiteral("現在地")));
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->Editor()->Place());
    EXPECT_EQ(page->Editor()->Place()->AreaCode, QStringLiteral("520"));
    // The global place is reset so later tests start from the default one.
    SetUserPlace(TUserPlace{});
}

TEST(FirstStart, CancellingKeepsTheDefaults)
{
    TMainFormFixture f;
    TSeismoraMainForm& form = f.Create();
    const TUserPlace before = UserPlace();
    TFirstStartForm* first = OfferFirstStart(form);
    ASSERT_TRUE(first);
    QPointer<TFirstStartForm> guard(first);
    // The point set in the editor is discarded on Cancel. The checks below show that neither
    // Seismora.ini nor the autostart entry is created.
    first->Editor()->SetPoint(141.35, 43.06);
    QTest::mouseClick(first->CancelButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 2000));
    EXPECT_EQ(UserPlace().AreaCode, before.AreaCode);
    EXPECT_FALSE(QFile::exists(f.Data.File(QStringLiteral("Seismora.ini"))));
    EXPECT_FALSE(QFile::exists(f.ConfigFolder() + QStringLiteral("/autostart/seismora.desktop")));
}

TEST(PlacePage, ApplyMakesTheChosenPlaceThePlaceInForce)
{
    TMainFormFixture f;
    f.WriteSettings("[Place]\nAmplification=1.5\n");
    TSeismoraMainForm& form = f.Create();
    // With no place in the file and no client, the default is area 350. Amplification=1.5 from the
    // file is still read into the place.
    EXPECT_EQ(UserPlace().AreaCode, QStringLiteral("350")) << "nothing set, no client: Tokyo";
    EXPECT_DOUBLE_EQ(UserPlace().Amplification, 1.5);
    auto* page = static_cast<TPlacePage*>(form.Page(QStringLiteral("基本設定"), QStringLiteral("現在地")));
    ASSERT_TRUE(page);
    // Apply stays disabled until the editor changes, and the chosen point only comes into force
    // when Apply is clicked. The point 127.68, 26.21 yields area 801 with PrefCode 80.
    EXPECT_FALSE(form.ApplyButton()->isEnabled());
    ASSERT_TRUE(page->Editor()->SetPoint(127.68, 26.21));
    EXPECT_TRUE(form.ApplyButton()->isEnabled());
    EXPECT_EQ(UserPlace().AreaCode, QStringLiteral("350")) << "not before 適用";
    QTest::mouseClick(form.ApplyButton(), Qt::LeftButton);
    EXPECT_EQ(UserPlace().AreaCode, QStringLiteral("801"));
    EXPECT_EQ(UserPlace().PrefCode, 80);
    // Notifications off on the page "通知".
    TSettingsPage* notify = form.Page(QStringLiteral("基本設定"), QStringLiteral("通知"));
    ASSERT_TRUE(notify);
    auto* box = ButtonByText<QCheckBox>(notify, QStringLiteral("地震をデスクトップ通知で知らせる"));
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isChecked());
    box->setChecked(false);
    QTest::mouseClick(form.ApplyButton(), Qt::LeftButton);
    EXPECT_FALSE(form.Settings().Notification.Enabled);
    form.CloseProgram();
    const TMemIniFile ini = Written(f);
    // Longitude is read back as the string "127.68" after CloseProgram has written the settings.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Place"), QStringLiteral("Longitude"), QString()), QStringLiteral("127.68"));
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("Notification"), QStringLiteral("Enabled"), true));
    SetUserPlace(TUserPlace{});
}

TEST(PlacePage, TheNearestStationBoxFollowsANewPlace)
{
    TMainFormFixture f;
    TSeismoraSettings settings;
    // The lambda sets the global place, then computes NearestSpotIndex with a fresh queue pool.
    // Each call therefore also leaves that place in force for whatever comes next.
    const auto nearestAt = [](double lon, double lat) {
        TUserPlace p;
        p.Pos = TPosReal{Currency::FromDouble(lon), Currency::FromDouble(lat)};
        SetUserPlace(p);
        TKyoshinListQueue pool;
        return PrepareKyoshinQueue2(TPos{480, 485}, pool).NearestSpotIndex;
    };
    const auto tokyo = nearestAt(139.6917, 35.6894);
    const auto sapporo = nearestAt(141.35, 43.06);
    ASSERT_NE(tokyo, sapporo);
    // The place is set back to Tokyo before the display is built, so its constructor picks the
    // Tokyo station. After the move to Sapporo, SettingsChanged is what makes it look again.
    nearestAt(139.6917, 35.6894);
    TSimulationForm display(settings);
    EXPECT_EQ(display.NearestSpotIndex(), tokyo);
    nearestAt(141.35, 43.06);
    display.SettingsChanged();
    EXPECT_EQ(display.NearestSpotIndex(), sapporo);
    // Shutdown is called before the display leaves scope, and the place is then reset for later
    // tests.
    display.Shutdown();
    SetUserPlace(TUserPlace{});
}
