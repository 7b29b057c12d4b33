// requests.txt, the children's requests for more time and their answers,
// for the guard's desk and for the verbs that show them. A year of them
// outgrows the guard's other small files, so it is read whole here.
#pragma once

#include <string>
#include <vector>

#include "guard/requests/time_request.h"
#include "usage/system.h"

namespace daylimit {

// Beyond this the file is not the guard's: a year of three requests a day
// for a few accounts is well under a megabyte.
inline constexpr std::size_t kMostRequestsFileBytes = 8 * 1024 * 1024;

// The file's requests, oldest first; none when there is no file yet.
// Throws IoError for one that cannot be read.
std::vector<TimeRequest> ReadRequestsFile(System& system, const std::string& path);

}  // namespace daylimit
