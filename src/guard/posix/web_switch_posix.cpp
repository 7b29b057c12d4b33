// systemctl's path is fixed when the program is built, like the shutdown
// tool's, and its arguments are these words alone: the tests' copies of the
// guard name a stand-in that writes down what it was asked.
#include "guard/posix/web_switch_posix.h"

#include "guard/cli/web_switch_base.h"
#include "guard/posix/run_tool_posix.h"
#include "web/tls/certificate_folder.h"

#ifndef DAYLIMIT_SYSTEMCTL_TOOL
#error "DAYLIMIT_SYSTEMCTL_TOOL must name systemctl's absolute path"
#endif

namespace daylimit {

namespace {

constexpr const char* kSocketUnit = "daylimit-web.socket";
constexpr const char* kServiceUnit = "daylimit-web.service";

class PosixWebSwitch : public WebSwitchBase {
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
};

}  // namespace

std::unique_ptr<WebSwitch> MakePosixWebSwitch() { return std::make_unique<PosixWebSwitch>(); }

}  // namespace daylimit
