// The boot this process runs in, and the system's UTC time.
#pragma once

#include <cstdint>
#include <string>

namespace daylimit::win32 {

// Seconds since 1970-01-01 00:00 UTC.
std::int64_t UtcSecondsNow();

// The boot's start time as decimal text (seconds since 1601 in UTC), the
// same for the whole boot.
std::string BootIdNow();

}  // namespace daylimit::win32
