// The running guard with the desk of requests, as the guard programs wire
// them: a fake clock and sessions, real files. The child's account is
// limited, the parent's is not; a request's yes is a grant the guard takes
// at its next tick, and each answer is told to the one who asked.
#include <gtest/gtest.h>

#include "guard/channel/request_desk.h"
#include "guard/fake_guard_host.h"
#include "guard/files/guard_status.h"
#include "guard/files/requests_file.h"
#include "guard/engine/warning_schedule.h"

namespace daylimit {
namespace {

constexpr std::uint32_t kHourMs = 60 * kMinute;

class GuardRequestsTest : public GuardTest {
 protected:
  void SetUp() override {
    GuardTest::SetUp();
    host_.clock_moves = true;
    host_.sessions = {{"c1", "child", true, true, false}};
  }
  void StartWith(const std::string& rules) {
    WriteBytes("etc/rules.txt", rules);
    Start("LIMIT999999");
    desk_ = std::make_unique<RequestDesk>(desk_system_, GuardPathsIn("etc/conf.dat", "state", "", {"status", "notice"}),
                                          VerbCaller{}, [this] { return host_.LocalTime(); });
    guard_->TellAnswersFrom([this] { return desk_->TakeAnswersToTell(); });
  }
  // Ticks when the guard asks to, as its loop does, up to uptime.
  void RunUntil(std::uint32_t uptime) {
    for (;;) {
      const std::uint32_t next = fake_.uptime_milliseconds + guard_->MillisecondsToNextTick();
      if (next > uptime) break;
      TickAt(next);
    }
  }
  // The tick the desk's writes to the state folder wake the loop for.
  void Woken() { TickAt(fake_.uptime_milliseconds + 200); }
  std::vector<Notified> NoticesOf(const std::string& account, const std::string& kind) const {
    std::vector<Notified> notices;
    for (const Notified& notice : host_.notices)
      if (notice.account == account && notice.kind == kind) notices.push_back(notice);
    return notices;
  }
  static GuardStatus ChildStatus() { return ParseGuardStatus(ReadBytes("state/status-child")).value(); }
  std::vector<TimeRequest> InTheFile() { return ReadRequestsFile(desk_system_, "state/requests.txt"); }

  NativeSystem desk_system_;
  std::unique_ptr<RequestDesk> desk_;
};

// The child asks 40 minutes into his hour; the parent's yes is his grant:
// the guard shows it at once, tells him, and his end comes half an hour
// later than it would have.
TEST_F(GuardRequestsTest, AYesFromTheParentIsAGrantThatMovesTheChildsEndAndIsToldToHim) {
  StartWith("[account child]\nlimit all 1h\n");
  RunUntil(40 * kMinute);
  ASSERT_EQ(ChildStatus().left, 20 * 60);

  const CallAnswer asked = desk_->Ask("child", "30m", "my homework", false);
  ASSERT_TRUE(asked.done) << asked.words;
  ASSERT_EQ(InTheFile().at(0).limit, "child");
  Woken();
  EXPECT_TRUE(NoticesOf("child", kNoticeYes).empty()) << "nothing is told before the answer";

  const CallAnswer answered = desk_->Answer(1, true, "", false);
  ASSERT_TRUE(answered.done) << answered.words;
  Woken();
  const std::uint32_t told_at = fake_.uptime_milliseconds;
  EXPECT_EQ(ChildStatus().extra, 1800);
  const std::vector<Notified> yes = NoticesOf("child", kNoticeYes);
  ASSERT_EQ(yes.size(), 1u);
  EXPECT_EQ(yes[0].at, told_at);
  EXPECT_EQ(yes[0].minutes, 30);
  EXPECT_EQ(yes[0].text, "已同意：多 30 分钟");
  // His notifier reads the same in his own notice file.
  const std::optional<GuardNotice> published = ParseGuardNotice(ReadBytes("state/notice-child"));
  ASSERT_TRUE(published);
  EXPECT_EQ(published->kind, kNoticeYes);
  EXPECT_EQ(published->minutes, 30);
  EXPECT_EQ(published->account, "child");

  // Told once: later ticks say nothing more of it.
  RunUntil(kHourMs + 10 * kMinute);
  EXPECT_EQ(NoticesOf("child", kNoticeYes).size(), 1u);
  EXPECT_TRUE(NoticesOf("child", kNoticeEnd).empty()) << "the hour is no longer his end";
  RunUntil(kHourMs + 31 * kMinute);
  const std::vector<Notified> end = NoticesOf("child", kNoticeEnd);
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(end[0].at, kHourMs + 30 * kMinute);
  EXPECT_EQ(end[0].text, kLogOffWarning + AskForMoreLine(true));
  ASSERT_FALSE(host_.ended.empty());
  EXPECT_EQ(host_.ended[0].at, kHourMs + 31 * kMinute);
}

// An account the rules do not limit asks for the computer's limit: a no
// gives nothing and is told in his own notice all the same; a fourth
// request of the day is refused and nothing more is told.
TEST_F(GuardRequestsTest, ANoIsToldToAnAskerTheRulesDoNotLimitAndTheFourthIsRefused) {
  StartWith("[account child]\nlimit all 1h\n");
  RunUntil(10 * kMinute);
  for (std::int32_t id = 1; id <= 3; ++id) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(desk_->Ask("parent", "", "", false).done);
    EXPECT_EQ(InTheFile().back().limit, "");
    ASSERT_TRUE(desk_->Answer(id, false, "", false).done);
    Woken();
    EXPECT_EQ(NoticesOf("parent", kNoticeNo).size(), static_cast<std::size_t>(id));
    EXPECT_EQ(NoticesOf("parent", kNoticeNo).back().text, "这次不行");
    EXPECT_EQ(ParseGuardNotice(ReadBytes("state/notice-parent")).value().kind, kNoticeNo);
  }
  const CallAnswer fourth = desk_->Ask("parent", "", "", true);
  EXPECT_FALSE(fourth.done);
  EXPECT_EQ(fourth.words, "你今天已经问过三次了");
  RunUntil(20 * kMinute);
  EXPECT_EQ(NoticesOf("parent", kNoticeNo).size(), 3u);
  EXPECT_EQ(InTheFile().size(), 3u);
  EXPECT_FALSE(Exists("state/grant.txt"));
  EXPECT_EQ(guard_->extra(), 0);
}

// Asked ten minutes before midnight and not answered: open into the night
// until the guard's midnight closes it, in the file too, and then no
// answer gives the time.
TEST_F(GuardRequestsTest, MidnightClosesAnOpenRequest) {
  host_.seconds_into_day = 23 * 3600 + 50 * 60;
  StartWith("[account child]\nlimit all 3h\n");
  ASSERT_TRUE(desk_->Ask("child", "", "", false).done);
  RunUntil(9 * kMinute);
  EXPECT_EQ(InTheFile()[0].state, RequestState::kOpen);
  RunUntil(11 * kMinute);
  EXPECT_EQ(InTheFile()[0].state, RequestState::kClosed);
  const CallAnswer late = desk_->Answer(1, true, "", false);
  EXPECT_FALSE(late.done);
  EXPECT_EQ(late.words, "request 1: closed at midnight without an answer");
  Woken();
  EXPECT_TRUE(NoticesOf("child", kNoticeYes).empty());
  EXPECT_FALSE(Exists("state/grant-child.txt"));
  // The new day's first request is his.
  EXPECT_TRUE(desk_->Ask("child", "", "", false).done);
}

}  // namespace
}  // namespace daylimit
