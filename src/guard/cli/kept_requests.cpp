#include "guard/cli/kept_requests.h"

#include "guard/files/requests_file.h"
#include "usage/errors.h"

namespace daylimit {

std::vector<TimeRequest> KeptRequests(VerbContext& context, const char* verb) {
  try {
    return ReadRequestsFile(context.system, context.paths.requests);
  } catch (const IoError& error) {
    if (context.caller.parent) {
      context.err += std::string("daylimit-guard ") + verb + ": " + context.paths.requests + ": " + error.what() + "\n";
    }
  }
  return {};
}

std::vector<TimeRequest> RequestsFor(VerbContext& context, const std::vector<TimeRequest>& requests,
                                     const std::string& limit) {
  const std::string key = limit.empty() ? std::string() : context.caller.account_key(limit);
  std::vector<TimeRequest> found;
  for (const TimeRequest& request : requests) {
    const std::string whose = request.limit.empty() ? std::string() : context.caller.account_key(request.limit);
    if (whose == key) found.push_back(request);
  }
  return found;
}

}  // namespace daylimit
