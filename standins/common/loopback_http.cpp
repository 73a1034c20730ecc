#include "standins/common/loopback_http.h"

#include <httplib.h>

#include <chrono>

int StartLoopbackHttp(httplib::Server& server, std::thread& thread, int port)
{
    const int bound = port > 0 ? (server.bind_to_port("127.0.0.1", port) ? port : -1) : server.bind_to_any_port("127.0.0.1");
    if (bound <= 0)
        return -1;
    thread = std::thread([&server] { server.listen_after_bind(); });
    // stop() only works on a running server: make sure it runs before anyone may stop it.
    for (int i = 0; i < 2000 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return bound;
}

void StopLoopbackHttp(httplib::Server& server, std::thread& thread)
{
    server.stop();
    if (thread.joinable())
        thread.join();
}
