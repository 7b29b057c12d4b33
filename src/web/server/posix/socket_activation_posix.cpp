// sd_listen_fds() without libsystemd: the protocol is two variables and
// fd 3, and the guard opens libsystemd only when it must.
#include "web/server/socket_activation.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace daylimit {

namespace {

constexpr int kFirstListenFd = 3;

bool NumberIs(const char* text, long expected) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  return *end == '\0' && value == expected;
}

}  // namespace

std::optional<ActivatedSocket> SocketFromSystemd() {
  const char* pid = std::getenv("LISTEN_PID");
  const char* fds = std::getenv("LISTEN_FDS");
  bool ours = NumberIs(pid, static_cast<long>(::getpid()));
  bool count_ok = fds != nullptr && std::atoi(fds) >= 1;
  ::unsetenv("LISTEN_PID");
  ::unsetenv("LISTEN_FDS");
  ::unsetenv("LISTEN_FDNAMES");
  if (!ours || !count_ok) return std::nullopt;

  sockaddr_storage address{};
  socklen_t length = sizeof address;
  int type = 0;
  socklen_t type_length = sizeof type;
  if (::getsockname(kFirstListenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::getsockopt(kFirstListenFd, SOL_SOCKET, SO_TYPE, &type, &type_length) != 0 || type != SOCK_STREAM ||
      (address.ss_family != AF_INET && address.ss_family != AF_INET6)) {
    return std::nullopt;
  }
  ::fcntl(kFirstListenFd, F_SETFD, FD_CLOEXEC);
  return ActivatedSocket{kFirstListenFd, address.ss_family == AF_INET6};
}

}  // namespace daylimit
