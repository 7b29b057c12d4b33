// The start-up reading of record.txt (is it today's record, and how many
// seconds does it carry) on any record line and any today text, compared
// with a reference reading; then the first tick on what was carried. Only
// ConvertError may leave the reading.
//
// Input: a flag byte (bit 0: the record bytes go through LineReader first,
// as at start-up; otherwise they are the record line as they stand), the
// today text (a length byte modulo 64, then the bytes), the uptime in
// milliseconds (4 bytes, little-endian), and the record bytes: all the bytes
// left. Bytes missing at the end count as 0.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "reference_integer.h"
#include "usage/errors.h"
#include "usage/line_reader.h"
#include "usage/system.h"
#include "usage/usage_clock.h"
#include "usage/usage_state.h"

namespace {

using daylimit::fuzz::Escaped;
using daylimit::fuzz::Input;

class MemoryFile : public daylimit::InputFile {
 public:
  explicit MemoryFile(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, bytes_.size() - at_);
    bytes_.copy(buffer, n, at_);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  const bool through_reader = (input.Byte() & 1) != 0;
  const std::string today = input.Bytes(input.Byte() % 64);
  std::uint32_t uptime = 0;
  for (int shift = 0; shift < 32; shift += 8) uptime |= static_cast<std::uint32_t>(input.Byte()) << shift;
  const std::string record = input.Rest();

  daylimit::UsageState state;
  if (through_reader) {
    MemoryFile file(record);
    daylimit::LineReader reader(file);
    state.RecordLine = reader.ReadLine();
  } else {
    state.RecordLine = record;
  }
  const std::string line = state.RecordLine;
  const std::string context = "record line '" + Escaped(line) + "', today '" + Escaped(today) + "'";

  // Today's record is one that starts with today's date text.
  const bool todays = daylimit::IsTodaysRecord(state, today);
  FUZZ_CHECK(todays == (line.compare(0, today.size(), today) == 0 && line.size() >= today.size()), context);
  FUZZ_CHECK(state.RecordDate == line.substr(0, today.size()), context + ": date '" + Escaped(state.RecordDate) + "'");
  FUZZ_CHECK(state.RecordLine == line, context);

  if (todays) {
    // The ten bytes after the first "*", or the first ten without one.
    const std::size_t star = line.find('*');
    const std::string carried_text = star == std::string::npos ? line.substr(0, 10) : line.substr(star + 1, 10);
    const std::optional<std::int32_t> expected = daylimit::fuzz::ReferenceIntegerText(carried_text);
    std::optional<std::int32_t> carried;
    try {
      carried = daylimit::ReadCarriedSeconds(state);
      state.CarriedSeconds = *carried;
    } catch (const daylimit::ConvertError& error) {
      FUZZ_CHECK(error.text() == state.CarriedText, context);
    }
    FUZZ_CHECK(state.CarriedText == carried_text, context + ": carried text '" + Escaped(state.CarriedText) + "'");
    FUZZ_CHECK(carried == expected, context + ": carried " + (carried ? std::to_string(*carried) : "error") +
                                        ", reference " + (expected ? std::to_string(*expected) : "error"));
  } else {
    state.CarriedSeconds = 0;
  }

  // The first tick on what was carried.
  state.TotalSeconds = daylimit::TodayTotalSeconds(uptime, state.CarriedSeconds);
  const auto expected_total =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(uptime / 1000u + static_cast<std::uint32_t>(state.CarriedSeconds)));
  FUZZ_CHECK(state.TotalSeconds == expected_total, context + ": total " + std::to_string(state.TotalSeconds));
  const std::string status = daylimit::StatusText(state.TotalSeconds);
  const std::string last = "秒";
  FUZZ_CHECK(status.size() > last.size() && status.compare(status.size() - last.size(), last.size(), last) == 0,
             "status '" + status + "'");
  return 0;
}
