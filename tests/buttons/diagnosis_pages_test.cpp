// The diagnosis window's pages offscreen: the clients' settings with the place on the map,
// the reachability test against a loopback server, and the "PC時計" row written by the real
// clock thread of the monitor control window (asking an SNTP stand-in).
#include "app/window_table.h"
#include "buttons/version_server.h"
#include "core/area_list.h"
#include "core/geodesy.h"
#include "core/globals.h"
#include "monitor/widgets/km_ctrl_form.h"
#include "standins/sntp/sntp_server.h"
#include "test_support.h"
#include "views/widgets/diagnosis_form.h"
#include "warning/client_paths.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// The clients' application-data root pointed at a temporary folder for the scope.
class ScopedClientRoot {
public:
    // `m_dir` is declared first, so the temporary folder exists before `m_previous` records the
    // old root. The destructor restores the old root before the folder is removed.
    ScopedClientRoot() : m_previous(ClientAppDataRoot()) { SetClientAppDataRoot(m_dir.path()); }
    ~ScopedClientRoot() { SetClientAppDataRoot(m_previous); }
    // Writes the XML to the client's settings path under the temporary root, creating its parent
    // folders first. A failed `ASSERT_TRUE` here leaves only this helper, not the calling test.
    void Write(bool professional, const QByteArray& xml) const
    {
        const QString path = getAppPath(professional);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(xml);
    }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

class ScopedAreaList {
public:
    // Installs an area list with the single code 350, so the area-name cell can resolve it. The
    // destructor uninstalls the list by setting it to null.
    ScopedAreaList() { SetAreaCodeList(std::make_shared<const TAreaCodeList>(ParseAreaCodeList(QStringLiteral("東京都２３区,350,35\n")))); }
    ~ScopedAreaList() { SetAreaCodeList(nullptr); }
};

// Collects column 1 of each top-level row of the value list. In the cases below, cells 0–3 are
// prefecture, city, area code and area name, 4 is latitude, 5 is longitude and 6 is the last
// setting value.
QStringList Values(const TApplicationDiagnosisForm& form)
{
    QStringList cells;
    for (int i = 0; i < form.ValueList()->topLevelItemCount(); ++i)
        cells << form.ValueList()->topLevelItem(i)->text(1);
    return cells;
}

// Returns null until the checks have added a row named "PC時計".
QTreeWidgetItem* ClockItem(const TApplicationDiagnosisForm& form)
{
    for (int i = 0; i < form.SystemList()->topLevelItemCount(); ++i)
        if (form.SystemList()->topLevelItem(i)->text(0) == QStringLiteral("PC時計"))
            return form.SystemList()->topLevelItem(i);
    return nullptr;
}

const QByteArray kSetting = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<setting>\n"
                            "  <pref>東京都</pref>\n  <city>千代田区</city>\n  <areaCode>350</areaCode>\n"
                            "  <lat>35.0</lat>\n  <lon>135.0</lon>\n  <amp>1.45</amp>\n</setting>\n";

} // namespace

TEST(DiagnosisWindow, HasItsThreePages)
{
    TApplicationDiagnosisForm form;
    // The timeout choices run from 500 to 2000 ms in steps of 500, and the first, 500 ms, is
    // selected at the start.
    ASSERT_EQ(form.Pages()->count(), 3);
    EXPECT_EQ(form.Pages()->tabText(0), QStringLiteral("総合"));
    EXPECT_EQ(form.Pages()->tabText(1), QStringLiteral("SignalNow設定"));
    EXPECT_EQ(form.Pages()->tabText(2), QStringLiteral("ネットワーク状態"));
    QStringList timeouts;
    for (int i = 0; i < form.TimeoutBox()->count(); ++i)
        timeouts << form.TimeoutBox()->itemText(i);
    EXPECT_EQ(timeouts, QStringList({"500 ミリ秒", "1000 ミリ秒", "1500 ミリ秒", "2000 ミリ秒"}));
    EXPECT_EQ(form.TimeoutBox()->currentIndex(), 0);
}

