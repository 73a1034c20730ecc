// The main display's placement: edge snapping, the move for the side window, self-placement
// (ToolButton3, FormPosTimer), as rectangles and on the real window offscreen; and the
// estimated-intensity window told (WM_USER+46) when a real report pops the display up.
#include "core/currency.h"
#include "core/datetime.h"
#include "core/globals.h"
#include "display/form_placement.h"
#include "display/widgets/simulation_form.h"
#include "platform/message.h"
#include "platform/messages.h"
#include "settings/settings.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// A 1920 x 1080 primary monitor with a 40-pixel panel at the bottom, and a 1280 x 1024 one
// to its right.
TFormPos TwoMonitors()
{
    return TFormPos({TScreenInfo{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)},
                     TScreenInfo{QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024)}});
}

// Records the private messages it receives.
class TRecorder : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (const TMessageEvent* m = TMessageEvent::From(e)) {
            Messages.push_back(m->Msg());
            return true;
        }
        return QObject::event(e);
    }
    std::vector<uint32_t> Messages;
};

Currency C(const char* text) { return Currency::Parse(QString::fromLatin1(text)).value(); }

} // namespace

TEST(Placement, SnapsToTheWorkAreaWithinTheBuffer)
{
    const struct {
        QRect Frame;
        int Buffer;
        QPoint Expected;
    } cases[] = {
        {QRect(12, 300, 308, 400), 30, QPoint(0, 300)},          // left edge
        {QRect(31, 300, 308, 400), 30, QPoint(31, 300)},         // beyond the buffer
        {QRect(31, 300, 308, 400), 35, QPoint(0, 300)},          // a wider buffer
        {QRect(1600, -20, 308, 400), 30, QPoint(1612, 0)},       // top right corner
        {QRect(500, 620, 308, 400), 30, QPoint(500, 640)},       // above the panel, not the screen's bottom
        {QRect(1930, 500, 308, 400), 30, QPoint(1920, 500)},     // the second monitor's left edge
        {QRect(9000, 9000, 308, 400), 30, QPoint(9000, 9000)},   // on no monitor: left alone
    };
    for (const auto& c : cases)
        EXPECT_EQ(SnapPosition(TwoMonitors(), c.Frame, c.Buffer), c.Expected) << c.Frame.x() << "," << c.Frame.y();
}

TEST(Placement, SideWindowAndSelfPlacementPositions)
{
    const TFormPos screens = TwoMonitors();
    // Room for the side window at the right edge, and back.
    EXPECT_EQ(SideWindowOpenPosition(screens, QRect(1500, 200, 308, 400), 640), QPoint(1280, 200));
    EXPECT_EQ(SideWindowOpenPosition(screens, QRect(100, 200, 308, 400), 640), std::nullopt);
    EXPECT_EQ(SideWindowOpenPosition(screens, QRect(2800, 200, 308, 400), 640), QPoint(3200 - 640, 200));
    EXPECT_EQ(SideWindowClosePosition(screens, QRect(1280, 200, 640, 400), 308), QPoint(1612, 200));
    // Self-placement: the top right corner of the window's monitor.
    EXPECT_EQ(TopRightCorner(screens, QRect(300, 500, 308, 400)), QPoint(1612, 0));
    EXPECT_EQ(TopRightCorner(screens, QRect(2000, 500, 308, 400)), QPoint(3200 - 308, 0));
    EXPECT_EQ(TopRightCorner(screens, QRect(9000, 9000, 308, 400)), QPoint(1612, 0));
}

class DisplayPlacement : public ::testing::Test {
protected:
    void SetUp() override
    {
        TUserPlace place;
        place.Pos = TPosReal{C("139.6917"), C("35.6894")};
        place.AreaCode = QStringLiteral("350");
        SetUserPlace(place);
        settings.SimulationForm.Left = 400;
        settings.SimulationForm.Top = 300;
    }
    void Make()
    {
        form = std::make_unique<TSimulationForm>(settings);
        form->Screens = [] { return TwoMonitors(); };
        form->Clock = [] { return 46004.5; };
    }
    QToolButton* SideButton() const
    {
        for (QToolButton* b : form->findChildren<QToolButton*>())
            if (b->toolTip() == QStringLiteral("サイド・ウィンドウ"))
                return b;
        return nullptr;
    }

    testsupport::ScopedDataFolder data;
    TSeismoraSettings settings;
    std::unique_ptr<TSimulationForm> form;
};

