/*
 * Swaps the record's exact bare name for record_path_; other names pass unchanged.
 */
#include "guard/state_folder_system.h"

#include "usage/usage_state.h"

namespace daylimit {

std::string StateFolderSystem::Path(const std::string& name) const {
  return name == kRecordFileName ? record_path_ : name;
}

}  // namespace daylimit
