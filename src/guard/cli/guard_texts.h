// What the guard says to people: the warnings before the limit, in Chinese
// like the shutdown warning, and the parent's verbs' words, in Chinese under
// a Chinese locale and in English otherwise. The front ends only show them.
#pragma once

#include <cstdint>
#include <string>

#include "guard/engine/warning_schedule.h"
#include "guard/files/guard_status.h"

namespace daylimit {

// "1 h 12 min", "2 h", "48 min"; "1 小时 12 分钟".
std::string DurationWords(std::int64_t minutes, bool chinese);

// "today 1 h 12 min of 2 h, 48 min left", with the extra time and the end.
std::string StatusWords(const GuardStatus& status, bool chinese);
// Said when the guard said it stopped.
std::string NotRunningWords(bool chinese);
// Said when there is no status to read at path, when the status is age
// seconds old, and when it cannot be read.
std::string UnpublishedWords(const std::string& path, bool chinese);
std::string StaleWords(std::int64_t age, bool chinese);
std::string UnreadableWords(const std::string& path, const std::string& why, bool chinese);

}  // namespace daylimit
