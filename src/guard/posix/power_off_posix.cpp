// The tool's absolute path is fixed when the program is built, so nothing in
// the environment can change what runs; this file is compiled into each copy
// of the guard with its own path (tests point it at a stand-in).
#include "guard/posix/power_off_posix.h"

#include <string>
#include <utility>
#include <vector>

#include "guard/posix/run_tool_posix.h"
#include "usage/integer_text.h"

#ifndef DAYLIMIT_SHUTDOWN_TOOL
#error "DAYLIMIT_SHUTDOWN_TOOL must name the shutdown tool's absolute path"
#endif

namespace daylimit {

namespace {

void RunShutdownTool(std::vector<std::string> arguments) { RunToolToSuccess(DAYLIMIT_SHUTDOWN_TOOL, std::move(arguments)); }

}  // namespace

void RequestPowerOffWithTool(const PowerOffRequest& request) {
  if (request.forced) return RunShutdownTool({"-P", "now"});
  RunShutdownTool({"-P", "+" + IntegerText(static_cast<std::int32_t>(request.grace_seconds / 60)), request.warning});
}

void CancelPowerOffWithTool() { RunShutdownTool({"-c"}); }

}  // namespace daylimit
