// The power-off request on Linux: the shutdown tool fixed when the program
// was built, with "-P +1 <warning>" for the warned request (logind schedules
// it and tells every session) and "-P now" for the forced one (as root it
// powers off through logind at once, past any inhibitor lock); "-c" calls
// the scheduled one off.
#pragma once

#include "guard/engine/guard_host.h"

namespace daylimit {

// Runs the tool and waits for its answer. Throws Error with what the tool
// said when it fails, or when it has not answered within ten seconds.
void RequestPowerOffWithTool(const PowerOffRequest& request);
// "-c": the scheduled power-off cancelled through logind, as the request.
void CancelPowerOffWithTool();

}  // namespace daylimit
