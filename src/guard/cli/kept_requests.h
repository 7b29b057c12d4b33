// The children's requests as the parent's verbs read them: requests.txt in
// the guard's own folder, read directly, so that status and history say
// them with no guard running. Only the guard's desk writes the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "guard/cli/guard_verbs.h"
#include "guard/requests/time_request.h"

namespace daylimit {

// The file's requests, oldest first; none when there is no file yet. A file
// that cannot be read (a child's verb: the folder is root's) is none too,
// and for a parent its reason goes to the context's standard error.
std::vector<TimeRequest> KeptRequests(VerbContext& context, const char* verb);

// Those that count for the limit (empty: the computer's), named as the
// system compares names.
std::vector<TimeRequest> RequestsFor(VerbContext& context, const std::vector<TimeRequest>& requests,
                                     const std::string& limit);

// The UTC second of the guard's midnight that began today.
inline std::int64_t TodaysMidnight(const VerbContext& context) {
  return context.now.utc_seconds - context.now.seconds_into_day;
}

}  // namespace daylimit
