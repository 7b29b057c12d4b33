// The Windows channel's access list names the page's service by its SID,
// worked out from the name so that the guard need not start after it.
#include "guard/win32/web_channel_win32.h"

#include <gtest/gtest.h>

namespace daylimit {
namespace {

TEST(ServiceSidTest, IsTheSidWindowsGivesTheServiceOfThatName) {
  static constexpr struct {
    const char* service;
    const wchar_t* sid;
  } kCases[] = {
      // As every Windows since Vista names it (whoami /groups, icacls).
      {"TrustedInstaller", L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"},
      // Names in any case are one.
      {"trustedinstaller", L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"},
  };
  for (const auto& [service, sid] : kCases) {
    SCOPED_TRACE(service);
    EXPECT_EQ(win32::ServiceSid(service), sid);
  }
  EXPECT_NE(win32::ServiceSid("daylimit-web"), win32::ServiceSid("daylimit-guard"));
}

}  // namespace
}  // namespace daylimit
