#include "guard/cli/web_switch_base.h"

#include "web/tls/certificate_folder.h"
#include "web/tls/local_names.h"

namespace daylimit {

std::string WebSwitchBase::CertificateFingerprint(const std::string& folder) {
  CertificatePem pem;
  if (!ReadCertificateFolderIfThere(folder, pem)) return "";
  return daylimit::CertificateFingerprint(pem.certificate);
}

const CertificateNames& WebSwitchBase::Names() {
  if (!names_) names_ = ThisComputersNames();
  return *names_;
}

}  // namespace daylimit
