// Where the installed daylimit-web finds the guard's channel when no
// option names another.
#pragma once

#include <string>

namespace daylimit {

std::string DefaultChannel();

}  // namespace daylimit
