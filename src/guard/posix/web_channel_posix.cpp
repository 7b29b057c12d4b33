#include "guard/posix/web_channel_posix.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "guard/posix/user_names_posix.h"
#include "usage/errors.h"
#include "web/link/channel_protocol.h"

namespace daylimit {

namespace {

Error SystemError(const std::string& what) { return Error(what + ": " + std::strerror(errno)); }

// The account's uid; none when the system has no such account.
std::optional<uid_t> AccountUid(const std::string& account) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwnam_r(account.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  return found->pw_uid;
}

std::optional<gid_t> GidOf(const std::string& group) {
  std::vector<char> buffer(16384);
  struct group entry {};
  struct group* found = nullptr;
  if (::getgrnam_r(group.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  return found->gr_gid;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, for poll; 0 once it has passed.
int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the descriptor to be ready for events before the deadline.
bool ReadyBefore(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd ready{fd, events, 0};
    const int result = ::poll(&ready, 1, MillisecondsUntil(deadline));
    if (result > 0) return true;
    if (result == 0) return false;
    if (errno != EINTR) return false;
  }
}

void SendAll(int fd, const std::string& bytes, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (!ReadyBefore(fd, POLLOUT, deadline)) return;
    const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    done += static_cast<std::size_t>(sent);
  }
}

// Says why and reads what the peer still sends, so that its read of the
// answer is not cut by a reset; until the deadline, and a little more only.
void RefuseOversize(int fd, std::size_t most, Clock::time_point deadline) {
  SendAll(fd, ChannelLine({{"error", "a request is at most " + std::to_string(most / 1024) + " KiB"}}), deadline);
  ::shutdown(fd, SHUT_WR);
  char buffer[16384];
  for (std::size_t drained = 0; drained < 4 * kMostChannelRequestBytes;) {
    if (!ReadyBefore(fd, POLLIN, deadline)) return;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return;
    drained += static_cast<std::size_t>(got);
  }
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { ::close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

namespace {

constexpr const char* kWebChannelName = "the channel for daylimit-web";
constexpr const char* kAskChannelName = "the asking channel";

// The web channel's answer takes no asker: root or daylimit-web is no one's.
PosixWebChannel::AskerAnswer WithoutAsker(PosixWebChannel::Answer answer) {
  return [answer = std::move(answer)](const std::string& request, const std::string&) { return answer(request); };
}

}  // namespace

PosixWebChannel::PosixWebChannel(std::string path, std::string account, Answer answer, GuardLog& log)
    : path_(std::move(path)),
      account_(std::move(account)),
      answer_(WithoutAsker(std::move(answer))),
      name_(kWebChannelName),
      log_(log) {
  Listen(Callers::kRootAndAccount);
}

PosixWebChannel::PosixWebChannel(std::string path, AskerAnswer answer, GuardLog& log)
    : path_(std::move(path)),
      callers_(Callers::kEveryUser),
      most_bytes_(kMostAskLineBytes),
      answer_(std::move(answer)),
      name_(kAskChannelName),
      log_(log) {
  Listen(Callers::kEveryUser);
}

void PosixWebChannel::Listen(Callers callers) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path_.size() >= sizeof address.sun_path) throw Error(path_ + ": too long a path for a socket");
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);

  // The run folder, as the guard publishes into it: every user may look.
  const std::string folder = path_.substr(0, path_.rfind('/'));
  if (!folder.empty() && ::mkdir(folder.c_str(), 0755) == 0) ::chmod(folder.c_str(), 0755);
  // Only a socket is replaced: anything else there is not the guard's.
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) throw Error(path_ + ": there is something else there");
    ::unlink(path_.c_str());
  }

  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw SystemError("socket");
  try {
    // The guard's umask (077) makes the socket root's alone until it is
    // opened below.
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      throw SystemError(path_);
    }
    mode_t mode = 0666;  // connecting takes write access to the socket file
    if (callers == Callers::kRootAndAccount) {
      // Where the group cannot be given (a sandbox without chown), the
      // socket stays root's alone, and the page cannot reach the guard.
      const std::optional<gid_t> group = GidOf(account_);
      const bool given = group && ::chown(path_.c_str(), 0, *group) == 0;
      if (group && !given) {
        log_.Failure("the channel for daylimit-web is root's alone: " + path_ + ": " + std::strerror(errno));
      }
      mode = given ? 0660 : 0600;
    }
    if (::chmod(path_.c_str(), mode) != 0) throw SystemError(path_);
    if (::listen(listener_, 16) != 0) throw SystemError("listen");
    Start();
  } catch (...) {
    ::close(listener_);
    ::unlink(path_.c_str());
    throw;
  }
}

