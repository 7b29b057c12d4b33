/*
 * Pins the integer arithmetic that resizes the form: a rounding multiply-divide, a font height
 * derived from screen resolution, and a geometry scaled by the ratio of measured text height to
 * 13.
 */
#include "window/form_scaling.h"

#include <gtest/gtest.h>

#include <array>
#include <tuple>

namespace daylimit {
namespace {

TEST(FormScalingTest, MulDivRoundsHalfAwayFromZero) {
  // Exact halves separate this from truncation or rounding up: -11 * 144 / 96 is -16.5 and must
  // give -17. A zero divisor returns -1.
  static const std::array<std::tuple<int, int, int, int>, 7> kCases{{
      {-11, 120, 96, -14}, {-11, 144, 96, -17}, {5, 1, 2, 3}, {-5, 1, 2, -3},
      {384, 16, 13, 473}, {7, 3, 0, -1}, {100, 96, 96, 100}}};
  for (const auto& [a, b, c, result] : kCases) {
    EXPECT_EQ(MulDiv(a, b, c), result) << a << "*" << b << "/" << c;
  }
}

TEST(FormScalingTest, TheFormFontFollowsTheScreensResolution) {
  EXPECT_EQ(ScaledFormFontHeight(96), -11);
  EXPECT_EQ(ScaledFormFontHeight(120), -14);
  EXPECT_EQ(ScaledFormFontHeight(144), -17);
}

TEST(FormScalingTest, NothingChangesWhileTheTextHeightIsThirteen) {
  const FormGeometry design = DesignGeometry();
  // 13 is the baseline text height, so the ratio is 1.
  const FormGeometry same = ScaleGeometry(design, 13);
  EXPECT_EQ(same.client_width, 384);
  EXPECT_EQ(same.client_height, 34);
  EXPECT_EQ(same.label_width, 376);
  EXPECT_EQ(same.label_font_height, -16);
}

TEST(FormScalingTest, ScalesSizesButNotTheScreenPosition) {
  // Position stays in screen coordinates, while font height scales too: -16 * 16 / 13 is -19.7,
  // rounded to -20.
  const FormGeometry scaled = ScaleGeometry(DesignGeometry(), 16);
  EXPECT_EQ(scaled.left, 416);
  EXPECT_EQ(scaled.top, 131);
  EXPECT_EQ(scaled.client_width, 473);   // 384 * 16 / 13
  EXPECT_EQ(scaled.client_height, 42);   // 34 * 16 / 13
  EXPECT_EQ(scaled.label_left, 5);
  EXPECT_EQ(scaled.label_top, 5);
  EXPECT_EQ(scaled.label_width, 468 - 5);  // the scaled right edge minus the scaled left
  EXPECT_EQ(scaled.label_height, 36 - 5);
  EXPECT_EQ(scaled.label_font_height, -20);
}

}  // namespace
}  // namespace daylimit
