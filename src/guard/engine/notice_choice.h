// What a session's notifier tells, from what the guard publishes: a new
// warning when the guard gives one, and at log-on the minutes left when
// fewer than 15 remain. Portable: the notifier on each system only shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "guard/files/guard_status.h"

namespace daylimit {

struct NoticeToShow {
  std::string title;
  std::string text;   // UTF-8
  bool last = false;  // the last warning: critical, it stays on screen
};

// At log-on, from the status and the UTC time now: the minutes left when a
// running guard has fewer than 15 left and the end has not begun.
std::optional<NoticeToShow> NoticeAtLogOn(const std::optional<GuardStatus>& status, std::int64_t utc_now);

// The guard's notices as they come: each one once, and none that was there
// before the session began (the log-on notice told of it). An account's
// notice tells of a log-off rather than a shutdown, and of its end or a
// refused log-in by its kind, and of the parent's answer to a request
// (kinds yes and no) in the session's language: chinese, as the notifier
// finds it; the warnings are Chinese either way.
class NoticeWatch {
 public:
  explicit NoticeWatch(const std::optional<GuardNotice>& before, bool chinese = true);
  std::optional<NoticeToShow> Read(const std::optional<GuardNotice>& notice);

 private:
  std::string last_id_;
  bool chinese_;
};

}  // namespace daylimit
