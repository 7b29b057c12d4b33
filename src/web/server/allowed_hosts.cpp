#include "web/server/allowed_hosts.h"

#include <algorithm>

namespace daylimit {

std::vector<std::string> AllowedHosts(const CertificateNames& names, int port) {
  // The certificate's names are exactly the ones a browser may use
  // without a warning of the wrong name; the page answers those alone.
  std::vector<std::string> bare = CertificateDnsNames(names);
  for (const std::string& address : CertificateAddresses(names)) {
    bare.push_back(address.find(':') != std::string::npos ? "[" + address + "]" : address);
  }
  std::vector<std::string> hosts;
  std::string suffix = ":" + std::to_string(port);
  for (const std::string& host : bare) {
    for (const std::string& item : {host, host + suffix}) {
      if (std::find(hosts.begin(), hosts.end(), item) == hosts.end()) hosts.push_back(item);
    }
  }
  return hosts;
}

}  // namespace daylimit