TEST(DiagnosisWindow, SettingsPageShowsTheClientsPlace)
{
    ScopedClientRoot root;
    ScopedAreaList areas;
    TApplicationDiagnosisForm form;

    // No client: only the user's own place.
    form.PrepareSettingsPage();
    // With no client settings file under the root, only the user's own place can be chosen.
    EXPECT_FALSE(form.ExpressButton()->isEnabled());
    EXPECT_FALSE(form.ProfessionalButton()->isEnabled());
    ASSERT_TRUE(form.OwnPlaceButton()->isEnabled());
    form.BtnListUpdate(); // nothing chosen: empty cells
    EXPECT_EQ(Values(form), QStringList(7, QString()));
    // The global user place is saved and restored right after `BtnListUpdate`, because the cells
    // already hold the values by then.
    const TUserPlace saved = UserPlace();
    TUserPlace mine;
    // `TPosReal` takes longitude first, so 35.6894 is the latitude that cell 4 must start with.
    mine.Pos = TPosReal{Currency::FromDouble(139.6917), Currency::FromDouble(35.6894)};
    mine.AreaCode = QStringLiteral("350");
    mine.Prefecture = QStringLiteral("東京都");
    SetUserPlace(mine);
    form.OwnPlaceButton()->setChecked(true);
    form.BtnListUpdate();
    SetUserPlace(saved);
    // The city cell is empty because this place has no city set.
    EXPECT_EQ(Values(form).mid(0, 4), QStringList({"東京都", "", "350", "東京都２３区"}));
    EXPECT_TRUE(Values(form).at(4).startsWith("35.689"));

    // Express: the values as written; the place drawn on the map.
    root.Write(false, kSetting);
    // `PrepareSettingsPage` rescans the client files. Once the Express file exists, the own-place
    // source is disabled and also unchecked.
    form.PrepareSettingsPage();
    EXPECT_TRUE(form.ExpressButton()->isEnabled());
    EXPECT_FALSE(form.OwnPlaceButton()->isEnabled());
    EXPECT_FALSE(form.OwnPlaceButton()->isChecked()); // a source that went is no longer chosen
    form.ExpressButton()->setChecked(true);
    form.BtnListUpdate();
    const QStringList express = Values(form);
    EXPECT_EQ(express.mid(0, 4), QStringList({"東京都", "千代田区", "350", "東京都２３区"}));
    EXPECT_EQ(express.at(4).toDouble(), 35.0);
    EXPECT_EQ(express.at(5).toDouble(), 135.0);
    EXPECT_EQ(express.at(6), "1.45");
    // The expected pixel is computed with the map-coordinate function rather than written in by
    // hand, and it is reused below to check that the mark is gone.
    const TPos pixel = Pos2MapCord(TPosReal{Currency::FromDouble(135.6), Currency::FromDouble(35.6)}, TPos{300, 303},
                                   TPosReal{Currency::FromDouble(135.0), Currency::FromDouble(35.0)}, 15.3125);
    EXPECT_EQ(form.PlaceMap().pixelColor(pixel.X, pixel.Y), QColor(Qt::red));

    // Professional: the Tokyo datum converted to the world datum.
    root.Write(true, kSetting);
    form.PrepareSettingsPage();
    form.ProfessionalButton()->setChecked(true);
    form.BtnListUpdate();
    // The same 35.0 / 135.0 values, read as a Professional file, come out converted to about
    // 35.0032 / 134.9972, within 0.00005.
    EXPECT_NEAR(Values(form).at(4).toDouble(), 35.0032, 0.00005);
    EXPECT_NEAR(Values(form).at(5).toDouble(), 134.9972, 0.00005);

    // A latitude under another element's name is no latitude: no place, no mark.
    root.Write(false, QByteArray(kSetting).replace("<lat>35.0</lat>", "<latitude>35.0</latitude>"));
    form.ExpressButton()->setChecked(true);
    form.BtnListUpdate();
    EXPECT_TRUE(Values(form).at(4).isEmpty());
    EXPECT_TRUE(Values(form).at(5).isEmpty());
    EXPECT_NE(form.PlaceMap().pixelColor(pixel.X, pixel.Y), QColor(Qt::red));
}

