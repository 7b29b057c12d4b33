#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "web/page/html.h"
#include "web/page/request_text.h"

namespace daylimit {
namespace {

using Pair = std::pair<std::string_view, std::string_view>;

TEST(WebTextTest, TextIsEscapedForContentAndAttributesAlike) {
  static constexpr std::array<Pair, 7> kCases{{
      {"anna", "anna"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"><img src=x onerror=alert(1)>", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
      {"Tom & Jerry's", "Tom &amp; Jerry&#39;s"},
      {"小明", "小明"},
      {"bad \xff", "bad \xEF\xBF\xBD"},
      {std::string_view("nul\0!", 5), "nul\xEF\xBF\xBD!"},
  }};
  for (const auto& [text, html] : kCases) {
    SCOPED_TRACE(std::string(html));
    EXPECT_EQ(Html::Text(std::string(text)).bytes(), html);
  }
}

TEST(WebTextTest, OnlyValidUtf8IsKept) {
  static constexpr std::array<Pair, 6> kCases{{
      {"plain", "plain"},
      {"妈妈 ✓ 😀", "妈妈 ✓ 😀"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong '/'
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"cut \xE5\xA6", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
  }};
  for (const auto& [text, valid] : kCases) {
    SCOPED_TRACE(std::string(valid));
    EXPECT_EQ(ValidUtf8(std::string(text)), valid);
  }
}

TEST(WebTextTest, FormFieldsAreDecoded) {
  static constexpr std::array<Pair, 8> kDecoded{{
      {"a+b", "a b"},
      {"%3Cb%3E", "<b>"},
      {"%e5%a6%88", "妈"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz", "%zz"},
      {"%00", std::string_view("\0", 1)},
      {"%2B1h", "+1h"},
  }};
  for (const auto& [encoded, decoded] : kDecoded) {
    SCOPED_TRACE(std::string(encoded));
    EXPECT_EQ(PercentDecoded(std::string(encoded)), decoded);
  }
  const auto fields = FormFields("account=&amount=30m&csrf=a%2Db&flag&=x&amount=1h&&");
  EXPECT_EQ(FieldOf(fields, "account"), "");
  EXPECT_EQ(FieldOf(fields, "amount"), "30m");  // the first of two
  EXPECT_EQ(FieldOf(fields, "csrf"), "a-b");
  EXPECT_EQ(FieldOf(fields, "flag"), "");
  EXPECT_EQ(FieldOf(fields, "none"), std::nullopt);
  EXPECT_EQ(PercentDecoded(PercentEncoded("Anna Li/小明&x=1")), "Anna Li/小明&x=1");
  EXPECT_EQ(PercentEncoded("a b&c"), "a%20b%26c");
}

TEST(WebTextTest, TheDeviceCookieIsFoundAmongOthers) {
  static constexpr std::array<std::pair<std::string_view, std::optional<std::string_view>>, 6> kCases{{
      {"daylimit_device=abc", "abc"},
      {"theme=dark; daylimit_device=abc; other=1", "abc"},
      {"  daylimit_device = \"abc\" ", "abc"},
      {"xdaylimit_device=abc", std::nullopt},
      {"daylimit_device", std::nullopt},
      {"", std::nullopt},
  }};
  for (const auto& [header, value] : kCases) {
    SCOPED_TRACE(std::string(header));
    const std::optional<std::string> found = CookieOf(std::string(header), "daylimit_device");
    ASSERT_EQ(found.has_value(), value.has_value());
    if (value) {
      EXPECT_EQ(*found, *value);
    }
  }
}

TEST(WebTextTest, ChineseWhenTheBrowserAsksForItBeforeEnglish) {
  static constexpr std::array<std::pair<std::string_view, bool>, 10> kCases{{
      {"zh-CN,zh;q=0.9,en;q=0.8", true},
      {"zh", true},
      {"ZH-tw", true},
      {"en-US,en;q=0.9,zh-CN;q=0.8", false},
      {"en-US,zh;q=0.5", false},
      {"fr,zh;q=0.5", true},
      {"en;q=0.5,zh;q=0.9", true},
      {"zh;q=0,en", false},
      {"zhx,de", false},
      {"", false},
  }};
  for (const auto& [header, chinese] : kCases) {
    SCOPED_TRACE(std::string(header));
    EXPECT_EQ(PrefersChinese(std::string(header)), chinese);
  }
}

}  // namespace
}  // namespace daylimit
