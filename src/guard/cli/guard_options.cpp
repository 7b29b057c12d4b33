#include "guard/cli/guard_options.h"

namespace daylimit {

GuardPaths GuardPathsOf(const GuardOptions& options, const PublicFileNames& names) {
  GuardPaths paths = GuardPathsIn(options.conf_path, options.state_folder, options.public_folder, names);
  if (!options.rules_path.empty()) paths.rules = options.rules_path;
  return paths;
}

GuardOptions WithPublicFolderApart(GuardOptions options) {
  if (options.public_folder != options.state_folder) return options;
  std::string folder = options.state_folder;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  options.public_folder = folder + "-public";
  return options;
}

}  // namespace daylimit
