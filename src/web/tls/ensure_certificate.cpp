// When to make the certificate: with OpenSSL, so only in daylimit-web and
// the Linux guard; the Windows guard asks daylimit-web.exe.
#include "web/tls/certificate_folder.h"

namespace daylimit {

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