TEST(DiagnosisWindow, NetworkPageTestsTheSitesUntilStopped)
{
    buttontest::TVersionServer server;
    bool network = false;
    TApplicationDiagnosisForm form;
    TAccessThreadOptions o;
    o.Site1 = server.Url("/site");
    // A loopback address on port 1 gives one unreachable site next to the reachable one from
    // `server`.
    o.Site2 = QStringLiteral("http://127.0.0.1:1/");
    o.TimeoutMs = 2000;
    const TDateTime fixed = 46004.0 + 10.0 / 24.0 + 7.0 / 1440.0; // 10:07
    // The clock is fixed, so the chart does not depend on the real time. `NetworkUp` reads
    // `network`, so the test can switch the network state between clicks.
    o.Clock = [fixed] { return fixed; };
    o.NetworkUp = [&network] { return network; };
    form.SetAccessOptions(o);
    form.show();

    // While `NetworkUp` returns false, the click starts no test and the buttons stay as they were.
    form.StartButton()->click(); // the network is down: nothing
    EXPECT_FALSE(form.TestRunning());
    EXPECT_TRUE(form.StartButton()->isEnabled());
    EXPECT_FALSE(form.StopButton()->isEnabled());

    network = true;
    // Index 3 is the "2000 ミリ秒" choice, which the chart then reports as its timeout.
    form.TimeoutBox()->setCurrentIndex(3);
    form.StartButton()->click();
    ASSERT_TRUE(form.TestRunning());
    EXPECT_FALSE(form.StartButton()->isEnabled());
    EXPECT_TRUE(form.StopButton()->isEnabled());
    // The count label reads "1" once the first round of both sites has completed.
    QTRY_COMPARE_WITH_TIMEOUT(form.CountLabel()->text(), QStringLiteral("1"), 5000);
    const QImage chart = form.SiteInfo()->Bitmap();
    // The probes in the same column must show green for one site and red for the other.
    EXPECT_EQ(chart.pixelColor(29 + 7, 20), TSiteInfo::Green());
    EXPECT_EQ(chart.pixelColor(29 + 7, 50), TSiteInfo::Red());
    EXPECT_EQ(form.SiteInfo()->TimeoutMs(), 2000);

    // Stopping destroys the chart object, so `SiteInfo()` becomes null, and the buttons switch
    // back.
    form.StopButton()->click();
    EXPECT_FALSE(form.TestRunning());
    EXPECT_EQ(form.SiteInfo(), nullptr);
    EXPECT_TRUE(form.StartButton()->isEnabled());
    EXPECT_FALSE(form.StopButton()->isEnabled());

    // A restart creates a fresh chart whose count begins at "0".
    form.StartButton()->click(); // a new test, a new chart; closing the window ends it
    EXPECT_TRUE(form.TestRunning());
    EXPECT_EQ(form.CountLabel()->text(), QStringLiteral("0"));
}

TEST(DiagnosisWindow, ClockRowIsWrittenByTheClockThread)
{
    TSntpServer sntp(1500);
    ASSERT_TRUE(sntp.Start());
    TKMCtrlOptions o;
    o.StartTimeMonitor = false;
    o.Servers = {TNtpServer{QStringLiteral("127.0.0.1"), sntp.Port()}};
    TKMCtrlForm ctrl(o);
    TDiagOptions d;
    d.TimeServers = {}; // would say "NG (不明)" if asked here
    TApplicationDiagnosisForm form(d);
    // The form is wired to the control window before the clock thread starts.
    WireDiagnosisClockRow(&form, &ctrl);

    form.SetClockRow(QStringLiteral("early"), QStringLiteral("2")); // no rows yet: ignored
    // The first `Tick` starts the clock thread, after which `Ntp()` is no longer null.
    ctrl.Ctrl().Tick(); // the clock thread starts
    ASSERT_NE(ctrl.Ctrl().Ntp(), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(ctrl.Ctrl().Ntp()->Count() >= 1, 5000);
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(!form.Running() && ClockItem(form), 10000);
    // The row the checks left empty is filled by the thread (ForceWrite) on a light yellow cell.
    QTRY_VERIFY_WITH_TIMEOUT(!ClockItem(form)->text(1).isEmpty(), 5000);
    QTreeWidgetItem* row = ClockItem(form);
    // A 1500 ms offset gives an "NG: " text containing "01.5" and level "1", the same band as 1500
    // ms in the clock row table of `ClockRow`.
    EXPECT_TRUE(row->text(1).startsWith(QStringLiteral("NG: "))) << row->text(1).toStdString();
    EXPECT_TRUE(row->text(1).contains(QStringLiteral("01.5"))) << row->text(1).toStdString();
    EXPECT_EQ(row->data(1, Qt::UserRole).toString(), QStringLiteral("1"));
    EXPECT_EQ(row->background(1).color(), QColor(0xFF, 0xFF, 0x80));
}
