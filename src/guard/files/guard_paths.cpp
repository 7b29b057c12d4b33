#include "guard/files/guard_paths.h"

#include "usage/usage_state.h"

namespace daylimit {

GuardPaths GuardPathsIn(const std::string& conf, const std::string& state_folder, const std::string& public_folder,
                        const PublicFileNames& names) {
  const auto in = [](const std::string& folder) {
    return folder + (folder.find('\\') != std::string::npos ? "\\" : "/");
  };
  const std::string state = in(state_folder);
  const std::string published = in(public_folder.empty() ? state_folder : public_folder);
  const std::size_t slash = conf.find_last_of("/\\");
  const std::string rules = (slash == std::string::npos ? std::string() : conf.substr(0, slash + 1)) + kRulesFileName;
  return {conf,
          rules,
          state + kRecordFileName,
          state + kGrantFileName,
          state + kHistoryFileName,
          published + names.status,
          published + names.notice,
          state + kRulesInForceFileName,
          state + kWebPairingFileName,
          state + kWebDevicesFileName,
          state + kRequestsFileName};
}

}  // namespace daylimit
