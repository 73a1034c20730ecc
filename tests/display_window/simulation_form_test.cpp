// The main display window driven in virtual time: reports reach it through its queue and
// message as from a watcher, the real event engine takes them in, the window pops up, fills
// its tab, list and panel, and hides when the close countdown has run out.

#include "settings/settings.h"
#include "core/currency.h"
#include "core/datetime.h"
#include "core/globals.h"
#include "display/report_view.h"
#include "display/widgets/report_panel.h"
#include "display/widgets/simulation_form.h"
#include "platform/messages.h"
#include "monitor/kyoshin_sites.h"
#include "support/display_fixture.h"
#include "warning/client_paths.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace displaytest;

namespace {
// Its cases read "SimulationForm.<case>".
using SimulationForm = DisplayFixture;
} // namespace

TEST_F(SimulationForm, AReportPopsTheWindowUpWithItsTabListRowAndPanel)
{
    ASSERT_FALSE(form->isVisible());
    Deliver(Report("20110311144640", 1, false, At(14, 46, 48)));
    RunUntil(At(14, 46, 49));
    ASSERT_TRUE(form->isVisible());
    EXPECT_TRUE(form->SokuhoMode().Has(smSokuho));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Seismora -- 緊急地震速報受信中"));
    ASSERT_EQ(form->TabCount(), 1);
    EXPECT_EQ(form->TabCaption(0), QStringLiteral("20110311144640"));

    QAbstractItemModel* model = form->ReportList(0)->model();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Warning);
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), QStringLiteral("1報"));
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), QStringLiteral("14:46:48"));
    EXPECT_EQ(model->data(model->index(0, 2)).toString(), QStringLiteral("38.1/142.9"));
    EXPECT_EQ(model->data(model->index(0, 3)).toString(), QStringLiteral("7.9"));
    EXPECT_EQ(model->data(model->index(0, 4)).toString(), QStringLiteral("10"));
    EXPECT_EQ(model->data(model->index(0, 5)).toString(), QStringLiteral("5.20"));
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("緯度/経度"));

    TReportPanel* panel = form->Panel();
    EXPECT_EQ(panel->OccurTimeBox->text(), QStringLiteral("2011/03/11 14:46:40"));
    EXPECT_EQ(panel->DepthBox->text(), QStringLiteral("10 km"));
    EXPECT_EQ(panel->MagnitudeBox->text(), QStringLiteral("7.9"));
    EXPECT_EQ(panel->ShindoBox->text(), QStringLiteral("5.2"));
    EXPECT_EQ(panel->AlarmBox->toPlainText(), QStringLiteral("計算結果: 正常"));
    // S wave at 14:47:35: 46 s left at 14:46:49.
    EXPECT_EQ(panel->SWaveBox->text(), QStringLiteral("46"));
    RunUntil(At(14, 46, 59));
    EXPECT_EQ(panel->SWaveBox->text(), QStringLiteral("36"));

    // Reports 2 and 4: a placeholder row for 3; 3 arriving later fills it.
    Deliver(Report("20110311144640", 2, false, At(14, 46, 59)));
    Deliver(Report("20110311144640", 4, false, At(14, 46, 59)));
    RunUntil(At(14, 47, 0));
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->data(model->index(2, 0)).toString(), QStringLiteral("3報"));
    EXPECT_EQ(model->data(model->index(2, 1)).toString(), QString());
    Deliver(Report("20110311144640", 3, false, At(14, 47, 0)));
    RunUntil(At(14, 47, 1));
    EXPECT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->data(model->index(2, 1)).toString(), QStringLiteral("14:47:00"));
}

TEST_F(SimulationForm, TheCloseCountdownHidesTheWindowAfterTheFinalReport)
{
    Deliver(Report("20110311144640", 1, false, At(14, 46, 48)));
    RunUntil(At(14, 46, 50));
    ASSERT_TRUE(form->isVisible());
    Deliver(Report("20110311144640", 2, true, At(14, 46, 50)));
    RunUntil(At(14, 47, 10));
    EXPECT_TRUE(form->isVisible()); // 30 s after the final report, not before
    RunUntil(At(14, 47, 30));
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->TabCount(), 0);
    EXPECT_EQ(form->EQCtrl(), nullptr);
    EXPECT_FALSE(form->SokuhoMode().Has(smSokuho));
    EXPECT_TRUE(form->SokuhoMode().Has(smWait));
}

