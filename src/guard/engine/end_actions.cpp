#include "guard/engine/end_actions.h"

#include <algorithm>
#include <utility>

#include "usage/errors.h"
#include "usage/integer_text.h"

namespace daylimit {

namespace {

std::int32_t Wrapped(std::uint32_t value) { return static_cast<std::int32_t>(value); }

// Whether the uptime now has reached due: a difference of the counter, so
// that its wrap changes nothing.
bool Reached(std::uint32_t now, std::uint32_t due) { return static_cast<std::int32_t>(now - due) >= 0; }

std::uint32_t Until(std::uint32_t now, std::uint32_t due) { return Reached(now, due) ? 0 : due - now; }

std::uint32_t Left(std::uint32_t now, std::uint32_t then, std::uint32_t interval) {
  return now - then >= interval ? 0 : interval - (now - then);
}

}  // namespace

PowerOffEnd::PowerOffEnd(GuardHost& host) : host_(host), request_failure_(host, "shutdown") {}

void PowerOffEnd::Tell(const GuardNotice& notice, const std::string& text) { host_.Notify(notice, text); }

void PowerOffEnd::Step(DayKeeper& keeper, const KeeperStep& step, const DayAnswer&) {
  if (!keeper.ending()) {
    keeper.BeginEnd();
    Request(keeper, false);
  } else if (step.now - keeper.began() >= kForcedAfterMilliseconds) {
    if (!last_forced_ || step.now - *last_forced_ >= RequestAgain()) Request(keeper, true);
  } else if (!warned_ && step.now - last_attempt_ >= RequestAgain()) {
    Request(keeper, false);
  }
}

void PowerOffEnd::Request(DayKeeper& keeper, bool forced) {
  const std::uint32_t now = keeper.now();
  const PowerOffRequest request{forced ? std::string() : EndTextOf(keeper.Answer()), forced ? 0 : kGraceSeconds,
                                forced};
  last_attempt_ = now;
  if (forced) last_forced_ = now;
  try {
    host_.RequestPowerOff(request);
  } catch (const PowerOffHeld& error) {
    held_ = true;
    request_failure_.Failed(std::string(forced ? "the forced power-off was refused: " : "the request was refused: ") +
                            error.what() + "; asked again in " + IntegerText(kHeldAgainMilliseconds / 1000) + " s");
    return;
  } catch (const Error& error) {
    held_ = false;
    request_failure_.Failed(std::string(forced ? "the forced power-off failed: " : "the request failed: ") +
                            error.what());
    return;
  }
  held_ = false;
  request_failure_.Succeeded();
  if (forced) {
    host_.Info("still running " + IntegerText(Wrapped((now - keeper.began()) / 1000)) +
               " s after the limit: forced power-off requested");
  } else {
    warned_ = true;
    host_.Info(keeper.EndWords(keeper.Answer()) + " reached at " + IntegerText(keeper.total()) +
               " s: shutdown requested, power-off in " + IntegerText(kGraceSeconds) + " s");
  }
}

void PowerOffEnd::CallOff() {
  if (warned_) {
    try {
      host_.CancelPowerOff();
      request_failure_.Succeeded();
      host_.Info("the pending shutdown is cancelled");
    } catch (const Error& error) {
      request_failure_.Failed(std::string("the cancel failed: ") + error.what());
    }
  }
  Reset();
}

void PowerOffEnd::Reset() {
  warned_ = false;
  last_forced_.reset();
  held_ = false;
}

std::optional<std::uint32_t> PowerOffEnd::MillisecondsToNext(std::uint32_t now, std::uint32_t began) const {
  if (now - began < kForcedAfterMilliseconds) {
    std::uint32_t wait = kForcedAfterMilliseconds - (now - began);
    if (!warned_) wait = std::min(wait, Left(now, last_attempt_, RequestAgain()));
    return wait;
  }
  return last_forced_ ? Left(now, *last_forced_, RequestAgain()) : 0;
}

SessionsEnd::SessionsEnd(GuardHost& host, std::string account)
    : host_(host), account_(std::move(account)), end_failure_(host, "the end of " + account_ + "'s sessions") {}

void SessionsEnd::Tell(const GuardNotice& notice, const std::string& text) {
  host_.NotifyAccount(account_, notice, text);
}

void SessionsEnd::Step(DayKeeper& keeper, const KeeperStep& step, const DayAnswer& answer) {
  const std::uint32_t now = keeper.now();
  const std::string& who = keeper.who();
  const bool present = !step.sessions.empty();
  const std::set<std::string>& before = keeper.sessions();
  const bool came = std::any_of(step.sessions.begin(), step.sessions.end(),
                                [&](const std::string& id) { return before.count(id) == 0; });
  const std::string again = answer.next_range_at ? ClockText(*answer.next_range_at) : std::string();
  if (!present) {
    if (!keeper.ending()) {
      keeper.BeginEnd();
      host_.Info(who + EndName(answer) + " reached at " + IntegerText(keeper.total()) + " s, with no session of it");
    }
    end_due_.reset();
    return;
  }
  if (!keeper.ending() && before.empty() && came) keeper.BeginEnd(false);  // it came with its time spent
  if (!keeper.ending()) {
    keeper.BeginEnd();
    GuardNotice notice;
    notice.kind = kNoticeEnd;
    keeper.Tell(notice, answer, EndTextOf(answer, true));
    end_due_ = now + kGraceMilliseconds;
    host_.Info(who + EndName(answer) + " reached at " + IntegerText(keeper.total()) + " s: its sessions end in " +
               IntegerText(kGraceMilliseconds / 1000) + " s");
  } else if (came) {
    GuardNotice notice;
    notice.kind = kNoticeRefused;
    notice.again = again;
    keeper.Tell(notice, answer, RefusedText(EndName(answer), again, true));
    const std::uint32_t due = now + kRefusedMilliseconds;
    if (!end_due_ || Reached(*end_due_, due)) end_due_ = due;
    host_.Info(who + "a session came while its time is spent: it ends in " +
               IntegerText(kRefusedMilliseconds / 1000) + " s");
  }
  if (end_due_ && Reached(now, *end_due_)) {
    EndSessions(keeper, step);
    end_due_ = now + kEndAgainMilliseconds;
  }
}

void SessionsEnd::EndSessions(DayKeeper& keeper, const KeeperStep& step) {
  try {
    host_.EndSessions(account_);
    end_failure_.Succeeded();
    host_.Info(keeper.who() + "its " + IntegerText(static_cast<std::int32_t>(step.sessions.size())) +
               " session(s) ended");
  } catch (const Error& error) {
    end_failure_.Failed(error.what());
  }
}

void SessionsEnd::CallOff() {
  host_.EndCalledOff(account_);
  end_due_.reset();
}

void SessionsEnd::Stopped() { host_.EndCalledOff(account_); }

std::optional<std::uint32_t> SessionsEnd::MillisecondsToNext(std::uint32_t now, std::uint32_t) const {
  if (end_due_) return Until(now, *end_due_);
  return std::nullopt;
}

}  // namespace daylimit
