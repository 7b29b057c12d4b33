/*
 * Lays the record out as text lines closed by a check line, and reads it back. The check covers
 * the exact bytes before it, so FormatGuardRecord adds it after the fields and before the padding,
 * and ParseGuardRecord compares it before it reads any field but the first line.
 */
#include "guard/files/guard_record.h"

#include "guard/files/sealed_file.h"

#include <array>
#include <cstdio>
#include <vector>

#include "usage/integer_text.h"

namespace daylimit {

namespace {

constexpr const char* kLineEnd = "\r\n";

// The lines of bytes, each without its end (LF or CR LF), and where each
// one starts.
struct Line {
  // Offset into the bytes read, so that the check can be taken over them as they were, line ends
  // included.
  std::size_t start;
  std::string text;
};
std::vector<Line> Lines(const std::string& bytes) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    const std::size_t next = end == std::string::npos ? bytes.size() : end + 1;
    if (end == std::string::npos) end = bytes.size();
    std::string text = bytes.substr(start, end - start);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    lines.push_back({start, std::move(text)});
    start = next;
  }
  return lines;
}

bool StartsWith(const std::string& text, const char* prefix, std::string& rest) {
  const std::string head = prefix;
  if (text.compare(0, head.size(), head) != 0) return false;
  rest = text.substr(head.size());
  return true;
}

std::optional<std::uint32_t> Unsigned(const std::string& digits) {
  // Ten digits cannot overflow 64 bits but can pass 32, as 4294967296 does, hence the second test
  // below.
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::string FormatGuardRecord(const GuardRecord& record) {
  std::string bytes = record.line + kLineEnd;
  bytes += "boot " + record.boot_id + kLineEnd;
  bytes += "uptime " + std::to_string(record.uptime_milliseconds) + kLineEnd;
  if (record.limit) bytes += "limit " + IntegerText(*record.limit) + kLineEnd;
  bytes += GuardCheckLine(bytes) + kLineEnd;
  // Two bytes are kept for the last CR LF: 100 bytes so far get 410 spaces and end at 512. A
  // record too long for that gets no padding.
  if (bytes.size() + 2 < kGuardRecordSize) bytes += std::string(kGuardRecordSize - 2 - bytes.size(), ' ');
  return bytes + kLineEnd;
}

std::optional<GuardRecord> ParseGuardRecord(const std::string& bytes) {
  const std::vector<Line> lines = Lines(bytes);
  GuardRecord record;
  // An empty file reads as an empty record, not as a torn one.
  if (lines.empty()) return record;
  record.line = lines[0].text;
  auto blank = [](const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; };

  std::size_t check = 1;
  while (check < lines.size() && lines[check].text.compare(0, 6, "check ") != 0) ++check;
  if (check == lines.size()) {
    // No check: an older guard's single line, or a save torn before it.
    for (std::size_t i = 1; i < lines.size(); ++i)
      if (!blank(lines[i].text)) return std::nullopt;
    return record;
  }
  if (lines[check].text != GuardCheckLine(bytes.substr(0, lines[check].start)))
    return std::nullopt;
  // The padding after the check is not looked at, and a line that starts with another word is
  // passed over.
  for (std::size_t i = 1; i < check; ++i) {
    std::string rest;
    if (StartsWith(lines[i].text, "boot ", rest)) {
      record.boot_id = rest;
    } else if (StartsWith(lines[i].text, "uptime ", rest)) {
      const auto uptime = Unsigned(rest);
      if (!uptime) return std::nullopt;
      record.uptime_milliseconds = *uptime;
    } else if (StartsWith(lines[i].text, "limit ", rest)) {
      const bool negative = !rest.empty() && rest[0] == '-';
      const auto limit = Unsigned(negative ? rest.substr(1) : rest);
      // The negative side reaches one further, to -2147483648. Below, 0u - 5 wraps to 4294967291,
      // which the cast turns into -5.
      if (!limit || *limit > (negative ? 0x80000000u : 0x7FFFFFFFu)) return std::nullopt;
      record.limit = static_cast<std::int32_t>(negative ? 0u - *limit : *limit);
    }
  }
  return record;
}

}  // namespace daylimit
