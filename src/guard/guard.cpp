#include "guard/guard.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "usage/errors.h"
#include "usage/integer_text.h"
#include "usage/usage_clock.h"

namespace daylimit {

Guard::Guard(System& system, GuardHost& host, std::string conf_path, std::string record_path)
    : system_(system),
      host_(host),
      conf_path_(std::move(conf_path)),
      record_path_(std::move(record_path)),
      conf_failure_(host, conf_path_),
      record_failure_(host, record_path_) {}

void Guard::Start() {
  now_ = system_.UptimeMilliseconds();
  try {
    host_.MakeStateFolder();
    CarryTodaysRecord(usage_, system_);
  } catch (const Error& error) {
    record_failure_.Failed(error.what());
  }
  host_.Info("started: " + IntegerText(usage_.CarriedSeconds) + " s carried from " + record_path_);
  ReadLimit();
  last_minute_ = now_;
}

void Guard::Tick() {
  now_ = system_.UptimeMilliseconds();
  CountToday(usage_, system_);
  const bool minute = Since(last_minute_) >= kMinuteMilliseconds;
  if (minute) {
    last_minute_ = now_;
    ReadLimit();
  }
  bool saved = false;
  if (limit_ && LimitReached(*limit_, usage_.TotalSeconds)) {
    // Still running two minutes after a request: it was aborted.
    if (!last_request_ || Since(*last_request_) >= kRequestAgainMilliseconds) {
      Enforce();
      saved = true;
    }
  } else {
    last_request_.reset();
  }
  if (minute && !saved) Save();
}

void Guard::Stop() {
  now_ = system_.UptimeMilliseconds();
  CountToday(usage_, system_);
  Save();
  host_.Info("stopped: " + IntegerText(usage_.TotalSeconds) + " s today");
}

std::uint32_t Guard::MillisecondsToNextTick() const {
  std::uint32_t wait = Left(last_minute_, kMinuteMilliseconds);
  if (limit_ && LimitReached(*limit_, usage_.TotalSeconds)) {
    if (last_request_) wait = std::min(wait, Left(*last_request_, kRequestAgainMilliseconds));
  } else if (limit_) {
    // The total gains one at each whole second of the uptime.
    const std::int64_t seconds = std::int64_t{*limit_} - usage_.TotalSeconds;
    const std::int64_t until = seconds * 1000 - now_ % 1000;
    wait = static_cast<std::uint32_t>(std::min<std::int64_t>(wait, until));
  }
  return std::max<std::uint32_t>(wait, 1);
}

void Guard::Run() {
  Start();
  do {
    Tick();
  } while (!host_.WaitForStop(MillisecondsToNextTick()));
  Stop();
}

void Guard::ReadLimit() {
  std::optional<std::int32_t> limit = limit_;
  try {
    limit = DailyLimitOf(ReadFirstLine(system_, conf_path_));
    conf_failure_.Succeeded();
  } catch (const IoError& error) {
    conf_failure_.Failed(error.what());
    // A conf.dat that is gone sets no limit. One that cannot be read just
    // now, say held open by another program, leaves the last limit in
    // force: holding the file must not lift the limit.
    if (error.code() == IoError::kFileNotFound || error.code() == IoError::kPathNotFound) limit.reset();
  } catch (const ConvertError& error) {
    conf_failure_.Failed(error.what());
    limit.reset();
  }
  if (limit == limit_) return;
  limit_ = limit;
  host_.Info(limit_ ? "daily limit: " + IntegerText(*limit_) + " s" : std::string("no daily limit: nothing is enforced"));
}

void Guard::Save() {
  try {
    host_.MakeStateFolder();
    SaveTotal(usage_, system_);
    record_failure_.Succeeded();
  } catch (const Error& error) {
    record_failure_.Failed(error.what());
  }
}

void Guard::Enforce() {
  // Unlike the status window, a failed save does not hold the request back:
  // a full disk must not lift the limit.
  Save();
  RequestShutdown(system_, nullptr);
  last_request_ = now_;
  host_.Info("limit of " + IntegerText(*limit_) + " s reached at " + IntegerText(usage_.TotalSeconds) +
             " s: shutdown requested");
}

}  // namespace daylimit
