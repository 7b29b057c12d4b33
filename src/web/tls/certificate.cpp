// The certificate with OpenSSL 3's EVP and X509 calls. Every OpenSSL object
// lives in a unique_ptr so a failure halfway frees what was made.
#include "web/tls/certificate.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace daylimit {
namespace {

template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Freer<T, Free>>;

using OwnedKey = Owned<EVP_PKEY, EVP_PKEY_free>;
using OwnedX509 = Owned<X509, X509_free>;
using OwnedBio = Owned<BIO, BIO_free_all>;
using OwnedBignum = Owned<BIGNUM, BN_free>;
using OwnedTime = Owned<ASN1_TIME, ASN1_TIME_free>;
using OwnedOctets = Owned<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;
using OwnedInteger = Owned<ASN1_INTEGER, ASN1_INTEGER_free>;
using OwnedName = Owned<X509_NAME, X509_NAME_free>;
using OwnedExtension = Owned<X509_EXTENSION, X509_EXTENSION_free>;

void FreeGeneralNames(GENERAL_NAMES* names) { GENERAL_NAMES_free(names); }
using OwnedNames = Owned<GENERAL_NAMES, FreeGeneralNames>;

// OpenSSL's reason, for the message: its queue is cleared so the next
// failure does not carry this one's.
[[noreturn]] void Fail(const std::string& what) {
  std::string message = what;
  if (unsigned long code = ERR_get_error(); code != 0) {
    char reason[256];
    ERR_error_string_n(code, reason, sizeof reason);
    message += ": ";
    message += reason;
  }
  ERR_clear_error();
  throw TlsError(message);
}

void Check(int result, const char* what) {
  if (result != 1) Fail(what);
}

template <typename T>
T* Made(T* made, const char* what) {
  if (made == nullptr) Fail(what);
  return made;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

void AddOnce(std::vector<std::string>& list, const std::string& item) {
  if (!item.empty() && std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// Without an IPv6 zone ("fe80::1%eth0"): a certificate names no interface.
std::string WithoutZone(const std::string& address) { return address.substr(0, address.find('%')); }

// The address's bytes; none when it is no IPv4 or IPv6 text.
OwnedOctets AddressOctets(const std::string& address) {
  OwnedOctets octets(a2i_IPADDRESS(address.c_str()));
  ERR_clear_error();
  return octets;
}

std::string AddressText(const ASN1_OCTET_STRING* octets) {
  // The same canonical text as the list was made with.
  const unsigned char* bytes = ASN1_STRING_get0_data(octets);
  int length = ASN1_STRING_length(octets);
  char text[64];
  if (length == 4) {
    snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
  }
  if (length != 16) return {};
  // RFC 5952: lower-case hex, the longest run of two or more zero groups as "::".
  unsigned groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
  int best_start = -1, best_length = 1;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > best_length) best_start = i, best_length = j - i;
    i = j;
  }
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += "::";
      i += best_length - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    snprintf(text, sizeof text, "%x", groups[i]);
    out += text;
  }
  return out;
}

std::string Canonical(const std::string& address) {
  OwnedOctets octets = AddressOctets(WithoutZone(address));
  return octets ? AddressText(octets.get()) : std::string();
}

std::string PemOf(BIO* bio) {
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(length));
}

OwnedBio ReadingBio(const std::string& text) {
  return OwnedBio(Made(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), "BIO_new_mem_buf"));
}

OwnedX509 ParseCertificate(const std::string& pem) {
  OwnedBio bio = ReadingBio(pem);
  OwnedX509 certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!certificate) Fail("not a PEM certificate");
  return certificate;
}

std::int64_t UtcSeconds(const ASN1_TIME* time) {
  OwnedTime epoch(Made(ASN1_TIME_set(nullptr, 0), "ASN1_TIME_set"));
  int days = 0, seconds = 0;
  Check(ASN1_TIME_diff(&days, &seconds, epoch.get(), time), "ASN1_TIME_diff");
  return static_cast<std::int64_t>(days) * 86400 + seconds;
}

