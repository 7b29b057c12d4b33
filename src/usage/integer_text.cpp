/*
 * Writes and reads 32-bit integers as text, the reader taking blanks, sign and prefix in turn
 * before one of two digit loops. Hexadecimal fills a bit pattern, while decimal is checked against
 * the signed range.
 */
#include "usage/integer_text.h"

#include "usage/errors.h"

namespace daylimit {

std::string IntegerText(std::int32_t value) { return std::to_string(value); }

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::int32_t ReadIntegerText(const std::string& text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;

  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  std::uint32_t magnitude = 0;
  if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X' ||
                (text[i] == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X')))) {
    // A leading "0" gets here only when an x follows, so "007" is read as decimal 7.
    i += text[i] == '0' ? 2 : 1;
    if (i == n) throw ConvertError(text);
    int significant = 0;
    for (; i < n; ++i) {
      const int digit = HexDigit(text[i]);
      if (digit < 0) throw ConvertError(text);
      // Leading zeros are not counted, so "$0000000012" has two significant digits and gives 18.
      if (magnitude != 0 || digit != 0) ++significant;
      if (significant > 8) throw ConvertError(text);
      magnitude = magnitude << 4 | static_cast<std::uint32_t>(digit);
    }
    // A 32-bit pattern: the sign negates it modulo 2^32.
    if (negative) magnitude = 0u - magnitude;
    // "$FFFFFFFF" comes out as -1.
    return static_cast<std::int32_t>(magnitude);
  }

  if (i == n) throw ConvertError(text);
  // The negative side reaches one further. Testing after each digit also keeps the 64-bit value
  // from overflowing, however long the text is.
  const std::uint64_t bound = negative ? 2147483648u : 2147483647u;
  std::uint64_t value = 0;
  for (; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') throw ConvertError(text);
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (value > bound) throw ConvertError(text);
  }
  // Negated in 64 bits because 2147483648 does not fit in 32 signed bits.
  const std::int64_t signed_value = negative ? -static_cast<std::int64_t>(value)
                                             : static_cast<std::int64_t>(value);
  return static_cast<std::int32_t>(signed_value);
}

}  // namespace daylimit
