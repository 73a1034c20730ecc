#pragma once
// Hands the station lists the display fetch threads put into the views' queue
// (KyoshinMapQueue) to every open strong-motion view on the GUI thread, then returns them
// to the pool. The queue is polled (the fetchers post nothing for it).

#include "monitor/station_list.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

class TKyoshinViewsFeed : public QObject {
public:
    static constexpr int kPollMs = 250;

    TKyoshinViewsFeed(TKyoshinListQueue& queue, TKyoshinListQueue& pool, QObject* parent = nullptr);

    // A view's handler; dropped when `owner` is destroyed.
    void Add(QObject* owner, std::function<void(TKyoshinList&)> take);
    // Takes every waiting list now (the timer does it every kPollMs).
    void Drain();

private:
    struct TConsumer {
        QPointer<QObject> Owner;
        std::function<void(TKyoshinList&)> Take;
    };
    TKyoshinListQueue& m_queue;
    TKyoshinListQueue& m_pool;
    std::vector<TConsumer> m_consumers;
    QTimer m_timer;
};
