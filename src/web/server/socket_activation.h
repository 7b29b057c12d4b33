// The listening socket systemd opened for daylimit-web.socket, when it
// started us: the page then needs no right to bind a port, and nothing
// runs until a browser connects.
#pragma once

#include <optional>

namespace daylimit {

struct ActivatedSocket {
  int fd = -1;
  bool ipv6 = false;
};

// The first socket of LISTEN_FDS when LISTEN_PID is ours; the variables are
// cleared so that nothing we start takes it for its own. None elsewhere.
std::optional<ActivatedSocket> SocketFromSystemd();

}  // namespace daylimit
