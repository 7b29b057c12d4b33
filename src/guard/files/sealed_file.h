// The guard's own small files (history, status, notice) are written in
// place, over space they already hold, and may be read while a write is
// under way: each is its lines, a check line over them, and blanks up to a
// fixed size, so that a reader tells a torn file from a whole one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "usage/system.h"

namespace daylimit {

// "check " and the CRC-32 of bytes in 8 hex digits: the line that closes
// the guard's own files, so that a torn write is told from a whole one.
std::string GuardCheckLine(const std::string& bytes);

// lines: each ending in CR LF. Size: the file's size, or more when the
// lines will not fit.
std::string SealedFile(const std::string& lines, std::size_t size);
// The lines of a whole sealed file; no value for a torn or foreign one.
std::optional<std::string> UnsealedLines(const std::string& bytes);

// "key=value" lines: the value of key, if there is such a line.
std::optional<std::string> ValueOf(const std::string& lines, const std::string& key);

// A plain decimal number as these files hold it: an optional "-" and up to
// 18 digits, nothing else.
std::optional<std::int64_t> PlainNumber(const std::string& text);

// The whole of one of the guard's small files. Throws IoError.
std::string ReadSmallFile(System& system, const std::string& name);

}  // namespace daylimit
