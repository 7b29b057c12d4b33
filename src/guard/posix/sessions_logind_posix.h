// The users' sessions as logind tells them, the wake when they change, and
// the end of one account's sessions: sd-login reads logind's files in /run
// (no bus, nothing a user holds), sd-bus asks logind on the system bus to
// end a user.
#pragma once

#include <string>
#include <vector>

#include "guard/accounts/session_use.h"
#include "guard/engine/failure_log.h"

struct sd_login_monitor;

namespace daylimit {

class LogindSessions {
 public:
  explicit LogindSessions(GuardLog& log) : log_(log) {}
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
  // changes; -1 until logind is seen, or when it cannot be watched (the
  // log says so once).
  int ChangesFd();
  // Reads the change events once the descriptor was readable.
  void ChangesSeen();

 private:
  bool LogindRuns();

  GuardLog& log_;
  ::sd_login_monitor* monitor_ = nullptr;
  bool absence_told_ = false;
  bool monitor_failure_told_ = false;
};

}  // namespace daylimit
