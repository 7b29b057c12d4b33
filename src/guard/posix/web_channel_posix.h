// The guard's channel on Linux: a Unix socket in its run folder that only
// root and the daylimit-web account may open (mode 0660, group
// daylimit-web; root's alone where that group does not exist), each peer
// checked again by its SO_PEERCRED uid and closed unanswered when it is
// another's. A thread of its own serves one request a connection, one at a
// time, blocked in poll while nobody calls: the guard's loop gains no
// wake-up and its calls never run two at once.
//
// Under systemd the socket is daylimit-guard.socket's, made with that mode
// and group before the guard starts: the guard's sandbox lets it change no
// file's owner.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <thread>

#include <sys/types.h>

#include "guard/engine/failure_log.h"

namespace daylimit {

// The listening socket systemd handed this process (LISTEN_PID,
// LISTEN_FDS), taken out of the environment so that no program the guard
// starts sees it; -1 for none.
int ChannelFromSystemd();

class PosixWebChannel {
 public:
  using Answer = std::function<std::string(const std::string& request)>;

  // Listens at path (a stale socket there is replaced) until destroyed.
  // account: the one besides root whose connections are answered. Throws
  // Error when the socket cannot be made.
  PosixWebChannel(std::string path, std::string account, Answer answer, GuardLog& log);
  // Serves on a listening socket systemd made (daylimit-guard.socket, with
  // its mode and group), which stays systemd's.
  PosixWebChannel(int listener, std::string account, Answer answer, GuardLog& log);
  ~PosixWebChannel();
  PosixWebChannel(const PosixWebChannel&) = delete;
  PosixWebChannel& operator=(const PosixWebChannel&) = delete;

 private:
  void Start();
  void Serve();
  void ServeOne(int connection);
  bool Allowed(uid_t uid);

  std::string path_;
  std::string account_;
  Answer answer_;
  GuardLog& log_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::set<uid_t> refused_;  // each logged once
  std::thread thread_;
};

}  // namespace daylimit
