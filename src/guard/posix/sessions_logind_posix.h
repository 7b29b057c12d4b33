// The users' sessions as logind tells them, the wake when they change, and
// the end of one account's sessions: sd-login reads logind's files in /run
// (no bus, nothing a user holds), sd-bus asks logind on the system bus to
// end a user. libsystemd is opened only once the guard asks for the
// sessions, that is when its rules name an account: a guard without one
// maps none of it, nor what it brings along (some 1 MB resident), and is
// woken by no log-in.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "guard/engine/session_use.h"
#include "guard/engine/failure_log.h"

struct sd_login_monitor;

namespace daylimit {

struct Libsystemd;

// One of logind's sessions as the guard sees it: each of class user or
// background (no terminal: ssh with a command) counts by the rules of
// session_use.h whatever its state, closing too (a session logged out of,
// whose processes a child left running, nohup or setsid); a greeter's, a
// lock screen's or a user manager's is none.
std::optional<UserSession> SessionOfLogind(const std::string& id, const std::string& account,
                                           const std::string& session_class, const std::string& state,
                                           const std::string& seat, bool active);

class LogindSessions {
 public:
  explicit LogindSessions(GuardLog& log);
  ~LogindSessions();
  LogindSessions(const LogindSessions&) = delete;
  LogindSessions& operator=(const LogindSessions&) = delete;

  // logind's sessions of the users, in any state (SessionOfLogind). None
  // where logind does not run; the log says so once. Throws Error.
  std::vector<UserSession> List();
  // The scopes of the sessions the last List found, by uid
  // ("session-5.scope"): the processes in them are those sessions'.
  const std::map<uid_t, std::set<std::string>>& ScopesOfList() const { return scopes_; }

  // logind's TerminateUser for the uid (its sessions stopped as at a
  // log-out, and its user manager, lingering or not), then KillUser with
  // SIGKILL for whatever of its sessions and user manager is left: the
  // account had its minute's warning. A uid logind does not know is no
  // failure. Returns once logind has taken both. Throws Error with
  // logind's own text.
  void EndUser(uid_t uid, const std::string& account);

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
  std::map<uid_t, std::set<std::string>> scopes_;
  bool absence_told_ = false;
  bool monitor_failure_told_ = false;
};

}  // namespace daylimit
