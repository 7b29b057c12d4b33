#include "web/server/allowed_hosts.h"

namespace daylimit {

std::vector<std::string> AllowedHosts(const CertificateNames& names) {
  // The certificate's names are exactly the ones a browser takes without
  // a warning of a wrong name; the page answers those alone.
  std::vector<std::string> hosts = CertificateDnsNames(names);
  for (const std::string& address : CertificateAddresses(names)) {
    hosts.push_back(address.find(':') != std::string::npos ? "[" + address + "]" : address);
  }
  return hosts;
}

}  // namespace daylimit
