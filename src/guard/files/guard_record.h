// The guard's record.txt. Its first line is the status window's record line,
// "date*seconds" CR LF, so the last save reads there as it always did. The
// lines after it are the guard's own:
//   boot <id>          the boot of the computer the save was made in
//   uptime <ms>        the uptime at the save
//   limit <seconds>    the last good daily limit, when there was one
//   check <crc>        CRC-32 of every byte before this line, 8 hex digits
// and spaces and a last CR LF pad it to kGuardRecordSize bytes. Every save
// writes the same number of bytes over the last, in place, so a full volume
// cannot refuse it; a copy written first lets a torn save be recovered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace daylimit {

inline constexpr std::size_t kGuardRecordSize = 512;

struct GuardRecord {
  std::string line;     // the first line, without its line end
  std::string boot_id;  // empty: an older guard's record, boot unknown
  std::uint32_t uptime_milliseconds = 0;
  std::optional<std::int32_t> limit;
};

// The record's bytes: kGuardRecordSize of them, or more for a first line
// that will not fit.
std::string FormatGuardRecord(const GuardRecord& record);

// A record read back. No value for a torn or foreign one: lines after the
// first without a matching check. A file holding only a first line, as an
// older guard wrote it, reads with no boot.
std::optional<GuardRecord> ParseGuardRecord(const std::string& bytes);

}  // namespace daylimit
