// Sprite masks: make_mask and the two-step masked drawing that uses them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "mask/maskmake.h"
#include "vcl/graphics.h"

using namespace vcl;

namespace {

using u32 = std::uint32_t;
// Exactly this value counts as transparent; the sheets also hold 0xFEFEFE and 0xFFFFFE to check
// that near-white stays opaque.
constexpr u32 kWhite = 0xFFFFFF;
// Neither black nor white, so it cannot pass for make_mask output: a pixel still holding it was
// not written.
constexpr u32 kSentinel = 0x3C5A78;

void Paint(TBitmap& b, int w, int h, const std::function<u32(int, int)>& v) {
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.surface().set_pixel(x, y, v(x, y));
}

// A sheet with transparent white, near-white, black and coloured pixels.
u32 SheetPixel(int x, int y) {
  // 7x % 6 equals x % 6, so the cases run in order along a row and each new row shifts them by
  // three: (0,0) is white, (3,0) and (0,1) are black. The default colour depends on the position,
  // e.g. (5,0) gives 0x012345 * 6 = 0x06D39E.
  switch ((x * 7 + y * 3) % 6) {
    case 0:
    case 1:
      return kWhite;
    case 2:
      return 0xFEFEFE;
    case 3:
      return 0x000000;
    case 4:
      return 0xFFFFFE;
    default:
      return (0x012345u * (x + 1) + 0x000101u * y) & 0xFFFFFF;
  }
}

// Draws rectangle r of sheet (masked by mask) onto d of dst, as the sprite drawers do.
void MaskedDraw(TBitmap& dst, const TRect& d, TBitmap& sheet, TBitmap& mask, const TRect& r) {
  // The OR must come first. It turns the destination white under white mask pixels and keeps it
  // under black ones; the AND then puts the sheet's colour on that white, while the sheet's own
  // white keeps the background. Over 0x22EE11, a 0xFEFEFE sprite pixel goes to 0xFFFFFF and then
  // 0xFEFEFE; a transparent one stays 0x22EE11 through both.
  dst.Canvas()->CopyMode = SRCPAINT;
  dst.Canvas()->CopyRect(d, mask.Canvas(), r);
  dst.Canvas()->CopyMode = SRCAND;
  dst.Canvas()->CopyRect(d, sheet.Canvas(), r);
}

TEST(MakeMask, BlackWhereTheSheetIsPureWhiteWhiteElsewhere) {
  TBitmap sheet, mask;
  Paint(sheet, 23, 17, SheetPixel);
  const auto before = sheet.surface().data();
  Paint(mask, 23, 17, [](int, int) { return kSentinel; });
  make_mask(&sheet, &mask);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 23; ++x)
      ASSERT_EQ(mask.surface().pixel(x, y), SheetPixel(x, y) == kWhite ? 0u : kWhite) << x << "," << y;
  EXPECT_EQ(sheet.surface().data(), before);  // the sheet is not changed
  // make_mask leaves its copy mode and brush colour set on the mask's canvas, and the test fixes
  // both values.
  EXPECT_EQ(mask.Canvas()->CopyMode.get(), MERGEPAINT);
  EXPECT_EQ(mask.Canvas()->Brush.Color.get(), clBlack);
}

TEST(MakeMask, AllWhiteSheetGivesABlackMaskThatDrawsNothing) {
  TBitmap sheet, mask, dst;
  Paint(sheet, 8, 8, [](int, int) { return kWhite; });
  // White and grey stripes from before must not show through in the new mask.
  Paint(mask, 8, 8, [](int x, int) { return x % 2 ? kWhite : 0x808080u; });
  make_mask(&sheet, &mask);
  for (u32 v : mask.surface().data()) ASSERT_EQ(v, 0u);
  // The odd multiplier gives the 144 pixels different values even after the cut to 24 bits, so a
  // shifted or altered pixel would show.
  Paint(dst, 12, 12, [](int x, int y) { return (0x050301u * (x + 12 * y)) & 0xFFFFFF; });
  const auto before = dst.surface().data();
  MaskedDraw(dst, Rect(2, 3, 10, 11), sheet, mask, Rect(0, 0, 8, 8));
  EXPECT_EQ(dst.surface().data(), before);
}

TEST(MakeMask, SheetWithoutPureWhiteIsDrawnFullyOpaque) {
  TBitmap sheet, mask, dst;
  Paint(sheet, 6, 5, [](int x, int y) { return (x + y) % 2 ? 0xFEFEFEu : (0x102030u * (x + 1)) & 0xFFFFFF; });
  Paint(mask, 6, 5, [](int, int) { return kSentinel; });
  make_mask(&sheet, &mask);
  for (u32 v : mask.surface().data()) ASSERT_EQ(v, kWhite);
  // Black and white halves are the two extremes; the result must equal the sheet over both.
  Paint(dst, 6, 5, [](int x, int) { return x < 3 ? 0u : kWhite; });
  MaskedDraw(dst, Rect(0, 0, 6, 5), sheet, mask, Rect(0, 0, 6, 5));
  EXPECT_EQ(dst.surface().data(), sheet.surface().data());
}

