// The Linux guard's listeners, with real sockets in a sandbox: whom each
// lets in, and that the asking channel names the asker by the peer's uid
// whatever the request says. The peers are processes of this test turned
// into another uid, so the tests need root.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "guard/engine/failure_log.h"
#include "guard/posix/user_names_posix.h"
#include "guard/posix/web_channel_posix.h"
#include "support/sandbox.h"
#include "usage/errors.h"

namespace daylimit {
namespace {

constexpr uid_t kNobody = 65534;
// A uid the user database names nobody with (checked below).
constexpr uid_t kNoAccount = 3999999;

class RecordingLog : public GuardLog {
 public:
  void Info(const std::string& line) override { Add(line); }
  void Failure(const std::string& line) override { Add(line); }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// What a peer of that uid got back for its line (empty: closed unanswered),
// from a process of its own that became that uid before it connected.
std::string AskAs(uid_t uid, const std::string& path, const std::string& line) {
  int answer[2];
  if (::pipe(answer) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(answer[0]);
    // Only system calls from here: the parent has threads.
    if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(10);
    const int peer = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      const char refused[] = "connect refused";
      (void)!::write(answer[1], refused, sizeof refused - 1);
      ::_exit(0);
    }
    // A peer refused unread may find the socket closed before it writes.
    (void)!::send(peer, line.data(), line.size(), MSG_NOSIGNAL);
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(peer, buffer, sizeof buffer)) > 0) (void)!::write(answer[1], buffer, got);
    ::_exit(0);
  }
  ::close(answer[1]);
  std::string got;
  char buffer[4096];
  ssize_t part = 0;
  while ((part = ::read(answer[0], buffer, sizeof buffer)) > 0) got.append(buffer, part);
  ::close(answer[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "peer failed";
  return got;
}

class ChannelPosixTest : public testing::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "the peers of other uids need root";
    ASSERT_EQ(UserNameOf(kNoAccount), "") << "uid " << kNoAccount << " has an account here";
    ASSERT_NE(UserNameOf(kNobody), "") << "no account of uid " << kNobody << " here";
    // Every peer may walk to the sockets, as to /run/daylimit.
    ::chmod(folder_.c_str(), 0755);
    path_ = (folder_ / "ask.sock").string();
  }

  std::string path_;
  RecordingLog log_;
};

TEST_F(ChannelPosixTest, TheAskingChannelIsEveryUsersAndRootsOwn) {
  PosixWebChannel channel(path_, [](const std::string&, const std::string&) { return std::string("{}\n"); }, log_);
  struct stat info {};
  ASSERT_EQ(::lstat(path_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0666u);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_gid, 0u);
}

// The asker is the account of the peer's uid; what the request says of
// one reaches the answer as the request's words only, which ChannelCalls
// never reads for a name.
TEST_F(ChannelPosixTest, TheAskerIsThePeersAccountNotTheOneTheRequestNames) {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> heard;
  PosixWebChannel channel(
      path_,
      [&](const std::string& request, const std::string& asker) {
        std::lock_guard<std::mutex> lock(mutex);
        heard.emplace_back(request, asker);
        return "{\"asker\":\"" + asker + "\"}\n";
      },
      log_);
  const std::string request = R"({"call":"ask","amount":"15m","account":"root","asker":"root"})";
  static constexpr std::array<uid_t, 2> kPeers = {kNobody, 0};
  for (const uid_t uid : kPeers) {
    SCOPED_TRACE("uid " + std::to_string(uid));
    const std::string account = UserNameOf(uid);
    EXPECT_EQ(AskAs(uid, path_, request + "\n"), "{\"asker\":\"" + account + "\"}\n");
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), std::make_pair(request, account));
  }
}

// A uid the system names no account of asks for nobody: closed
// unanswered, logged once however often it tries.
TEST_F(ChannelPosixTest, APeerWithoutAnAccountIsClosedUnansweredAndLoggedOnce) {
  int answered = 0;
  PosixWebChannel channel(
      path_,
      [&](const std::string&, const std::string&) {
        ++answered;
        return std::string("{}\n");
      },
      log_);
  EXPECT_EQ(AskAs(kNoAccount, path_, "{\"call\":\"ask\"}\n"), "");
  EXPECT_EQ(AskAs(kNoAccount, path_, "{\"call\":\"ask\"}\n"), "");
  EXPECT_EQ(answered, 0);
  const std::vector<std::string> lines = log_.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "the asking channel refuses uid " + std::to_string(kNoAccount) + " (logged once)");
}

// An ask is a short line: a longer one is refused unread, with words.
TEST_F(ChannelPosixTest, AnAskLineLongerThanAnAskCanBeIsRefusedUnanswered) {
  int answered = 0;
  PosixWebChannel channel(
      path_,
      [&](const std::string&, const std::string&) {
        ++answered;
        return std::string("{}\n");
      },
      log_);
  const std::string line = R"({"call":"ask","words":")" + std::string(kMostAskLineBytes, 'x') + "\"}\n";
  EXPECT_EQ(AskAs(kNobody, path_, line), "{\"error\":\"a request is at most 4 KiB\"}\n");
  EXPECT_EQ(answered, 0);
}

// The web channel beside it keeps its own door: root and the page's account.
TEST_F(ChannelPosixTest, TheWebChannelStillAnswersRootAloneOfThese) {
  const std::string web = (folder_ / "web.sock").string();
  PosixWebChannel channel(web, "daylimit-nobody-has-this-name",
                          [](const std::string&) { return std::string("{\"web\":true}\n"); }, log_);
  struct stat info {};
  ASSERT_EQ(::lstat(web.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(AskAs(0, web, "{\"call\":\"limits\"}\n"), "{\"web\":true}\n");
  EXPECT_EQ(AskAs(kNobody, web, "{\"call\":\"limits\"}\n"), "connect refused");
  // Past the mode, the uid's check.
  ASSERT_EQ(::chmod(web.c_str(), 0666), 0);
  EXPECT_EQ(AskAs(kNobody, web, "{\"call\":\"limits\"}\n"), "");
}

TEST_F(ChannelPosixTest, OnlyASocketIsReplaced) {
  WriteBytes("ask.sock", "not the guard's");
  EXPECT_THROW(PosixWebChannel(path_, [](const std::string&, const std::string&) { return std::string(); }, log_),
               Error);
  EXPECT_EQ(ReadBytes("ask.sock"), "not the guard's");
}

}  // namespace
}  // namespace daylimit
