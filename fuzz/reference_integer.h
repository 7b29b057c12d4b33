// A second reading of the integer text rules, written apart from
// src/usage/integer_text.cpp and leaning on the C library, so that the fuzz
// targets can compare the two:
//   leading blanks (' ' only), one optional '+' or '-', then either
//   - decimal digits, the value in -2147483648..2147483647, or
//   - "$", "x", "X", "0x" or "0X" and hexadecimal digits with at most eight
//     significant ones (leading zeros are free), taken as a 32-bit pattern
//     that the sign negates modulo 2^32,
//   and nothing after.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace daylimit::fuzz {

inline bool AllOf(const std::string& text, const char* allowed) {
  return text.find_first_not_of(allowed) == std::string::npos;
}

inline std::optional<std::int32_t> ReferenceIntegerText(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::nullopt;
  std::string rest = text.substr(first);

  bool negative = false;
  if (rest[0] == '+' || rest[0] == '-') {
    negative = rest[0] == '-';
    rest.erase(0, 1);
  }

  std::string hex;
  bool is_hex = false;
  if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
    is_hex = true;
    hex = rest.substr(1);
  } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    is_hex = true;
    hex = rest.substr(2);
  }

  if (is_hex) {
    // strtoull would take a sign, blanks or its own "0x": the digits are
    // checked first, so none of that reaches it.
    if (hex.empty() || !AllOf(hex, "0123456789abcdefABCDEF")) return std::nullopt;
    const std::size_t significant = hex.find_first_not_of('0');
    const std::string digits = significant == std::string::npos ? "0" : hex.substr(significant);
    if (digits.size() > 8) return std::nullopt;
    errno = 0;
    const unsigned long long pattern = std::strtoull(digits.c_str(), nullptr, 16);
    if (errno != 0 || pattern > 0xFFFFFFFFull) return std::nullopt;
    std::uint32_t bits = static_cast<std::uint32_t>(pattern);
    if (negative) bits = ~bits + 1u;
    return static_cast<std::int32_t>(bits);
  }

  if (rest.empty() || !AllOf(rest, "0123456789")) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long long magnitude = std::strtoll(rest.c_str(), &end, 10);
  if (errno == ERANGE || end != rest.c_str() + rest.size()) return std::nullopt;
  const long long value = negative ? -magnitude : magnitude;
  if (value < -2147483648LL || value > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace daylimit::fuzz
