#include "guard/guard.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

#include "usage/date_text.h"
#include "usage/errors.h"
#include "usage/integer_text.h"
#include "usage/usage_clock.h"

namespace daylimit {

namespace {

bool SameDate(const CalendarDate& a, const CalendarDate& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

std::int32_t Wrapped(std::uint32_t value) { return static_cast<std::int32_t>(value); }

// The whole of a small file; the guard's record is 512 bytes.
std::string ReadSmallFile(System& system, const std::string& name) {
  const std::unique_ptr<InputFile> file = system.OpenForReading(name);
  std::string bytes;
  char buffer[4096];
  while (bytes.size() < 64 * 1024) {
    const std::size_t got = file->Read(buffer, sizeof buffer);
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  return bytes;
}

}  // namespace

Guard::Guard(System& system, GuardHost& host, std::string conf_path, std::string record_path)
    : system_(system),
      host_(host),
      conf_path_(std::move(conf_path)),
      record_path_(std::move(record_path)),
      copy_path_(record_path_ + ".copy"),
      conf_failure_(host, conf_path_),
      record_failure_(host, record_path_),
      request_failure_(host, "shutdown"),
      tick_failure_(host, "a step of the guard") {}

void Guard::Start() {
  now_ = system_.UptimeMilliseconds();
  last_minute_ = now_;
  boot_id_ = host_.BootId();
  const GuardTime time = host_.LocalTime();
  day_ = time.date;
  try {
    host_.MakeStateFolder();
  } catch (const Error& error) {
    record_failure_.Failed(error.what());
  }

  // Today's record goes on from its save: at the save's uptime in the same
  // boot; in another boot, or for an older guard's record, from the boot.
  // Another day's record leaves only what came after midnight.
  const std::optional<GuardRecord> record = LoadRecord();
  const bool same_boot = record && !record->boot_id.empty() && record->boot_id == boot_id_;
  const std::uint32_t saved_at = same_boot ? record->uptime_milliseconds : 0;
  base_uptime_ = now_;
  base_total_ = std::min<std::int32_t>(time.seconds_into_day, Wrapped(Since(saved_at) / 1000));
  usage_.RecordLine = record ? record->line : std::string();
  if (record && IsTodaysRecord(usage_, DateText(day_))) {
    try {
      base_total_ = ReadCarriedSeconds(usage_);
      base_uptime_ = saved_at;
    } catch (const ConvertError& error) {
      record_failure_.Failed(error.what());
    }
  }
  usage_.TotalSeconds = Total();
  host_.Info("started: " + IntegerText(usage_.TotalSeconds) + " s today" +
             (same_boot ? " (the same boot as the last save)" : "") + ", from " + record_path_);

  // The last good limit holds until conf.dat says otherwise.
  limit_ = record ? record->limit : std::nullopt;
  if (limit_) host_.Info("last good daily limit: " + IntegerText(*limit_) + " s");
  ReadLimit();
  // Saved at once: the record takes its space now, while there is space,
  // and knows this boot.
  Save();
}

void Guard::Count() {
  const std::uint32_t previous = now_;
  now_ = system_.UptimeMilliseconds();
  usage_.TotalSeconds = Total();
  const GuardTime time = host_.LocalTime();
  if (SameDate(time.date, day_)) return;

  // Midnight: of the use since the last look, only what came after it is
  // the new day's.
  const std::int32_t since_midnight =
      std::min<std::int32_t>(time.seconds_into_day, Wrapped((now_ - previous) / 1000));
  const std::int32_t old_total = Wrapped(static_cast<std::uint32_t>(usage_.TotalSeconds) - since_midnight);
  SaveAs(day_, old_total);
  host_.Info(DateText(day_) + " ended at " + IntegerText(old_total) + " s; " + DateText(time.date) +
             " begins");
  day_ = time.date;
  Recount(since_midnight);
  Save();
}

void Guard::Recount(std::int32_t total) {
  base_total_ = total;
  base_uptime_ = now_;
  usage_.TotalSeconds = total;
}

void Guard::Tick() {
  Count();
  // The request comes before the minute's read of conf.dat, which may wait.
  EnforceWhenDue();
  if (Since(last_minute_) < kMinuteMilliseconds) return;
  last_minute_ = now_;
  ReadLimit();
  EnforceWhenDue();
  Save();
}

void Guard::Stop() {
  Count();
  Save();
  host_.Info("stopped: " + IntegerText(usage_.TotalSeconds) + " s today");
}

std::uint32_t Guard::MillisecondsToNextTick() const {
  std::uint32_t wait = Left(last_minute_, kMinuteMilliseconds);
  if (end_began_) {
    if (Since(*end_began_) < kForcedAfterMilliseconds) {
      wait = std::min(wait, kForcedAfterMilliseconds - Since(*end_began_));
      if (!warned_) wait = std::min(wait, Left(last_attempt_, kRequestAgainMilliseconds));
    } else {
      wait = std::min(wait, last_forced_ ? Left(*last_forced_, kRequestAgainMilliseconds) : 0);
    }
  } else if (limit_) {
    // The total gains one at each whole second of the uptime.
    const std::int64_t seconds = std::int64_t{*limit_} - usage_.TotalSeconds;
    const std::int64_t until = std::max<std::int64_t>(seconds * 1000 - Since(base_uptime_) % 1000, 0);
    wait = static_cast<std::uint32_t>(std::min<std::int64_t>(wait, until));
  }
  return std::max<std::uint32_t>(wait, 1);
}

int Guard::Run() {
  try {
    Start();
  } catch (const std::exception& error) {
    host_.Failure(std::string("cannot start: ") + error.what());
    return 1;
  }
  for (;;) {
    // After a failed tick, the next comes a second later.
    std::uint32_t wait = 1000;
    try {
      Tick();
      tick_failure_.Succeeded();
      wait = MillisecondsToNextTick();
    } catch (const std::exception& error) {
      tick_failure_.Failed(error.what());
    }
    try {
      if (host_.WaitForStop(wait)) break;
    } catch (const std::exception& error) {
      host_.Failure(std::string("cannot wait for a stop: ") + error.what());
      return 1;
    }
  }
  try {
    Stop();
  } catch (const std::exception& error) {
    host_.Failure(std::string("cannot stop cleanly: ") + error.what());
    return 1;
  }
  return 0;
}

void Guard::ReadLimit() {
  std::optional<std::int32_t> limit = limit_;
  try {
    const std::optional<std::string> line = host_.ReadFirstLineWithin(conf_path_, kConfWaitMilliseconds);
    if (!line) {
      conf_failure_.Failed("no answer within " + IntegerText(kConfWaitMilliseconds / 1000) +
                           " s; the last good limit stays");
      return;
    }
    limit = DailyLimitOf(*line);
    conf_failure_.Succeeded();
  } catch (const IoError& error) {
    conf_failure_.Failed(error.what());
    // A conf.dat that is gone (only an administrator can remove it) sets no
    // limit. One that cannot be read just now, say held open by another
    // program, leaves the last good limit in force: holding the file must
    // not lift the limit.
    if (error.code() == IoError::kFileNotFound || error.code() == IoError::kPathNotFound) limit.reset();
  } catch (const ConvertError& error) {
    conf_failure_.Failed(error.what());
    limit.reset();
  }
  if (limit == limit_) return;
  limit_ = limit;
  host_.Info(limit_ ? "daily limit: " + IntegerText(*limit_) + " s" : std::string("no daily limit: nothing is enforced"));
}

void Guard::EnforceWhenDue() {
  if (!limit_ || !LimitReached(*limit_, usage_.TotalSeconds)) {
    if (end_began_) host_.Info("below the daily limit again: the end is called off");
    end_began_.reset();
    warned_ = false;
    last_forced_.reset();
    return;
  }
  if (!end_began_) {
    // The total at the limit reaches the disk before anything else.
    end_began_ = now_;
    Save();
    Request(false);
  } else if (Since(*end_began_) >= kForcedAfterMilliseconds) {
    if (!last_forced_ || Since(*last_forced_) >= kRequestAgainMilliseconds) Request(true);
  } else if (!warned_ && Since(last_attempt_) >= kRequestAgainMilliseconds) {
    Request(false);
  }
}

void Guard::Request(bool forced) {
  const PowerOffRequest request{forced ? std::string() : std::string(kShutdownWarning), forced ? 0 : kGraceSeconds,
                                forced};
  last_attempt_ = now_;
  if (forced) last_forced_ = now_;
  try {
    host_.RequestPowerOff(request);
  } catch (const Error& error) {
    request_failure_.Failed(std::string(forced ? "the forced power-off failed: " : "the request failed: ") +
                            error.what());
    return;
  }
  request_failure_.Succeeded();
  if (forced) {
    host_.Info("still running " + IntegerText(Wrapped(Since(*end_began_) / 1000)) +
               " s after the limit: forced power-off requested");
  } else {
    warned_ = true;
    host_.Info("limit of " + IntegerText(*limit_) + " s reached at " + IntegerText(usage_.TotalSeconds) +
               " s: shutdown requested, power-off in " + IntegerText(kGraceSeconds) + " s");
  }
}

void Guard::Save() { SaveAs(day_, usage_.TotalSeconds); }

void Guard::SaveAs(const CalendarDate& day, std::int32_t total) {
  const std::string bytes =
      FormatGuardRecord({DateText(day) + "*" + IntegerText(total), boot_id_, now_, limit_});
  try {
    host_.MakeStateFolder();
    // The copy first: a save torn by a power cut leaves one of the two whole.
    system_.WriteInPlace(copy_path_, bytes);
    system_.WriteInPlace(record_path_, bytes);
    record_failure_.Succeeded();
  } catch (const Error& error) {
    record_failure_.Failed(error.what());
  }
}

std::optional<GuardRecord> Guard::LoadRecord() {
  bool torn = false;
  for (const std::string* path : {&record_path_, &copy_path_}) {
    try {
      if (const std::optional<GuardRecord> record = ParseGuardRecord(ReadSmallFile(system_, *path))) {
        if (torn) host_.Info(record_path_ + ": torn by an unfinished save; read from its copy");
        return record;
      }
      torn = true;
    } catch (const IoError& error) {
      if (error.code() != IoError::kFileNotFound && error.code() != IoError::kPathNotFound)
        record_failure_.Failed(error.what());
    }
  }
  if (torn) record_failure_.Failed("torn by an unfinished save, and no whole copy: nothing carried");
  return std::nullopt;
}

std::string Guard::DateText(const CalendarDate& day) { return RenderDateText(system_.ShortDateFormat(), day); }

}  // namespace daylimit
