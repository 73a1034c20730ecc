// The estimated-intensity window offscreen and the drawing of its list: the rows as the
// threads' lists arrive, their order, the countdown, the gauge, the snapshot copy, and the
// main display's show and hide messages.

#include "analysis/est_shindo_painter.h"
#include "analysis/widgets/est_shindo_form.h"
#include "monitor/scale_palette.h"
#include "platform/messages.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

TDateTime At(int h, int m, int s, int ms = 0)
{
    TDateTime t = 0;
    EXPECT_TRUE(TryEncodeDateTime({2024, 5, 1, h, m, s, ms}, t));
    return t;
}

bool AnyInk(const QImage& img, const QRect& r)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                return true;
    return false;
}

QImage Cell(const TPrefRec& row)
{
    QImage img(estlayout::ScaleWidth, estlayout::RowHeight, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    DrawShindoCell(p, img.rect(), row);
    return img;
}

void ResetFlags()
{
    SetEEWMonitorOn(false);
    SetEstShindoLive(false);
    SetEstShindoClearRequest(false);
    SetEstShindoRatio(0);
}

} // namespace

TEST(EstimateDrawing, ScaleCell)
{
    const QRect estNumber(130, 0, estlayout::ScaleWidth - 130, estlayout::RowHeight);
    const QRect maxNumber(108, 0, 20, estlayout::RowHeight);
    TPrefRec r;
    r.EstShindo = 25; // below intensity 0: the bar, no number
    QImage c = Cell(r);
    EXPECT_FALSE(AnyInk(c, estNumber));
    EXPECT_EQ(c.pixel(2 + 20, 10), TScalePalette::GetColor(20));
    EXPECT_EQ(c.pixel(2 + 25, 10), TScalePalette::GetColor(25));
    EXPECT_NE(c.pixel(2 + 27, 10), TScalePalette::GetColor(27)); // the bar ends at the estimate
    r.EstShindo = 30; // "0.0"
    c = Cell(r);
    EXPECT_TRUE(AnyInk(c, estNumber));
    EXPECT_FALSE(AnyInk(c, maxNumber));
    r.MaxRealShindo = 45;
    r.RealShindo = 40;
    c = Cell(r);
    EXPECT_TRUE(AnyInk(c, maxNumber));
    // The markers above the bar: grey at the real-time value, black at the maximum.
    EXPECT_EQ(c.pixel(40 + 2, 2) & 0xFFFFFF, 0x909090u);
    EXPECT_EQ(c.pixel(45 + 2, 2) & 0xFFFFFF, 0x000000u);
    // Nothing above the bar where no marker is.
    EXPECT_EQ(c.pixel(60, 2) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(EstimateDrawing, Gauge)
{
    EXPECT_NE(RenderGauge(std::nullopt).pixel(36, 8), QColor(Qt::blue).rgb()); // nothing to show
    const QImage even = RenderGauge(1.0);
    EXPECT_EQ(even.pixel(36, 8), QColor(Qt::blue).rgb());
    EXPECT_EQ(even.pixel(84, 8), QColor(Qt::blue).rgb());
    EXPECT_EQ(even.pixel(90, 8), QColor(0xA0, 0xA0, 0xA0).rgb());
    const QImage over = RenderGauge(1.5); // H = 75: red from 85 to 110
    EXPECT_EQ(over.pixel(84, 8), QColor(Qt::blue).rgb());
    EXPECT_EQ(over.pixel(100, 8), QColor(Qt::red).rgb());
    EXPECT_EQ(over.pixel(115, 8), QColor(0xA0, 0xA0, 0xA0).rgb());
    const QImage under = RenderGauge(0.5); // H = 25
    EXPECT_EQ(under.pixel(50, 8), QColor(Qt::blue).rgb());
    EXPECT_EQ(under.pixel(70, 8), QColor(0x80, 0x80, 0x80).rgb());
}

class EstimateWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetFlags();
        settings.CountDownEnebled = true;
        TEstShindoHubOptions o;
        o.ReportShown = [] { return true; };
        form = std::make_unique<TEstShindoForm>(settings, o, stationPool, TKyoshinList{});
        form->Clock = [this] { return now; };
    }
    void TearDown() override
    {
        form.reset();
        ResetFlags();
    }
    // What a value thread does: a list from the pool into a result queue, and its message.
    void Deliver(TPrefListQueue& queue, uint32_t msg, const std::function<void(TPrefList&)>& fill)
    {
        auto list = form->Hub().EstPrefPool().Pop();
        ASSERT_TRUE(list);
        fill(*list);
        queue.Push(std::move(list));
        PostMessage(&form->Hub(), msg);
        QCoreApplication::sendPostedEvents(&form->Hub());
    }
    static void Set(TPrefList& l, int code, uint8_t TPrefRec::*field, uint8_t v) { l[std::size_t(FindPrefRow(l, code))].*field = v; }

    TEstShindoFormSettings settings;
    TKyoshinListQueue stationPool;
    std::unique_ptr<TEstShindoForm> form;
    TDateTime now = At(12, 0, 0);
};

