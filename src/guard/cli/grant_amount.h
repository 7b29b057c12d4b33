// The amount a parent gives the grant verb.
#pragma once

#include <cstdint>
#include <string>

namespace daylimit {

// "30m", "1h", "1h30m", "90" (minutes), with an optional "-" to take time
// back. Throws UsageError saying what is wrong with it.
std::int32_t ParseGrantAmount(const std::string& text);

}  // namespace daylimit
