// What a session's notifier tells: at log-on the minutes left when fewer
// than 15 remain, then each of the guard's notices once.
#include "guard/engine/notice_choice.h"

#include <gtest/gtest.h>

namespace daylimit {
namespace {

constexpr std::int64_t kNow = 1709640000;

TEST(NoticeChoiceTest, AtLogOnTellsTheMinutesLeftWhenFewerThanFifteenRemain) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> left;
    // Comes off the time left: 620 s written 30 s ago are 590 s now, told as 10 minutes because a
    // begun minute counts as whole. Without the age, 620 s would round up to 11. At an age of 200
    // s nothing is told, though 300 s were left.
    std::int64_t age;  // seconds since the guard wrote the status
    bool ending, running;
    const char* text;  // nullptr: nothing told
    bool last;
  };
  static const Case kCases[] = {
      {"plenty left", 3600, 0, false, true, nullptr, false},
      {"15 min left", 900, 0, false, true, "今天的时间还剩 15 分钟！请保存文件，时间到了电脑会关机。", false},
      {"10 min 20 s left, written 30 s ago", 620, 30, false, true,
       "今天的时间还剩 10 分钟！请保存文件，时间到了电脑会关机。", false},
      {"under a minute: the last", 40, 0, false, true, "今天的时间还剩 1 分钟！请保存文件，时间到了电脑会关机。", true},
      {"the end has begun: the shutdown says it", 0, 0, true, true, nullptr, false},
      {"no limit", std::nullopt, 0, false, true, nullptr, false},
      {"a guard that stopped", 300, 0, false, false, nullptr, false},
      {"a guard that stopped answering", 300, 200, false, true, nullptr, false},
  };
  for (const auto& [name, left, age, ending, running, text, last] : kCases) {
    SCOPED_TRACE(name);
    // Without a time left there is no limit either. Otherwise the total used is 7200 less what is
    // left, so 620 left gives 6580 used and the fields agree.
    std::optional<std::int32_t> limit;
    if (left) limit = 7200;
    // Filled by position, so the values must keep the order of the fields in GuardStatus.
    const GuardStatus status{{2024, 3, 5, 2}, 7200 - static_cast<std::int32_t>(left.value_or(0)), limit, 0, left,
                             ending, running, kNow - age, std::nullopt, "", "", ""};
    const std::optional<NoticeToShow> notice = NoticeAtLogOn(status, kNow);
    // No notice is compared as an empty text, so a row with nullptr fails if anything is told.
    EXPECT_EQ(notice ? notice->text : "", text ? text : "");
    EXPECT_EQ(notice && notice->last, last);
  }
  EXPECT_FALSE(NoticeAtLogOn(std::nullopt, kNow));
}

TEST(NoticeChoiceTest, EachNoticeIsToldOnceAndNoneFromBeforeTheSession) {
  const GuardNotice before{"1000-1", {2024, 3, 5, 2}, 15, false, kNow, "", ""};
  // The watch starts with the notice already present when the session began, so reading that one
  // again tells nothing.
  NoticeWatch watch(before);
  EXPECT_FALSE(watch.Read(before));
  const GuardNotice next{"2000-2", {2024, 3, 5, 2}, 5, false, kNow + 600, "", ""};
  const auto told = watch.Read(next);
  ASSERT_TRUE(told);
  EXPECT_EQ(told->title, "每日限时");
  EXPECT_EQ(told->text, "今天的时间还剩 5 分钟！请保存文件，时间到了电脑会关机。");
  // The same notice gives nothing the second time, and neither does having no notice at all.
  EXPECT_FALSE(watch.Read(next));
  EXPECT_FALSE(watch.Read(std::nullopt));
}

TEST(NoticeChoiceTest, AnAccountsNoticesTellOfTheLogOff) {
  struct Case {
    const char* name;
    const char* kind;
    std::int32_t minutes;
    const char* end;
    const char* again;
    const char* text;
    bool last;
  };
  static const Case kCases[] = {
      {"a warning", "", 5, "", "", "今天的时间还剩 5 分钟！请保存文件，时间到了会自动注销。", false},
      {"the end", kNoticeEnd, 0, kEndLimit, "", "今天的时间已经用完！请保存文件，一分钟后注销。要更多时间：daylimit-guard ask", true},
      {"a refused log-in, again at 18:00", kNoticeRefused, 0, kEndOutside, "18:00",
       "现在不是允许用电脑的时间，不能登录。18:00 以后可以再登录。5 秒后注销。", true},
  };
  int id = 0;
  NoticeWatch watch(std::nullopt);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GuardNotice notice{std::to_string(++id), {2024, 3, 5, 2}, c.minutes, false, kNow, c.end, ""};
    notice.account = "anna";
    notice.kind = c.kind;
    notice.again = c.again;
    const auto told = watch.Read(notice);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->text, c.text);
    EXPECT_EQ(told->last, c.last);
  }
  // At log-on, an account's minutes left.
  GuardStatus status{{2024, 3, 5, 2}, 3000, 3600, 0, 600, false, true, kNow, std::nullopt, "", "", ""};
  status.account = "anna";
  const auto told = NoticeAtLogOn(status, kNow);
  ASSERT_TRUE(told);
  EXPECT_EQ(told->text, "今天的时间还剩 10 分钟！请保存文件，时间到了会自动注销。");
}

// The parent's answer to a request is the asker's, limited or not, in the
// language the notifier gives; the warnings stay Chinese either way.
TEST(NoticeChoiceTest, TheAnswerToARequestIsToldInTheSessionsLanguage) {
  static constexpr struct {
    const char* kind;
    std::int32_t minutes;
    bool chinese;
    const char* title;
    const char* text;
  } kCases[] = {
      {kNoticeYes, 30, true, "每日限时", "已同意：多 30 分钟"},
      {kNoticeYes, 30, false, "Daily limit", "Yes: 30 more minutes"},
      {kNoticeYes, 90, false, "Daily limit", "Yes: 1 h 30 min more"},
      {kNoticeNo, 0, true, "每日限时", "这次不行"},
      {kNoticeNo, 0, false, "Daily limit", "Not this time"},
      {"", 5, false, "每日限时", "今天的时间还剩 5 分钟！请保存文件，时间到了会自动注销。"},
  };
  int id = 0;
  for (const auto& [kind, minutes, chinese, title, text] : kCases) {
    SCOPED_TRACE(std::string(kind) + (chinese ? " zh" : " en"));
    NoticeWatch watch(std::nullopt, chinese);
    GuardNotice notice{"answer-" + std::to_string(++id), {2024, 3, 5, 2}, minutes, false, kNow, "", ""};
    notice.account = "anna";
    notice.kind = kind;
    const auto told = watch.Read(notice);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->title, title);
    EXPECT_EQ(told->text, text);
    EXPECT_FALSE(told->last);
    EXPECT_FALSE(watch.Read(notice)) << "once";
  }
}

}  // namespace
}  // namespace daylimit