TEST_F(EstimateWindow, RowsOrderCountdownAndGauge)
{
    form->OpenByUser();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    TEstShindoHub& hub = form->Hub();
    const int top[] = {22, 21, 25, 24};
    const uint8_t est[] = {60, 50, 50, 50}, real[] = {60, 55, 50, 45};
    Deliver(hub.EstShindoResultQueue(), EstShindoMsg::EEWUpdate, [&](TPrefList& l) {
        for (int i = 0; i < 4; ++i)
            Set(l, top[i], &TPrefRec::EstShindo, est[i]);
        Set(l, 35, &TPrefRec::EstShindo, 25);
    });
    SetEEWMonitorOn(true); // the real-time values merge only while monitoring
    Deliver(hub.RealShindoResultQueue(), EstShindoMsg::EEWShindo, [&](TPrefList& l) {
        for (int i = 0; i < 4; ++i)
            Set(l, top[i], &TPrefRec::RealShindo, real[i]);
    });
    Deliver(hub.ArrivalResultQueue(), EstShindoMsg::EEWCountDown, [&](TPrefList& l) {
        for (TPrefRec& r : l)
            r.ArrivalTime = At(12, 0, 20);
    });
    EXPECT_EQ(hub.EstPrefPool().Count(), std::size_t(EstPrefPoolSize));
    SetEstShindoLive(true);
    form->Timer1Timer();

    const TPrefList& rows = hub.Model().Rows();
    ASSERT_EQ(rows.size(), 50u);
    EXPECT_EQ(rows[0].Code, 22);
    EXPECT_EQ(rows[1].Code, 21); // 50/55 before 50/50 and 50/45
    EXPECT_EQ(rows[2].Code, 25);
    EXPECT_EQ(rows[3].Code, 24);
    EXPECT_EQ(rows[4].Code, 35);
    EXPECT_EQ(form->StatusText(2), QStringLiteral("1"));
    QImage list = form->ListPicture();
    ASSERT_EQ(list.height(), estlayout::HeaderHeight + 50 * estlayout::RowHeight);
    // Seconds left in the state column of the rows with an estimate over 19 only.
    const int stateX = estlayout::NameWidth + estlayout::ScaleWidth;
    auto stateCell = [&](int row) { return QRect(stateX, estlayout::HeaderHeight + row * estlayout::RowHeight, estlayout::StateWidth, estlayout::RowHeight); };
    EXPECT_TRUE(AnyInk(list, stateCell(0)));
    EXPECT_TRUE(AnyInk(list, stateCell(4)));
    EXPECT_FALSE(AnyInk(list, stateCell(5)));
    EXPECT_NE(form->GaugePicture().pixel(36, 8), QColor(Qt::blue).rgb()); // the wave has not arrived

    // The S wave reaches the four top rows: the gauge compares maxima with the estimates.
    now = At(12, 0, 21);
    form->Timer1Timer();
    EXPECT_EQ(hub.Model().Result(), 15);
    EXPECT_EQ(EstShindoRatio(), 100);
    const QImage gauge = form->GaugePicture();
    EXPECT_EQ(gauge.pixel(84, 8), QColor(Qt::blue).rgb());
    EXPECT_EQ(gauge.pixel(90, 8), QColor(0xA0, 0xA0, 0xA0).rgb());

    // The add-on snapshot: the name column and the scale column side by side.
    QImage snap(200, 200, QImage::Format_RGB32);
    snap.fill(Qt::black);
    form->CopyBitmap(snap, QRect(0, 0, 200, 200));
    EXPECT_EQ(snap.pixel(50 + 2 + 40, 10), TScalePalette::GetColor(40)); // the top row's bar
    EXPECT_NE(snap.pixel(199, 199), QColor(Qt::black).rgb());

    // Estimates stop: the next tick clears every row.
    SetEstShindoLive(false);
    form->Timer1Timer();
    for (const TPrefRec& r : hub.Model().Rows())
        EXPECT_EQ(r.EstShindo + r.RealShindo + r.MaxRealShindo, 0);
    EXPECT_EQ(hub.Model().Rows()[0].Code, 10);
}

