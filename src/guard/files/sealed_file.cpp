/*
 * Seals text lines with a checksum line and reads them back, so that a torn or half-written file
 * is told from a whole one. SealedFile appends the check line and padding; UnsealedLines finds
 * that line, computes the checksum again and returns the lines before it. ValueOf and PlainNumber
 * then take single values from those lines.
 */
#include "guard/files/sealed_file.h"

#include <array>
#include <cstdio>
#include <memory>


namespace daylimit {

namespace {

// The common CRC-32 with reflected bits, one table lookup a byte; the table is built on the first
// call.
std::uint32_t Crc32(const std::string& bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> made{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      made[n] = c;
    }
    return made;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string Hex(std::uint32_t value) {
  // Eight digits and the closing zero.
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  return text;
}

}  // namespace

std::string GuardCheckLine(const std::string& bytes) { return "check " + Hex(Crc32(bytes)); }


// The lines must end with a newline, or the check line would not begin a line and could not be
// found. With size 512 and 200 bytes so far, 310 spaces and the last line break make exactly 512;
// longer contents are not cut.
std::string SealedFile(const std::string& lines, std::size_t size) {
  std::string bytes = lines + GuardCheckLine(lines) + "\r\n";
  if (bytes.size() + 2 < size) bytes += std::string(size - 2 - bytes.size(), ' ');
  return bytes + "\r\n";
}

std::optional<std::string> UnsealedLines(const std::string& bytes) {
  std::size_t check = 0;
  // Stops at the first line that begins with "check ", so no sealed line may begin that way.
  // Padding after the check line is ignored.
  while (bytes.compare(check, 6, "check ") != 0) {
    check = bytes.find('\n', check);
    if (check == std::string::npos) return std::nullopt;
    ++check;
  }
  const std::size_t end = bytes.find("\r\n", check);
  if (end == std::string::npos) return std::nullopt;
  std::string lines = bytes.substr(0, check);
  if (bytes.substr(check, end - check) != GuardCheckLine(lines)) return std::nullopt;
  return lines;
}

std::optional<std::string> ValueOf(const std::string& lines, const std::string& key) {
  // The equals sign is part of the match, so "end" does not find "ends_at". The first matching
  // line wins.
  const std::string head = key + "=";
  for (std::size_t start = 0; start < lines.size();) {
    std::size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    if (lines.compare(start, head.size(), head) == 0) {
      std::string value = lines.substr(start + head.size(), end - start - head.size());
      if (!value.empty() && value.back() == '\r') value.pop_back();
      return value;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::int64_t> PlainNumber(const std::string& text) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string digits = negative ? text.substr(1) : text;
  // Eighteen digits always fit 64 bits, so the sum below cannot overflow.
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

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

}  // namespace daylimit
