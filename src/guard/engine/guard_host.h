// What the platform gives the guard besides the System: its log, its state
// folder, its stop, the day in its own time zone, the boot it runs in, the
// power-off request and a read of conf.dat that cannot hold it up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "guard/engine/session_use.h"
#include "guard/engine/failure_log.h"
#include "guard/files/guard_status.h"
#include "guard/time/guard_time.h"
#include "usage/errors.h"
#include "usage/system.h"

namespace daylimit {

// One request to power the computer off. The warned one gives the users the
// warning and a minute's grace; the forced one powers off at once, and no
// user may cancel it and no program or inhibitor lock may hold it back.
// Either way every session's programs are closed at its end.
struct PowerOffRequest {
  std::string warning;  // UTF-8; empty for the forced request
  std::uint32_t grace_seconds = 0;
  bool forced = false;
};

// A refusal because another shutdown holds the system: one a user started
// and holds open, or schedules again at every abort. It is not the guard's,
// so the guard asks again within seconds rather than at its usual interval.
class PowerOffHeld : public Error {
 public:
  using Error::Error;
};

class GuardHost : public GuardLog {
 public:
  // Makes the state folder when it is missing, writable by the system
  // alone; on Windows also refuses one that a user made or redirected.
  // Throws IoError.
  virtual void MakeStateFolder() = 0;
  // Waits up to milliseconds for a stop (service stop, system shutdown, a
  // signal); true when one came. It may return false sooner, when the
  // state folder changed (a parent's grant), so that the next tick reads it,
  // or when the users' sessions changed (a log-on, a switch, a lock), so that
  // the next tick counts each account's use from then.
  virtual bool WaitForStop(std::uint32_t milliseconds) = 0;
  // Now, in the guard's own zone.
  virtual GuardTime LocalTime() = 0;
  // Names the boot of the computer this process runs in: the same text for
  // as long as the computer runs, another after it restarts.
  virtual std::string BootId() = 0;
  // Makes the request and returns once the system has accepted it. Throws
  // Error with the system's own text when it was refused or could not be
  // made; PowerOffHeld when another shutdown holds it back.
  virtual void RequestPowerOff(const PowerOffRequest& request) = 0;
  // Calls the warned request off, once extra time or a raised limit has
  // lifted the total below the limit again. Throws Error as
  // RequestPowerOff does.
  virtual void CancelPowerOff() = 0;
  // Writes one of the files every user may read and only the guard may
  // write (the status, the notice), so that no reader's open or lock can
  // hold the guard up: on Linux a new file renamed over the old one; on
  // Windows on a thread of its own, waited for a second at most. Makes its
  // folder when it is missing. Throws IoError.
  virtual void Publish(const std::string& name, const std::string& bytes) = 0;
  // Tells the person at the computer of a warning (UTF-8 text) where the
  // guard can do so itself, never waiting for an answer: on Windows a
  // message to every active session. On Linux a program in each session
  // reads the published notice instead.
  virtual void Notify(const GuardNotice& notice, const std::string& text) = 0;
  // The first line of the file, read on a thread of its own so that a file
  // a user holds (an opportunistic lock, a stalled share) holds nothing up:
  // waits for the read at most wait_milliseconds. No value when it has not
  // answered by then, or while an earlier read still has not. Throws IoError
  // as the read does.
  virtual std::optional<std::string> ReadFirstLineWithin(const std::string& name,
                                                         std::uint32_t wait_milliseconds) = 0;
  // The whole of a small file (the parent's rules, an account's last
  // status), read the same way; a read that has not answered holds up only
  // later reads of the same file.
  virtual std::optional<std::string> ReadWholeWithin(const std::string& name, std::uint32_t wait_milliseconds) = 0;

  // The users' sessions now, as the system itself tells them (logind's
  // sessions of the users' log-ins, closing ones too; the WTS sessions with a
  // user), never waiting on anything a user holds; on Linux also an entry
  // (UserSession::outside) for each user whose processes run outside his
  // own sessions. Throws Error.
  virtual std::vector<UserSession> Sessions() = 0;
  // An account's name as the system compares names: as it is on Linux;
  // Windows' names are the same in any case, so its host folds them.
  virtual std::string AccountKey(const std::string& name) const { return name; }
  // The system's own identity of the account named (Linux: its uid;
  // Windows: its SID), none when the computer has no such account; and the
  // names of its accounts, for the near match of a name it does not have
  // (account_names.h). Throws Error when the accounts cannot be asked. A
  // host that cannot tell takes every name for an account.
  virtual std::optional<std::string> FindAccount(const std::string& name) { return name; }
  virtual std::vector<std::string> AccountNames() { return {}; }
  // Ends every session of the account and the programs in them (logind's
  // TerminateUser and KillUser, then every process of the account's uid
  // wherever it runs; WTSLogoffSession for each of its sessions) and
  // returns without waiting for them to go. Other accounts are untouched.
  // Throws Error with the system's own text.
  virtual void EndSessions(const std::string& account) = 0;
  // The account's end is called off (time left again) or its guard stops:
  // what the host kept of the end (Windows: the sessions told, one away that
  // is still owed it) is forgotten.
  virtual void EndCalledOff(const std::string& /*account*/) {}
  // Tells the account's own sessions of a warning (UTF-8 text), as Notify
  // tells every session; on Linux the account's notifier reads the
  // account's published notice instead.
  virtual void NotifyAccount(const std::string& account, const GuardNotice& notice, const std::string& text) = 0;
};

}  // namespace daylimit
