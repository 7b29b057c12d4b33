// The page's certificate: what a browser checks of it (names, dates, the
// key, the signature), through OpenSSL's own checks rather than ours, and
// the fingerprint against one the openssl tool printed.
#include "web/tls/certificate.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "support/sandbox.h"
#include "web/server/web_program.h"
#include "web/tls/certificate_folder.h"

namespace daylimit {
namespace {

constexpr std::int64_t kNow = 1798977969;  // 2027-01-03 12:06:09 UTC

// Made by `openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256
// -days 30 -subj /CN=fixture -addext subjectAltName=DNS:fixture,IP:192.0.2.7`;
// its fingerprint as `openssl x509 -noout -fingerprint -sha256` printed it.
constexpr char kFixturePem[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBkzCCATmgAwIBAgIUIe50WAiHxWQdNpaAsN8iLfz15P4wCgYIKoZIzj0EAwIw\n"
    "EjEQMA4GA1UEAwwHZml4dHVyZTAeFw0yNzAxMDMxMjA2MDlaFw0yNzAyMDIxMjA2\n"
    "MDlaMBIxEDAOBgNVBAMMB2ZpeHR1cmUwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNC\n"
    "AASPEXas8b87jyO3wTIu3kVVJMjXE5ry9DHkeFd3WbOUrh1WcIRBXRzNaagHRPrs\n"
    "k/coJEbNj2uuLBhbDGpxam8ho20wazAdBgNVHQ4EFgQU8TlwSojHdS6f4yoXapL7\n"
    "vAqREWAwHwYDVR0jBBgwFoAU8TlwSojHdS6f4yoXapL7vAqREWAwDwYDVR0TAQH/\n"
    "BAUwAwEB/zAYBgNVHREEETAPggdmaXh0dXJlhwTAAAIHMAoGCCqGSM49BAMCA0gA\n"
    "MEUCIQDUfLGLfmd+MdktyFLpO8S+YweHX8bzkVIO9AjEWF/JJgIgZHTXsz1lueKV\n"
    "EobomOtz+KeWDYKJfBrEALupLwj8NaU=\n"
    "-----END CERTIFICATE-----\n";
constexpr char kFixtureFingerprint[] =
    "F5:0F:A1:FB:7E:66:B8:15:21:65:7D:F1:8A:66:EE:8B:ED:84:6C:9A:30:2C:93:79:A1:B4:8D:FA:39:12:7A:D2";

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

X509Ptr Parse(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509Ptr x(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return x;
}

KeyPtr ParseKey(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  KeyPtr key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return key;
}

const CertificateNames kHome{"Study-PC", {"192.168.1.20", "fe80::1c2:3%eth0", "192.168.1.20", "not an address"}};

TEST(CertificateTest, TheFingerprintIsTheOneTheOpensslToolPrints) {
  EXPECT_EQ(CertificateFingerprint(kFixturePem), kFixtureFingerprint);
  CertificateFacts facts = ReadCertificate(kFixturePem);
  EXPECT_EQ(facts.common_name, "fixture");
  EXPECT_EQ(facts.dns_names, std::vector<std::string>{"fixture"});
  EXPECT_EQ(facts.ip_addresses, std::vector<std::string>{"192.0.2.7"});
  EXPECT_EQ(facts.not_before, kNow);
  EXPECT_EQ(facts.not_after, kNow + 30 * 86400);
}

TEST(CertificateTest, ABrowserFindsEveryNameOfTheComputerInIt) {
  CertificatePem pem = MakeCertificate(kHome, kNow);
  X509Ptr x = Parse(pem.certificate);
  ASSERT_TRUE(x);
  static constexpr std::string_view kHosts[] = {"study-pc", "STUDY-PC", "study-pc.local", "localhost"};
  for (std::string_view host : kHosts) {
    SCOPED_TRACE(host);
    EXPECT_EQ(X509_check_host(x.get(), host.data(), host.size(), 0, nullptr), 1);
  }
  static constexpr std::string_view kAddresses[] = {"127.0.0.1", "::1", "192.168.1.20", "fe80::1c2:3"};
  for (std::string_view address : kAddresses) {
    SCOPED_TRACE(address);
    EXPECT_EQ(X509_check_ip_asc(x.get(), std::string(address).c_str(), 0), 1);
  }
  static constexpr std::string_view kStrangers[] = {"evil.example", "study-pc.evil.example", "local"};
  for (std::string_view host : kStrangers) {
    SCOPED_TRACE(host);
    EXPECT_EQ(X509_check_host(x.get(), host.data(), host.size(), 0, nullptr), 0);
  }
  EXPECT_EQ(X509_check_ip_asc(x.get(), "192.168.1.21", 0), 0);

  CertificateFacts facts = ReadCertificate(pem.certificate);
  EXPECT_EQ(facts.common_name, "Study-PC");
  EXPECT_EQ(facts.dns_names, (std::vector<std::string>{"study-pc", "study-pc.local", "localhost"}));
  EXPECT_EQ(facts.ip_addresses, (std::vector<std::string>{"127.0.0.1", "::1", "192.168.1.20", "fe80::1c2:3"}));
}

TEST(CertificateTest, ItIsAServersP256CertificateSignedByItsOwnKeyForTenYears) {
  CertificatePem pem = MakeCertificate(kHome, kNow);
  X509Ptr x = Parse(pem.certificate);
  KeyPtr key = ParseKey(pem.key);
  ASSERT_TRUE(x);
  ASSERT_TRUE(key);
  EXPECT_EQ(X509_check_private_key(x.get(), key.get()), 1);
  EXPECT_EQ(X509_verify(x.get(), key.get()), 1);
  EXPECT_EQ(EVP_PKEY_get_base_id(key.get()), EVP_PKEY_EC);
  char group[32] = {};
  ASSERT_EQ(EVP_PKEY_get_group_name(key.get(), group, sizeof group, nullptr), 1);
  EXPECT_STREQ(group, "prime256v1");
  EXPECT_EQ(X509_get_signature_nid(x.get()), NID_ecdsa_with_SHA256);
  EXPECT_EQ(X509_get_version(x.get()), X509_VERSION_3);
  EXPECT_EQ(X509_check_ca(x.get()), 0);
  EXPECT_EQ(X509_check_purpose(x.get(), X509_PURPOSE_SSL_SERVER, 0), 1);
  EXPECT_EQ(X509_check_purpose(x.get(), X509_PURPOSE_SSL_CLIENT, 0), 0);

  CertificateFacts facts = ReadCertificate(pem.certificate);
  EXPECT_EQ(facts.not_before, kNow);
  EXPECT_EQ(facts.not_after, kNow + 3653LL * 86400);
  EXPECT_EQ(facts.fingerprint.size(), 32u * 3 - 1);
}

TEST(CertificateTest, TwoCertificatesForTheSameNamesDifferInKeyAndSerial) {
  CertificatePem first = MakeCertificate(kHome, kNow);
  CertificatePem second = MakeCertificate(kHome, kNow);
  EXPECT_NE(first.key, second.key);
  EXPECT_NE(CertificateFingerprint(first.certificate), CertificateFingerprint(second.certificate));
  EXPECT_TRUE(KeyFitsCertificate(first.certificate, first.key));
  EXPECT_FALSE(KeyFitsCertificate(first.certificate, second.key));
  EXPECT_FALSE(KeyFitsCertificate(first.certificate, "not a key"));
}

TEST(CertificateTest, AHostNameCannotSlipInANameOfItsOwn) {
  static constexpr struct {
    const char* host;
    std::size_t dns_names;
  } kCases[] = {
      {"pc,DNS:evil.example", 2},  // one odd name (dotted, so no .local), and localhost
      {"", 1},                     // localhost only
      {"10.0.0.5", 1},             // an address is named as one
      {"pc.lan", 2},               // already dotted: no .local beside it
  };
  for (const auto& [host, dns_names] : kCases) {
    SCOPED_TRACE(host);
    CertificateNames names{host, {}};
    EXPECT_EQ(CertificateDnsNames(names).size(), dns_names);
    X509Ptr x = Parse(MakeCertificate(names, kNow).certificate);
    ASSERT_TRUE(x);
    EXPECT_EQ(X509_check_host(x.get(), "evil.example", 0, 0, nullptr), 0);
  }
  X509Ptr x = Parse(MakeCertificate({"10.0.0.5", {}}, kNow).certificate);
  EXPECT_EQ(X509_check_ip_asc(x.get(), "10.0.0.5", 0), 1);
}

TEST(CertificateTest, SomethingElseIsRefusedWithAReason) {
  static constexpr const char* kTexts[] = {"", "hello", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"};
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ReadCertificate(text), TlsError);
  }
}

// The guard's own reading of the fingerprint, from the PEM's base64 and the
// system's SHA-256, against OpenSSL's of the parsed certificate.
TEST(CertificateTest, TheGuardsFingerprintIsOpensslsAndNeedsACertificate) {
  const std::string made = MakeCertificate(kHome, kNow).certificate;
  std::string crlf;
  for (const char c : made) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string fixture = kFixturePem;
  const std::string kTexts[] = {made, crlf, "a comment first\n" + made, fixture + made};
  const std::string expected[] = {ReadCertificate(made).fingerprint, ReadCertificate(made).fingerprint,
                                  ReadCertificate(made).fingerprint, kFixtureFingerprint};
  for (std::size_t i = 0; i < std::size(kTexts); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(CertificateFingerprint(kTexts[i]), expected[i]);
  }

  static constexpr const char* kRefused[] = {
      "", "hello", "-----BEGIN CERTIFICATE-----\nMIIB\n",
      "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",      // not a DER SEQUENCE
      "-----BEGIN CERTIFICATE-----\nMII!\n-----END CERTIFICATE-----\n",      // not base64
      "-----BEGIN CERTIFICATE-----\nMIIBk\n-----END CERTIFICATE-----\n",     // a letter short of a byte
      "-----BEGIN CERTIFICATE-----\nMIIBkw=\n-----END CERTIFICATE-----\n",   // padding one short
      "-----BEGIN CERTIFICATE-----\nMIIB=A==\n-----END CERTIFICATE-----\n",  // a letter after it
      "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n",
  };
  for (const char* text : kRefused) {
    SCOPED_TRACE(text);
    EXPECT_THROW(CertificateFingerprint(text), TlsError);
  }
}

class CertificateFolderTest : public testing::SandboxTest {};

// What the Windows guard's `web on` runs: the folder made, the fingerprint
// printed, the same one kept when run again.
TEST_F(CertificateFolderTest, DaylimitWebMakesItForTheGuardAndPrintsTheFingerprint) {
  const std::string folder = (folder_ / "web").string();
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(RunWebProgram({"--make-certificate", folder}), 0);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  const CertificatePem made = ReadCertificateFolder(folder);
  EXPECT_TRUE(KeyFitsCertificate(made.certificate, made.key));
  EXPECT_EQ(printed, CertificateFingerprint(made.certificate) + "\n");

  ::testing::internal::CaptureStdout();
  ASSERT_EQ(RunWebProgram({"--make-certificate", folder}), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), printed);
  EXPECT_EQ(ReadCertificateFolder(folder).certificate, made.certificate);

  // A folder that cannot be made: said, and a failure.
  WriteBytes((folder_ / "file").string(), "x");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunWebProgram({"--make-certificate", (folder_ / "file" / "web").string()}), 1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot make the certificate in"), std::string::npos);
}

TEST_F(CertificateFolderTest, AGoodCertificateIsKeptAndABadOneMadeAgain) {
  std::string folder = (folder_ / "web").string();
  CertificateFacts made = EnsureCertificate(folder, kHome, kNow);
  CertificatePem first = ReadCertificateFolder(folder);
  EXPECT_EQ(CertificateFingerprint(first.certificate), made.fingerprint);
  EXPECT_TRUE(KeyFitsCertificate(first.certificate, first.key));

  // Turned on again: the same one, or every paired phone would warn.
  EXPECT_EQ(EnsureCertificate(folder, kHome, kNow + 86400).fingerprint, made.fingerprint);

  // Another's key beside it, or a broken file: made again.
  CertificatePaths paths = CertificatePathsIn(folder);
  WriteBytes(paths.key, MakeCertificate(kHome, kNow).key);
  CertificateFacts remade = EnsureCertificate(folder, kHome, kNow);
  EXPECT_NE(remade.fingerprint, made.fingerprint);
  WriteBytes(paths.certificate, "garbage");
  EXPECT_NE(EnsureCertificate(folder, kHome, kNow).fingerprint, remade.fingerprint);
  CertificatePem last = ReadCertificateFolder(folder);
  EXPECT_TRUE(KeyFitsCertificate(last.certificate, last.key));
}

TEST_F(CertificateFolderTest, NoFolderIsAMissingFile) {
  try {
    ReadCertificateFolder((folder_ / "none").string());
    FAIL() << "read a folder that is not there";
  } catch (const IoError& error) {
    EXPECT_TRUE(error.missing());
  }
}

}  // namespace
}  // namespace daylimit