void AddExtension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  OwnedExtension extension(Made(X509V3_EXT_conf_nid(nullptr, &context, nid, value), "X509V3_EXT_conf_nid"));
  Check(X509_add_ext(certificate, extension.get(), -1), "X509_add_ext");
}

// Built name by name, not from a "DNS:a,IP:b" text: a host name is the
// computer's to choose, and a comma in it must not add a name.
void AddAltNames(X509* certificate, const CertificateNames& names) {
  OwnedNames alt(Made(GENERAL_NAMES_new(), "GENERAL_NAMES_new"));
  for (const std::string& dns : CertificateDnsNames(names)) {
    GENERAL_NAME* name = Made(GENERAL_NAME_new(), "GENERAL_NAME_new");
    ASN1_IA5STRING* text = ASN1_IA5STRING_new();
    if (text == nullptr || ASN1_STRING_set(text, dns.data(), static_cast<int>(dns.size())) != 1) {
      ASN1_IA5STRING_free(text);
      GENERAL_NAME_free(name);
      Fail("ASN1_STRING_set");
    }
    GENERAL_NAME_set0_value(name, GEN_DNS, text);
    if (sk_GENERAL_NAME_push(alt.get(), name) == 0) {
      GENERAL_NAME_free(name);
      Fail("sk_GENERAL_NAME_push");
    }
  }
  for (const std::string& address : CertificateAddresses(names)) {
    OwnedOctets octets = AddressOctets(address);
    if (!octets) continue;
    GENERAL_NAME* name = Made(GENERAL_NAME_new(), "GENERAL_NAME_new");
    GENERAL_NAME_set0_value(name, GEN_IPADD, octets.release());
    if (sk_GENERAL_NAME_push(alt.get(), name) == 0) {
      GENERAL_NAME_free(name);
      Fail("sk_GENERAL_NAME_push");
    }
  }
  Check(X509_add1_ext_i2d(certificate, NID_subject_alt_name, alt.get(), 0, X509V3_ADD_REPLACE),
        "X509_add1_ext_i2d");
}

}  // namespace

std::vector<std::string> CertificateDnsNames(const CertificateNames& names) {
  std::vector<std::string> list;
  std::string host = Lower(names.host);
  // A host name that is an address is named as one, below.
  if (!host.empty() && Canonical(host).empty()) {
    AddOnce(list, host);
    if (host.find('.') == std::string::npos) AddOnce(list, host + ".local");
  }
  AddOnce(list, "localhost");
  return list;
}

std::vector<std::string> CertificateAddresses(const CertificateNames& names) {
  std::vector<std::string> list{"127.0.0.1", "::1"};
  AddOnce(list, Canonical(names.host));
  for (const std::string& address : names.addresses) AddOnce(list, Canonical(address));
  return list;
}

