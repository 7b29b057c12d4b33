// The guard's record file: what it writes reads back, an older guard's one
// line still reads, and a torn save is told from a whole one.
#include "guard/files/guard_record.h"

#include <gtest/gtest.h>

namespace daylimit {
namespace {

TEST(GuardRecordTest, WhatIsWrittenReadsBack) {
  // Fields sit at their edges: 4294967295 is the largest 32-bit uptime, a missing limit must stay
  // apart from a zero one, and -2147483647 - 1 is the smallest 32-bit limit.
  const GuardRecord kCases[] = {
      {"2024/3/5*3600", "6f1e0c52-9a1b-4b3e-8f0e-1d2c3b4a5968", 4294967295u, 7200},
      {"Tuesday, March 5, 2024*0", "1734250000", 0, std::nullopt},
      {"3/5/24*-5", "", 12, -2147483647 - 1},
  };
  for (const auto& record : kCases) {
    SCOPED_TRACE(record.line);
    const std::string bytes = FormatGuardRecord(record);
    // The size is the same whatever the fields hold, so a save over an older record leaves no tail
    // of it.
    EXPECT_EQ(bytes.size(), kGuardRecordSize);
    EXPECT_EQ(bytes.substr(0, record.line.size() + 2), record.line + "\r\n");
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    const auto read = ParseGuardRecord(bytes);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->line, record.line);
    EXPECT_EQ(read->boot_id, record.boot_id);
    EXPECT_EQ(read->uptime_milliseconds, record.uptime_milliseconds);
    EXPECT_EQ(read->limit, record.limit);
  }
}

TEST(GuardRecordTest, AFirstLineTooLongToFitStillMakesAWholeRecord) {
  // 602 characters, which must come back uncut.
  const GuardRecord record{std::string(600, 'x') + "*1", "boot", 1, 60};
  const auto read = ParseGuardRecord(FormatGuardRecord(record));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->line, record.line);
}

TEST(GuardRecordTest, OlderAndTornRecordsAreToldApart) {
  // Both first lines are 13 characters long, so the two records can be spliced at one offset.
  const std::string whole = FormatGuardRecord({"2024/3/5*3600", "boot-1", 60000, 7200});
  const std::string older = FormatGuardRecord({"2024/3/5*3540", "boot-1", 0, 7200});
  struct Case {
    const char* name;
    std::string bytes;
    bool reads;
    const char* line;
  };
  // The cut at 12 takes only the last 0 of 3600 from the older record, so the first line still
  // looks right; the older uptime of 0 behind it must get the record refused. The cut at 30 leaves
  // more than a bare line but no check.
  const Case kCases[] = {
      {"an older guard's line", "2024/3/5*3600\r\n", true, "2024/3/5*3600"},
      {"an older guard's line without its end", "2024/3/5*3600", true, "2024/3/5*3600"},
      {"an empty file", "", true, ""},
      {"torn inside the first line", whole.substr(0, 12) + older.substr(12), false, ""},
      {"torn after the check", whole.substr(0, 100) + older.substr(100), true, "2024/3/5*3600"},
      {"torn before the check, over an older guard's line", whole.substr(0, 30), false, ""},
      {"a changed byte", "2024/3/5*9600" + whole.substr(13), false, ""},
  };
  for (const auto& [name, bytes, reads, line] : kCases) {
    SCOPED_TRACE(name);
    const auto read = ParseGuardRecord(bytes);
    // An empty file counts as read, with an empty line; only a torn or changed record gives no
    // value.
    ASSERT_EQ(read.has_value(), reads);
    if (!reads) continue;
    EXPECT_EQ(read->line, line);
  }
}

}  // namespace
}  // namespace daylimit
