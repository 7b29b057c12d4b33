// What is the same on every system: the file names and when to make one.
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

CertificateFacts EnsureCertificate(const std::string& folder, const CertificateNames& names,
                                   std::int64_t now_utc) {
  CertificatePem pem;
  if (ReadCertificateFolderIfThere(folder, pem)) {
    try {
      if (KeyFitsCertificate(pem.certificate, pem.key)) return ReadCertificate(pem.certificate);
    } catch (const TlsError&) {
      // Not a certificate of ours: made again below.
    }
  }
  pem = MakeCertificate(names, now_utc);
  WriteCertificateFolder(folder, pem);
  return ReadCertificate(pem.certificate);
}

}  // namespace daylimit
