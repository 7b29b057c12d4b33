// Who may read the key on Linux: root and the page's group, nobody else.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/sandbox.h"
#include "web/tls/certificate_folder.h"

namespace daylimit {
namespace {

class CertificateFolderPosixTest : public testing::SandboxTest {};

TEST_F(CertificateFolderPosixTest, OnlyRootAndThePagesGroupMayReadTheKey) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give the key to root and the page's group";
  std::string folder = (folder_ / "web").string();
  EnsureCertificate(folder, {"pc", {}}, 1798977969);
  const group* page = getgrnam("daylimit-web");
  gid_t expected_group = page != nullptr ? page->gr_gid : 0;
  CertificatePaths paths = CertificatePathsIn(folder);
  static constexpr struct {
    const char* which;
    mode_t mode;
  } kFiles[] = {{"", S_IFDIR | 0750}, {"key", S_IFREG | 0640}, {"certificate", S_IFREG | 0644}};
  for (const auto& [which, mode] : kFiles) {
    SCOPED_TRACE(which);
    std::string path = std::string(which) == "key" ? paths.key : std::string(which) == "certificate" ? paths.certificate : folder;
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode, mode);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, expected_group);
  }
  EXPECT_FALSE(Exists(paths.key + ".new"));
}

}  // namespace
}  // namespace daylimit
