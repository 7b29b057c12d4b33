// What counts as an account's use: a table of what the system tells of the
// sessions, played through the counter the guard looks with at each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "guard/engine/session_use.h"

namespace daylimit {
namespace {

enum class What {
  kSeatLogOn,    // a log-in on the seat, which makes it the seat's active session
  kFarLogOn,     // a log-in without a seat: ssh, a text log-in on a pty
  kSwitchTo,     // the seat's active session is now this one (fast user switching)
  kLock,         // the system's own lock screen (Windows)
  kUnlock,
  kLogOff,
  kSleep,        // the computer sleeps for `seconds`: its uptime stands still
  kOutside,      // processes of the account outside its sessions (atd's job, a lingering user manager)
};

struct Event {
  int at;  // seconds by the wall clock since the first event
  What what;
  const char* id;
  const char* account;
  int seconds;  // kSleep only
};

// The sessions after each event, as a host would report them, looked at by
// the counter at the uptime of the event; a last look at `end`.
std::map<std::string, std::int64_t> Played(const std::vector<Event>& events, int end) {
  std::vector<UserSession> sessions;
  UseCounter counter;
  int asleep = 0;
  const auto find = [&](const char* id) {
    return std::find_if(sessions.begin(), sessions.end(), [&](const UserSession& s) { return s.id == id; });
  };
  const auto activate = [&](const char* id) {
    for (UserSession& session : sessions)
      if (session.on_seat) session.active = session.id == id;
  };
  for (const Event& event : events) {
    switch (event.what) {
      case What::kSeatLogOn:
        sessions.push_back({event.id, event.account, true, false, false});
        activate(event.id);
        break;
      case What::kFarLogOn: sessions.push_back({event.id, event.account, false, false, false}); break;
      case What::kOutside: sessions.push_back({event.id, event.account, false, false, false, true}); break;
      case What::kSwitchTo: activate(event.id); break;
      case What::kLock: find(event.id)->locked = true; break;
      case What::kUnlock: find(event.id)->locked = false; break;
      case What::kLogOff: sessions.erase(find(event.id)); break;
      case What::kSleep:
        // Looked at as it goes to sleep; the uptime then stands still.
        counter.Look(static_cast<std::uint32_t>(event.at - asleep) * 1000, sessions);
        asleep += event.seconds;
        continue;
    }
    counter.Look(static_cast<std::uint32_t>(event.at - asleep) * 1000, sessions);
  }
  counter.Look(static_cast<std::uint32_t>(end - asleep) * 1000, sessions);
  std::map<std::string, std::int64_t> used;
  for (const char* account : {"child", "parent"}) used[account] = counter.Take(account) / 1000;
  return used;
}

TEST(SessionUseTest, EachAccountCountsOnlyWhileTheSystemSaysItUsesTheComputer) {
  struct Case {
    const char* name;
    std::vector<Event> events;
    int end;
    std::int64_t child;
    std::int64_t parent;
  };
  const Case kCases[] = {
      {"a log-in on the seat counts until the log-off",
       {{0, What::kSeatLogOn, "c1", "child", 0}, {600, What::kLogOff, "c1", "child", 0}}, 900, 600, 0},
      {"switched away from, the child's session waits in the background and counts nothing",
       {{0, What::kSeatLogOn, "c1", "child", 0},
        {300, What::kSeatLogOn, "p1", "parent", 0},
        {1200, What::kSwitchTo, "c1", nullptr, 0},
        {1500, What::kLogOff, "c1", "child", 0}},
       1800, 300 + 300, 900},
      {"the system's lock stops the count and its unlock starts it again",
       {{0, What::kSeatLogOn, "c1", "child", 0}, {100, What::kLock, "c1", nullptr, 0}, {700, What::kUnlock, "c1", nullptr, 0}},
       1000, 100 + 300, 0},
      {"a session without a seat counts while it exists, the seat's active one or not",
       {{0, What::kSeatLogOn, "p1", "parent", 0}, {60, What::kFarLogOn, "c2", "child", 0}, {660, What::kLogOff, "c2", "child", 0}},
       900, 600, 900},
      {"two sessions of one account at once count once",
       {{0, What::kSeatLogOn, "c1", "child", 0}, {100, What::kFarLogOn, "c2", "child", 0}, {400, What::kLogOff, "c2", "child", 0}},
       500, 500, 0},
      {"the computer's sleep counts for no one",
       {{0, What::kSeatLogOn, "c1", "child", 0}, {200, What::kSleep, nullptr, nullptr, 3600}},
       3600 + 500, 500, 0},
      {"no session, no use", {}, 600, 0, 0},
      {"his processes outside any session (an at job, a lingering user manager) count for no one",
       {{0, What::kOutside, "processes-1001", "child", 0}, {100, What::kSeatLogOn, "p1", "parent", 0}}, 700, 0, 600},
      {"with them beside a session, only the session counts",
       {{0, What::kOutside, "processes-1001", "child", 0}, {100, What::kFarLogOn, "c2", "child", 0},
        {400, What::kLogOff, "c2", "child", 0}},
       700, 300, 0},
  };
  for (const Case& c : kCases) {
    const std::map<std::string, std::int64_t> used = Played(c.events, c.end);
    EXPECT_EQ(used.at("child"), c.child) << c.name;
    EXPECT_EQ(used.at("parent"), c.parent) << c.name;
  }
}

}  // namespace
}  // namespace daylimit
