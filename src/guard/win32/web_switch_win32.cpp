// The service manager, asked for the daylimit-web service by name: no
// command line is built, nothing from outside reaches it. Only an
// administrator may change a service's start type; anyone else is refused
// by the system as at the guard's folder.
#include "guard/win32/web_switch_win32.h"

#include <windows.h>

#include "guard/win32/system_error_text_win32.h"
#include "usage/errors.h"
#include "web/tls/certificate.h"
#include "web/tls/certificate_folder.h"
#include "web/tls/local_names.h"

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

class Win32WebSwitch : public WebSwitch {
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

  std::string MakeCertificate(const std::string& folder, std::int64_t now_utc) override {
    return EnsureCertificate(folder, ThisComputersNames(), now_utc).fingerprint;
  }

  std::string CertificateFingerprint(const std::string& folder) override {
    CertificatePem pem;
    if (!ReadCertificateFolderIfThere(folder, pem)) return "";
    return daylimit::CertificateFingerprint(pem.certificate);
  }

  std::string HostName() override { return Names().host; }
  std::vector<std::string> Addresses() override { return Names().addresses; }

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

  const CertificateNames& Names() {
    if (!read_) names_ = ThisComputersNames(), read_ = true;
    return names_;
  }

  CertificateNames names_;
  bool read_ = false;
};

}  // namespace

std::unique_ptr<WebSwitch> MakeWebSwitch() { return std::make_unique<Win32WebSwitch>(); }

}  // namespace daylimit::win32
