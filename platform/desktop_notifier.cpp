/*
 * Keeps one entry per caller key. Each entry holds the server's id and, while a Notify is in
 * flight, the newest waiting contents and any close asked for meanwhile. Show sends or queues. The
 * reply handler in Send records the id, then either closes the notification or sends the queued
 * contents under that id. The two bus signals are mapped back to keys by searching the entries for
 * the id.
 */
#include "platform/desktop_notifier.h"

#include "core/log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {
const QString kWhere = QStringLiteral("TDesktopNotifier");
} // namespace

TDesktopNotifier::TDesktopNotifier(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_bus(bus)
{
    // Without a connection nothing is subscribed and Show returns at once, so the table stays
    // empty.
    if (!m_bus.isConnected()) {
        Failed(QStringLiteral("no session bus: desktop notifications are off"));
        return;
    }
    const QString service = QString::fromLatin1(kService), path = QString::fromLatin1(kPath), iface = QString::fromLatin1(kInterface);
    m_bus.connect(service, path, iface, QStringLiteral("ActionInvoked"), this, SLOT(OnActionInvoked(uint, QString)));
    m_bus.connect(service, path, iface, QStringLiteral("NotificationClosed"), this, SLOT(OnClosed(uint, uint)));
}

void TDesktopNotifier::Failed(const QString& message)
{
    // Only the first failure in this object's life is logged; later ones are silent.
    if (m_loggedFailure)
        return;
    m_loggedFailure = true;
    LogError(kWhere, message);
}

std::optional<uint> TDesktopNotifier::IdOf(quint64 key) const
{
    const auto it = m_entries.constFind(key);
    // An entry still waiting for its first answer, or one the server has closed, has id 0, which
    // counts as none.
    if (it == m_entries.constEnd() || it->Id == 0)
        return std::nullopt;
    return it->Id;
}

void TDesktopNotifier::Show(quint64 key, const TNotification& n)
{
    if (!m_bus.isConnected())
        return;
    // Creates the entry on first use; a Show while a close waits for the reply cancels that close.
    TEntry& e = m_entries[key];
    e.CloseQueued = false;
    // A second Show while pending overwrites the first queued contents, so only the newest is
    // sent.
    if (e.Pending) {
        e.Queued = n; // sent with the id once the first answer came
        return;
    }
    Send(key, n);
}

void TDesktopNotifier::Send(quint64 key, const TNotification& n)
{
    TEntry& e = m_entries[key];
    e.Pending = true;
    QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                                    QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(n.Critical ? 2 : 1)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.seismora.Seismora"));
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    // For a new entry e.Id is 0, which asks the server for a new notification; otherwise the last
    // id makes it replace that one.
    m.setArguments({QStringLiteral("Seismora"), QVariant::fromValue(e.Id), QStringLiteral("org.seismora.Seismora"), n.Summary, n.Body,
                    QStringList{QString::fromLatin1(kDefaultAction), QStringLiteral("表示")}, hints, n.TimeoutMs});
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(m), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, key] {
        watcher->deleteLater();
        QDBusPendingReply<uint> reply = *watcher;
        auto it = m_entries.find(key);
        if (it == m_entries.end())
            return;
        it->Pending = false;
        if (reply.isError()) {
            Failed(QStringLiteral("no notification service: %1").arg(reply.error().message()));
            if (it->Queued) {
                // Nothing to replace: the newest contents try on their own later.
                it->Queued.reset();
            }
            // An entry that never got an id is dropped so the next Show starts afresh; one that
            // had an id keeps it for the next replacement.
            if (it->CloseQueued || it->Id == 0)
                m_entries.erase(it);
            return;
        }
        it->Id = reply.value();
        // Close already cleared any queued contents, so a close asked for during the call takes
        // precedence.
        if (it->CloseQueued) {
            SendClose(it->Id);
            m_entries.erase(it);
        } else if (it->Queued) {
            const TNotification next = *it->Queued;
            it->Queued.reset();
            // Sending again marks the entry pending until this second reply comes.
            Send(key, next);
        }
    });
}

void TDesktopNotifier::Close(quint64 key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    if (it->Pending) {
        it->Queued.reset();
        it->CloseQueued = true;
        return;
    }
    // Id 0 means no live notification on the server, so no close call is needed.
    if (it->Id != 0)
        SendClose(it->Id);
    m_entries.erase(it);
}

void TDesktopNotifier::SendClose(uint id)
{
    QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                                    QStringLiteral("CloseNotification"));
    m.setArguments({QVariant::fromValue(id)});
    m_bus.asyncCall(m);
}

void TDesktopNotifier::OnActionInvoked(uint id, const QString& action)
{
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it)
        if (it->Id == id && id != 0) {
            emit ActionInvoked(it.key(), action);
            return;
        }
}

void TDesktopNotifier::OnClosed(uint id, uint)
{
    // Closed by the user or expired: the next contents make a new notification.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->Id == id && id != 0 && !it->Pending) {
            it->Id = 0;
            return;
        }
}
