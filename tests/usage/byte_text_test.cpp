/*
 * Checks two byte helpers that count from 1: CopyBytes cuts a slice, BytePosition finds a byte.
 * Most of the inputs sit at or past an end of the text.
 */
#include "usage/byte_text.h"

#include <gtest/gtest.h>

#include <array>
#include <tuple>

namespace daylimit {
namespace {

TEST(ByteTextTest, CopyBytesFollowsTheCuttingRules) {
  // In the second row bytes 6 to 15 are five blanks, 7200 and x, ten in all, so yz is cut.
  static const std::array<std::tuple<const char*, int, int, const char*>, 11> kCases{{
      {"LIMIT7200", 6, 10, "7200"},
      {"LIMIT     7200xyz", 6, 10, "     7200x"},
      {"LIMIT", 6, 10, ""},      // five bytes: nothing to cut
      {"ABC", 0, 2, "AB"},       // a start of 0 counts as 1, count kept
      {"ABC", -5, 2, "AB"},
      {"ABC", 4, 1, ""},         // past the end
      {"ABC", 2, 0, ""},
      {"ABC", 2, -1, ""},
      {"ABC", 2, 100, "BC"},
      {"", 1, 10, ""},
      {"2024/1/12*3600", 1, 8, "2024/1/1"},
  }};
  for (const auto& [text, start, count, expected] : kCases) {
    SCOPED_TRACE(std::string(text) + " from " + std::to_string(start) + " count " + std::to_string(count));
    EXPECT_EQ(CopyBytes(text, start, count), expected);
  }
}

// Positions start at 1, which leaves 0 free to mean not found.
TEST(ByteTextTest, BytePositionCountsFromOne) {
  EXPECT_EQ(BytePosition('*', "3/5/24*3600"), 7);
  EXPECT_EQ(BytePosition('*', "*1"), 1);
  EXPECT_EQ(BytePosition('*', "a*b*c"), 2);
  EXPECT_EQ(BytePosition('*', "no star"), 0);
  EXPECT_EQ(BytePosition('*', ""), 0);
}

}  // namespace
}  // namespace daylimit
