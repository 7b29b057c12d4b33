// The certificate's folder: cert.pem, which anyone may read, and key.pem,
// which only the administrators and the page's own account may. The guard's
// `web on` makes it (as root or SYSTEM), daylimit-web only reads it.
#pragma once

#include <cstdint>
#include <string>

#include "web/tls/certificate.h"

namespace daylimit {

struct CertificatePaths {
  std::string certificate;
  std::string key;
};
CertificatePaths CertificatePathsIn(const std::string& folder);

// Where the product keeps it: /etc/daylimit/web, %ProgramData%\daylimit\web.
std::string DefaultCertificateFolder();

// Both files as text. Throws IoError when either cannot be read.
CertificatePem ReadCertificateFolder(const std::string& folder);

// The folder's certificate, made first (with the folder) when there is
// none or its key is not its own. An existing good one is kept: a new one
// would make every paired phone warn again. Throws IoError, TlsError.
CertificateFacts EnsureCertificate(const std::string& folder, const CertificateNames& names,
                                   std::int64_t now_utc);

// Each system's own part, for the above: the folder made with its owner and
// access, the key written before the certificate so that a certificate never
// stands without its key. Read: false when either file is not there.
void WriteCertificateFolder(const std::string& folder, const CertificatePem& pem);
bool ReadCertificateFolderIfThere(const std::string& folder, CertificatePem& pem);

}  // namespace daylimit
