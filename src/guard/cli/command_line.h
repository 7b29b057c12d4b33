// The guard's command line read into options, with its usage text.
#pragma once

#include <optional>
#include <string>

#include "guard/cli/guard_options.h"

namespace daylimit {

// The usage: the options and every verb with its help line.
std::string GuardUsage();

// The options over the platform's defaults. Throws UsageError for an
// unknown option or verb, or an option without its value. The arguments
// after a verb are its own, but for the guard's --conf, --state-dir and --public-dir.
GuardOptions ParseGuardOptions(int argc, const char* const* argv, GuardOptions defaults);

// The command line read into options, or the exit code of a run that ends
// here: 2 after telling a bad option and the usage, 0 after the usage for
// --help.
std::optional<int> ReadGuardCommandLine(int argc, const char* const* argv, const GuardOptions& defaults,
                                        GuardOptions& options);

}  // namespace daylimit
