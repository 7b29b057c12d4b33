// The guard on the platform it is built for (posix/, win32/). Returns the
// process's exit code.
#pragma once

namespace daylimit {

int RunGuardProgram(int argc, char** argv);

}  // namespace daylimit
