// What is the same on every system: the file names.
#include "web/tls/certificate_folder.h"

namespace daylimit {

CertificatePaths CertificatePathsIn(const std::string& folder) {
  std::string base = folder;
  if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
  return {base + "cert.pem", base + "key.pem"};
}

CertificatePem ReadCertificateFolder(const std::string& folder) {
  CertificatePem pem;
  if (!ReadCertificateFolderIfThere(folder, pem)) throw IoError(IoError::kFileNotFound);
  return pem;
}

}  // namespace daylimit
