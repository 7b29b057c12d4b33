// The guard's command line:
//   daylimit-guard [--foreground] [--conf FILE] [--state-dir DIR]
#pragma once

#include <optional>
#include <string>

#include "usage/errors.h"

namespace daylimit {

struct GuardOptions {
  std::string conf_path;     // the parent's conf.dat
  std::string state_folder;  // where the guard keeps its record.txt
  bool foreground = false;   // Windows: a console program, not a service
  bool help = false;
};

inline constexpr const char* kGuardUsage =
    "usage: daylimit-guard [--foreground] [--conf FILE] [--state-dir DIR]\n"
    "Counts today's use of the computer from its uptime and shuts it down at the\n"
    "daily limit in conf.dat, keeping its own record.txt in the state folder.\n";

class UsageError : public Error {
 public:
  using Error::Error;
};

// The options over the platform's defaults. Throws UsageError for an
// unknown option or one without its value.
GuardOptions ParseGuardOptions(int argc, const char* const* argv, GuardOptions defaults);

// The command line read into options, or the exit code of a run that ends
// here: 2 after telling a bad option and the usage, 0 after the usage for
// --help.
std::optional<int> ReadGuardCommandLine(int argc, const char* const* argv, const GuardOptions& defaults,
                                        GuardOptions& options);

}  // namespace daylimit
