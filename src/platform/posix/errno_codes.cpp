#include "platform/posix/errno_codes.h"

#include <cerrno>

namespace daylimit {

int IoCodeFromErrno(int error_number) {
  switch (error_number) {
    case ENOENT: return 2;   // file not found
    case ENOTDIR: return 3;  // path not found
    case EMFILE:
    case ENFILE: return 4;   // too many open files
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: return 5;  // access denied
    case EWOULDBLOCK: return 32;  // sharing violation
    case ENOSPC:
    case EDQUOT: return 112;  // disk full
    case ENAMETOOLONG: return 206;  // file name too long
    case EINVAL: return 87;   // invalid parameter
    case ELOOP: return 1921;  // link cannot be followed
    case EIO: return 1117;    // I/O device error
    default: return 31;       // device not functioning
  }
}

}  // namespace daylimit
