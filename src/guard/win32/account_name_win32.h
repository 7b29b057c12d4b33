// How Windows compares user names: in any case, non-ASCII letters too.
#pragma once

#include <string>

namespace daylimit {

// The name in upper case by the invariant table, so that two spellings of
// one account give one key.
std::string AccountNameKey(const std::string& name);

}  // namespace daylimit
