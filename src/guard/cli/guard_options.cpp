#include "guard/cli/guard_options.h"

namespace daylimit {

GuardPaths GuardPathsOf(const GuardOptions& options, const PublicFileNames& names) {
  return GuardPathsIn(options.conf_path, options.state_folder, options.public_folder, names);
}

}  // namespace daylimit
