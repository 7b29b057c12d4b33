/*
 * Makes a path refuse changes, by permissions for an ordinary user and by the immutable flag for
 * root, and holds a file under a flock lock for an object's lifetime.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "support/sandbox.h"

namespace daylimit::testing {

namespace {

bool SetImmutable(const std::string& name, bool on) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    // Only this one bit changes; the file's other flags are written back as they were read.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

}  // namespace

bool SetReadOnly(const std::string& name, bool on) {
  // Root is not held back by permissions; the immutable flag holds for all.
  if (::geteuid() != 0) return ::chmod(name.c_str(), on ? 0555 : 0755) == 0;
  return SetImmutable(name, on);
}

HeldFile::HeldFile(const std::string& name, bool shut_out_readers) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  // Waits until the lock is granted. It is advisory, so it holds back only programs that call
  // flock too; closing the descriptor releases it.
  if (fd >= 0) ::flock(fd, shut_out_readers ? LOCK_EX : LOCK_SH);
  handle_ = fd;
}

HeldFile::~HeldFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace daylimit::testing