// A report the engine refuses (a report number outside 1..99) must not leave the window in
// report mode with no event to end it.
TEST_F(SimulationForm, ARefusedReportLeavesTheWindowWaiting)
{
    for (const int ho : {0, 100, -3}) {
        SCOPED_TRACE(ho);
        Deliver(Report("20110311144640", ho, false, now));
        RunUntil(MSecsToDateTime(DateTimeToMSecs(now) + 1000));
        EXPECT_FALSE(form->SokuhoMode().Has(smSokuho));
        EXPECT_TRUE(form->SokuhoMode().Has(smWait));
        EXPECT_EQ(form->EQCtrl(), nullptr);
        EXPECT_EQ(form->TabCount(), 0);
        EXPECT_NE(form->windowTitle(), QStringLiteral("Seismora -- 緊急地震速報受信中"));
    }
    // A good report afterwards is taken as ever.
    Deliver(Report("20110311144640", 1, false, now));
    RunUntil(MSecsToDateTime(DateTimeToMSecs(now) + 1000));
    EXPECT_TRUE(form->SokuhoMode().Has(smSokuho));
    EXPECT_EQ(form->TabCount(), 1);
}

// Once shut down, a report message still in the queue makes no controller again (whose
// events would call back into members already gone when the window is destroyed).
TEST_F(SimulationForm, AReportAfterShutdownIsIgnored)
{
    Deliver(Report("20110311144640", 1, false, At(14, 46, 48)));
    RunUntil(At(14, 46, 49));
    ASSERT_NE(form->EQCtrl(), nullptr);
    form->Shutdown();
    EXPECT_EQ(form->EQCtrl(), nullptr);
    Deliver(Report("20110311144700", 1, false, At(14, 46, 49)));
    EXPECT_EQ(form->EQCtrl(), nullptr);
    PostMessage(form.get(), SimulationMsg::DataAlarm);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(form->EQCtrl(), nullptr);
}

TEST_F(SimulationForm, ASecondEarthquakeAddsATabAndATrainingReportIsKeptOut)
{
    Deliver(Report("20110311144640", 1, false, At(14, 46, 48)));
    RunUntil(At(14, 46, 49));
    TSokuhoRec second = Report("20110311145010", 1, false, At(14, 46, 49));
    second.Keido = C("141.2");
    second.Ido = C("36.2");
    TSokuhoRec training = Report("20990101000000", 1, false, At(14, 46, 49));
    training.AppType = apKunren;
    Deliver(training);
    Deliver(second);
    RunUntil(At(14, 46, 50));
    ASSERT_EQ(form->TabCount(), 2);
    EXPECT_EQ(form->TabCaption(1), QStringLiteral("20110311145010"));
    EXPECT_FALSE(form->SokuhoMode().Has(smKunren));
    EXPECT_EQ(form->EQCtrl()->Count(), 2);
    // Both epicentres are drawn: the frame differs from the map at each of them.
    const QImage& frame = form->Composer().Frame();
    for (const TPosReal& pos : {TPosReal{C("142.9"), C("38.1")}, TPosReal{C("141.2"), C("36.2")}}) {
        const QPoint p = form->Composer().ToWindow(form->Composer().MapPixel(pos));
        EXPECT_NE(frame.pixel(p), form->Composer().Base().pixel(p));
    }
}

TEST_F(SimulationForm, CapturesOfAnEventAreThisWindowSavedUnderItsIdentifier)
{
    settings.Capture.ImageCapture = true;
    settings.Capture.Case = {false, false, true, false}; // the final report
    form = std::make_unique<TSimulationForm>(settings);
    form->Clock = [this] { return now; };
    Deliver(Report("20110311144640", 1, true, At(14, 46, 48)));
    RunUntil(At(14, 47, 30));
    ASSERT_FALSE(form->isVisible());
    const QString capture = data.File(QStringLiteral("Capture/20110311144640_0.png"));
    const QImage picture(capture);
    ASSERT_FALSE(picture.isNull()) << qPrintable(capture);
    EXPECT_GE(picture.width(), kMapAreaSize.width()); // the window with its side panel, nothing around it
    EXPECT_GE(picture.height(), kMapAreaSize.height());

    // The capture button: this window only, named by the clock.
    form->OpenByUser();
    ASSERT_TRUE(form->CaptureNow());
    EXPECT_FALSE(QImage(data.File(QStringLiteral("Capture/20110311144730.png"))).isNull());
}

