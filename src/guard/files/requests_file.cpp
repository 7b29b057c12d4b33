#include "guard/files/requests_file.h"

#include <memory>

#include "usage/errors.h"

namespace daylimit {

std::vector<TimeRequest> ReadRequestsFile(System& system, const std::string& path) {
  std::string bytes;
  try {
    const std::unique_ptr<InputFile> file = system.OpenForReading(path);
    char buffer[16 * 1024];
    while (bytes.size() < kMostRequestsFileBytes) {
      const std::size_t got = file->Read(buffer, sizeof buffer);
      if (got == 0) break;
      bytes.append(buffer, got);
    }
  } catch (const IoError& error) {
    if (error.missing()) return {};
    throw;
  }
  return ParseRequests(bytes);
}

}  // namespace daylimit
