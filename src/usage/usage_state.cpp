/*
 * Loads the daily limit and the seconds already used today from two small files and rewrites the
 * record on request. Start-up reads the conf line first, then cuts the record line into date and
 * seconds, leaving the results in the shared UsageState. Later calls work from that state:
 * DailyLimit parses the stored ConfLine on each call without touching the file.
 */
#include "usage/usage_state.h"

#include "usage/byte_text.h"
#include "usage/date_text.h"
#include "usage/integer_text.h"
#include "usage/line_reader.h"

namespace daylimit {

namespace {

constexpr int kLimitStart = 6;
constexpr int kLimitLength = 10;
constexpr int kCarriedLength = 10;
constexpr char kRecordSeparator = '*';
constexpr const char* kLineEnd = "\r\n";

}  // namespace

void ReadConfLine(UsageState& state, System& system) {
  state.ConfFile = system.OpenForReading(kConfFileName);
  LineReader reader(*state.ConfFile);
  state.ConfLine = reader.ReadLine();
}

std::int32_t DailyLimit(const UsageState& state) { return DailyLimitOf(state.ConfLine); }

std::int32_t DailyLimitOf(const std::string& conf_line) {
  return ReadIntegerText(CopyBytes(conf_line, kLimitStart, kLimitLength));
}

std::string ReadFirstLine(System& system, const std::string& name) {
  const std::unique_ptr<InputFile> file = system.OpenForReading(name);
  return LineReader(*file).ReadLine();
}

bool EnsureRecordExists(System& system) {
  if (system.FileExists(kRecordFileName)) return false;
  system.CreateEmptyFile(kRecordFileName);
  return true;
}

void ReadRecordLine(UsageState& state, System& system) {
  state.RecordFile = system.OpenForReading(kRecordFileName);
  LineReader reader(*state.RecordFile);
  state.RecordLine = reader.ReadLine();
}

bool IsTodaysRecord(UsageState& state, const std::string& today) {
  // RecordDate is overwritten even when the comparison then fails.
  state.RecordDate = CopyBytes(state.RecordLine, 1, static_cast<int>(today.size()));
  return state.RecordDate == today;
}

std::int32_t ReadCarriedSeconds(UsageState& state) {
  // Positions count from 1 and a missing separator gives 0, so star + 1 is a usable start either
  // way. In "D*90" the star is at 2 and the copy from 3 yields "90".
  const int star = BytePosition(kRecordSeparator, state.RecordLine);
  state.CarriedText = CopyBytes(state.RecordLine, star + 1, kCarriedLength);
  return ReadIntegerText(state.CarriedText);
}

void WriteRecord(UsageState& state, System& system, std::int32_t seconds) {
  state.RecordDate = TodayDateText(system);
  state.RecordLine = state.RecordDate + kRecordSeparator + IntegerText(seconds);
  system.ReplaceFileContents(kRecordFileName, state.RecordLine + kLineEnd);
}

void CarryTodaysRecord(UsageState& state, System& system) {
  // A new file is still opened and read below; setting zero first leaves a defined value if that
  // step throws.
  if (EnsureRecordExists(system)) state.CarriedSeconds = 0;

  // record.txt is released however the interpretation ends, so that the
  // saves later on find it free for rewriting.
  struct ReleaseRecord {
    UsageState& state;
    ~ReleaseRecord() { state.RecordFile.reset(); }
  } release{state};

  ReadRecordLine(state, system);
  const std::string today = TodayDateText(system);
  if (IsTodaysRecord(state, today)) {
    // If the conversion throws, the assignment does not happen and CarriedSeconds keeps its
    // earlier value.
    state.CarriedSeconds = ReadCarriedSeconds(state);
  } else {
    state.CarriedSeconds = 0;
  }
}

void StartUpAccounting(UsageState& state, System& system) {
  ReadConfLine(state, system);
  CarryTodaysRecord(state, system);
}

}  // namespace daylimit
