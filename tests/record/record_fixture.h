/*
 * Builds fixed reports and a display fixture that runs in virtual time. SetUp sets the user place
 * and creates the form with its clock bound to the fixture's `now`. Deliver fills a record from
 * the form's pool, pushes it onto the form's queue and posts the received message. RunUntil
 * advances `now` in 100 ms steps, calling the state tick on every step and the animation tick on
 * 200 ms marks, and flushes posted events after each step.
 */
#pragma once
// A main display driven in virtual time, as the display window tests drive it: reports reach
// it through its queue and message, the program's timers run by hand.

#include "settings/settings.h"
#include "core/currency.h"
#include "core/datetime.h"
#include "core/globals.h"
#include "display/widgets/simulation_form.h"
#include "platform/messages.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

namespace recordtest {

// Dereferences the parse result directly, so callers pass only literals that parse.
inline Currency C(const char* s) { return *Currency::Parse(QString::fromLatin1(s)); }

inline TDateTime At(int h, int m, int s, int ms = 0)
{
    // If encoding fails, 0 is returned.
    TDateTime t = 0;
    TryEncodeDateTime(DateTimeParts{2011, 3, 11, h, m, s, ms}, t);
    return t;
}

// "yyyymmddhhnnss" as a time.
inline TDateTime S2D0Like(const char* id)
{
    // Slices the ID by fixed positions: 0–4 year, 4–6 month, 6–8 day, 8–10 hour, 10–12 minute,
    // 12–14 second, with milliseconds 0. A tail of 144640 gives 14:46:40.
    const QString s = QString::fromLatin1(id);
    TDateTime t = 0;
    TryEncodeDateTime(DateTimeParts{s.mid(0, 4).toInt(), s.mid(4, 2).toInt(), s.mid(6, 2).toInt(), s.mid(8, 2).toInt(),
                                    s.mid(10, 2).toInt(), s.mid(12, 2).toInt(), 0},
                      t);
    return t;
}

inline TSokuhoRec Report(const char* id, int ho, bool last, TDateTime issued, TAppType app = apExpress)
{
    // Received and sent times both equal `issued`, while the origin is fixed at 14:46:40, so
    // callers set the gap between issue and origin through `issued`.
    TSokuhoRec r;
    r.AppType = app;
    r.ID = QString::fromLatin1(id);
    r.Ho = ho;
    r.Last = last;
    r.State = ksNormal;
    r.ReceivedTime = issued;
    r.SendTime = issued;
    r.OccurTime = At(14, 46, 40);
    r.Ido = C("38.1");
    r.Keido = C("142.9");
    r.Magnitude = C("7.9");
    r.Depth = C("10");
    r.Shindo = C("5.2");
    r.PWave = 30;
    r.SWave = 55;
    r.DataAccuracy = QStringLiteral("33311");
    r.CalcResult = QStringLiteral("正常");
    return r;
}

class DisplayFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        TUserPlace place;
        place.Pos = TPosReal{C("139.6917"), C("35.6894")};
        place.AreaCode = QStringLiteral("350");
        SetUserPlace(place);
        form = std::make_unique<TSimulationForm>(settings);
        // The form reads only the virtual time the fixture advances.
        form->Clock = [this] { return now; };
    }
    // Destroys the form inside TearDown, before the fixture's other members go.
    void TearDown() override { form.reset(); }

    void Deliver(const TSokuhoRec& rec)
    {
        // The posted message makes the form read its queue, and sendPostedEvents runs that handler
        // before Deliver returns.
        auto r = form->SokuhoChannel().SokuhoRecPool.Take();
        *r = rec;
        form->SokuhoChannel().SokuhoQueue.Push(std::move(r));
        PostMessage(form.get(), SimulationMsg::DataReceived);
        QCoreApplication::sendPostedEvents();
    }
    void RunUntil(TDateTime until)
    {
        // The loop stops at the first step that reaches `until`, so it may pass `until` when
        // `until` is off the 100 ms grid.
        while (now < until) {
            now = MSecsToDateTime(DateTimeToMSecs(now) + 100);
            form->StateTick(now);
            if (DateTimeToMSecs(now) % 200 == 0)
                form->AnimationTick(now);
            QCoreApplication::sendPostedEvents();
        }
    }

    testsupport::ScopedDataFolder data;
    TSeismoraSettings settings;
    std::unique_ptr<TSimulationForm> form;
    // Virtual time starts eight seconds after the origin that Report gives.
    TDateTime now = At(14, 46, 48);
};

} // namespace recordtest
