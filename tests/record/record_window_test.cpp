// The record windows offscreen: epicentre names in the main display's panel.

#include "record/record_fixture.h"

#include "display/widgets/report_panel.h"

#include <QLabel>

using namespace recordtest;

TEST_F(DisplayFixture, TheConverterNamesTheEpicentreAndALaterNameWins)
{
    Deliver(Report("20110311144640", 1, false, At(14, 46, 48)));
    RunUntil(At(14, 46, 49));
    TReportPanel* panel = form->Panel();
    EXPECT_EQ(panel->AreaBox->text(), QStringLiteral("三陸沖(288)"));
    EXPECT_EQ(panel->MaxShindoBox->text(), QString());

    // A name source's record: queue + WM_USER+4; the panel follows at once.
    form->EpiCenterQueue().Push(std::make_unique<TEpiCenterRec>(
        TEpiCenterRec{ectKMEEW, QStringLiteral("20110311144640"), QStringLiteral("287"), QStringLiteral("宮城県沖"), true, QStringLiteral("5弱")}));
    form->EpiCenterQueue().Push(std::make_unique<TEpiCenterRec>(
        TEpiCenterRec{ectKMEEW, QStringLiteral("20110311144640"), QStringLiteral("287"), QStringLiteral("宮城県沖"), true, QStringLiteral("5強")}));
    PostMessage(form.get(), SimulationMsg::EpiCenterReceived);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(panel->AreaBox->text(), QStringLiteral("宮城県沖(287)"));
    EXPECT_EQ(panel->MaxShindoBox->text(), QStringLiteral("5強"));
    EXPECT_EQ(form->EpiCenterQueue().Count(), 0u);
    // A second report keeps the name.
    Deliver(Report("20110311144640", 2, false, At(14, 46, 50)));
    RunUntil(At(14, 46, 51));
    EXPECT_EQ(panel->AreaBox->text(), QStringLiteral("宮城県沖(287)"));
}
