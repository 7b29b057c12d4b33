// The power-off request, alone in its file: the product links the real one
// (power_off_request_win32.cpp), the tests' build of the guard a recording
// one (power_off_recording_win32.cpp) that never reaches the system.
#pragma once

#include "guard/guard_host.h"

namespace daylimit::win32 {

// Returns once the system has accepted the request. Throws Error with the
// system's text otherwise.
void RequestPowerOff(const PowerOffRequest& request);

}  // namespace daylimit::win32
