// The fingerprint without a TLS library: the DER is the PEM's base64, and
// its SHA-256 comes from the system (platform/system_crypto.h). The guard's
// `web status` and `web pair` read it so; on Windows they carry no OpenSSL.
#include <cstdint>

#include "platform/system_crypto.h"
#include "web/tls/certificate.h"

namespace daylimit {

namespace {

constexpr char kBegin[] = "-----BEGIN CERTIFICATE-----";
constexpr char kEnd[] = "-----END CERTIFICATE-----";

int Base64Value(char letter) {
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  if (letter >= 'a' && letter <= 'z') return letter - 'a' + 26;
  if (letter >= '0' && letter <= '9') return letter - '0' + 52;
  if (letter == '+') return 62;
  if (letter == '/') return 63;
  return -1;
}

// The DER of the first certificate in the text.
std::string CertificateDer(const std::string& pem) {
  const std::size_t begin = pem.find(kBegin);
  if (begin == std::string::npos) throw TlsError("no PEM certificate");
  const std::size_t body = begin + sizeof kBegin - 1;
  const std::size_t end = pem.find(kEnd, body);
  if (end == std::string::npos) throw TlsError("no end to the PEM certificate");
  std::string der;
  std::uint32_t bits = 0;
  int held = 0;
  std::size_t letters = 0;
  std::size_t padding = 0;
  for (std::size_t i = body; i < end; ++i) {
    const char letter = pem[i];
    if (letter == '\n' || letter == '\r' || letter == ' ' || letter == '\t') continue;
    if (letter == '=' && ++padding <= 2) continue;
    const int value = Base64Value(letter);
    if (value < 0 || padding > 0) throw TlsError("a PEM certificate that is not base64");
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    ++letters;
    if (held >= 8) {
      held -= 8;
      der += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  // Whole groups of four, padded as base64 pads, and a DER SEQUENCE in them.
  const std::size_t last = letters % 4;
  if (last == 1 || padding != (last == 0 ? 0 : 4 - last) || der.empty() ||
      static_cast<unsigned char>(der[0]) != 0x30) {
    throw TlsError("a PEM certificate that is not a certificate");
  }
  return der;
}

}  // namespace

std::string CertificateFingerprint(const std::string& certificate_pem) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string fingerprint;
  for (const char byte : Sha256(CertificateDer(certificate_pem))) {
    if (!fingerprint.empty()) fingerprint += ':';
    fingerprint += kHex[static_cast<unsigned char>(byte) >> 4];
    fingerprint += kHex[static_cast<unsigned char>(byte) & 15];
  }
  return fingerprint;
}

}  // namespace daylimit
