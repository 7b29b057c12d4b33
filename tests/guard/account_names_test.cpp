// Names in the rules that match no account: the near match a parent is
// offered, and the words that say so.
#include "guard/engine/account_names.h"

#include <gtest/gtest.h>

#include "usage/errors.h"

namespace daylimit {
namespace {

TEST(AccountNamesTest, TheNearMatchIsTheNameTheParentMostLikelyMeant) {
  struct Case {
    const char* name;
    const char* nearest;  // "": none
  };
  // The computer's accounts, in the order the host lists them.
  const std::vector<std::string> kNames = {"anna", "annas", "ben", "child", "jo", "parent"};
  static constexpr Case kCases[] = {
      {"Child", "child"},            // another case
      {"CHILD", "child"},
      {"chlid", "child"},            // two letters swapped: two away
      {"childs", "child"},           // one letter more
      {"chil", "child"},             // one letter less
      {"Anna", "anna"},              // the same in another case beats "annas", one away
      {"ana", "anna"},               // one away from anna, two from annas: the nearer
      {"bem", "ben"},
      {"j", ""},                     // one away from "jo", but as many letters as it has
      {"chxxd", "child"},            // two away from a name of five
      {"zed", ""},                   // two away from "ben": too far for three letters
      {"kid", ""},
      {"annas@outlook.com", "annas"},  // a Microsoft account's local name begins its mailbox
      {"anna.s@outlook.com", "anna"},
      {"bo@outlook.com", ""},          // no name of three letters or more begins it
      {"", ""},
  };
  for (const auto& [name, nearest] : kCases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(NearestAccountName(name, kNames), nearest);
  }
  EXPECT_EQ(NearestAccountName("Child", {}), "");
}

TEST(AccountNamesTest, AnUnknownNameIsSaidWithTheNearMatch) {
  struct Case {
    const char* name;
    const char* english;  // "": the computer has it
    const char* chinese;
  };
  static constexpr Case kCases[] = {
      {"child", "", ""},
      {"Child", "no account 'Child' on this computer; did you mean 'child'?", "这台电脑没有账户“Child”；是不是“child”？"},
      {"zed", "no account 'zed' on this computer", "这台电脑没有账户“zed”"},
  };
  const AccountDirectory directory{[](const std::string& name) -> std::optional<std::string> {
                                     if (name == "child" || name == "parent") return "uid-of-" + name;
                                     return std::nullopt;
                                   },
                                   [] { return std::vector<std::string>{"child", "parent"}; }};
  for (const auto& [name, english, chinese] : kCases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(UnknownAccountText(directory, name), english);
    EXPECT_EQ(UnknownAccountText(directory, name, true), chinese);
  }
  EXPECT_EQ(LimitsNobodyText("/etc/daylimit/rules.txt", "Child", UnknownAccountText(directory, "Child")),
            "/etc/daylimit/rules.txt: [account Child] limits nobody: no account 'Child' on this computer; did you "
            "mean 'child'?");
  // A platform with no look-up takes every name for an account.
  EXPECT_EQ(UnknownAccountText(AccountDirectory{}, "Child"), "");
  const AccountDirectory refusing{[](const std::string&) -> std::optional<std::string> { throw Error("no NSS"); },
                                  {}};
  EXPECT_THROW(UnknownAccountText(refusing, "Child"), Error);
}

}  // namespace
}  // namespace daylimit
