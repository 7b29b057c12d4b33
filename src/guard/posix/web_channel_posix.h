// The guard's channels on Linux, Unix sockets in its run folder.
//
// The channel for daylimit-web: only root and the daylimit-web account may
// open it (mode 0660, group daylimit-web; root's alone where that group
// does not exist), each peer checked again by its SO_PEERCRED uid and
// closed unanswered when it is another's. Under systemd the socket is
// daylimit-guard.socket's, made with that mode and group before the guard
// starts: the guard's sandbox lets it change no file's owner.
//
// The asking channel (ask.sock): every user may open it (mode 0666, root's
// own, made by the guard itself), and each request is answered with the
// account of the peer's SO_PEERCRED uid beside it: who asks is the
// kernel's word, never the request's. A peer whose uid has no account is
// closed unanswered.
//
// Each has a thread of its own that serves one request a connection, one
// at a time, blocked in poll while nobody calls: the guard's loop gains no
// wake-up, and a child who floods the asking channel holds up only the
// asking, never the parent's page.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <sys/types.h>

#include "guard/engine/failure_log.h"
#include "web/link/channel_protocol.h"

namespace daylimit {

// An ask is one short line (an amount and 140 characters of words): a
// longer one is refused unread.
inline constexpr std::size_t kMostAskLineBytes = 4096;

// The listening socket systemd handed this process (LISTEN_PID,
// LISTEN_FDS), taken out of the environment so that no program the guard
// starts sees it; -1 for none.
int ChannelFromSystemd();

class PosixWebChannel {
 public:
  using Answer = std::function<std::string(const std::string& request)>;
  // The asking channel's: the request and the account of the peer that sent it.
  using AskerAnswer = std::function<std::string(const std::string& request, const std::string& asker)>;

  // Listens at path (a stale socket there is replaced) until destroyed.
  // account: the one besides root whose connections are answered. Throws
  // Error when the socket cannot be made.
  PosixWebChannel(std::string path, std::string account, Answer answer, GuardLog& log);
  // Serves on a listening socket systemd made (daylimit-guard.socket, with
  // its mode and group), which stays systemd's.
  PosixWebChannel(int listener, std::string account, Answer answer, GuardLog& log);
  // The asking channel at path (a stale socket there is replaced), open to
  // every user. Throws Error when the socket cannot be made.
  PosixWebChannel(std::string path, AskerAnswer answer, GuardLog& log);
  ~PosixWebChannel();
  PosixWebChannel(const PosixWebChannel&) = delete;
  PosixWebChannel& operator=(const PosixWebChannel&) = delete;

 private:
  enum class Callers { kRootAndAccount, kEveryUser };

  void Listen(Callers callers);
  void Start();
  void Serve();
  void ServeOne(int connection);
  // The name the answer is given the peer's request with; none: closed
  // unanswered.
  std::optional<std::string> Caller(uid_t uid);

  std::string path_;
  std::string account_;  // kRootAndAccount: the one besides root
  Callers callers_ = Callers::kRootAndAccount;
  std::size_t most_bytes_ = kMostChannelRequestBytes;  // a request's, past which it is refused unread
  AskerAnswer answer_;
  std::string name_;  // for the log
  GuardLog& log_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::set<uid_t> refused_;  // each logged once
  std::thread thread_;
};

}  // namespace daylimit
