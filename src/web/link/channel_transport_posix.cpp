// The guard's channel on Linux: its Unix socket, whose mode and the guard's
// check of the peer's uid let only root and daylimit-web in.
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "web/link/channel_link.h"
#include "web/link/channel_protocol.h"

namespace daylimit {

namespace {

// The guard answers a change once it shows (2 s at most) and reads its
// files for the rest: this outlasts either, and a guard stuck for longer
// is not reachable.
constexpr auto kAnswerWithin = std::chrono::seconds(kChannelReadSeconds + 5);
// history's year is the longest answer by far, some 25 KB.
constexpr std::size_t kMostAnswerBytes = 4 * 1024 * 1024;

LinkError Unreachable(const std::string& channel, const std::string& why) {
  return LinkError("the guard's channel " + channel + ": " + why);
}

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { ::close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool Ready(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd ready{fd, events, 0};
    const int result = ::poll(&ready, 1, left > 0 ? static_cast<int>(left) : 0);
    if (result > 0) return true;
    if (result == 0 || errno != EINTR) return false;
  }
}

}  // namespace

std::string ExchangeOverChannel(const std::string& channel, const std::string& request) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (channel.size() >= sizeof address.sun_path) throw Unreachable(channel, "too long a path for a socket");
  std::memcpy(address.sun_path, channel.c_str(), channel.size() + 1);

  const Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) throw Unreachable(channel, std::strerror(errno));
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWithin;
  // NOTE: a connect to a socket whose queue is full waits for room as long
  // as the send timeout allows, which is forever unless set: another user's
  // flood of silent connections (the asking socket is every user's) must
  // not hold the caller past its deadline.
  const timeval bound{static_cast<time_t>(std::chrono::seconds(kAnswerWithin).count()), 0};
  ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == EAGAIN) throw Unreachable(channel, "busy: no room in its queue in time");
    throw Unreachable(channel, std::strerror(errno));
  }
  std::size_t sent = 0;
  while (sent < request.size()) {
    if (!Ready(socket.get(), POLLOUT, deadline)) throw Unreachable(channel, "no room for the request in time");
    const ssize_t wrote = ::send(socket.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) throw Unreachable(channel, std::string("closed before the request: ") + std::strerror(errno));
    sent += static_cast<std::size_t>(wrote);
  }
  std::string answer;
  char buffer[16384];
  for (;;) {
    if (const std::size_t newline = answer.find('\n'); newline != std::string::npos) {
      answer.resize(newline);
      return answer;
    }
    if (answer.size() > kMostAnswerBytes) throw Unreachable(channel, "an answer too long to be one");
    if (!Ready(socket.get(), POLLIN, deadline)) throw Unreachable(channel, "no answer in time");
    const ssize_t got = ::recv(socket.get(), buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Unreachable(channel, std::strerror(errno));
    if (got == 0) throw Unreachable(channel, "closed unanswered");
    answer.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace daylimit
