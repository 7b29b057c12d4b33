#include "guard/engine/notice_choice.h"

#include "guard/engine/warning_schedule.h"
#include "guard/files/guard_status.h"
#include "guard/requests/time_request.h"

namespace daylimit {

std::optional<NoticeToShow> NoticeAtLogOn(const std::optional<GuardStatus>& status, std::int64_t utc_now) {
  if (!status || !status->running || status->ending || !status->left) return std::nullopt;
  const std::int64_t age = utc_now - status->updated;
  // A status dated after now is refused, since a negative age would add time to what is left. With
  // 600 seconds left and an age of 50, 550 remain and MinutesUp says 10.
  if (age < 0 || age > kStatusFreshSeconds) return std::nullopt;
  // The status is as old as the guard's last step, at most a minute.
  const std::int64_t left = *status->left - age;
  if (left <= 0 || left > std::int64_t{kWarningMinutes.front()} * 60) return std::nullopt;
  const auto minutes = static_cast<std::int32_t>(MinutesUp(left));
  return NoticeToShow{kNoticeTitle, WarningText(minutes, status->end, status->ends_at, !status->account.empty()),
                      minutes <= kWarningMinutes.back()};
}

namespace {

// An account's end and refusal stay on screen: the log-off follows. The
// answer to a request is the asker's, limited or not.
NoticeToShow Told(const GuardNotice& notice, bool chinese) {
  const bool account = !notice.account.empty();
  if (notice.kind == kNoticeYes || notice.kind == kNoticeNo) {
    const bool yes = notice.kind == kNoticeYes;
    return {chinese ? kNoticeTitle : "Daily limit", AnswerWords(yes, notice.minutes * 60, chinese), false};
  }
  if (account && notice.kind == kNoticeEnd) return {kNoticeTitle, EndText(notice.end, notice.ends_at, true), true};
  if (account && notice.kind == kNoticeRefused) return {kNoticeTitle, RefusedText(notice.end, notice.again, true), true};
  return {kNoticeTitle, WarningText(notice.minutes, notice.end, notice.ends_at, account), notice.last};
}

}  // namespace

NoticeWatch::NoticeWatch(const std::optional<GuardNotice>& before, bool chinese)
    : last_id_(before ? before->id : ""), chinese_(chinese) {}

std::optional<NoticeToShow> NoticeWatch::Read(const std::optional<GuardNotice>& notice) {
  if (!notice || notice->id == last_id_) return std::nullopt;
  last_id_ = notice->id;
  return Told(*notice, chinese_);
}

}  // namespace daylimit
