// The page on Windows: the daylimit-web service, started at boot and now or
// disabled and stopped through the service manager; the certificate in the
// folder the verb names.
#pragma once

#include <memory>

#include "guard/cli/web_switch.h"

namespace daylimit::win32 {

std::unique_ptr<WebSwitch> MakeWebSwitch();

}  // namespace daylimit::win32
