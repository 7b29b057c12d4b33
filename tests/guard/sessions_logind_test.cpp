// Which of logind's sessions count as an account's use, and the processes
// of a user outside his sessions found and ended by their uid: real
// processes of a uid no one uses, made by the test as root.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "guard/engine/session_use.h"
#include "guard/posix/processes_posix.h"
#include "guard/posix/sessions_logind_posix.h"
#include "usage/errors.h"

namespace daylimit {
namespace {

TEST(LogindSessionsTest, EverySessionOfClassUserCountsByItsSeatWhateverItsState) {
  struct Row {
    const char* what;
    const char* session_class;
    const char* state;
    const char* seat;
    bool active;
    bool listed;
    bool counts;
  };
  static constexpr Row kRows[] = {
      {"the desktop, the seat's active session", "user", "active", "seat0", true, true, true},
      {"the desktop, switched away from", "user", "online", "seat0", false, true, false},
      {"ssh or a pty: no seat", "user", "active", "", true, true, true},
      {"logged out of, a setsid loop left in it, still the seat's active one", "user", "closing", "seat0", true,
       true, true},
      {"logged out of on the seat, another session active there", "user", "closing", "seat0", false, true, false},
      {"logged out of over ssh, a nohup loop left in it", "user", "closing", "", false, true, true},
      {"the display manager's greeter", "greeter", "active", "seat0", true, false, false},
      {"a lock screen", "lock-screen", "active", "seat0", true, false, false},
      {"a background session: ssh with a command, no terminal", "background", "active", "", true, true, true},
      {"a background session logged out of, its loop left running", "background", "closing", "", true, true, true},
      {"a user manager's own session (newer logind)", "manager", "active", "", true, false, false},
  };
  for (const auto& [what, session_class, state, seat, active, listed, counts] : kRows) {
    SCOPED_TRACE(what);
    const std::optional<UserSession> session = SessionOfLogind("7", "child", session_class, state, seat, active);
    ASSERT_EQ(session.has_value(), listed);
    if (session) {
      EXPECT_EQ(CountsAsUse(*session), counts);
    }
  }
}

// Uids with no account on any machine the tests run on, another pair for
// each test process, since the tests run side by side.
const uid_t kChildUid = 300000 + static_cast<uid_t>(::getpid() % 100000) * 2;
const uid_t kOtherUid = kChildUid + 1;

class UserProcessesTest : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: it runs processes under other uids";
    // The grandchildren come back to the test when their parent ends, so
    // that the test reaps them and sees how they ended.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }
  void TearDown() override {
    for (const pid_t pid : started_) ::kill(pid, SIGKILL);
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }

  // A process running as uid that has forked one more of its own: both
  // pids, once both run as uid.
  std::pair<pid_t, pid_t> StartAs(uid_t uid) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    const pid_t parent = ::fork();
    if (parent == 0) {
      ::close(ready[0]);
      if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(1);
      const pid_t forked = ::fork();
      if (forked == 0) {
        for (;;) ::pause();
      }
      if (::write(ready[1], &forked, sizeof forked) != sizeof forked) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    pid_t forked = -1;
    EXPECT_EQ(::read(ready[0], &forked, sizeof forked), static_cast<ssize_t>(sizeof forked));
    ::close(ready[0]);
    started_.push_back(parent);
    started_.push_back(forked);
    return {parent, forked};
  }

  static std::string CgroupLeafOf(pid_t pid) {
    std::ifstream cgroup("/proc/" + std::to_string(pid) + "/cgroup");
    std::string line, path;
    while (std::getline(cgroup, line))
      if (line.rfind("0::", 0) == 0 || (path.empty() && line.find(":name=systemd:") != std::string::npos))
        path = line.substr(line.find(':', line.find(':') + 1) + 1);
    return path.substr(path.find_last_of('/') + 1);
  }

  // How the process ended, once it has: its signal, or 0.
  static int KilledBy(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }

 private:
  std::vector<pid_t> started_;
};

TEST_F(UserProcessesTest, AUsersProcessesOutsideHisOwnSessionsAreFound) {
  const auto [child, forked] = StartAs(kChildUid);
  StartAs(kOtherUid);
  const std::set<uid_t> outside = UidsRunningOutsideTheirSessions({});
  EXPECT_EQ(outside.count(kChildUid), 1u);
  EXPECT_EQ(outside.count(kOtherUid), 1u);
  EXPECT_EQ(outside.count(0), 0u) << "root's processes are never a user's";

  // In the scope of a session of his, they are that session's; in another
  // user's session, they are still outside his own.
  const std::string leaf = CgroupLeafOf(child);
  ASSERT_EQ(CgroupLeafOf(forked), leaf);
  EXPECT_EQ(UidsRunningOutsideTheirSessions({{kChildUid, {leaf}}}).count(kChildUid), 0u);
  EXPECT_EQ(UidsRunningOutsideTheirSessions({{kOtherUid, {leaf}}}).count(kChildUid), 1u);
}

TEST_F(UserProcessesTest, TheSweepEndsEveryProcessOfTheUidAndNoOneElses) {
  const auto [child, forked] = StartAs(kChildUid);
  const auto [other, other_forked] = StartAs(kOtherUid);
  EXPECT_EQ(KillEveryProcessOf(kChildUid), 2);
  EXPECT_EQ(KilledBy(child), SIGKILL);
  EXPECT_EQ(KilledBy(forked), SIGKILL);
  EXPECT_EQ(UidsRunningOutsideTheirSessions({}).count(kChildUid), 0u);
  EXPECT_EQ(::waitpid(other, nullptr, WNOHANG), 0) << "another user's process was ended";
  EXPECT_EQ(::kill(other_forked, 0), 0);
  EXPECT_EQ(KillEveryProcessOf(kChildUid), 0) << "nothing of his is left to end";
  EXPECT_THROW(KillEveryProcessOf(0), Error);
}

}  // namespace
}  // namespace daylimit
