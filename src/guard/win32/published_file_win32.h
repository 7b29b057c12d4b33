// The files the guard publishes for every user (its status, its notice) in
// the data folder, where users may add files of their own: each is made
// afresh by the guard at its first write, readable by Users and changeable
// only by SYSTEM and the administrators, then written in place.
#pragma once

#include <string>

namespace daylimit::win32 {

// fresh: the first write of this run, which removes whatever stands at name
// (a file or a link a user put there) and makes the file anew with its own
// access list. Throws IoError.
void WritePublishedFile(const std::string& name, const std::string& bytes, bool fresh);

}  // namespace daylimit::win32
