// Whole minutes of seconds, down or up: what the warnings, the status and
// the verbs say a time is.
#pragma once

#include <cstdint>

namespace daylimit {

inline std::int64_t MinutesDown(std::int64_t seconds) { return seconds >= 0 ? seconds / 60 : -((59 - seconds) / 60); }
inline std::int64_t MinutesUp(std::int64_t seconds) { return -MinutesDown(-seconds); }

}  // namespace daylimit
