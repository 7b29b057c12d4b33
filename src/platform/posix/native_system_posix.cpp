// The System on Linux and other POSIX systems.
//
// NOTE: Windows opens the usage files with read sharing only, so a second
// copy of the program cannot write a file the first one holds. Advisory
// locks stand in for that here: readers take a shared lock, writers an
// exclusive one, and a lock that cannot be had is a sharing violation.
// FileHolding::kNone takes no lock at all: flock needs only a read-only
// open, so any user who can read a file can lock it.
#include "platform/native_system.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "platform/posix/date_pattern_posix.h"
#include "platform/posix/errno_codes.h"
#include "usage/errors.h"

namespace daylimit {

namespace {

[[noreturn]] void ThrowErrno() { throw IoError(IoCodeFromErrno(errno)); }

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  // Closes now and reports the failure, for files that were written.
  void Close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) ThrowErrno();
  }

 private:
  int fd_;
};

int OpenLocked(const std::string& name, int flags, int lock, FileHolding holding) {
  const int fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) ThrowErrno();
  Descriptor guard(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) ThrowErrno();
  if (S_ISDIR(info.st_mode)) throw IoError(IoError::kAccessDenied);
  if (holding == FileHolding::kNone) return guard.Release();
  while (::flock(fd, lock | LOCK_NB) != 0) {
    if (errno != EINTR) ThrowErrno();
  }
  return guard.Release();
}

class PosixInputFile : public InputFile {
 public:
  explicit PosixInputFile(int fd) : fd_(fd) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t got = ::read(fd_.get(), buffer, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) ThrowErrno();
    }
  }

 private:
  Descriptor fd_;
};

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      ThrowErrno();
    }
    if (wrote == 0) throw IoError(IoError::kDiskFull);
    done += static_cast<std::size_t>(wrote);
  }
}

std::string LocaleNameForTime() {
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return "";
}

}  // namespace

std::uint32_t NativeSystem::UptimeMilliseconds() {
  // CLOCK_MONOTONIC stands still while the computer sleeps.
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const auto milliseconds = static_cast<unsigned long long>(now.tv_sec) * 1000ull +
                            static_cast<unsigned long long>(now.tv_nsec) / 1000000ull;
  return static_cast<std::uint32_t>(milliseconds);
}

CalendarDate NativeSystem::LocalDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday};
}

DateFormat NativeSystem::ShortDateFormat() {
  DateFormat format;
  const std::string name = LocaleNameForTime();
  if (IsPlainLocaleName(name)) return format;
  locale_t locale = ::newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return format;  // not installed: no settings
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  format.short_date_pattern = DatePatternFromStrftime(::nl_langinfo_l(D_FMT, locale), local);
  for (int i = 0; i < 12; ++i) {
    format.short_month_names[i] = ::nl_langinfo_l(ABMON_1 + i, locale);
    format.long_month_names[i] = ::nl_langinfo_l(MON_1 + i, locale);
  }
  for (int i = 0; i < 7; ++i) {
    format.short_day_names[i] = ::nl_langinfo_l(ABDAY_1 + i, locale);
    format.long_day_names[i] = ::nl_langinfo_l(DAY_1 + i, locale);
  }
  ::freelocale(locale);
  return format;
}

bool NativeSystem::FileExists(const std::string& name) {
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::unique_ptr<InputFile> NativeSystem::OpenForReading(const std::string& name) {
  return std::make_unique<PosixInputFile>(OpenLocked(name, O_RDONLY, LOCK_SH, holding()));
}

void NativeSystem::CreateEmptyFile(const std::string& name) {
  Descriptor file(OpenLocked(name, O_WRONLY | O_CREAT, LOCK_EX, holding()));
  if (::ftruncate(file.get(), 0) != 0) ThrowErrno();
  file.Close();
}

void NativeSystem::ReplaceFileContents(const std::string& name, const std::string& bytes) {
  // Holding the file for writing first gives the errors a direct write would
  // give (read-only, held by another copy) before anything is touched.
  Descriptor target(OpenLocked(name, O_WRONLY | O_CREAT, LOCK_EX, holding()));
  struct stat info {};
  if (::fstat(target.get(), &info) != 0) ThrowErrno();

  const std::string temporary = name + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) ThrowErrno();
  try {
    Descriptor file(fd);
    ::fchmod(fd, info.st_mode & 07777);
    WriteAll(fd, bytes);
    if (::fsync(fd) != 0) ThrowErrno();
    file.Close();
    if (::rename(temporary.c_str(), name.c_str()) != 0) ThrowErrno();
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  // The rename itself reaches the disk with the folder.
  const auto slash = name.rfind('/');
  const std::string folder_name = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  const int folder = ::open(folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

void NativeSystem::WriteInPlace(const std::string& name, const std::string& bytes) {
  Descriptor file(OpenLocked(name, O_WRONLY | O_CREAT, LOCK_EX, holding()));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::pwrite(file.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      ThrowErrno();
    }
    if (wrote == 0) throw IoError(IoError::kDiskFull);
    done += static_cast<std::size_t>(wrote);
  }
  if (::fdatasync(file.get()) != 0) ThrowErrno();
  file.Close();
}

}  // namespace daylimit
