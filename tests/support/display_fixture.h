#pragma once
// The main display driven in virtual time, as the display window suites drive it: reports reach
// it through its queue and message as from a watcher, the program's timers run by hand.

#include "display/widgets/simulation_form.h"
#include "platform/messages.h"
#include "settings/settings.h"
#include "support/eew_report.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

namespace displaytest {

// A watcher's delivery: the record into the display's queue, then the message.
inline void DeliverToDisplay(TSimulationForm& form, const TSokuhoRec& rec)
{
    auto r = form.SokuhoChannel().SokuhoRecPool.Take();
    *r = rec;
    form.SokuhoChannel().SokuhoQueue.Push(std::move(r));
    PostMessage(&form, SimulationMsg::DataReceived);
    QCoreApplication::sendPostedEvents();
}

// The program's timers in virtual time from `now` up to `until`: the state timer every 100 ms,
// the animation timer every 200 ms when `animate`.
inline void RunDisplayUntil(TSimulationForm& form, TDateTime& now, TDateTime until, bool animate = true)
{
    while (now < until) {
        now = MSecsToDateTime(DateTimeToMSecs(now) + 100);
        form.StateTick(now);
        if (animate && DateTimeToMSecs(now) % 200 == 0)
            form.AnimationTick(now);
        QCoreApplication::sendPostedEvents();
    }
}

class DisplayFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUserPlaceTokyo();
        form = std::make_unique<TSimulationForm>(settings);
        form->Clock = [this] { return now; };
    }
    void TearDown() override { form.reset(); }

    void Deliver(const TSokuhoRec& rec) { DeliverToDisplay(*form, rec); }
    void RunUntil(TDateTime until) { RunDisplayUntil(*form, now, until); }

    testsupport::ScopedDataFolder data;
    TSeismoraSettings settings;
    std::unique_ptr<TSimulationForm> form;
    TDateTime now = At(14, 46, 48);
};

} // namespace displaytest
