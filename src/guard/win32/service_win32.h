// daylimit-guard as a Windows service: the service manager starts it, stops
// it and tells it of the system's shutdown.
#pragma once

#include "guard/cli/guard_options.h"

namespace daylimit::win32 {

inline constexpr wchar_t kServiceName[] = L"daylimit-guard";

// Hands the process to the service manager until the service has stopped.
// False, with the system's error, when the service manager did not start
// this process.
bool RunAsService();

}  // namespace daylimit::win32
