// The service manager, asked for the daylimit-web service by name: no
// command line is built, nothing from outside reaches it. Only an
// administrator may change a service's start type; anyone else is refused
// by the system as at the guard's folder. The certificate is made by
// daylimit-web.exe, the one program that carries OpenSSL, from beside this
// exe (where the installer puts both) and never through a shell; the
// guard itself only reads its fingerprint.
#include "guard/win32/web_switch_win32.h"

#include <windows.h>

#include "guard/cli/web_switch_base.h"
#include "guard/win32/system_error_text_win32.h"
#include "platform/win32/wide_text.h"
#include "usage/errors.h"

namespace daylimit::win32 {

namespace {

constexpr const wchar_t* kServiceName = L"daylimit-web";

class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ServiceHandle() {
    if (handle_) ::CloseServiceHandle(handle_);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  SC_HANDLE get() const { return handle_; }

 private:
  SC_HANDLE handle_;
};

[[noreturn]] void Fail(const std::string& what, DWORD code) {
  if (code == ERROR_ACCESS_DENIED) throw IoError(IoError::kAccessDenied);
  throw Error(what + ": " + SystemErrorText(code));
}

class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  void Close() {
    if (handle_ && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

// daylimit-web.exe in this exe's folder.
WideText WebProgramPath() {
  WideText path = WideText::OfLength(MAX_PATH);
  for (;;) {
    const DWORD got = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size() + 1));
    if (got == 0) Fail("cannot find this program's folder", ::GetLastError());
    if (got <= path.size()) {
      std::wstring_view text(path.c_str(), got);
      const std::size_t slash = text.find_last_of(L"\\/");
      WideText web(text.substr(0, slash == std::wstring_view::npos ? 0 : slash + 1));
      web += L"daylimit-web.exe";
      return web;
    }
    path = WideText::OfLength(path.size() * 2);
  }
}

// One argument as the program's C runtime reads it back: in quotes, with
// the backslashes before a quote or the end doubled.
void AddQuoted(WideText& line, std::wstring_view argument) {
  line += L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    const std::size_t kept = c == L'"' ? backslashes * 2 + 1 : backslashes;
    for (std::size_t i = 0; i < kept; ++i) line += L"\\";
    backslashes = 0;
    line += std::wstring_view(&c, 1);
  }
  for (std::size_t i = 0; i < backslashes * 2; ++i) line += L"\\";
  line += L"\"";
}

// Runs `daylimit-web.exe --make-certificate FOLDER` and waits for it; what it
// said on failure is the error's text.
void MakeCertificateWithWebProgram(const std::string& folder) {
  const WideText program = WebProgramPath();
  WideText line;
  AddQuoted(line, std::wstring_view(program.c_str(), program.size()));
  line += L" --make-certificate ";
  const WideText folder_text = WideFromAnsi(folder);
  AddQuoted(line, std::wstring_view(folder_text.c_str(), folder_text.size()));

  // Its output through a pipe of which it inherits only the writing end.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  Handle reading;
  Handle writing;
  if (!::CreatePipe(reading.out(), writing.out(), &inherited, 0)) Fail("cannot make a pipe", ::GetLastError());
  ::SetHandleInformation(reading.get(), HANDLE_FLAG_INHERIT, 0);
  Handle nothing(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                               0, nullptr));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing.get();
  startup.hStdOutput = writing.get();
  startup.hStdError = writing.get();
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &started)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      throw Error("daylimit-web.exe is not beside daylimit-guard.exe: install daylimit again with the parent's page");
    }
    Fail("cannot start daylimit-web.exe", code);
  }
  Handle process(started.hProcess);
  Handle thread(started.hThread);
  writing.Close();
  nothing.Close();
  std::string said;
  char buffer[512];
  DWORD got = 0;
  while (::ReadFile(reading.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    if (said.size() < 4096) said.append(buffer, got);
  }
  ::WaitForSingleObject(process.get(), INFINITE);
  DWORD exit_code = 1;
  ::GetExitCodeProcess(process.get(), &exit_code);
  if (exit_code == 0) return;
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  const std::string prefix = "daylimit-web: ";
  if (said.compare(0, prefix.size(), prefix) == 0) said.erase(0, prefix.size());
  throw Error(said.empty() ? "daylimit-web.exe could not make the certificate" : said);
}

class Win32WebSwitch : public WebSwitchBase {
 public:
  bool IsOn() override {
    const ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager.get()) Fail("cannot reach the service manager", ::GetLastError());
    const ServiceHandle service(::OpenServiceW(manager.get(), kServiceName, SERVICE_QUERY_STATUS));
    if (!service.get()) {
      if (::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return false;
      Fail("cannot open the daylimit-web service", ::GetLastError());
    }
    SERVICE_STATUS status{};
    if (!::QueryServiceStatus(service.get(), &status)) Fail("cannot ask the daylimit-web service", ::GetLastError());
    return status.dwCurrentState == SERVICE_RUNNING || status.dwCurrentState == SERVICE_START_PENDING;
  }

  void TurnOn() override {
    const ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager.get()) Fail("cannot reach the service manager", ::GetLastError());
    const ServiceHandle service(Open(manager.get()));
    SetStartType(service.get(), SERVICE_AUTO_START);
    if (!::StartServiceW(service.get(), 0, nullptr) && ::GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
      Fail("cannot start the daylimit-web service", ::GetLastError());
    }
  }

  void TurnOff() override {
    const ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager.get()) Fail("cannot reach the service manager", ::GetLastError());
    const ServiceHandle service(Open(manager.get()));
    SetStartType(service.get(), SERVICE_DISABLED);
    SERVICE_STATUS status{};
    if (!::ControlService(service.get(), SERVICE_CONTROL_STOP, &status) &&
        ::GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
      Fail("cannot stop the daylimit-web service", ::GetLastError());
    }
  }

  // Valid from daylimit-web.exe's now, which is the system's, as the
  // guard's is here.
  std::string MakeCertificate(const std::string& folder, std::int64_t) override {
    MakeCertificateWithWebProgram(folder);
    const std::string fingerprint = CertificateFingerprint(folder);
    if (fingerprint.empty()) throw Error("daylimit-web.exe made no certificate in " + folder);
    return fingerprint;
  }

 private:
  static SC_HANDLE Open(SC_HANDLE manager) {
    const SC_HANDLE service =
        ::OpenServiceW(manager, kServiceName, SERVICE_CHANGE_CONFIG | SERVICE_START | SERVICE_STOP);
    if (!service) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_SERVICE_DOES_NOT_EXIST) {
        throw Error("the daylimit-web service is not installed: install daylimit again with the parent's page");
      }
      Fail("cannot open the daylimit-web service", code);
    }
    return service;
  }

  static void SetStartType(SC_HANDLE service, DWORD start) {
    if (!::ChangeServiceConfigW(service, SERVICE_NO_CHANGE, start, SERVICE_NO_CHANGE, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr)) {
      Fail("cannot change the daylimit-web service's start", ::GetLastError());
    }
  }
};

}  // namespace

std::unique_ptr<WebSwitch> MakeWebSwitch() { return std::make_unique<Win32WebSwitch>(); }

}  // namespace daylimit::win32
