#pragma once
// A loopback web server for the version check: /newer, /equal, /older, /garbage serve a
// version file, every other path is 404, /slow answers only after its release (or 3 s).
// For the reachability test: /site answers, /moved redirects to /site, /moved-dead to a port
// nobody listens on.

#include <httplib.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace buttontest {

class TVersionServer {
public:
    TVersionServer()
    {
        const auto file = [this](const char* path, const char* text) {
            m_server.Get(path, [text](const httplib::Request&, httplib::Response& res) { res.set_content(text, "text/plain"); });
        };
        file("/newer", "seismora 0.10.0\r\n");
        file("/equal", "  seismora 0.9.0  \n");
        file("/older", "seismora 0.8.12");
        file("/garbage", "<html>maintenance</html>");
        file("/site", "x");
        m_server.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/site", 302); });
        m_server.Get("/moved-dead", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("http://127.0.0.1:1/", 302); });
        m_server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; i < 300 && !m_release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content("seismora 9.9.9", "text/plain");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TVersionServer()
    {
        m_release = true;
        m_server.stop();
        m_thread.join();
    }
    QString Url(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path)); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    std::atomic<bool> m_release{false};
    int m_port = 0;
};

} // namespace buttontest
