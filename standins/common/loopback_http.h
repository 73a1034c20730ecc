#pragma once
// A stand-in's HTTP server on 127.0.0.1, listening on a thread of its own.

#include <thread>

namespace httplib {
class Server;
}

// Binds `server` to 127.0.0.1 at `port` (a free port when it is 0) and listens on `thread`.
// Returns the port, or -1 when it cannot bind (no thread then). On return the server runs, so
// that StopLoopbackHttp always ends it.
int StartLoopbackHttp(httplib::Server& server, std::thread& thread, int port = 0);
// Stops the server and joins its thread.
void StopLoopbackHttp(httplib::Server& server, std::thread& thread);
