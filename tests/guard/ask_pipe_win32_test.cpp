// The asking pipe under Wine: the asker is the account of the caller's
// token whatever the request says, its access list lets every user read and
// write but make no instance of it, the name is taken by the first guard
// alone, and a request too long to be an ask is refused unread.
#include "guard/win32/ask_pipe_win32.h"
#include "guard/win32/web_channel_win32.h"

#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <string>

#include "guard/cli/ask_channel.h"
#include "usage/errors.h"
#include "web/link/channel_link.h"
#include "web/link/channel_protocol.h"

namespace daylimit::win32 {
namespace {

class SilentLog : public GuardLog {
 public:
  void Info(const std::string&) override {}
  void Failure(const std::string&) override {}
};

std::string TestPipe() { return "\\\\.\\pipe\\daylimit-ask-test-" + std::to_string(::GetCurrentProcessId()); }

std::string OwnAccount() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  const std::optional<std::string> name = TokenAccountName(token);
  ::CloseHandle(token);
  return name.value_or("");
}

// Answers with what it was handed, as the guard's calls would see it.
AskChannelWin32::Answer Echo(std::atomic<int>& calls) {
  return [&calls](const std::string& request, const std::string& asker) {
    ++calls;
    return ChannelLine({{"asker", asker}, {"request", request}});
  };
}

TEST(AskChannelTest, TheAskerIsTheCallersAccountWhateverTheRequestNames) {
  const std::string own = OwnAccount();
  ASSERT_FALSE(own.empty());
  SilentLog log;
  std::atomic<int> calls{0};
  AskChannelWin32 channel(TestPipe(), Echo(calls), log);
  static constexpr const char* kRequests[] = {
      R"({"call":"ask","amount":"15m","words":"hi","chinese":true})",
      R"({"call":"ask","amount":"15m","asker":"Administrator","account":"Administrator"})",
      R"({"call":"grant","account":"","amount":"2h"})",
  };
  for (const char* request : kRequests) {
    SCOPED_TRACE(request);
    const nlohmann::json answer = nlohmann::json::parse(ExchangeOverChannel(TestPipe(), std::string(request) + "\n"));
    EXPECT_EQ(answer.at("asker"), own);
    // The line as sent: which calls it takes is the guard's calls' to say.
    EXPECT_EQ(answer.at("request"), request);
  }
  EXPECT_EQ(calls, 3);
}

// The name the guard listens on, as the verb's client asks it.
TEST(AskChannelTest, TheAskVerbsExchangeReachesTheGuardsPipe) {
  SilentLog log;
  std::atomic<int> calls{0};
  AskChannelWin32 channel(kAskPipeName, Echo(calls), log);
  const nlohmann::json answer = nlohmann::json::parse(ExchangeOverAskChannel("", "{\"call\":\"ask\"}\n"));
  EXPECT_EQ(answer.at("asker"), OwnAccount());
  EXPECT_EQ(calls, 1);
}

TEST(AskChannelTest, NoGuardListeningIsALinkError) {
  EXPECT_THROW(ExchangeOverChannel(TestPipe(), "{\"call\":\"ask\"}\n"), LinkError);
}

TEST(AskChannelTest, TheNameIsTheFirstGuardsAlone) {
  // NOTE: Wine 8 makes a pipe's instance with FILE_FLAG_FIRST_PIPE_INSTANCE
  // beside one that lives, where Windows refuses it.
  if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
    GTEST_SKIP() << "Wine takes a first instance of a name that has one: the case needs a real Windows";
  }
  SilentLog log;
  std::atomic<int> calls{0};
  AskChannelWin32 first(TestPipe(), Echo(calls), log);
  EXPECT_THROW(AskChannelWin32(TestPipe(), Echo(calls), log), Error);
  // The first still answers.
  EXPECT_NO_THROW(ExchangeOverChannel(TestPipe(), "{\"call\":\"ask\"}\n"));
}

