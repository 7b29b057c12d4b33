// The page on Windows: the daylimit-web service, which the installer puts
// there disabled; on is automatic start and started now, off is stopped
// and disabled. The certificate in the folder the verb names.
#pragma once

#include <memory>

#include "guard/cli/web_switch.h"

namespace daylimit {

std::unique_ptr<WebSwitch> MakeWin32WebSwitch();

}  // namespace daylimit