TEST_F(EstimateWindow, ShownForAnEventAndHiddenUnlessOpenedByTheUser)
{
    // Not monitoring: the event does not show it.
    PostMessage(form.get(), EstShindoMsg::ShowForEvent);
    QCoreApplication::sendPostedEvents(form.get());
    EXPECT_FALSE(form->isVisible());
    SetEEWMonitorOn(true);
    PostMessage(form.get(), EstShindoMsg::ShowForEvent);
    QCoreApplication::sendPostedEvents(form.get());
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->ShownByUser());
    PostMessage(form.get(), EstShindoMsg::HideUnlessUser);
    QCoreApplication::sendPostedEvents(form.get());
    EXPECT_FALSE(form->isVisible());
    // Hiding ends the live estimates; with no estimate thread the rows are cleared at once.
    EXPECT_FALSE(EstShindoLive());
    EXPECT_FALSE(EstShindoClearRequest());

    form->OpenByUser();
    PostMessage(form.get(), EstShindoMsg::HideUnlessUser);
    QCoreApplication::sendPostedEvents(form.get());
    EXPECT_TRUE(form->isVisible());
    form->hide();
    EXPECT_FALSE(form->ShownByUser());
}

TEST_F(EstimateWindow, VersionTwoButtonDoesNothing)
{
    TEstShindoFormSettings s;
    s.AutoStart = true;
    TEstShindoHubOptions o;
    o.Est.KyoshinVersion = 2;
    TEstShindoForm f(s, o, stationPool, TKyoshinList{});
    EXPECT_FALSE(f.Hub().ThreadsRunning());
    f.ToolButton2Click();
    EXPECT_FALSE(f.Hub().ThreadsRunning());
    EXPECT_FALSE(f.MonitorButton()->isChecked());
    EXPECT_FALSE(EEWMonitorOn());
}

TEST(EstimatePlacement, BesideTheMainDisplay)
{
    const QRect monitor(0, 0, 1920, 1080);
    // Right of the main display when it fits, else left of it; as high as the main display.
    EXPECT_EQ(PlaceBesideMain(QRect(100, 50, 640, 560), 288, 0, monitor), QRect(741, 50, 288, 560));
    EXPECT_EQ(PlaceBesideMain(QRect(1500, 50, 410, 560), 288, 0, monitor), QRect(1212, 50, 288, 560));
    EXPECT_EQ(PlaceBesideMain(QRect(400, 50, 640, 560), 288, 0, monitor, true), QRect(112, 50, 288, 560));
    // Kept on the monitor.
    EXPECT_EQ(PlaceBesideMain(QRect(100, 900, 640, 560), 288, 0, monitor).bottom(), 1079);
}
