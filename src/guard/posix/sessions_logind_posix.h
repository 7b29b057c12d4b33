// The users' sessions as logind tells them, the wake when they change, and
// the end of one account's sessions: sd-login reads logind's files in /run
// (no bus, nothing a user holds), sd-bus asks logind on the system bus to
// end a user. libsystemd is opened only once the guard asks for the
// sessions, that is when its rules name an account: a guard without one
// maps none of it, nor what it brings along (some 1 MB resident), and is
// woken by no log-in.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "guard/accounts/session_use.h"
#include "guard/engine/failure_log.h"

struct sd_login_monitor;

namespace daylimit {

struct Libsystemd;

class LogindSessions {
 public:
  explicit LogindSessions(GuardLog& log);
  ~LogindSessions();
  LogindSessions(const LogindSessions&) = delete;
  LogindSessions& operator=(const LogindSessions&) = delete;

  // logind's sessions of class user, but those closing (processes left
  // after a log-out). None where logind does not run; the log says so once.
  // Throws Error.
  std::vector<UserSession> List();

  // logind's TerminateUser for the account's uid; returns once logind has
  // taken the request. Throws Error with logind's own text.
  void EndUser(const std::string& account);

  // A descriptor that becomes readable when a session, seat or user
  // changes; -1 until the sessions were first asked for and logind is seen,
  // or when it cannot be watched (the log says so once).
  int ChangesFd();
  // Reads the change events once the descriptor was readable.
  void ChangesSeen();

 private:
  bool LogindRuns();
  // libsystemd's functions, opened at the first call. Throws Error.
  const Libsystemd& Library();

  GuardLog& log_;
  std::unique_ptr<Libsystemd> library_;
  bool asked_ = false;  // the sessions were asked for: the rules name an account
  ::sd_login_monitor* monitor_ = nullptr;
  bool absence_told_ = false;
  bool monitor_failure_told_ = false;
};

}  // namespace daylimit
