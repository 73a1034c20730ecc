/*
 * Polls the views' queue every kPollMs, drops handlers whose owner is gone, hands each waiting
 * station list to the remaining handlers in the order they were added, then returns the list to
 * the pool.
 */
#include "views/widgets/kyoshin_views_feed.h"

#include "core/log.h"

TKyoshinViewsFeed::TKyoshinViewsFeed(TKyoshinListQueue& queue, TKyoshinListQueue& pool, QObject* parent)
    : QObject(parent), m_queue(queue), m_pool(pool)
{
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &TKyoshinViewsFeed::Drain);
    m_timer.start();
}

void TKyoshinViewsFeed::Add(QObject* owner, std::function<void(TKyoshinList&)> take)
{
    m_consumers.push_back({owner, std::move(take)});
}

void TKyoshinViewsFeed::Drain()
{
    std::erase_if(m_consumers, [](const TConsumer& c) { return c.Owner.isNull(); });
    for (auto& list : m_queue.TakeAll()) {
        for (TConsumer& c : m_consumers) {
            // A throw from one handler is logged, and the other handlers still get this list.
            try {
                if (c.Owner)
                    c.Take(*list);
            } catch (const std::exception& e) {
                LogError(QStringLiteral("TKyoshinViewsFeed.Drain"), QString::fromLocal8Bit(e.what()));
            }
        }
        m_pool.Push(std::move(list));
    }
}
