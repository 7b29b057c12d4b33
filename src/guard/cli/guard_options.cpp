/*
 * Builds the guard's paths from its options, with a given rules path replacing the default one.
 */
#include "guard/cli/guard_options.h"

namespace daylimit {

GuardPaths GuardPathsOf(const GuardOptions& options, const PublicFileNames& names) {
  GuardPaths paths = GuardPathsIn(options.conf_path, options.state_folder, options.public_folder, names);
  if (!options.rules_path.empty()) paths.rules = options.rules_path;
  return paths;
}

}  // namespace daylimit
