// What counts as an account's use of the computer, from what the system
// itself says of its sessions, never from what a session's owner may set
// (the lock and idle hints a Linux session's owner sets on logind's bus).
// A counted moment is counted once for an account however many sessions
// it has, and time the computer sleeps counts for no one: the counter runs
// on the guard's uptime.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace daylimit {

// One session of a user, as the system reports it.
struct UserSession {
  std::string id;       // the system's own: logind's session id, the WTS session id
  std::string account;  // the user's name
  // On a seat (a display, a console): it is used only while it is the
  // seat's active one. Without a seat (ssh, a text log-in on a pty), it is
  // used while it exists.
  bool on_seat = false;
  bool active = false;  // the seat's active session, by the system's word
  // Locked by the system itself (Windows' lock screen). Linux's lock hint is
  // the session owner's to set, so a Linux host never sets this.
  bool locked = false;
  // Not a session: the account's processes outside its sessions (a job of
  // atd or cron, a lingering user manager, a shell of his in someone else's
  // session). Never its use, but there until its end ends them too.
  bool outside = false;
};
bool operator==(const UserSession& a, const UserSession& b);

// Whether the session counts as its account's use now.
bool CountsAsUse(const UserSession& session);

// The accounts that use the computer now: each counted once.
std::set<std::string> AccountsInUse(const std::vector<UserSession>& sessions);

// Milliseconds of use for each account, from a look at the sessions at each
// step: the time between two looks counts for the accounts in use at the
// earlier one. Hosts wake the guard at every change of the sessions, so a
// look is never far behind one.
class UseCounter {
 public:
  // The sessions at uptime now (milliseconds; a difference of the counter,
  // so its wrap changes nothing).
  void Look(std::uint32_t now, const std::vector<UserSession>& sessions);
  // Takes what the account used since the last Take.
  std::int64_t Take(const std::string& account);
  const std::set<std::string>& in_use() const { return in_use_; }
  // Accounts with any session at the last look, used or not.
  const std::set<std::string>& present() const { return present_; }

 private:
  bool looked_ = false;
  std::uint32_t last_ = 0;
  std::set<std::string> in_use_;
  std::set<std::string> present_;
  std::map<std::string, std::int64_t> untaken_;
};

}  // namespace daylimit
