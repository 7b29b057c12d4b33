// The boot this process runs in, and the system's UTC time.
#pragma once

#include <cstdint>
#include <string>

namespace daylimit::win32 {

// Seconds since 1970-01-01 00:00 UTC.
std::int64_t UtcSecondsNow();

// The boot's start time as decimal text (seconds since 1601 in UTC), the
// same for the whole boot, however the clock is set meanwhile.
std::string BootIdNow();

// The boot's id from the kernel's boot time and its bias (100 ns since 1601):
// the kernel moves the boot time with every step of the clock (an
// administrator's, the time service's) and adds each step to the bias, so
// the one less the other is the boot's start as the clock read it then.
std::string BootIdOf(std::int64_t boot_time, std::uint64_t boot_time_bias);

}  // namespace daylimit::win32
