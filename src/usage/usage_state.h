// The usage state and the operations on the two usage files.
//
// conf.dat: line 1, bytes 6 to 15 hold the daily limit in seconds; the rest is
// not read. record.txt: one line, the date text, "*" and today's seconds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "usage/system.h"

namespace daylimit {

inline constexpr const char* kConfFileName = "conf.dat";
inline constexpr const char* kRecordFileName = "record.txt";

// Zero and empty when the window is created; lives as long as it.
struct UsageState {
  std::string RecordLine;   // the record line last read from or written to record.txt
  std::string RecordDate;   // its date part
  std::string CarriedText;  // the digits cut from the record line at start-up
  std::string ConfLine;     // the first line of conf.dat
  std::unique_ptr<InputFile> RecordFile;  // open only within the operation that needs it
  std::unique_ptr<InputFile> ConfFile;    // open from start-up to the end of the program
  std::int32_t CarriedSeconds = 0;  // seconds used today before this run
  std::int32_t TotalSeconds = 0;    // seconds used today as of the last tick
};

// 1. Opens conf.dat (it must exist), keeps it open, reads its first line.
void ReadConfLine(UsageState& state, System& system);

// 2. The daily limit: bytes 6 to 15 of ConfLine read as an integer text.
std::int32_t DailyLimit(const UsageState& state);
// The same for any first line of a conf.dat.
std::int32_t DailyLimitOf(const std::string& conf_line);

// The first line of a file, which is opened for reading and closed again.
std::string ReadFirstLine(System& system, const std::string& name);

// 3. Creates an empty record.txt when no file of that name exists. Returns
// true when it had to.
bool EnsureRecordExists(System& system);

// 4. Opens record.txt for reading into RecordFile and reads its first line.
void ReadRecordLine(UsageState& state, System& system);

// 6. Sets RecordDate to the start of RecordLine as long as today's date text
// and tells whether the record is today's.
bool IsTodaysRecord(UsageState& state, const std::string& today);

// 7. The seconds after the first "*" (up to ten bytes), or the first ten
// bytes when there is none; sets CarriedText.
std::int32_t ReadCarriedSeconds(UsageState& state);

// 8. Replaces record.txt with today's date text, "*" and seconds; sets
// RecordDate and RecordLine.
void WriteRecord(UsageState& state, System& system, std::int32_t seconds);

// The seconds already used today: creates a missing record.txt, reads its
// line and carries the seconds of today's record, 0 for another day's.
// record.txt is released however it ends.
void CarryTodaysRecord(UsageState& state, System& system);

// The start-up accounting: loads ConfLine, then carries today's record.
// A failure ends it at its step, keeping what was set before.
void StartUpAccounting(UsageState& state, System& system);

}  // namespace daylimit
