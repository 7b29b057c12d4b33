// systemctl's path is fixed when the program is built, like the shutdown
// tool's, and its arguments are these words alone: the tests' copies of the
// guard name a stand-in that writes down what it was asked.
#include "guard/posix/web_switch_posix.h"

#include "guard/posix/run_tool_posix.h"
#include "web/tls/certificate.h"
#include "web/tls/certificate_folder.h"
#include "web/tls/local_names.h"

#ifndef DAYLIMIT_SYSTEMCTL_TOOL
#error "DAYLIMIT_SYSTEMCTL_TOOL must name systemctl's absolute path"
#endif

namespace daylimit {

namespace {

constexpr const char* kSocketUnit = "daylimit-web.socket";
constexpr const char* kServiceUnit = "daylimit-web.service";

class PosixWebSwitch : public WebSwitch {
 public:
  bool IsOn() override { return RunTool(DAYLIMIT_SYSTEMCTL_TOOL, {"is-active", "--quiet", kSocketUnit}).exit_code == 0; }

  void TurnOn() override { RunToolToSuccess(DAYLIMIT_SYSTEMCTL_TOOL, {"enable", "--now", kSocketUnit}); }

  // The service started by a connection ends with the socket: nothing of
  // the page is left running.
  void TurnOff() override {
    RunToolToSuccess(DAYLIMIT_SYSTEMCTL_TOOL, {"disable", "--now", kSocketUnit});
    RunToolToSuccess(DAYLIMIT_SYSTEMCTL_TOOL, {"stop", kServiceUnit});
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
  const CertificateNames& Names() {
    if (!read_) names_ = ThisComputersNames(), read_ = true;
    return names_;
  }
  CertificateNames names_;
  bool read_ = false;
};

}  // namespace

std::unique_ptr<WebSwitch> MakePosixWebSwitch() { return std::make_unique<PosixWebSwitch>(); }

}  // namespace daylimit
