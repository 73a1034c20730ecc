#pragma once
// The desktop's notifications (org.freedesktop.Notifications on the session bus). The caller
// names each notification by its own key (an earthquake); the first Notify of a key creates a
// notification and the later ones replace it (the server's id passed as replaces_id), so one
// earthquake is one notification however many reports come. Calls are asynchronous: while a
// key's first call is on its way, later contents wait and only the newest is sent once the id
// is known. No notification service is not an error: it is logged once and the calls do
// nothing visible. Signals from the bus are taken only from the owner of the service name,
// and only for ids this object was given.

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

struct TNotification {
    QString Summary;
    QString Body;
    bool Critical = false;    // urgency hint 2, else 1 (normal)
    int TimeoutMs = -1;       // -1: the server's default; 0: until closed
};

// What the engines see (tests record it).
class IDesktopNotifications {
public:
    virtual ~IDesktopNotifications() = default;
    virtual void Show(quint64 key, const TNotification& n) = 0;
    virtual void Close(quint64 key) = 0;
};

class TDesktopNotifier : public QObject, public IDesktopNotifications {
    Q_OBJECT
public:
    static constexpr char kService[] = "org.freedesktop.Notifications";
    static constexpr char kPath[] = "/org/freedesktop/Notifications";
    static constexpr char kInterface[] = "org.freedesktop.Notifications";
    // The action every notification offers as its default (a click on it).
    static constexpr char kDefaultAction[] = "default";

    explicit TDesktopNotifier(const QDBusConnection& bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    void Show(quint64 key, const TNotification& n) override;
    void Close(quint64 key) override;

    // The server's id of a key's notification (none before the first answer).
    std::optional<uint> IdOf(quint64 key) const;

signals:
    // The user clicked a notification (action "default") or one of its actions.
    void ActionInvoked(quint64 key, const QString& action);

private slots:
    void OnActionInvoked(uint id, const QString& action);
    void OnClosed(uint id, uint reason);

private:
    struct TEntry {
        uint Id = 0;
        bool Pending = false;                // a Notify is on its way
        std::optional<TNotification> Queued; // the newest contents waiting for the id
        bool CloseQueued = false;
    };
    void Send(quint64 key, const TNotification& n);
    void SendClose(uint id);
    void Failed(const QString& message);

    QDBusConnection m_bus;
    QHash<quint64, TEntry> m_entries;
    bool m_loggedFailure = false;
};
