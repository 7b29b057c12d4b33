// daylimit-web from its command line to its end: the options, the socket,
// the certificate, the Host list and the page over the guard's channel.
// The same on every system; each system's main only calls it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "web/server/https_server.h"

namespace daylimit {

// The exit code: 0 when stopped or idle, 2 for bad options, 1 for a
// failure to start (no certificate, the port taken), said on stderr.
// started, if given, sees the server once it listens (a service keeps it
// to Stop it).
int RunWebProgram(const std::vector<std::string>& arguments,
                  const std::function<void(HttpsServer&)>& started = {});

}  // namespace daylimit
