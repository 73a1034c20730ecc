#pragma once
// A small forwarding HTTP proxy on the loopback interface, standing in for a user's
// company proxy. It demands basic authentication (Proxy-Authorization) when a user name
// is given and answers 407 otherwise, forwards plain HTTP requests given in absolute form
// ("GET http://host:port/path HTTP/1.1") and tunnels CONNECT. One request per
// connection. It counts what it forwarded and refused so tests can check it was used.

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <thread>

class TProxyStandIn {
public:
    // An empty user name lets every request through.
    TProxyStandIn(std::string username = {}, std::string password = {});
    ~TProxyStandIn(); // stops
    TProxyStandIn(const TProxyStandIn&) = delete;
    TProxyStandIn& operator=(const TProxyStandIn&) = delete;

    // Listens on 127.0.0.1 at a free port. False when it cannot.
    bool Start();
    // Closes every connection and joins every thread.
    void Stop();
    int Port() const { return m_port; }

    int Forwarded() const { return m_forwarded; } // requests passed on to their target
    int Refused() const { return m_refused; }     // 407 answers
    std::string LastTarget() const;               // request target of the last forwarded request

private:
    void AcceptLoop();
    struct TConnection {
        std::thread Thread;
        std::atomic<bool> Done{false};
    };
    void Serve(int client);
    void ServeAndMark(int client, TConnection* connection);
    bool Authorized(const std::string& head) const;

    std::string m_expectedAuth; // "Basic ..." or empty for none
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_forwarded{0};
    std::atomic<int> m_refused{0};
    std::thread m_acceptThread;
    mutable std::mutex m_mutex; // guards the members below
    std::list<TConnection> m_connections; // finished ones are joined by the accept loop
    std::string m_lastTarget;
};
