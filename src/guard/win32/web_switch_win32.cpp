#include "guard/win32/web_switch_win32.h"

#include <windows.h>

#include "guard/win32/system_error_text_win32.h"
#include "platform/win32/service_sid_win32.h"
#include "platform/win32/wide_text.h"
#include "usage/errors.h"
#include "web/tls/certificate.h"
#include "web/tls/certificate_folder.h"
#include "web/tls/local_names.h"

namespace daylimit {

namespace {

// How long off waits for the service to stop; it stops in well under a
// second, having nothing to save.
constexpr DWORD kStopMilliseconds = 10000;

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

[[noreturn]] void ThrowSystem(const std::string& what, DWORD code = ::GetLastError()) {
  throw Error(what + ": " + win32::SystemErrorText(code));
}

class Win32WebSwitch : public WebSwitch {
 public:
  bool IsOn() override {
    ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager.get()) return false;
    ServiceHandle service(::OpenServiceW(manager.get(), kName.c_str(), SERVICE_QUERY_STATUS));
    SERVICE_STATUS status{};
    return service.get() && ::QueryServiceStatus(service.get(), &status) && status.dwCurrentState == SERVICE_RUNNING;
  }

  void TurnOn() override {
    ServiceHandle manager(Manager());
    ServiceHandle service(Open(manager.get(), SERVICE_CHANGE_CONFIG | SERVICE_START | SERVICE_QUERY_STATUS));
    SetStart(service.get(), SERVICE_AUTO_START);
    if (!::StartServiceW(service.get(), 0, nullptr) && ::GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
      ThrowSystem("the daylimit-web service does not start");
    }
  }

  void TurnOff() override {
    ServiceHandle manager(Manager());
    ServiceHandle service(Open(manager.get(), SERVICE_CHANGE_CONFIG | SERVICE_STOP | SERVICE_QUERY_STATUS));
    SetStart(service.get(), SERVICE_DISABLED);
    SERVICE_STATUS status{};
    if (!::ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_SERVICE_NOT_ACTIVE) return;
      ThrowSystem("the daylimit-web service does not stop", error);
    }
    // Off means nothing listens once the verb has said so.
    const ULONGLONG until = ::GetTickCount64() + kStopMilliseconds;
    while (status.dwCurrentState != SERVICE_STOPPED) {
      if (::GetTickCount64() >= until) throw Error("the daylimit-web service has not stopped within 10 s");
      ::Sleep(100);
      if (!::QueryServiceStatus(service.get(), &status)) ThrowSystem("the daylimit-web service");
    }
  }

  std::string MakeCertificate(const std::string& folder, std::int64_t now_utc) override {
    return EnsureCertificate(folder, Names(), now_utc).fingerprint;
  }

  std::string CertificateFingerprint(const std::string& folder) override {
    CertificatePem pem;
    if (!ReadCertificateFolderIfThere(folder, pem)) return "";
    return daylimit::CertificateFingerprint(pem.certificate);
  }

  std::string HostName() override { return Names().host; }
  std::vector<std::string> Addresses() override { return Names().addresses; }

 private:
  static SC_HANDLE Manager() {
    SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) ThrowSystem("the service manager");
    return manager;
  }

  SC_HANDLE Open(SC_HANDLE manager, DWORD access) const {
    SC_HANDLE service = ::OpenServiceW(manager, kName.c_str(), access);
    if (!service) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_SERVICE_DOES_NOT_EXIST) {
        throw Error("the daylimit-web service is not installed; the installer puts it there");
      }
      ThrowSystem("the daylimit-web service", error);
    }
    return service;
  }

  static void SetStart(SC_HANDLE service, DWORD start) {
    if (!::ChangeServiceConfigW(service, SERVICE_NO_CHANGE, start, SERVICE_NO_CHANGE, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr)) {
      ThrowSystem("the daylimit-web service's start");
    }
  }

  const CertificateNames& Names() {
    if (!names_.host.empty() || !names_.addresses.empty()) return names_;
    names_ = ThisComputersNames();
    return names_;
  }

  const WideText kName = WideFromUtf8(win32::kWebServiceName);
  CertificateNames names_;
};

}  // namespace

std::unique_ptr<WebSwitch> MakeWin32WebSwitch() { return std::make_unique<Win32WebSwitch>(); }

}  // namespace daylimit