TEST_F(DisplayPlacement, AMoveNearAnEdgeSnapsWhenSnappingIsOn)
{
    for (bool snap : {true, false}) {
        settings.SimulationForm.ScreenSnap = snap;
        settings.SimulationForm.SnapBuffer = 30;
        Make();
        EXPECT_EQ(form->pos(), QPoint(400, 300));
        form->OpenByUser();
        QCoreApplication::processEvents();
        form->move(18, 700);
        QCoreApplication::processEvents();
        if (snap) {
            QTRY_VERIFY_WITH_TIMEOUT(!form->SnapPending(), 2000);
            EXPECT_EQ(form->pos(), QPoint(0, 700)) << "snapped";
        } else {
            EXPECT_FALSE(form->SnapPending());
            EXPECT_EQ(form->pos(), QPoint(18, 700));
        }
        form.reset();
    }
}

TEST_F(DisplayPlacement, TheSideWindowMakesRoomAtTheRightEdgeAndGivesItBack)
{
    Make();
    form->OpenByUser();
    QCoreApplication::processEvents();
    form->move(1500, 300);
    QCoreApplication::processEvents();
    const int closedFrame = form->frameGeometry().width();
    SideButton()->click(); // open
    QCoreApplication::processEvents();
    EXPECT_EQ(form->frameGeometry().right() + 1, 1920);
    EXPECT_GT(form->frameGeometry().width(), closedFrame + 300);
    SideButton()->click(); // close: the right edge stays at the monitor's edge
    QCoreApplication::processEvents();
    EXPECT_EQ(form->frameGeometry().right() + 1, 1920);
    EXPECT_EQ(form->frameGeometry().width(), closedFrame);

    // Moved by the user in between: closing leaves it where it is.
    form->move(100, 300);
    SideButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->pos().x(), 100); // room enough
    SideButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->pos().x(), 100);
}

TEST_F(DisplayPlacement, SelfPlacementOnlyInSelfMode)
{
    settings.SimulationForm.ScreenSnap = false;
    Make();
    form->OpenByUser();
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->SelfPlacementButton()->isVisible());
    form->SelfPlacement(true); // not in self-placement mode: nothing
    form->StartFormPosTimer();
    EXPECT_EQ(form->pos(), QPoint(400, 300));
    EXPECT_FALSE(form->FormPosTimerActive());
    form.reset();

    settings.MainForm.SelfMode = true;
    Make();
    int placed = 0;
    form->SelfPlaced = [&] { ++placed; };
    form->OpenByUser();
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->SelfPlacementButton()->isVisible());
    form->SelfPlacementButton()->click(); // ToolButton3: placed and stored
    const QPoint corner(1920 - form->frameGeometry().width(), 0);
    EXPECT_EQ(form->pos(), corner);
    EXPECT_EQ(QPoint(settings.SimulationForm.Left, settings.SimulationForm.Top), corner);
    EXPECT_EQ(placed, 1);

    form->move(500, 500);
    settings.SimulationForm.Left = 7;
    form->StartFormPosTimer(); // FormPosTimer: placed, not stored
    EXPECT_TRUE(form->FormPosTimerActive());
    form->SelfPlacement(false); // what its tick does
    EXPECT_EQ(form->pos(), corner);
    EXPECT_EQ(settings.SimulationForm.Left, 7);
    EXPECT_EQ(placed, 2);
}

TEST_F(DisplayPlacement, ARealReportTellsTheEstimatedIntensityWindowOnVersion3)
{
    for (int version : {3, 2}) {
        settings.Kyoshin.KyoshinVersion = version;
        Make();
        TRecorder est;
        form->SetEstShindoWindow(&est);
        TSokuhoRec r;
        r.AppType = apExpress;
        r.ID = QStringLiteral("20110311144640");
        r.Ho = 1;
        r.State = ksNormal;
        r.ReceivedTime = r.SendTime = r.OccurTime = 46004.5;
        r.Ido = C("38.1");
        r.Keido = C("142.9");
        r.Magnitude = C("7.9");
        r.Depth = C("10");
        r.Shindo = C("5.2");
        r.CalcResult = QStringLiteral("正常");
        auto rec = form->SokuhoChannel().SokuhoRecPool.Take();
        *rec = r;
        form->SokuhoChannel().SokuhoQueue.Push(std::move(rec));
        PostMessage(form.get(), SimulationMsg::DataReceived);
        for (int i = 1; i <= 10; ++i) {
            QCoreApplication::sendPostedEvents();
            form->StateTick(46004.5 + i * 0.1 / 86400);
        }
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(form->isVisible()) << version;
        const bool told = std::count(est.Messages.begin(), est.Messages.end(), EstShindoMsg::ShowForEvent) == 1;
        EXPECT_EQ(told, version == 3) << version;
        form.reset();
    }
}
