// The main display against the monitor stand-in on loopback: its two fetch threads start with
// the window, stay idle until the strong-motion display starts, then feed the base layer
// (thread A, the chosen kind) and the intensity overlay and the user's place (thread B), and
// stop with the window.

#include "alert/place_intensity.h"
#include "settings/settings.h"
#include "core/globals.h"
#include "display/widgets/simulation_form.h"
#include "fetch/fetch_test_support.h"
#include "monitor/kyoshin_fetch.h"
#include "platform/messages.h"
#include "platform/message.h"
#include "test_support.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace fetchtest;

namespace {

std::string Describe(const TKyoshinFetcher& f)
{
    const TKyoshinFetchStats s = f.Stats();
    return QStringLiteral("cycles %1 successes %2 requests %3 misses %4 refused %5 last error '%6'")
        .arg(s.Cycles).arg(s.Successes).arg(s.Requests).arg(s.Misses).arg(s.Refused).arg(s.LastError).toStdString();
}

class LiveMonitorDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Sendai, near the scenario's epicentre: the place shakes.
        TUserPlace place;
        place.Pos = TPosReal{Currency::FromDouble(140.87), Currency::FromDouble(38.26)};
        SetUserPlace(place);
        server = StartKmoni(-40);
        for (int site = 0; site < 3; ++site)
            SetSiteTimeDiffer(site, MSecsToDateTime(int64_t((kDelays[site] + kJitter) * 1000)));
        settings.Kyoshin.TimeOut = 800;
        settings.Kyoshin.WaitTime = 1;
        form = std::make_unique<TSimulationForm>(settings);
    }
    void TearDown() override
    {
        form.reset();
        server.reset();
        ResetSiteTimeDiffer();
        SetUserPlace(TUserPlace{});
    }
    QString Field(const char* name) const
    {
        const auto* field = form->findChild<QLineEdit*>(QString::fromLatin1(name));
        return field ? field->text() : QStringLiteral("<no field %1>").arg(QString::fromLatin1(name));
    }

    testsupport::ScopedDataFolder data;
    std::unique_ptr<TKmoniServer> server;
    TSeismoraSettings settings;
    std::unique_ptr<TSimulationForm> form;
};

} // namespace

TEST_F(LiveMonitorDisplay, FetchThreadsFollowTheDisplayAndFeedItsLayers)
{
    form->Start();
    ASSERT_NE(form->KyoshinA(), nullptr);
    ASSERT_NE(form->KyoshinB(), nullptr);
    EXPECT_EQ(form->KyoshinB()->Kind(), jma_s_B);
    // Created disabled: nothing is fetched while the display is off.
    EXPECT_FALSE(form->KyoshinA()->IsEnabled());
    EXPECT_FALSE(form->KyoshinB()->IsEnabled());
    EXPECT_FALSE(QTest::qWaitFor([&] { return form->KyoshinA()->Stats().Requests + form->KyoshinB()->Stats().Requests > 0; }, 1500));

    form->OpenByUser();
    ASSERT_TRUE(form->isVisible());
    form->KyoshinStart(kmUser); // the button "強震"
    ASSERT_TRUE(form->KyoshinA()->IsEnabled());
    ASSERT_TRUE(form->KyoshinB()->IsEnabled());

    // Thread A draws the stations into the base layer, thread B fills the overlay; both
    // cycle states reach the time fields through the window's own thread.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return form->Composer().BaseWithStations() && form->KyoshinB()->Stats().Successes > 0 && Field("K0").startsWith(u"T:")
            && Field("K1").startsWith(u"T:") && KMStateInSpot();
    }, 15000)) << "K0 " << Field("K0").toStdString() << " K1 " << Field("K1").toStdString() << " base "
               << form->Composer().BaseWithStations() << " place " << KMStateInSpot() << " A " << Describe(*form->KyoshinA())
               << " B " << Describe(*form->KyoshinB());
    EXPECT_EQ(form->KyoshinA()->Kind(), acmap_s);
    // What the speech's reminders say after the S wave: the shaking place's fresh reading.
    const std::optional<int> measured = TPlaceIntensity().NearestScale(CorrectedNow());
    ASSERT_TRUE(measured.has_value());
    EXPECT_GT(*measured, 30); // intensity above 0: the place shakes

    // The menu's kind reaches thread A without a restart.
    form->SetKyoshinKind(jma_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->KyoshinA()->Kind() == jma_s; }, 5000));
    EXPECT_EQ(form->KyoshinB()->Kind(), jma_s_B);

    // A suspend ends both threads; the resume's message makes new ones RebootTime seconds later
    // and the display runs again. The power log hears of both.
    QStringList powerLog;
    form->PowerLogAppended = [&](const QString& line) { powerLog << line; };
    form->KyoshinTerminate();
    EXPECT_TRUE(form->KyoshinRebooting());
    EXPECT_EQ(form->KyoshinA(), nullptr);
    EXPECT_EQ(form->KyoshinB(), nullptr);
    EXPECT_FALSE(form->SokuhoMode().Has(smKyoshin));
    QTest::qWait(300); // late cycle states of the ended threads do not overwrite the fields
    EXPECT_EQ(Field("K0"), u"停止中");
    EXPECT_EQ(Field("K1"), u"停止中");
    form->KyoshinTerminate(); // a second suspend before the resume: nothing more
    EXPECT_EQ(powerLog, QStringList{QStringLiteral("強震モニタ: 停止")});

    settings.Kyoshin.RebootTime = 1;
    PostMessage(form.get(), SimulationMsg::RebootKyoshin);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Field("K0") == u"再起動中"; }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->KyoshinRebooting(); }, 5000));
    ASSERT_NE(form->KyoshinA(), nullptr);
    EXPECT_EQ(form->KyoshinA()->Kind(), jma_s); // the kind chosen before the suspend
    EXPECT_TRUE(form->KyoshinA()->IsEnabled());
    EXPECT_TRUE(form->SokuhoMode().Has(smKyoshin));
    EXPECT_EQ(powerLog, (QStringList{QStringLiteral("強震モニタ: 停止"), QStringLiteral("強震モニタ: 再起動終了")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->KyoshinA()->Stats().Successes > 0 && Field("K0").startsWith(u"T:"); }, 10000))
        << Describe(*form->KyoshinA());

    // Stopping the display disables both threads ("待機中" in both fields); shutting down
    // ends them.
    form->KyoshinStop(kmAll);
    EXPECT_FALSE(form->KyoshinA()->IsEnabled());
    EXPECT_FALSE(form->KyoshinB()->IsEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Field("K0") == u"待機中" && Field("K1") == u"待機中"; }, 5000))
        << Field("K0").toStdString() << " " << Field("K1").toStdString();
    form->Shutdown();
    EXPECT_EQ(form->KyoshinA(), nullptr);
    EXPECT_EQ(form->KyoshinB(), nullptr);
}
