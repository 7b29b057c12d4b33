#include "guard/win32/guard_host_win32.h"

#include <sddl.h>
#include <shlobj.h>

#include <cstdio>

#include "guard/state_folder_system.h"
#include "platform/native_system.h"
#include "platform/win32/wide_text.h"
#include "usage/errors.h"

namespace daylimit::win32 {

namespace {

constexpr wchar_t kEventSource[] = L"daylimit-guard";
// The message of event 1 is its one string (guard_messages.mc).
constexpr DWORD kTextEvent = 1;
// Full control for SYSTEM and the administrators, nothing handed down from
// the folder above, where standard users may add files.
constexpr wchar_t kStateFolderSecurity[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

void* StateFolderSecurity() {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ::ConvertStringSecurityDescriptorToSecurityDescriptorW(kStateFolderSecurity, SDDL_REVISION_1, &descriptor,
                                                         nullptr);
  return descriptor;
}

}  // namespace

GuardHostWin32::GuardHostWin32(std::string state_folder, HANDLE stop, bool to_console)
    : state_folder_(WideFromAnsi(state_folder)),
      stop_(stop),
      to_console_(to_console),
      event_source_(::RegisterEventSourceW(nullptr, kEventSource)),
      folder_security_(StateFolderSecurity()) {}

GuardHostWin32::~GuardHostWin32() {
  if (event_source_) ::DeregisterEventSource(event_source_);
}

void GuardHostWin32::Write(WORD type, const std::string& line) {
  if (event_source_) {
    const WideText text = WideFromUtf8(line);
    const wchar_t* strings[] = {text.c_str()};
    ::ReportEventW(event_source_, type, 0, kTextEvent, nullptr, 1, 0, strings, nullptr);
  }
  // NOTE: Wine's event log records nothing; the foreground copy on standard
  // error is what a parent watching it, and the tests, read.
  if (to_console_) std::fprintf(stderr, "daylimit-guard: %s\n", line.c_str());
}

void GuardHostWin32::MakeStateFolder() {
  if (!folder_security_) throw IoError(static_cast<int>(::GetLastError()));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, folder_security_.get(), FALSE};
  if (::CreateDirectoryW(state_folder_.c_str(), &attributes)) return;
  const DWORD error = ::GetLastError();
  if (error != ERROR_ALREADY_EXISTS) throw IoError(static_cast<int>(error));
}

bool GuardHostWin32::WaitForStop(std::uint32_t milliseconds) {
  return ::WaitForSingleObject(stop_, milliseconds) == WAIT_OBJECT_0;
}

GuardOptions DefaultGuardOptions() {
  wchar_t common[MAX_PATH] = {};
  if (::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common) != S_OK) {
    ::GetEnvironmentVariableW(L"ProgramData", common, MAX_PATH);
  }
  const std::string data = AnsiFromWide(common) + "\\daylimit";
  return {data + "\\conf.dat", data + "\\guard"};
}

void RunGuardUntil(const GuardOptions& options, HANDLE stop, bool to_console) {
  NativeSystem native;
  const std::string record_path = options.state_folder + "\\" + kRecordFileName;
  StateFolderSystem system(native, record_path);
  GuardHostWin32 host(options.state_folder, stop, to_console);
  Guard guard(system, host, options.conf_path, record_path);
  guard.Run();
}

}  // namespace daylimit::win32
