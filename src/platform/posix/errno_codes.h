// The I/O error codes the usage files report are the Windows ones, so that a
// failure reads the same on every platform. This maps errno onto them.
#pragma once

namespace daylimit {

int IoCodeFromErrno(int error_number);

}  // namespace daylimit
