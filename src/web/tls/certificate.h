// The page's TLS certificate: made once for this computer when the parent
// first turns the page on, self-signed, and recognised by its SHA-256
// fingerprint, which `web pair` and `web status` show beside the link so
// the parent can tell it from another's. Values in, PEM text out: where the
// files go and who may read them is the platform's (certificate_folder.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "usage/errors.h"

namespace daylimit {

// OpenSSL refused, or a PEM text is not a certificate or key of ours.
class TlsError : public Error {
 public:
  using Error::Error;
};

// What the certificate is made for.
struct CertificateNames {
  std::string host;                    // the host name: the subject, and a DNS name with NAME.local
  std::vector<std::string> addresses;  // the computer's addresses, IPv4 or IPv6 text
};

struct CertificatePem {
  std::string certificate;
  std::string key;  // PKCS#8, unencrypted: the server starts with nobody to type a pass phrase
};

struct CertificateFacts {
  std::string fingerprint;  // SHA-256 of the DER, "AB:CD:...", 32 pairs
  std::string common_name;
  std::vector<std::string> dns_names;
  std::vector<std::string> ip_addresses;  // as OpenSSL prints them
  std::int64_t not_before = 0;            // UTC seconds
  std::int64_t not_after = 0;
};

inline constexpr int kCertificateDays = 3653;  // ten years, leap days included

// The DNS names it holds: the host name, NAME.local and localhost, lower
// case, each once. Addresses: 127.0.0.1, ::1 and the given ones that parse,
// each once (an IPv6 zone such as %eth0 is dropped).
std::vector<std::string> CertificateDnsNames(const CertificateNames& names);
std::vector<std::string> CertificateAddresses(const CertificateNames& names);

// ECDSA P-256, signed by its own key with SHA-256, valid from now for
// kCertificateDays, for a TLS server only (not a CA).
CertificatePem MakeCertificate(const CertificateNames& names, std::int64_t now_utc);

// Throw TlsError when the text is not one PEM certificate.
CertificateFacts ReadCertificate(const std::string& certificate_pem);
// The same fingerprint without OpenSSL (certificate_fingerprint.cpp), for
// the guard, which only shows it.
std::string CertificateFingerprint(const std::string& certificate_pem);

// Whether the key is the certificate's own: a folder with a certificate
// and someone else's key is made again rather than served.
bool KeyFitsCertificate(const std::string& certificate_pem, const std::string& key_pem);

}  // namespace daylimit
