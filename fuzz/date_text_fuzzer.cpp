// RenderDateText with any pattern, separator, names and date, in range or
// not: it must not crash, and the text stays within what the pattern can
// produce.
//
// Input: year (4 bytes, little-endian, signed), month, day and weekday (one
// signed byte each), a separator (a length byte modulo 4, then the bytes), a
// name (a length byte modulo 16, then the bytes; when not empty it stands
// for every month and day name), and the pattern: all the bytes left. Bytes
// missing at the end count as 0.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "usage/date_text.h"
#include "usage/system.h"

namespace {

using daylimit::fuzz::Escaped;
using daylimit::fuzz::Input;

bool IsPlainText(const std::string& pattern) {
  return pattern.find_first_of("dDmMyY'\"/") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  daylimit::CalendarDate date;
  std::uint32_t year = 0;
  for (int shift = 0; shift < 32; shift += 8) year |= static_cast<std::uint32_t>(input.Byte()) << shift;
  date.year = static_cast<std::int32_t>(year);
  date.month = static_cast<std::int8_t>(input.Byte());
  date.day = static_cast<std::int8_t>(input.Byte());
  date.weekday = static_cast<std::int8_t>(input.Byte());

  daylimit::DateFormat format;
  format.date_separator = input.Bytes(input.Byte() % 4);
  const std::string name = input.Bytes(input.Byte() % 16);
  if (!name.empty()) {
    for (auto* names : {&format.short_month_names, &format.long_month_names}) std::fill(names->begin(), names->end(), name);
    for (auto* names : {&format.short_day_names, &format.long_day_names}) std::fill(names->begin(), names->end(), name);
  }
  format.short_date_pattern = input.Rest();

  const std::string text = daylimit::RenderDateText(format, date);

  // Each pattern byte gives at most one piece: a number (at most 11 bytes,
  // "-2147483648"), a name (the longest built-in one has 9 bytes), the
  // separator or a byte of its own.
  const std::string& pattern = format.short_date_pattern.empty() ? std::string(daylimit::kDefaultShortDatePattern)
                                                                 : format.short_date_pattern;
  const std::size_t piece = std::max<std::size_t>({11, 9, name.size(), format.date_separator.size(), 1});
  FUZZ_CHECK(text.size() <= pattern.size() * piece,
             "pattern '" + Escaped(pattern) + "' gave " + std::to_string(text.size()) + " bytes");

  if (IsPlainText(pattern)) {
    FUZZ_CHECK(text == pattern, "plain pattern '" + Escaped(pattern) + "' gave '" + Escaped(text) + "'");
  }
  // A pattern that is one quoted text gives that text.
  if (pattern.size() >= 2 && (pattern[0] == '\'' || pattern[0] == '"') &&
      pattern.find(pattern[0], 1) == pattern.size() - 1) {
    FUZZ_CHECK(text == pattern.substr(1, pattern.size() - 2),
               "quoted pattern '" + Escaped(pattern) + "' gave '" + Escaped(text) + "'");
  }
  return 0;
}
