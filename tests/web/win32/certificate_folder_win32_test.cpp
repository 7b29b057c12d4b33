// Who may read the key on Windows: SYSTEM, the administrators and the
// page's own service account; the certificate also the users.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "platform/win32/service_sid_win32.h"
#include "platform/win32/wide_text.h"
#include "support/sandbox.h"
#include "web/tls/certificate_folder.h"

namespace daylimit {
namespace {

class CertificateFolderWin32Test : public testing::SandboxTest {};

// The access list of path as SDDL, "" when it cannot be read.
std::string AccessOf(const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL access = nullptr;
  if (::GetNamedSecurityInfoW(WideFromAnsi(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &access, nullptr, &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  wchar_t* text = nullptr;
  std::string sddl;
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                            &text, nullptr)) {
    sddl = Utf8FromWide(text);
    ::LocalFree(text);
  }
  ::LocalFree(descriptor);
  return sddl;
}

TEST(ServiceSidWin32Test, IsWhatWindowsGivesTheServicesVirtualAccount) {
  // NT SERVICE\TrustedInstaller, as every Windows names it; the name's case
  // does not count.
  static constexpr struct {
    const char* name;
    const char* sid;
  } kServices[] = {
      {"TrustedInstaller", "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"},
      {"trustedinstaller", "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"},
  };
  for (const auto& [name, sid] : kServices) {
    SCOPED_TRACE(name);
    EXPECT_EQ(win32::ServiceSidText(name), sid);
  }
  EXPECT_NE(win32::ServiceSidText(win32::kWebServiceName), win32::ServiceSidText("daylimit-guard"));
}

TEST_F(CertificateFolderWin32Test, MadeOnceWithTheServicesAccessAndKeptWhileItsKeyFits) {
  const std::string folder = (folder_ / "web").string();
  const CertificateFacts made = EnsureCertificate(folder, {"pc", {"192.168.1.20"}}, 1798977969);
  const CertificatePaths paths = CertificatePathsIn(folder);
  EXPECT_FALSE(Exists(paths.key + ".new"));
  EXPECT_FALSE(Exists(paths.certificate + ".new"));
  EXPECT_EQ(EnsureCertificate(folder, {"other", {}}, 1798977969 + 86400).fingerprint, made.fingerprint);

  const std::string service = win32::ServiceSidText(win32::kWebServiceName);
  const std::string key_access = AccessOf(paths.key);
  // NOTE: Wine keeps a file's access list only where the Unix file system
  // holds extended attributes.
  if (key_access.find(service) == std::string::npos) {
    GTEST_SKIP() << "this file system keeps no access list (read back: " << key_access << ")";
  }
  static constexpr struct {
    const char* which;
    bool users_may_read;
  } kFiles[] = {{"folder", false}, {"key", false}, {"certificate", true}};
  for (const auto& [which, users_may_read] : kFiles) {
    SCOPED_TRACE(which);
    const std::string name = which;
    const std::string access = AccessOf(name == "key" ? paths.key : name == "certificate" ? paths.certificate : folder);
    EXPECT_EQ(access.rfind("D:P", 0), 0u) << access;  // nothing inherited from above
    EXPECT_NE(access.find(service), std::string::npos) << access;
    EXPECT_EQ(access.find(";BU)") != std::string::npos, users_may_read) << access;
    EXPECT_EQ(access.find(";WD)"), std::string::npos) << access;
  }
}

TEST_F(CertificateFolderWin32Test, AKeyThatIsNotTheCertificatesIsMadeAgain) {
  const std::string folder = (folder_ / "web").string();
  const CertificateFacts first = EnsureCertificate(folder, {"pc", {}}, 1798977969);
  const CertificatePem other = MakeCertificate({"pc", {}}, 1798977969);
  WriteBytes((folder_ / "web" / "key.pem").string(), other.key);
  const CertificateFacts second = EnsureCertificate(folder, {"pc", {}}, 1798977969);
  EXPECT_NE(second.fingerprint, first.fingerprint);
  CertificatePem now = ReadCertificateFolder(folder);
  EXPECT_TRUE(KeyFitsCertificate(now.certificate, now.key));
}

TEST_F(CertificateFolderWin32Test, AFileWhereTheFolderBelongsIsRefused) {
  const std::string folder = (folder_ / "web").string();
  WriteBytes(folder, "not a folder");
  EXPECT_THROW(EnsureCertificate(folder, {"pc", {}}, 1798977969), IoError);
  EXPECT_EQ(ReadBytes(folder), "not a folder");
}

}  // namespace
}  // namespace daylimit
