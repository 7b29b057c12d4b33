#include "guard/cli/kept_requests.h"

#include <memory>

#include "usage/errors.h"

namespace daylimit {

namespace {

// A year of three requests a day for each of a few accounts, each line at
// most a few hundred bytes, is well within it; ReadSmallFile's 64 KiB is not.
constexpr std::size_t kMostRequestsFileBytes = 16 * 1024 * 1024;

std::string ReadRequestsFile(System& system, const std::string& name) {
  const std::unique_ptr<InputFile> file = system.OpenForReading(name);
  std::string bytes;
  char buffer[16384];
  while (bytes.size() < kMostRequestsFileBytes) {
    const std::size_t got = file->Read(buffer, sizeof buffer);
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  return bytes;
}

}  // namespace

std::vector<TimeRequest> KeptRequests(VerbContext& context, const char* verb) {
  try {
    return ParseRequests(ReadRequestsFile(context.system, context.paths.requests));
  } catch (const IoError& error) {
    if (!error.missing() && context.caller.parent) {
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
