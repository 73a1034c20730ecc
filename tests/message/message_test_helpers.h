#pragma once
// Helpers of the message tests.

#include "platform/message.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

struct TReceived {
    uint32_t Msg;
    int64_t WParam;
    int64_t LParam;
    bool operator==(const TReceived&) const = default;
};

// Records every message it gets.
class TRecorder : public QObject {
public:
    std::vector<TReceived> Received;

protected:
    bool event(QEvent* e) override
    {
        if (const TMessageEvent* m = TMessageEvent::From(e)) {
            Received.push_back({m->Msg(), m->WParam(), m->LParam()});
            return true;
        }
        return QObject::event(e);
    }
};

// Runs the test's event loop until a condition holds (checked every few milliseconds) or a
// generous guard time passes; true when it held. The guard only stops a broken test from
// hanging: no test asserts how long anything takes.
inline bool RunUntil(const std::function<bool()>& cond, int guardMs = 10000)
{
    if (cond())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (cond())
            loop.quit();
    });
    QTimer::singleShot(guardMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return cond();
}
