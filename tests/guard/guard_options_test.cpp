#include "guard/cli/command_line.h"
#include "guard/cli/guard_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace daylimit {
namespace {

const GuardOptions kDefaults{"/etc/daylimit/conf.dat", "", "/var/lib/daylimit", "/run/daylimit", false, false, {}, {}};

GuardOptions Parse(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "daylimit-guard");
  return ParseGuardOptions(static_cast<int>(arguments.size()), arguments.data(), kDefaults);
}

TEST(GuardOptionsTest, OptionsReplaceTheDefaults) {
  const GuardOptions none = Parse({});
  EXPECT_EQ(none.conf_path, "/etc/daylimit/conf.dat");
  EXPECT_EQ(none.state_folder, "/var/lib/daylimit");
  EXPECT_FALSE(none.foreground);

  const GuardOptions all = Parse({"--state-dir", "/tmp/s", "--foreground", "--conf", "c.dat"});
  EXPECT_EQ(all.conf_path, "c.dat");
  EXPECT_EQ(all.state_folder, "/tmp/s");
  EXPECT_TRUE(all.foreground);
  EXPECT_TRUE(Parse({"--help"}).help);

  // The public folder goes with the state folder unless it is named, in any order.
  EXPECT_EQ(all.public_folder, "/tmp/s");
  EXPECT_EQ(Parse({"--public-dir", "/tmp/p", "--state-dir", "/tmp/s"}).public_folder, "/tmp/p");
  EXPECT_EQ(Parse({"status", "--public-dir", "/tmp/p"}).public_folder, "/tmp/p");

  // Where they would be one, the Linux guard and its verbs keep what every
  // user reads in a folder of its own beside the state folder, which is
  // root's alone.
  static constexpr struct {
    const char* state;
    const char* public_folder;
  } kApart[] = {
      {"/tmp/s", "/tmp/s-public"}, {"/tmp/s/", "/tmp/s-public"}, {"state", "state-public"}, {"/", "/-public"}};
  for (const auto& [state, public_folder] : kApart) {
    SCOPED_TRACE(state);
    EXPECT_EQ(WithPublicFolderApart(Parse({"--state-dir", state})).public_folder, public_folder);
    EXPECT_EQ(WithPublicFolderApart(Parse({"--state-dir", state, "--public-dir", state})).public_folder, public_folder);
  }
  EXPECT_EQ(WithPublicFolderApart(Parse({"--state-dir", "/tmp/s", "--public-dir", "/tmp/p"})).public_folder, "/tmp/p");
  EXPECT_EQ(WithPublicFolderApart(none).public_folder, "/run/daylimit");

  // The rules lie beside conf.dat unless they are named.
  EXPECT_EQ(GuardPathsOf(none, kLinuxPublicNames).rules, "/etc/daylimit/rules.txt");
  EXPECT_EQ(GuardPathsOf(Parse({"--conf", "C:\\data\\conf.dat"}), kLinuxPublicNames).rules, "C:\\data\\rules.txt");
  EXPECT_EQ(GuardPathsOf(Parse({"--rules", "r.txt"}), kLinuxPublicNames).rules, "r.txt");
}

// A verb's account, before or after it and among its own arguments.
TEST(GuardOptionsTest, AVerbTakesAnAccountAnywhere) {
  struct Case {
    std::vector<const char*> arguments;
    const char* verb;
    std::vector<std::string> verb_arguments;
  };
  const Case kCases[] = {
      {{"status", "--account", "anna"}, "status", {}},
      {{"--account", "anna", "history", "--days", "3"}, "history", {"--days", "3"}},
      {{"grant", "30m", "--account", "anna", "--until", "21:30"}, "grant", {"30m", "--until", "21:30"}},
      {{"rules", "--state-dir", "/tmp/s", "--account", "anna"}, "rules", {}},
  };
  for (const auto& [arguments, verb, verb_arguments] : kCases) {
    SCOPED_TRACE(arguments.front());
    const GuardOptions options = Parse(arguments);
    EXPECT_EQ(options.verb, verb);
    EXPECT_EQ(options.verb_arguments, verb_arguments);
    EXPECT_EQ(options.account, "anna");
  }
  EXPECT_FALSE(Parse({"status"}).account);
  // A name as the system has it, blanks and all.
  EXPECT_EQ(Parse({"status", "--account", "Anna Li"}).account, "Anna Li");
}

TEST(GuardOptionsTest, UnknownOptionsAndMissingValuesAreRefused) {
  const std::vector<std::vector<const char*>> bad = {
      {"--conf"},     {"--state-dir", ""}, {"--limit", "60"}, {"conf.dat"}, {"--foreground=yes"},
      {"--account", "anna"},                // the guard itself has no account
      {"status", "--account"},              // a name is needed
      {"status", "--account", ""},
      {"status", "--account", "anna", "--account", "ben"}};
  for (const auto& arguments : bad) {
    SCOPED_TRACE(arguments.front());
    EXPECT_THROW(Parse(arguments), UsageError);
  }
}

}  // namespace
}  // namespace daylimit
