#include "guard/guard.h"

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
  last_save_ = now_;
}

void Guard::Tick() {
  now_ = system_.UptimeMilliseconds();
  CountToday(usage_, system_);
  if (Since(last_conf_read_) >= kConfReadMilliseconds) ReadLimit();
  if (limit_ && LimitReached(*limit_, usage_.TotalSeconds)) {
    // Still running two minutes after a request: it was aborted.
    if (!last_request_ || Since(*last_request_) >= kRequestAgainMilliseconds) Enforce();
  } else {
    last_request_.reset();
  }
  if (Since(last_save_) >= kSaveMilliseconds) Save();
}

void Guard::Stop() {
  now_ = system_.UptimeMilliseconds();
  CountToday(usage_, system_);
  Save();
  host_.Info("stopped: " + IntegerText(usage_.TotalSeconds) + " s today");
}

void Guard::Run() {
  Start();
  do {
    Tick();
  } while (!host_.WaitForStop(kTickMilliseconds));
  Stop();
}

void Guard::ReadLimit() {
  last_conf_read_ = now_;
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
  last_save_ = now_;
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
