#pragma once
// Posted private messages inside one program: PostMessage queues an event that carries
// the message number and two integers to a receiver object; the receiver handles it in
// event() on its own thread. Posting never blocks and works from any thread; a receiver
// without a handler ignores the event.

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <cstdint>

constexpr uint32_t WM_USER = 0x400;
// The highest private message an event can carry (WM_USER + n maps to QEvent::User + n).
constexpr uint32_t WM_USER_LAST = WM_USER + uint32_t(QEvent::MaxUser - QEvent::User);
// True for WM_USER .. WM_USER_LAST; nothing else is posted or delivered.
constexpr bool IsPrivateMessage(uint32_t msg) { return msg >= WM_USER && msg <= WM_USER_LAST; }

class TMessageEvent : public QEvent {
public:
    TMessageEvent(uint32_t msg, int64_t wParam, int64_t lParam)
        : QEvent(TypeFor(msg)), m_msg(msg), m_wParam(wParam), m_lParam(lParam) {}

    uint32_t Msg() const { return m_msg; }
    int64_t WParam() const { return m_wParam; }
    int64_t LParam() const { return m_lParam; }

    // WM_USER + n maps to QEvent::User + n.
    static QEvent::Type TypeFor(uint32_t msg) { return QEvent::Type(int(QEvent::User) + int(msg - WM_USER)); }
    // The message event inside e, or none when e is not one.
    static const TMessageEvent* From(const QEvent* e)
    {
        return e && e->type() >= QEvent::User && e->type() <= QEvent::MaxUser ? dynamic_cast<const TMessageEvent*>(e) : nullptr;
    }

private:
    uint32_t m_msg;
    int64_t m_wParam;
    int64_t m_lParam;
};

// Queues the message for receiver; false when there is no receiver or msg is not private.
bool PostMessage(QObject* receiver, uint32_t msg, int64_t wParam = 0, int64_t lParam = 0);
