// proxy-standin: runs the loopback proxy until SIGINT or SIGTERM.
// The credentials it demands come from SEISMORA_PROXY_USER and SEISMORA_PROXY_PASSWORD
// (none: no authentication). The chosen port is printed as "port N" and, with
// --port-file PATH, written to that file.

#include "standins/proxy/proxy_standin.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pthread.h>

int main(int argc, char** argv)
{
    const char* portFile = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port-file") == 0 && i + 1 < argc) {
            portFile = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--port-file PATH]\n", argv[0]);
            return 2;
        }
    }
    // Block the stop signals before any thread starts, then wait for one of them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const char* user = std::getenv("SEISMORA_PROXY_USER");
    const char* password = std::getenv("SEISMORA_PROXY_PASSWORD");
    TProxyStandIn proxy(user ? user : "", password ? password : "");
    if (!proxy.Start()) {
        std::fprintf(stderr, "proxy-standin: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("port %d\n", proxy.Port());
    std::fflush(stdout);
    if (portFile)
        std::ofstream(portFile) << proxy.Port() << '\n';

    int received = 0;
    sigwait(&signals, &received);
    proxy.Stop();
    std::printf("forwarded %d, refused %d\n", proxy.Forwarded(), proxy.Refused());
    return 0;
}
