// What each keeper's end does (day_keeper.h).
//
// The computer's: the request the users know, the warning and a minute's
// grace; if the computer still runs 30 s after that minute, a power-off at
// once that no user can cancel, again every 30 s while it still runs. A
// request that failed is made again 30 s later, one that another shutdown
// holds back (a user's own, held open or scheduled again) within seconds.
// Time left again calls the warned request off.
//
// An account's: its sessions are told to save, and a minute later ended,
// again every 30 s while one remains; the computer and other accounts'
// sessions stay. A session of it that comes while its time is spent (a
// log-in the system let through) is told so and ended within seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "guard/engine/day_keeper.h"
#include "guard/engine/failure_log.h"
#include "guard/engine/guard_host.h"
#include "guard/engine/warning_schedule.h"

namespace daylimit {

class PowerOffEnd : public EndActions {
 public:
  // The warned request's grace, and when the forced one follows it.
  static constexpr std::uint32_t kGraceSeconds = 60;
  static constexpr std::uint32_t kForcedAfterMilliseconds = 90 * 1000;
  // A request that failed, or a forced one the computer outlived, is made
  // again this much later.
  static constexpr std::uint32_t kRequestAgainMilliseconds = 30 * 1000;
  // One held back by another shutdown (PowerOffHeld), this much later.
  static constexpr std::uint32_t kHeldAgainMilliseconds = 5 * 1000;

  explicit PowerOffEnd(GuardHost& host);

  void Tell(const GuardNotice& notice, const std::string& text) override;
  void Step(DayKeeper& keeper, const KeeperStep& step, const DayAnswer& answer) override;
  void CallOff() override;
  std::optional<std::uint32_t> MillisecondsToNext(std::uint32_t now, std::uint32_t began) const override;

 private:
  void Request(DayKeeper& keeper, bool forced);
  // The wait before a request is made again after the last attempt.
  std::uint32_t RequestAgain() const { return held_ ? kHeldAgainMilliseconds : kRequestAgainMilliseconds; }
  void Reset();

  GuardHost& host_;
  FailureLog request_failure_;
  // Whether the warned request was accepted, and when the last attempt and
  // the last forced request were.
  bool warned_ = false;
  std::uint32_t last_attempt_ = 0;
  std::optional<std::uint32_t> last_forced_;
  bool held_ = false;  // the last attempt was held back by another shutdown
};

class SessionsEnd : public EndActions {
 public:
  // The time between the end's warning and the end of the sessions, and
  // between two ends while a session remains.
  static constexpr std::uint32_t kGraceMilliseconds = 60 * 1000;
  static constexpr std::uint32_t kEndAgainMilliseconds = 30 * 1000;
  // A session that comes while the time is spent is ended this soon after
  // it is told so, as the text it is told says.
  static constexpr std::uint32_t kRefusedMilliseconds = kRefusedLogOffMilliseconds;

  SessionsEnd(GuardHost& host, std::string account);

  void Tell(const GuardNotice& notice, const std::string& text) override;
  void Step(DayKeeper& keeper, const KeeperStep& step, const DayAnswer& answer) override;
  void CallOff() override;
  void Stopped() override;
  std::optional<std::uint32_t> MillisecondsToNext(std::uint32_t now, std::uint32_t began) const override;

 private:
  void EndSessions(DayKeeper& keeper, const KeeperStep& step);

  GuardHost& host_;
  const std::string account_;
  FailureLog end_failure_;
  // When its sessions are next ended; none while none of them is there to
  // end.
  std::optional<std::uint32_t> end_due_;
};

}  // namespace daylimit
