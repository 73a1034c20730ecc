#pragma once
// Peers for the HTTP client tests, on 127.0.0.1 at free ports: a cpp-httplib server with
// the routes the tests need, and a raw socket server that records one request as bytes
// and then answers, resets the connection or drops it.

#include <httplib.h>

#include <QString>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace httptest {

// Converts a std::string URL to the QString that THttpClient takes.
inline QString Q(const std::string& s) { return QString::fromStdString(s); }

class TWebServer {
public:
    // With a certificate and key (PEM files) it speaks HTTPS.
    explicit TWebServer(const std::string& certFile = {}, const std::string& keyFile = {})
        : m_scheme(certFile.empty() ? "http" : "https")
    {
        using namespace httplib;
        // SSLServer derives from Server, so both kinds are held and configured through the same
        // Server pointer.
        if (certFile.empty())
            m_owned = std::make_unique<Server>();
        else
            m_owned = std::make_unique<SSLServer>(certFile.c_str(), keyFile.c_str());
        Server& server = *m_owned;
        // Idle kept-alive connections are closed after one second.
        server.set_keep_alive_timeout(1);
        server.Get(R"(/status/(\d+))", [](const Request& req, Response& res) {
            // The path number becomes the status, so /status/404 answers 404.
            res.status = std::stoi(req.matches[1]);
            if (res.status != 204) // a 204 carries no body
                res.set_content("status " + std::string(req.matches[1]), "text/plain");
        });
        server.Get(R"(/redirect/(\d+))", [](const Request& req, Response& res) {
            const int left = std::stoi(req.matches[1]);
            // Counts down: /redirect/2 goes to 1 and then 0, where the chain ends with "arrived".
            if (left == 0)
                res.set_content("arrived", "text/plain");
            else
                res.set_redirect("/redirect/" + std::to_string(left - 1));
        });
        server.Get("/bytes", [](const Request&, Response& res) {
            std::string body(6000, '\0');
            for (size_t i = 0; i < body.size(); ++i)
                body[i] = char(i * 7 % 256);
            res.set_content(body, "image/gif");
        });
        // Answers only when released (or after two seconds).
        server.Get("/slow", [this](const Request&, Response& res) {
            // Polling every 10 ms lets the destructor's m_release end the wait at once, so stop()
            // is not held up by this handler.
            for (int i = 0; i < 200 && !m_release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content("late", "text/plain");
        });
        // Never silent for long, never done soon: one byte every 500 ms, 20 in all.
        server.Get("/trickle", [this](const Request&, Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, DataSink& sink) {
                // Waits 500 ms (50 × 10 ms) before each byte, or less once released.
                for (int i = 0; i < 50 && !m_release; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // Ends after 20 bytes, on release, or when the write fails. Returning false before
                // 20 bytes tells the server the stream was cut short.
                if (offset >= 20 || m_release || !sink.write("x", 1)) {
                    sink.done();
                    return offset < 20 ? false : true;
                }
                return true;
            });
        });
        server.Get("/headers", [](const Request& req, Response& res) {
            std::string text;
            // A missing header prints as an empty value, so tests check its absence as "Name=".
            for (const char* name : {"User-Agent", "Pragma", "X-Extra", "Cookie", "Accept"})
                text += std::string(name) + "=" + req.get_header_value(name) + "\n";
            res.set_content(text, "text/plain");
        });
        server.Get("/setcookie", [](const Request&, Response& res) {
            res.set_header("Set-Cookie", "session=abc123; Path=/");
            res.set_content("set", "text/plain");
        });
        server.Post("/echo", [](const Request& req, Response& res) {
            std::string text = req.get_header_value("Content-Type") + "\n";
            // Multipart bodies are echoed one line per part, and any other body is appended raw
            // after the Content-Type line.
            if (req.is_multipart_form_data()) {
                for (const auto& [name, part] : req.files)
                    text += part.name + "|" + part.filename + "|" + part.content_type + "|" + part.content + "\n";
            } else {
                text += req.body;
            }
            res.set_content(text, "text/plain");
        });
        // Binding before the thread starts makes Port valid as soon as the constructor returns.
        m_port = server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_owned->listen_after_bind(); });
        // stop() is ignored until the server runs.
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TWebServer()
    {
        // Set first, so handlers waiting in /slow or /trickle return and stop() can finish.
        m_release = true;
        m_owned->stop();
        m_thread.join();
    }
    int Port() const { return m_port; }
    std::string Url(const std::string& path) const
    {
        // The scheme follows the constructor: https when a certificate was given.
        return m_scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    std::string m_scheme;
    std::unique_ptr<httplib::Server> m_owned;
    std::thread m_thread;
    std::atomic<bool> m_release{false};
    int m_port = 0;
};

// Serves one connection at a time: reads one request (head and Content-Length body),
// records it, then acts.
class TRawServer {
public:
    enum class TAction { Answer, Reset, Drop };

    explicit TRawServer(TAction action) : m_action(action)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 8);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        // The port was left to the OS at bind time, and getsockname reads back the one it chose.
        m_port = ntohs(addr.sin_port);
        // The socket already listens, so a client that connects before Run polls is queued, not
        // refused.
        m_thread = std::thread([this] { Run(); });
    }
    ~TRawServer()
    {
        // Run and ReadRequest look at m_stop between 20 ms polls, so join returns soon after.
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    int Port() const { return m_port; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    std::string Request() const
    {
        std::lock_guard lock(m_mutex);
        return m_request;
    }

private:
    void Run()
    {
        while (!m_stop) {
            pollfd pfd{m_listen, POLLIN, 0};
            // The short poll keeps the loop checking m_stop instead of blocking in accept.
            if (::poll(&pfd, 1, 20) <= 0)
                continue;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            const std::string request = ReadRequest(fd);
            {
                std::lock_guard lock(m_mutex);
                // Only the latest request is kept, and Request reads it under the same lock.
                m_request = request;
            }
            // Answer sends a fixed 200 "ok" and closes. Drop sends nothing and just closes.
            if (m_action == TAction::Answer) {
                const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
                ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            } else if (m_action == TAction::Reset) {
                const linger hard{1, 0}; // close with RST
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            }
            ::close(fd);
        }
    }

    std::string ReadRequest(int fd)
    {
        std::string data;
        char buffer[4096];
        // npos until the head is complete, then the total byte count to read.
        size_t need = std::string::npos;
        while (!m_stop && data.size() < need) {
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, 20) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // If the peer closed or recv failed, whatever was read so far is returned.
            if (n <= 0)
                break;
            data.append(buffer, size_t(n));
            const size_t headEnd = data.find("\r\n\r\n");
            if (need == std::string::npos && headEnd != std::string::npos) {
                size_t length = 0;
                const size_t at = data.find("Content-Length: ");
                // Only a Content-Length inside the head counts, and its name must match this exact
                // case. For example, a head ending at offset 120 with length 11 gives need = 120 +
                // 4 + 11 = 135.
                if (at != std::string::npos && at < headEnd)
                    length = std::stoul(data.substr(at + 16));
                need = headEnd + 4 + length;
            }
        }
        return data;
    }

    TAction m_action;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::string m_request;
};

} // namespace httptest
