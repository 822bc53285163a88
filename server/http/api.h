// The HTTP face of the server: the JSON API under /api/ and the media files
// under /media/, on a cpp-httplib server.
#pragma once

#include <httplib.h>

#include "store/store.h"

namespace quoll::server::http {

// Registers every route, the JSON error answers (including 404s, oversized
// bodies and uncaught exceptions) and the body size limit on srv (an
// http::Server of serve.h, or httplib's own for TLS). The store must outlive
// the server.
void Mount(httplib::Server& srv, store::Store& store);

// Logs one line per request to standard error.
void LogRequests(httplib::Server& srv);

}  // namespace quoll::server::http
