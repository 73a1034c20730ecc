/*
 * Records top-level X window events on one display from a background thread, so that the time a
 * window appears can be measured. The constructor connects, subscribes to the root window's
 * substructure notifications and starts Run. Run reads each event, keeps only maps onto the root
 * and reparentings away from it, fetches the window's WM_CLASS and geometry, and appends the
 * result to a mutex-guarded list. WaitFor scans that list from other threads. MapOwnWindow maps a
 * probe window over a second connection to time the whole path. The list only grows for the
 * object's lifetime.
 */
#include "bench/latency/x_watch.h"

#include <cstdlib>
#include <poll.h>
#include <xcb/xcb.h>

namespace {

std::string ClassOf(xcb_connection_t* c, xcb_window_t w)
{
    // Asks for at most 64 32-bit units (256 bytes) of WM_CLASS, and gets empty when the reply
    // fails, e.g. because the window is already gone.
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
    if (!r)
        return {};
    const char* v = static_cast<const char*>(xcb_get_property_value(r));
    const int n = xcb_get_property_value_length(r);
    // "instance\0class\0" as "instance class"
    std::string cls(v, size_t(n));
    // Trailing NULs are stripped first, so "a\0b\0" becomes "a b" and not "a b ".
    while (!cls.empty() && cls.back() == '\0')
        cls.pop_back();
    for (char& ch : cls)
        if (ch == '\0')
            ch = ' ';
    std::free(r);
    return cls;
}

} // namespace

TXWatch::TXWatch(const std::string& display)
{
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    // On failure m_connection stays null, Ok() is false and no thread starts; the destructor then
    // has nothing to join or disconnect.
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return;
    }
    m_connection = c;
    m_display = display;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // SubstructureNotify on the root brings MapNotify and ReparentNotify for its children; the
    // flush sends the request before the thread begins reading.
    xcb_change_window_attributes(c, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    m_thread = std::thread([this] { Run(); });
}

TXWatch::~TXWatch()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_connection)
        xcb_disconnect(m_connection);
}

void TXWatch::Run()
{
    pollfd p{xcb_get_file_descriptor(m_connection), POLLIN, 0};
    while (!m_stop) {
        // Reads without blocking; on an empty queue it sleeps in poll for at most 5 ms, which
        // bounds both how late m_stop is seen and how late At is stamped.
        xcb_generic_event_t* e = xcb_poll_for_event(m_connection);
        if (!e) {
            if (xcb_connection_has_error(m_connection))
                return;
            ::poll(&p, 1, 5);
            continue;
        }
        // Stamped on reading, before the class and size round trips, so those do not delay At.
        const auto at = Clock::now();
        TEvent ev;
        ev.At = at;
        bool keep = false;
        // Masking with 0x7f clears the bit set on events sent by SendEvent.
        switch (e->response_type & 0x7f) {
        case XCB_MAP_NOTIFY: {
            const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
            keep = m->event == m_root;
            ev.Kind = TKind::Mapped;
            ev.Window = m->window;
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto* r = reinterpret_cast<xcb_reparent_notify_event_t*>(e);
            // Kept only when a direct child of the root moves under some other parent.
            keep = r->event == m_root && r->parent != m_root;
            ev.Kind = TKind::Reparented;
            ev.Window = r->window;
            break;
        }
        default:
            break;
        }
        std::free(e);
        if (!keep)
            continue;
        ev.Class = ClassOf(m_connection, ev.Window);
        // A window that is gone before these queries leaves an empty class and zero size, and the
        // event is still stored.
        if (xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, ev.Window), nullptr)) {
            ev.Width = g->width;
            ev.Height = g->height;
            std::free(g);
        }
        std::lock_guard lock(m_mutex);
        m_events.push_back(ev);
    }
}

std::optional<TXWatch::TEvent> TXWatch::WaitFor(Clock::time_point after, const std::function<bool(const TEvent&)>& match,
                                                std::chrono::milliseconds timeout) const
{
    const auto end = Clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            // Scans from the oldest, so the earliest match at or after `after` is returned; events
            // are never removed, so one event can answer several calls.
            for (const TEvent& e : m_events)
                if (e.At >= after && match(e))
                    return e;
        }
        // Tested after a scan, so a zero timeout still looks once.
        if (Clock::now() > end)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TXWatch::Clock::time_point TXWatch::MapOwnWindow()
{
    // A separate connection, so that the request does not wait behind the watching thread.
    xcb_connection_t* c = xcb_connect(m_display.c_str(), nullptr);
    // xcb_connect returns an object even when it fails, and only has_error tells.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return {};
    }
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, 0, 0, 200, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, 0, nullptr);
    // Instance and class, each ending in NUL; sizeof counts the final NUL, giving 14 + 1 + 14 + 1
    // = 30 bytes.
    static const char kClass[] = "seismora-bench\0seismora-bench";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof(kClass), kClass);
    // This round trip makes sure creation and property are processed before t0 is taken.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    const auto t0 = Clock::now();
    xcb_map_window(c, w);
    xcb_flush(c);
    // Wait for the map to be done before the window goes away.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // The result is ignored; it waits up to 2 s for the watcher to record the MapNotify before the
    // window is destroyed.
    WaitFor(t0, [w](const TEvent& e) { return e.Window == w; }, std::chrono::milliseconds(2000));
    xcb_destroy_window(c, w);
    xcb_flush(c);
    xcb_disconnect(c);
    return t0;
}
