// What `web` asks of every system alike: the certificate's fingerprint,
// read from its folder with no TLS library, and this computer's names, read
// once a verb. Each system's switch (posix/, win32/) adds the service and
// how the certificate is made.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "guard/cli/web_switch.h"
#include "web/tls/certificate.h"

namespace daylimit {

class WebSwitchBase : public WebSwitch {
 public:
  std::string CertificateFingerprint(const std::string& folder) override;
  std::string HostName() override { return Names().host; }
  std::vector<std::string> Addresses() override { return Names().addresses; }

 protected:
  const CertificateNames& Names();

 private:
  std::optional<CertificateNames> names_;
};

}  // namespace daylimit
