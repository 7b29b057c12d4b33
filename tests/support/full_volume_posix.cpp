/*
 * Mounts a 64 KB tmpfs over the folder, fills it with zero blocks until a write fails, and
 * detaches it on destruction if the mount succeeded.
 */
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "support/sandbox.h"

namespace daylimit::testing {

FullVolume::FullVolume(const std::string& folder) : folder_(std::filesystem::absolute(folder).string()) {
  if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) why_ = std::strerror(errno);
}

FullVolume::~FullVolume() {
  if (mounted()) ::umount2(folder_.c_str(), MNT_DETACH);
}

bool FullVolume::Fill() {
  const int fd = ::open((folder_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A volume already full can refuse the new file itself, which counts as full too.
  if (fd < 0) return errno == ENOSPC;
  char block[4096] = {};
  ssize_t wrote = 0;
  while ((wrote = ::write(fd, block, sizeof block)) > 0) {
  }
  // errno is read before close, which may overwrite it.
  const bool full = wrote < 0 && errno == ENOSPC;
  ::close(fd);
  return full;
}

}  // namespace daylimit::testing
