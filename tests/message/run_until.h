#pragma once
// Runs the test's event loop until a condition holds (checked every few milliseconds) or a
// generous guard time passes; true when it held. The guard only stops a broken test from
// hanging: no test asserts how long anything takes.

#include <QEventLoop>
#include <QTimer>
#include <functional>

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