CertificatePem MakeCertificate(const CertificateNames& names, std::int64_t now_utc) {
  OwnedKey key(Made(EVP_EC_gen("P-256"), "EVP_EC_gen"));
  OwnedX509 certificate(Made(X509_new(), "X509_new"));
  Check(X509_set_version(certificate.get(), X509_VERSION_3), "X509_set_version");

  // A random serial of 127 bits: positive, and never the same twice, so a
  // browser that kept the old one does not mistake a new one for it.
  OwnedBignum serial(Made(BN_new(), "BN_new"));
  Check(BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY), "BN_rand");
  OwnedInteger serial_number(Made(BN_to_ASN1_INTEGER(serial.get(), nullptr), "BN_to_ASN1_INTEGER"));
  Check(X509_set_serialNumber(certificate.get(), serial_number.get()), "X509_set_serialNumber");

  auto now = static_cast<time_t>(now_utc);
  OwnedTime not_before(Made(ASN1_TIME_set(nullptr, now), "ASN1_TIME_set"));
  OwnedTime not_after(Made(ASN1_TIME_adj(nullptr, now, kCertificateDays, 0), "ASN1_TIME_adj"));
  Check(X509_set1_notBefore(certificate.get(), not_before.get()), "X509_set1_notBefore");
  Check(X509_set1_notAfter(certificate.get(), not_after.get()), "X509_set1_notAfter");

  std::string common_name = names.host.empty() ? std::string("localhost") : names.host;
  OwnedName subject(Made(X509_NAME_new(), "X509_NAME_new"));
  Check(X509_NAME_add_entry_by_txt(subject.get(), "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0),
        "X509_NAME_add_entry_by_txt");
  Check(X509_set_subject_name(certificate.get(), subject.get()), "X509_set_subject_name");
  Check(X509_set_issuer_name(certificate.get(), subject.get()), "X509_set_issuer_name");
  Check(X509_set_pubkey(certificate.get(), key.get()), "X509_set_pubkey");

  AddExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(certificate.get(), NID_key_usage, "critical,digitalSignature");
  AddExtension(certificate.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(certificate.get(), NID_subject_key_identifier, "hash");
  AddAltNames(certificate.get(), names);
  if (X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0) Fail("X509_sign");

  CertificatePem pem;
  OwnedBio certificate_out(Made(BIO_new(BIO_s_mem()), "BIO_new"));
  Check(PEM_write_bio_X509(certificate_out.get(), certificate.get()), "PEM_write_bio_X509");
  pem.certificate = PemOf(certificate_out.get());
  OwnedBio key_out(Made(BIO_new(BIO_s_mem()), "BIO_new"));
  Check(PEM_write_bio_PrivateKey(key_out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr),
        "PEM_write_bio_PrivateKey");
  pem.key = PemOf(key_out.get());
  return pem;
}

CertificateFacts ReadCertificate(const std::string& certificate_pem) {
  OwnedX509 certificate = ParseCertificate(certificate_pem);
  CertificateFacts facts;

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  Check(X509_digest(certificate.get(), EVP_sha256(), digest, &length), "X509_digest");
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned int i = 0; i < length; ++i) {
    if (i != 0) facts.fingerprint += ':';
    facts.fingerprint += kHex[digest[i] >> 4];
    facts.fingerprint += kHex[digest[i] & 15];
  }

  X509_NAME* subject = X509_get_subject_name(certificate.get());
  int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index >= 0) {
    ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    unsigned char* utf8 = nullptr;
    int utf8_length = ASN1_STRING_to_UTF8(&utf8, value);
    if (utf8_length >= 0) {
      facts.common_name.assign(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(utf8_length));
      OPENSSL_free(utf8);
    }
  }

  OwnedNames alt(static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(certificate.get(), NID_subject_alt_name, nullptr, nullptr)));
  for (int i = 0; alt && i < sk_GENERAL_NAME_num(alt.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(alt.get(), i);
    if (name->type == GEN_DNS) {
      const ASN1_IA5STRING* text = name->d.dNSName;
      facts.dns_names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                                   static_cast<std::size_t>(ASN1_STRING_length(text)));
    } else if (name->type == GEN_IPADD) {
      facts.ip_addresses.push_back(AddressText(name->d.iPAddress));
    }
  }
  facts.not_before = UtcSeconds(X509_get0_notBefore(certificate.get()));
  facts.not_after = UtcSeconds(X509_get0_notAfter(certificate.get()));
  ERR_clear_error();
  return facts;
}

bool KeyFitsCertificate(const std::string& certificate_pem, const std::string& key_pem) {
  OwnedX509 certificate = ParseCertificate(certificate_pem);
  OwnedBio bio = ReadingBio(key_pem);
  OwnedKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  bool fits = key && X509_check_private_key(certificate.get(), key.get()) == 1;
  ERR_clear_error();
  return fits;
}

}  // namespace daylimit
