/*
 * Queues a private message as a TMessageEvent for the receiver; it refuses a null receiver and any
 * non-private number.
 */
#include "platform/message.h"

#include <QCoreApplication>

bool PostMessage(QObject* receiver, uint32_t msg, int64_t wParam, int64_t lParam)
{
    if (!receiver || !IsPrivateMessage(msg))
        return false;
    QCoreApplication::postEvent(receiver, new TMessageEvent(msg, wParam, lParam));
    return true;
}