TEST(MakeMask, LargerDestinationKeepsItsPixelsOutsideTheSheet) {
  TBitmap sheet, mask;
  Paint(sheet, 5, 4, SheetPixel);
  Paint(mask, 9, 7, [](int, int) { return kSentinel; });
  make_mask(&sheet, &mask);
  EXPECT_EQ(mask.surface().width(), 9);
  EXPECT_EQ(mask.surface().height(), 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      // The sheet lands unscaled in the top left corner, 5 by 4 of the 9 by 7 pixels.
      const u32 expected = (x < 5 && y < 4) ? (SheetPixel(x, y) == kWhite ? 0u : kWhite) : kSentinel;
      ASSERT_EQ(mask.surface().pixel(x, y), expected) << x << "," << y;
    }
}

TEST(MakeMask, SmallerDestinationGetsOnlyWhatFits) {
  TBitmap sheet, mask;
  Paint(sheet, 12, 10, SheetPixel);
  Paint(mask, 4, 3, [](int, int) { return kSentinel; });
  make_mask(&sheet, &mask);
  EXPECT_EQ(mask.surface().width(), 4);
  EXPECT_EQ(mask.surface().height(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      ASSERT_EQ(mask.surface().pixel(x, y), SheetPixel(x, y) == kWhite ? 0u : kWhite);
}

TEST(MakeMask, EmptySheetOrMissingBitmapsChangeNothing) {
  TBitmap empty, mask;
  Paint(mask, 3, 3, [](int, int) { return kSentinel; });
  make_mask(&empty, &mask);
  for (u32 v : mask.surface().data()) EXPECT_EQ(v, kSentinel);
  make_mask(nullptr, &mask);
  // Here the mask stands in the sheet's place, so it must stay unchanged as a source too.
  make_mask(&mask, nullptr);
  for (u32 v : mask.surface().data()) EXPECT_EQ(v, kSentinel);
}

TEST(MaskedDraw, ComposesTheSpriteOverAPatternedBackground) {
  TBitmap sheet, mask, dst;
  Paint(sheet, 64, 32, SheetPixel);
  Paint(mask, 64, 32, SheetPixel);  // the sheet loaded twice, as the map loader does
  make_mask(&sheet, &mask);
  auto background = [](int x, int y) {
    // A checkerboard of 4-pixel squares, with the low four bits of x mixed into each channel so
    // that a shift of one pixel is noticed.
    return ((x / 4 + y / 4) % 2 ? 0x9933CCu : 0x22EE11u) ^ (x * 0x10101u & 0x0F0F0F);
  };
  Paint(dst, 80, 60, background);
  struct Draw {
    TRect d, r;
  };
  // A sprite cell drawn in place, one partly off the destination, one stretched twice.
  const Draw draws[] = {{Bounds(10, 12, 32, 32), Bounds(32, 0, 32, 32)},
                        {Bounds(-8, 40, 32, 32), Bounds(0, 0, 32, 32)},
                        {Bounds(44, 2, 32, 16), Bounds(16, 16, 16, 8)}};
  for (const auto& dr : draws) MaskedDraw(dst, dr.d, sheet, mask, dr.r);
  EXPECT_EQ(dst.Canvas()->CopyMode.get(), SRCAND);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) {
      u32 expected = background(x, y);
      // Goes in drawing order, since the first two draws overlap at x 10 to 23, y 40 to 43, where
      // the later opaque pixel wins.
      for (const auto& dr : draws) {
        if (x < dr.d.Left || x >= dr.d.Right || y < dr.d.Top || y >= dr.d.Bottom) continue;
        // Scales back to the sheet, rounding down. In the stretched draw x = 46 and x = 47 both
        // give 16 + 1 = 17. The bounds check above keeps the offset from being negative, even for
        // the cell that starts at -8.
        const int sx = dr.r.Left + (x - dr.d.Left) * dr.r.Width() / dr.d.Width();
        const int sy = dr.r.Top + (y - dr.d.Top) * dr.r.Height() / dr.d.Height();
        const u32 s = SheetPixel(sx, sy);
        if (s != kWhite) expected = s;
      }
      ASSERT_EQ(dst.surface().pixel(x, y), expected) << x << "," << y;
    }
}

}  // namespace
