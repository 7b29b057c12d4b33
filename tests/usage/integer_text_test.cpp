/*
 * Pins which texts ReadIntegerText accepts as a 32-bit signed integer, what its ConvertError says
 * about the others, and that IntegerText writes a form that reads back to the same value.
 */
#include "usage/integer_text.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "usage/errors.h"

namespace daylimit {
namespace {

struct ReadCase {
  const char* text;
  std::optional<std::int32_t> value;  // none: a conversion error
};

TEST(IntegerTextTest, ReadsTheAcceptedForms) {
  // Hex digits fill a 32-bit pattern that is then taken as signed: $FFFFFFFF is -1, and a minus in
  // front makes it 1. Decimal digits must fit the signed range, so 2147483648 fails although
  // $80000000 is accepted.
  static const std::array<ReadCase, 36> kCases{{
      {"7200", 7200},
      {"0", 0},
      {"-0", 0},
      {"+15", 15},
      {"-30", -30},
      {"     7200", 7200},
      {"0000000042", 42},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"$1C20", 7200},
      {"x1c20", 7200},
      {"X1C20", 7200},
      {"0x1C20", 7200},
      {"0X1c20", 7200},
      {"-$10", -16},
      {"+0x10", 16},
      {"  $FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"$7FFFFFFF", 2147483647},
      {"$0000000001", 1},  // leading zeros are not significant
      {"-$FFFFFFFF", 1},   // the sign applies to the 32-bit pattern
      // Errors.
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"7200 ", std::nullopt},
      {"72 00", std::nullopt},
      {"\t7200", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {"+", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"$100000000", std::nullopt},
      {"12abc", std::nullopt},
  }};
  for (const auto& [text, value] : kCases) {
    SCOPED_TRACE(std::string("text '") + text + "'");
    if (value) {
      EXPECT_EQ(ReadIntegerText(text), *value);
    } else {
      EXPECT_THROW(ReadIntegerText(text), ConvertError);
    }
  }
}

TEST(IntegerTextTest, MoreFormsThatAreNotIntegers) {
  // Blanks may stand before the sign or prefix but not after it, and 0x takes exactly one zero.
  // The last text uses full-width digits, which are not ASCII digits.
  for (const char* text : {"00x10", "$G", "1e3", "0x1G", "1.5", "$ 10", "- 5", "７２００"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ReadIntegerText(text), ConvertError);
  }
}

TEST(IntegerTextTest, ConversionErrorNamesTheWholeText) {
  try {
    ReadIntegerText(" 72x");
    // Reached when nothing was thrown; without it the test would pass without having checked the
    // message.
    FAIL() << "no error";
  } catch (const ConvertError& error) {
    EXPECT_STREQ(error.what(), "' 72x' is not a valid integer value");
    EXPECT_EQ(error.text(), " 72x");
  }
  try {
    ReadIntegerText("");
    FAIL() << "no error";
  } catch (const ConvertError& error) {
    EXPECT_STREQ(error.what(), "'' is not a valid integer value");
  }
}

TEST(IntegerTextTest, WritesPlainSignedDecimal) {
  static const std::array<std::pair<std::int32_t, const char*>, 5> kCases{{
      {0, "0"}, {7200, "7200"}, {-30, "-30"}, {2147483647, "2147483647"}, {INT32_MIN, "-2147483648"}}};
  for (const auto& [value, text] : kCases) {
    EXPECT_EQ(IntegerText(value), text);
    // The round trip includes INT32_MIN, whose magnitude has no positive 32-bit counterpart.
    EXPECT_EQ(ReadIntegerText(IntegerText(value)), value);
  }
}

}  // namespace
}  // namespace daylimit
