// The guard: the daily limit enforced from where a child's account cannot
// reach it, a root daemon or a Windows service beside the status window.
//
// It runs the status window's steps on a host without a window. Today's
// total is the uptime in seconds plus the seconds carried from its own
// record; once a minute it reads the parent's conf.dat, without holding it,
// and saves its record; at the limit it saves and asks for the shutdown, and
// asks again every two minutes while the computer still runs. Failures go to
// the host's log, each once for as long as it lasts.
//
// Between its steps it sleeps until the next one is due: the total reaches
// the limit at a moment known in advance, so there is no need to look every
// second, and a computer that is not near its limit wakes the guard once a
// minute.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "guard/failure_log.h"
#include "usage/system.h"
#include "usage/usage_state.h"

namespace daylimit {

// What the platform gives the guard besides the System.
class GuardHost : public GuardLog {
 public:
  // Creates the state folder when it is missing, writable by the system
  // alone. Throws IoError.
  virtual void MakeStateFolder() = 0;
  // Waits up to milliseconds for a stop (service stop, system shutdown, a
  // signal); true when one came.
  virtual bool WaitForStop(std::uint32_t milliseconds) = 0;
};

class Guard {
 public:
  // The minute's steps: conf.dat read, the record saved.
  static constexpr std::uint32_t kMinuteMilliseconds = 60 * 1000;
  static constexpr std::uint32_t kRequestAgainMilliseconds = 2 * 60 * 1000;

  // system finds record.txt in the state folder (StateFolderSystem);
  // conf_path and record_path name the files in the log.
  Guard(System& system, GuardHost& host, std::string conf_path, std::string record_path);

  // Carries today's record and reads the limit; the first tick follows.
  void Start();
  // Today's total, the minute's reading and save when due, the limit.
  void Tick();
  // The wait after a tick until the next step is due: the minute's steps, a
  // repeated request, or the uptime at which the total reaches the limit.
  std::uint32_t MillisecondsToNextTick() const;
  // Saves the total, at a service stop, a system shutdown or a signal.
  void Stop();
  // Start, then a tick whenever one is due until the host says stop, then
  // Stop.
  void Run();

  const UsageState& usage() const { return usage_; }
  std::optional<std::int32_t> limit() const { return limit_; }

 private:
  void ReadLimit();
  void Save();
  void Enforce();
  std::uint32_t Since(std::uint32_t then) const { return now_ - then; }  // wraps with the counter
  std::uint32_t Left(std::uint32_t then, std::uint32_t interval) const {
    return Since(then) >= interval ? 0 : interval - Since(then);
  }

  System& system_;
  GuardHost& host_;
  const std::string conf_path_;
  const std::string record_path_;
  FailureLog conf_failure_;
  FailureLog record_failure_;

  UsageState usage_;
  std::optional<std::int32_t> limit_;
  std::uint32_t now_ = 0;  // uptime of this tick, milliseconds
  std::uint32_t last_minute_ = 0;
  std::optional<std::uint32_t> last_request_;
};

}  // namespace daylimit
