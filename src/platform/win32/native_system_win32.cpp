// The System on Windows. Files are opened with read sharing only, as a text
// file of the program always was, and every failure carries the system's
// error code.
#include "platform/native_system.h"

#include <windows.h>

#include "usage/errors.h"

namespace daylimit {

namespace {

[[noreturn]] void ThrowLastError() { throw IoError(static_cast<int>(::GetLastError())); }

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  void Discard() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  void Close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(handle)) ThrowLastError();
  }

 private:
  HANDLE handle_;
};

HANDLE OpenShared(const std::string& name, DWORD access, DWORD disposition) {
  const HANDLE handle = ::CreateFileA(name.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowLastError();
  return handle;
}

class Win32InputFile : public InputFile {
 public:
  explicit Win32InputFile(HANDLE handle) : handle_(handle) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    DWORD got = 0;
    const DWORD want = size > 0x10000000u ? 0x10000000u : static_cast<DWORD>(size);
    if (!::ReadFile(handle_.get(), buffer, want, &got, nullptr)) ThrowLastError();
    return got;
  }

 private:
  Handle handle_;
};

std::string LocaleText(LCTYPE type) {
  char buffer[256] = {};
  const int length = ::GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buffer, sizeof buffer);
  return length > 0 ? std::string(buffer, static_cast<std::size_t>(length - 1)) : std::string();
}

}  // namespace

std::uint32_t NativeSystem::UptimeMilliseconds() {
  // The unbiased interrupt time leaves out sleep and hibernation; Windows
  // before 7 lacks it and counts with the tick counter instead.
  using QueryUnbiased = BOOL(WINAPI*)(PULONGLONG);
  const auto query = reinterpret_cast<QueryUnbiased>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "QueryUnbiasedInterruptTime")));
  ULONGLONG hundred_nanoseconds = 0;
  if (query && query(&hundred_nanoseconds)) return static_cast<std::uint32_t>(hundred_nanoseconds / 10000u);
  return ::GetTickCount();
}

CalendarDate NativeSystem::LocalDate() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wDayOfWeek};
}

DateFormat NativeSystem::ShortDateFormat() {
  // ANSI bytes, as a record already on disk was written with them.
  DateFormat format;
  format.short_date_pattern = LocaleText(LOCALE_SSHORTDATE);
  format.date_separator = LocaleText(LOCALE_SDATE);
  for (int i = 0; i < 12; ++i) {
    format.short_month_names[i] = LocaleText(LOCALE_SABBREVMONTHNAME1 + i);
    format.long_month_names[i] = LocaleText(LOCALE_SMONTHNAME1 + i);
  }
  // Windows counts days from Monday; the format counts from Sunday.
  for (int i = 0; i < 7; ++i) {
    const int windows_day = (i + 6) % 7;
    format.short_day_names[i] = LocaleText(LOCALE_SABBREVDAYNAME1 + windows_day);
    format.long_day_names[i] = LocaleText(LOCALE_SDAYNAME1 + windows_day);
  }
  return format;
}

bool NativeSystem::FileExists(const std::string& name) {
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::unique_ptr<InputFile> NativeSystem::OpenForReading(const std::string& name) {
  return std::make_unique<Win32InputFile>(OpenShared(name, GENERIC_READ, OPEN_EXISTING));
}

void NativeSystem::CreateEmptyFile(const std::string& name) {
  Handle(OpenShared(name, GENERIC_WRITE, CREATE_ALWAYS)).Close();
}

void NativeSystem::ReplaceFileContents(const std::string& name, const std::string& bytes) {
  // Opening the file for writing first gives the errors a direct write would
  // give (read-only, held open by another program) before anything changes.
  Handle(OpenShared(name, GENERIC_WRITE, OPEN_ALWAYS)).Close();

  const std::string temporary = name + ".tmp";
  Handle file(OpenShared(temporary, GENERIC_WRITE, CREATE_ALWAYS));
  try {
    DWORD wrote = 0;
    if (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr))
      ThrowLastError();
    if (wrote != bytes.size()) throw IoError(IoError::kDiskFull);
    if (!::FlushFileBuffers(file.get())) ThrowLastError();
    file.Close();
    if (!::MoveFileExA(temporary.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      ThrowLastError();
  } catch (...) {
    file.Discard();  // closed first so that it can be deleted
    ::DeleteFileA(temporary.c_str());
    throw;
  }
}

void NativeSystem::WriteInPlace(const std::string& name, const std::string& bytes) {
  Handle file(OpenShared(name, GENERIC_WRITE, OPEN_ALWAYS));
  DWORD wrote = 0;
  if (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr)) ThrowLastError();
  if (wrote != bytes.size()) throw IoError(IoError::kDiskFull);
  if (!::FlushFileBuffers(file.get())) ThrowLastError();
  file.Close();
}

}  // namespace daylimit
