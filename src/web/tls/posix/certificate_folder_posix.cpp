// /etc/daylimit/web: the folder 0750 and the key 0640, both root's and of
// the group daylimit-web, whose one member is the page's system user. Where
// that group does not exist (a test, a build tree) they are root's alone.
#include "web/tls/certificate_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/errno_codes.h"

namespace daylimit {

namespace {

[[noreturn]] void ThrowErrno() { throw IoError(IoCodeFromErrno(errno)); }

// Only root can give a file away; a test run by someone else keeps its own.
bool MayChown() { return ::geteuid() == 0; }

gid_t PageGroup() {
  const group* entry = getgrnam("daylimit-web");
  return entry != nullptr ? entry->gr_gid : 0;
}

// Through a temporary beside it and a rename, so the server never reads
// half a file; its mode and group set before a byte is in it.
void WriteFile(const std::string& path, const std::string& text, mode_t mode, gid_t group) {
  std::string temporary = path + ".new";
  ::unlink(temporary.c_str());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) ThrowErrno();
  bool ok = (!MayChown() || ::fchown(fd, 0, group) == 0) && ::fchmod(fd, mode) == 0;
  for (std::size_t done = 0; ok && done < text.size();) {
    ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    ok = wrote > 0;
    if (ok) done += static_cast<std::size_t>(wrote);
  }
  ok = ok && ::fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && ok) ok = false, error = errno;
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) ok = false, error = errno;
  if (!ok) {
    ::unlink(temporary.c_str());
    throw IoError(IoCodeFromErrno(error));
  }
}

bool ReadFileIfThere(const std::string& path, std::string& text) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    ThrowErrno();
  }
  text.clear();
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int error = errno;
      ::close(fd);
      throw IoError(IoCodeFromErrno(error));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // A certificate and a key are a few hundred bytes.
    if (text.size() > 64 * 1024) {
      ::close(fd);
      throw IoError(IoError::kAccessDenied);
    }
  }
  ::close(fd);
  return true;
}

}  // namespace

std::string DefaultCertificateFolder() { return "/etc/daylimit/web"; }

void WriteCertificateFolder(const std::string& folder, const CertificatePem& pem) {
  gid_t group = PageGroup();
  if (::mkdir(folder.c_str(), 0750) != 0 && errno != EEXIST) ThrowErrno();
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) ThrowErrno();
  if (!S_ISDIR(info.st_mode)) throw IoError(IoError::kAccessDenied);
  if ((MayChown() && ::chown(folder.c_str(), 0, group) != 0) || ::chmod(folder.c_str(), 0750) != 0) ThrowErrno();
  CertificatePaths paths = CertificatePathsIn(folder);
  WriteFile(paths.key, pem.key, 0640, group);
  WriteFile(paths.certificate, pem.certificate, 0644, group);
}

bool ReadCertificateFolderIfThere(const std::string& folder, CertificatePem& pem) {
  CertificatePaths paths = CertificatePathsIn(folder);
  return ReadFileIfThere(paths.certificate, pem.certificate) && ReadFileIfThere(paths.key, pem.key);
}

}  // namespace daylimit
