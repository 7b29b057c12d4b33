// The page on Linux: daylimit-web.socket, which systemd listens on for the
// page and which starts daylimit-web at the first connection, switched with
// systemctl; the certificate in the folder the verb names.
#pragma once

#include <memory>

#include "guard/cli/web_switch.h"

namespace daylimit {

std::unique_ptr<WebSwitch> MakePosixWebSwitch();

}  // namespace daylimit