TEST_F(SimulationForm, StationListsRedrawTheBaseOrFeedTheOverlayAndGoBackToThePool)
{
    form->OpenByUser();
    form->KyoshinStart(kmUser);
    const std::size_t pool = form->KyoshinListPool().Count();
    ASSERT_GE(pool, 2u);
    auto accel = form->KyoshinListPool().Pop();
    auto intensity = form->KyoshinListPool().Pop();
    ASSERT_FALSE(accel->empty());
    for (TKyoshinRec& r : *accel) {
        r.Kind = acmap_s;
        r.Scale = 50;
        r.Color = qRgb(255, 0, 255);
    }
    for (TKyoshinRec& r : *intensity) {
        r.Kind = jma_s_B;
        r.Scale = uint8_t(r.Index % 90);
    }
    form->KyoshinDisplayQueue().Push(std::move(accel));
    form->KyoshinDisplayQueue().Push(std::move(intensity));
    PostMessage(form.get(), SimulationMsg::WMKyoshinReady);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(form->Composer().BaseWithStations());
    EXPECT_EQ(form->KyoshinListPool().Count(), pool);
    EXPECT_EQ(form->KyoshinDisplayQueue().Count(), 0u);

    // Stopped: lists go straight back, the map is drawn alone.
    form->KyoshinStop(kmUser);
    form->KyoshinDisplayQueue().Push(form->KyoshinListPool().Pop());
    PostMessage(form.get(), SimulationMsg::WMKyoshinReady);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(form->KyoshinListPool().Count(), pool);
}

TEST_F(SimulationForm, TheSideWindowWidensTheWindow)
{
    form->OpenByUser();
    QCoreApplication::processEvents();
    const int closed = form->width();
    EXPECT_LE(closed, 340); // the map area and a small margin
    form->ShowMeNow();
    QCoreApplication::processEvents();
    EXPECT_GE(form->width(), closed + 300);
    EXPECT_LE(form->width(), 680);
}

TEST_F(SimulationForm, TheMonitorEarlyWarningSourceStartsWhenNoClientIsInstalled)
{
    // No client folder in the application-data folder; a monitor site with an answer address
    // (nothing listens there: the source keeps asking).
    QTemporaryDir appData;
    ASSERT_TRUE(appData.isValid());
    const QString previousRoot = ClientAppDataRoot();
    SetClientAppDataRoot(appData.path());
    const std::shared_ptr<const TKyoshinSiteList> previousSites = KyoshinSites();
    TKyoshinSpotRec site;
    site.Name = QStringLiteral("loopback");
    site.BaseURL = QStringLiteral("http://127.0.0.1:9/");
    site.EEW = QStringLiteral("(BaseURL)eew/(datetime).json");
    SetKyoshinSites({site});

    settings.Kyoshin.EEWSource = int(TEewSourceMode::Off);
    form = std::make_unique<TSimulationForm>(settings);
    form->StartSNMonitor();
    EXPECT_FALSE(form->EewSourceRunning());

    settings.Kyoshin.EEWSource = int(TEewSourceMode::Automatic);
    form = std::make_unique<TSimulationForm>(settings);
    form->StartSNMonitor();
    EXPECT_TRUE(form->EewSourceRunning());
    // Changed and applied: the source follows at once.
    settings.Kyoshin.EEWSource = int(TEewSourceMode::Off);
    form->SettingsChanged();
    EXPECT_FALSE(form->EewSourceRunning());
    settings.Kyoshin.EEWSource = int(TEewSourceMode::On);
    form->SettingsChanged();
    EXPECT_TRUE(form->EewSourceRunning());
    form->Shutdown(); // stops and joins the source with the watchers
    EXPECT_FALSE(form->EewSourceRunning());

    form.reset();
    SetKyoshinSites(previousSites ? *previousSites : TKyoshinSiteList{});
    SetClientAppDataRoot(previousRoot);
}