TEST(AskChannelTest, ARequestTooLongToBeAnAskIsRefusedUnread) {
  SilentLog log;
  std::atomic<int> calls{0};
  AskChannelWin32 channel(TestPipe(), Echo(calls), log);
  const std::string words(kMostAskBytes + 10, 'x');
  const nlohmann::json answer = nlohmann::json::parse(
      ExchangeOverChannel(TestPipe(), "{\"call\":\"ask\",\"words\":\"" + words + "\"}\n"));
  EXPECT_EQ(answer.at("error"), "a request is at most 4 KiB");
  EXPECT_EQ(calls, 0);
}

// A child who opens the asking pipe and sends nothing holds that pipe's
// one thread for the read's few seconds at most, and the web channel's
// pipe not at all.
TEST(AskChannelTest, AClientThatSendsNothingHoldsUpNeitherTheWebChannelNorTheNextAskForLong) {
  SilentLog log;
  std::atomic<int> asks{0};
  AskChannelWin32 asking(TestPipe(), Echo(asks), log);
  const std::string web_pipe = TestPipe() + "-web";
  WebChannelWin32 web(web_pipe, "daylimit-web", [](const std::string&) { return ChannelLine({{"web", true}}); }, log);

  const std::string pipe_name = TestPipe();
  const std::wstring name(pipe_name.begin(), pipe_name.end());
  const HANDLE held = ::CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << ::GetLastError();
  const auto connected = [held] { return ::PeekNamedPipe(held, nullptr, 0, nullptr, nullptr, nullptr) != FALSE; };
  EXPECT_EQ(nlohmann::json::parse(ExchangeOverChannel(web_pipe, "{}\n")).at("web"), true);
  EXPECT_TRUE(connected()) << "the web channel answered only once the held ask was let go";
  // The next ask waits for the held one's read to give up, then is answered.
  EXPECT_EQ(nlohmann::json::parse(ExchangeOverChannel(TestPipe(), "{\"call\":\"ask\"}\n")).at("asker"), OwnAccount());
  EXPECT_FALSE(connected());
  EXPECT_EQ(asks, 1);
  ::CloseHandle(held);
}

// Read back from the pipe as a client finds it: owned by Administrators,
// and every user's right is to read and write the data, not to make
// another instance (FILE_CREATE_PIPE_INSTANCE) or change the list.
TEST(AskChannelTest, EveryUserMayCallAndNoneMayMakeAnInstance) {
  SilentLog log;
  std::atomic<int> calls{0};
  AskChannelWin32 channel(TestPipe(), Echo(calls), log);
  const std::string pipe_name = TestPipe();
  const std::wstring name(pipe_name.begin(), pipe_name.end());
  const HANDLE pipe = ::CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << ::GetLastError();
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD read = ::GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       &owner, nullptr, &dacl, nullptr, &descriptor);
  ::CloseHandle(pipe);
  ASSERT_EQ(read, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(::IsWellKnownSid(owner, WinBuiltinAdministratorsSid));
  ASSERT_NE(dacl, nullptr);
  struct Found {
    WELL_KNOWN_SID_TYPE sid;
    ACCESS_MASK mask = 0;
    bool seen = false;
  } found[] = {{WinLocalSystemSid}, {WinBuiltinAdministratorsSid}, {WinAuthenticatedUserSid}};
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    bool known = false;
    for (Found& entry : found) {
      if (!::IsWellKnownSid(&ace->SidStart, entry.sid)) continue;
      entry.mask |= ace->Mask;
      entry.seen = known = true;
    }
    EXPECT_TRUE(known) << "an entry for another than SYSTEM, Administrators and Authenticated Users";
  }
  ::LocalFree(descriptor);
  for (const Found& entry : found) EXPECT_TRUE(entry.seen) << entry.sid;
  const ACCESS_MASK users = found[2].mask;
  EXPECT_EQ(users & (FILE_READ_DATA | FILE_WRITE_DATA), static_cast<ACCESS_MASK>(FILE_READ_DATA | FILE_WRITE_DATA));
  EXPECT_EQ(users & (FILE_CREATE_PIPE_INSTANCE | WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_ALL | GENERIC_WRITE), 0u);
}

}  // namespace
}  // namespace daylimit::win32
