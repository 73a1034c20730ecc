// Suspend, resume and the display switching off, as signals on a real session bus from a test
// peer that owns the services' names: the main window logs each event on its power page and
// runs the handling with the windows that exist.

#include "app/window_table.h"
#include "app_test_support.h"
#include "platform/messages.h"
#include "platform/power_events.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTest>
#include <gtest/gtest.h>

using namespace apptest;

namespace {

// A stand-in main display: records its messages and whether its strong-motion threads ended.
class TFakeDisplay : public QWidget {
public:
    std::vector<uint32_t> Messages;
    // Counted by the window's KyoshinTerminate callback, which the test sets.
    int KyoshinTerminated = 0;
    bool event(QEvent* e) override
    {
        if (const TMessageEvent* m = TMessageEvent::From(e)) {
            Messages.push_back(m->Msg());
            return true;
        }
        return QWidget::event(e);
    }
};

class TBusPeer {
public:
    // A separate, named connection lets the peer own the service names and send their signals as a
    // distinct bus client.
    TBusPeer() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("seismora-power-peer"))) {}
    ~TBusPeer()
    {
        // Releasing the names and dropping the named connection lets a later run connect and own
        // them again.
        m_bus.unregisterService(QLatin1String(TPowerEvents::kLogindService));
        m_bus.unregisterService(QLatin1String(TPowerEvents::kScreenSaverService));
        QDBusConnection::disconnectFromBus(QStringLiteral("seismora-power-peer"));
    }
    bool Own()
    {
        // Both names must be taken; this fails without a bus or when another client already owns
        // them.
        return m_bus.isConnected() && m_bus.registerService(QLatin1String(TPowerEvents::kLogindService)) &&
               m_bus.registerService(QLatin1String(TPowerEvents::kScreenSaverService));
    }
    void Sleep(bool suspending)
    {
        QDBusMessage m = QDBusMessage::createSignal(QLatin1String(TPowerEvents::kLogindPath), QLatin1String(TPowerEvents::kLogindInterface),
                                                    QStringLiteral("PrepareForSleep"));
        // The argument is true on going to sleep and false on waking.
        m << suspending;
        m_bus.send(m);
    }
    void ScreenSaver(bool active)
    {
        QDBusMessage m = QDBusMessage::createSignal(QLatin1String(TPowerEvents::kScreenSaverPath),
                                                    QLatin1String(TPowerEvents::kScreenSaverInterface), QStringLiteral("ActiveChanged"));
        m << active;
        m_bus.send(m);
    }

private:
    QDBusConnection m_bus;
};

} // namespace

TEST(PowerSignals, SuspendAndResumeFromTheBusRunTheHandling)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (run under scripts/with-services)";
    TBusPeer peer;
    ASSERT_TRUE(peer.Own());

    TMainFormOptions options = TMainFormFixture::Quiet();
    options.WatchPower = true;
    // Quiet turns power watching off; these two options turn it back on, listening on the session
    // bus.
    options.PowerOnSessionBus = true;
    TMainFormFixture f(options);
    TSeismoraMainForm& form = f.Create();

    TFakeDisplay* display = nullptr;
    // A one-entry creation order builds only the fake display, under the SimulationForm id, so the
    // power handling reaches this widget.
    const std::vector<TWindowEntry> order = {
        {TWindowId::SimulationForm, "TSimulationForm", [&display](TWindowContext&) {
             TAppWindow w;
             auto widget = std::make_unique<TFakeDisplay>();
             display = widget.get();
             // Captures the local pointer by reference; it stays valid for the whole test.
             w.KyoshinTerminate = [&display] { ++display->KyoshinTerminated; };
             w.Widget = std::move(widget);
             return w;
         }}};
    TAppWindows windows;
    TWindowContext context{form.Settings(), form};
    windows.CreateAll(context, order);
    form.SetWindows(&windows);
    ASSERT_NE(display, nullptr);

    peer.Sleep(true);
    // The bus signals arrive asynchronously, and qWaitFor runs the event loop for up to 5 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return display->KyoshinTerminated == 1; }, 5000));
    peer.Sleep(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !display->Messages.empty(); }, 5000));
    EXPECT_EQ(display->Messages, std::vector<uint32_t>{SimulationMsg::RebootKyoshin});

    peer.ScreenSaver(true);
    // An active screen saver turns the display flag off, and an inactive one turns it back on.
    ASSERT_TRUE(QTest::qWaitFor([] { return !IsDisplayOn(); }, 5000));
    peer.ScreenSaver(false);
    ASSERT_TRUE(QTest::qWaitFor([] { return IsDisplayOn(); }, 5000));

    QStringList names;
    for (const QString& line : form.PowerLog()) {
        ASSERT_TRUE(line.contains(" - ")) << line.toStdString();
        names << line.section(QStringLiteral(" - "), 1);
    }
    // One wake logs two resume events, and each screen-saver signal logs one power-setting change.
    EXPECT_EQ(names, (QStringList{"PBT_APMSUSPEND", "PBT_APMRESUMEAUTOMATIC", "PBT_APMRESUMESUSPEND", "PBT_POWERSETTINGCHANGE",
                                  "PBT_POWERSETTINGCHANGE"}));
    // The windows are detached first because `windows` is destroyed before the fixture's form.
    form.SetWindows(nullptr);
}