PosixWebChannel::PosixWebChannel(int listener, std::string account, Answer answer, GuardLog& log)
    : account_(std::move(account)),
      answer_(WithoutAsker(std::move(answer))),
      name_(kWebChannelName),
      log_(log),
      listener_(listener) {
  try {
    Start();
  } catch (...) {
    ::close(listener_);
    throw;
  }
}

void PosixWebChannel::Start() {
  if (::pipe2(stop_, O_CLOEXEC) != 0) throw SystemError("pipe");
  try {
    thread_ = std::thread([this] { Serve(); });
  } catch (...) {
    ::close(stop_[0]);
    ::close(stop_[1]);
    throw;
  }
}

int ChannelFromSystemd() {
  const char* pid = std::getenv("LISTEN_PID");
  const char* fds = std::getenv("LISTEN_FDS");
  const bool ours = pid && fds && std::to_string(::getpid()) == pid && std::string(fds) == "1";
  ::unsetenv("LISTEN_PID");
  ::unsetenv("LISTEN_FDS");
  ::unsetenv("LISTEN_FDNAMES");
  constexpr int kFirst = 3;  // SD_LISTEN_FDS_START
  struct stat info {};
  if (!ours || ::fstat(kFirst, &info) != 0 || !S_ISSOCK(info.st_mode)) return -1;
  ::fcntl(kFirst, F_SETFD, FD_CLOEXEC);
  return kFirst;
}

PosixWebChannel::~PosixWebChannel() {
  const char stop = 's';
  while (::write(stop_[1], &stop, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
  ::close(listener_);
  ::close(stop_[0]);
  ::close(stop_[1]);
  if (!path_.empty()) ::unlink(path_.c_str());
}

void PosixWebChannel::Serve() {
  for (;;) {
    pollfd ready[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      log_.Failure(name_ + " stops: " + std::string(std::strerror(errno)));
      return;
    }
    if (ready[1].revents != 0) return;
    if (ready[0].revents == 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) continue;  // gone before it was taken, or out of descriptors for now
    Descriptor closed(connection);
    try {
      ServeOne(connection);
    } catch (const std::exception& error) {
      log_.Failure(name_ + ": " + std::string(error.what()));
    }
  }
}

std::optional<std::string> PosixWebChannel::Caller(uid_t uid) {
  if (callers_ == Callers::kEveryUser) {
    std::string account = UserNameOf(uid);
    if (account.empty()) return std::nullopt;
    return account;
  }
  if (uid == 0) return std::string();
  const std::optional<uid_t> web = AccountUid(account_);
  if (web && *web == uid) return std::string();
  return std::nullopt;
}

void PosixWebChannel::ServeOne(int connection) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return;
  const std::optional<std::string> caller = Caller(peer.uid);
  if (!caller) {
    if (refused_.insert(peer.uid).second) {
      log_.Info(name_ + " refuses uid " + std::to_string(peer.uid) + " (logged once)");
    }
    return;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kChannelReadSeconds);
  std::string request;
  char buffer[16384];
  for (;;) {
    const std::size_t newline = request.find('\n');
    if (newline != std::string::npos) {
      request.resize(newline);
      break;
    }
    if (request.size() > most_bytes_) {
      RefuseOversize(connection, most_bytes_, deadline);
      return;
    }
    if (!ReadyBefore(connection, POLLIN, deadline)) return;  // too slow: closed unanswered
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return;
    if (got == 0) break;  // the peer's whole request, without its newline
    request.append(buffer, static_cast<std::size_t>(got));
  }
  if (request.size() > most_bytes_) {
    RefuseOversize(connection, most_bytes_, deadline);
    return;
  }
  SendAll(connection, answer_(request, *caller), Clock::now() + std::chrono::seconds(kChannelReadSeconds));
}

}  // namespace daylimit
