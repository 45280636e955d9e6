// Pixel surfaces: raster operations, stretched and clipped copies, brushes, shapes, pictures, text.
#include "tests/support/temp_folder.h"
#include "vcl/graphics.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "vcl/fonts.h"
#include "vcl/sjis.h"

using namespace vcl;

// Heap allocations made by this thread while counting is on.
namespace {
// Per thread, so that allocations made by other threads while a test is counting do not disturb
// its result.
thread_local bool g_counting = false;
thread_local int g_allocations = 0;
}  // namespace

// Replaces the global allocator for the whole test program, not just for this file. It must take
// its memory from malloc: a new expression in here would call itself without end.
void* operator new(std::size_t n) {
  if (g_counting) ++g_allocations;
  // malloc(0) may return null, which would look like a failure, while operator new must give a
  // usable pointer for size 0. So at least one byte is asked for.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Goes through the single-object form, so an array allocation is counted once and fails in the
// same way.
void* operator new[](std::size_t n) {
  return operator new(n);
}
// The delete forms must match the malloc above. Each of them, with or without a size, frees with
// free and ignores the size.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using u32 = std::uint32_t;

// Fills a bitmap with v(x, y).
void Paint(TBitmap& b, int w, int h, const std::function<u32(int, int)>& v) {
  // The pixels are written straight to the surface, past the canvas, so only the resize can notify
  // anyone. Tests rely on this when they repaint a bitmap while they collect change notices.
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.surface().set_pixel(x, y, v(x, y));
}

// A colour word unique to each position and to a seed, never white or black.
u32 Distinct(int x, int y, int seed = 0) {
  // The low byte holds x + 1, the next y + 1, and the seed starts at bit 20: Distinct(2, 1, 3) is
  // 0x400203. Positions stay distinct up to column 255; column 256 of row 0 gives the same low
  // half, 0x0201, as column 0 of row 1.
  return (0x100000u * (seed + 1) + 0x100u * (y + 1) + (x + 1)) & 0xFFFFFF;
}

// Not a grey, so that no antialiased white-on-black text pixel can take it.
constexpr u32 kSentinel = 0x5A17C3;

// Takes a copy, so the result stays valid when the bitmap is drawn on later. The row must exist;
// nothing is checked here.
std::vector<u32> Row(const TBitmap& b, int y) {
  return std::vector<u32>(b.surface().row(y), b.surface().row(y) + b.surface().width());
}

// ---------------------------------------------------------------------------------------------
// Raster operations on pixel values.

struct RopCase {
  const char* name;
  u32 rop;
  // May leave bits set in the top byte, as ~s does, so the caller masks the result to 24 bits
  // before comparing. Note the order p, s, d, which differs from RasterOp's.
  std::function<u32(u32 p, u32 s, u32 d)> meaning;  // what the operation's name says, on 32 bits
};

// The truth table of an operation is the third byte of its code, found by working out the formula
// with P = 0xF0, S = 0xCC and D = 0xAA. For (S and P) or (not S and D) that gives 0xC0 | 0x22 =
// 0xE2, as in 0x00E20746.
const std::vector<RopCase>& RopCases() {
  static const std::vector<RopCase> cases = {
      {"SRCCOPY", SRCCOPY, [](u32, u32 s, u32) { return s; }},
      {"SRCPAINT", SRCPAINT, [](u32, u32 s, u32 d) { return s | d; }},
      {"SRCAND", SRCAND, [](u32, u32 s, u32 d) { return s & d; }},
      {"SRCINVERT", SRCINVERT, [](u32, u32 s, u32 d) { return s ^ d; }},
      {"MERGEPAINT", MERGEPAINT, [](u32, u32 s, u32 d) { return ~s | d; }},
      {"MERGECOPY", MERGECOPY, [](u32 p, u32 s, u32) { return s & p; }},
      {"NOTSRCCOPY", NOTSRCCOPY, [](u32, u32 s, u32) { return ~s; }},
      {"BLACKNESS", BLACKNESS, [](u32, u32, u32) { return 0u; }},
      {"WHITENESS", WHITENESS, [](u32, u32, u32) { return ~0u; }},
      // Operations without a name of their own here, given by their truth tables.
      {"DSPDxax", 0x00E20746, [](u32 p, u32 s, u32 d) { return (s & p) | (~s & d); }},
      {"DPSoa", 0x00A802A9 /* D AND (P OR S) */, [](u32 p, u32 s, u32 d) { return d & (p | s); }},
  };
  return cases;
}

struct PixelTriple {
  u32 p, s, d;
};
// Covers all bits clear, all bits set, and mixtures of both. The number of entries is also the
// height of the bitmaps in the canvas test below, one row for each triple, so adding a triple
// widens both tests.
const PixelTriple kTriples[] = {
    {0x000000, 0x000000, 0x000000}, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF}, {0xFFFFFF, 0x123456, 0x00FF00},
    {0x0F0F0F, 0xA5A5A5, 0x5A5A5A}, {0x000000, 0xFEFEFE, 0x010203}, {0x808080, 0x7F7F7F, 0xC0FFEE},
};

TEST(RasterOp, MatchesEachOperationsMeaningOnTheColourBits) {
  for (const auto& c : RopCases()) {
    for (const auto& t : kTriples) {
      const u32 expected = c.meaning(t.p, t.s, t.d) & 0xFFFFFF;
      // RasterOp takes source, destination, pattern; the lambda above takes pattern, source,
      // destination. Swapping two of them would go unnoticed in the triples whose values are all
      // equal.
      EXPECT_EQ(RasterOp(c.rop, t.s, t.d, t.p), expected)
          << c.name << " p=" << std::hex << t.p << " s=" << t.s << " d=" << t.d;
    }
  }
}

TEST(RasterOp, KnownValues) {
  // The inverted source is 0xEDCBA9; or-ing 0x00FF00 into it fills the middle byte and gives
  // 0xEDFFA9.
  EXPECT_EQ(RasterOp(MERGEPAINT, 0x123456, 0x00FF00, 0), 0xEDFFA9u);
  EXPECT_EQ(RasterOp(NOTSRCCOPY, 0x000000, 0x123456, 0), 0xFFFFFFu);  // top byte stays 0
  EXPECT_EQ(RasterOp(MERGEPAINT, 0xFFFFFF, 0x000000, 0), 0x000000u);  // white source, black: black
  // A source just short of white inverts to 0x010101, which completes 0xFEFEFE to white. Only pure
  // white leaves the destination as it is.
  EXPECT_EQ(RasterOp(MERGEPAINT, 0xFEFEFE, 0xFEFEFE, 0), 0xFFFFFFu);
  EXPECT_EQ(RasterOp(MERGECOPY, 0xABCDEF, 0x123456, 0x00FFFF), 0x00CDEFu);
}

// The canvas copies (with their own inner loops) agree with RasterOp for every operation, with a
// patterned and with a solid brush.
TEST(RasterOp, CanvasCopyAppliesTheOperationToEachPixel) {
  // 11 columns are more than the pattern's 8, so each row also crosses a tile boundary.
  constexpr int kW = 11, kH = static_cast<int>(std::size(kTriples));
  for (const bool patterned : {true, false})
    for (const auto& c : RopCases()) {
      TBitmap src, dst, brush;
      Paint(src, kW, kH, [](int x, int y) { return (kTriples[y].s + 0x010101u * x) & 0xFFFFFF; });
      Paint(dst, kW, kH, [](int x, int y) { return (kTriples[y].d ^ (0x030201u * x)) & 0xFFFFFF; });
      if (patterned) {
        // The pattern has 8 rows but there are 6 triples, so its last two rows take the first two
        // triples again.
        Paint(brush, 8, 8, [](int x, int y) { return (kTriples[y % kH].p + 0x000101u * x) & 0xFFFFFF; });
        dst.Canvas()->Brush.Bitmap = &brush;
      } else {
        // Here the brush bitmap is never given to the canvas. It only lets the comparison below
        // read the expected pattern pixel in the same way for both kinds of brush.
        Paint(brush, 8, 8, [](int, int) { return 0x35C0A9u; });  // the brush colour's pixel
        dst.Canvas()->Brush.Color = PixelToColor(0x35C0A9);
      }
      // The operation reads the destination it overwrites, so the old pixels are kept to work out
      // the expected result.
      TBitmap before;
      before.Assign(dst);
      dst.Canvas()->CopyMode = c.rop;
      dst.Canvas()->CopyRect(Rect(0, 0, kW, kH), src.Canvas(), Rect(0, 0, kW, kH));
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          // The block starts at 0,0, so the position modulo 8 is also the offset from the block's
          // corner modulo 8.
          const u32 expected = RasterOp(c.rop, src.surface().pixel(x, y), before.surface().pixel(x, y),
                                        brush.surface().pixel(x % 8, y % 8));
          ASSERT_EQ(dst.surface().pixel(x, y), expected)
              << c.name << (patterned ? " patterned" : " solid") << " at " << x << "," << y;
        }
    }
}

TEST(RasterOp, SolidBrushGivesItsColourAsThePattern) {
  TBitmap src, dst;
  // The high half of each byte is set so that the red part of the source is never 0 and a lost
  // pattern would show.
  Paint(src, 4, 2, [](int x, int y) { return Distinct(x, y) | 0xF0F0F0; });
  Paint(dst, 4, 2, [](int, int) { return 0u; });
  dst.Canvas()->Brush.Color = clRed;  // pixel 0xFF0000
  // MERGECOPY is source AND pattern, so a red brush lets only the red byte of the source through.
  dst.Canvas()->CopyMode = MERGECOPY;
  dst.Canvas()->CopyRect(Rect(0, 0, 4, 2), src.Canvas(), Rect(0, 0, 4, 2));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.surface().pixel(x, y), src.surface().pixel(x, y) & 0xFF0000u);
}

// The pattern of a copy is tiled from the destination block's corner: cell (c, r) falls on the
// pixels whose offsets from the corner are c and r modulo 8.
TEST(RasterOp, MergeCopyTilesThePatternFromTheBlockCorner) {
  TBitmap pattern, sheet, target;
  Paint(pattern, 8, 8, [](int c, int r) { return Distinct(c, r, 3); });
  Paint(sheet, 40, 30, [](int x, int y) { return (x + y) % 3 == 0 ? 0xFFFFFFu : 0xF0FFF0u; });
  Paint(target, 40, 30, [](int, int) { return kSentinel; });
  const int bx = 5, by = 3, bw = 19, bh = 13;  // a block at a non-zero offset, not a multiple of 8
  target.Canvas()->Brush.Bitmap = &pattern;
  target.Canvas()->CopyMode = MERGECOPY;
  // The source block starts at 7,2 and the destination block at 5,3. Tiling from the source corner
  // or from the surface's origin would therefore shift the pattern and fail.
  target.Canvas()->CopyRect(Bounds(bx, by, bw, bh), sheet.Canvas(), Bounds(7, 2, bw, bh));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool inside = x >= bx && x < bx + bw && y >= by && y < by + bh;
      // For the pixel 13,3 the offset from the corner is 8,0: it takes the source pixel 15,2 and
      // wraps to pattern cell 0,0.
      const u32 expected = inside ? sheet.surface().pixel(x - bx + 7, y - by + 2) &
                                        pattern.surface().pixel((x - bx) % 8, (y - by) % 8)
                                  : kSentinel;
      ASSERT_EQ(target.surface().pixel(x, y), expected) << x << "," << y;
    }
}

// The dissolve: a surface copied onto itself with MERGECOPY and a black-and-white pattern.
TEST(RasterOp, MergeCopyOfASurfaceOntoItselfBlackensUnderBlackCells) {
  TBitmap pattern, view;
  // Two cells in each row of eight are black, a quarter of the whole pattern.
  Paint(pattern, 8, 8, [](int c, int r) { return (c * 3 + r * 5) % 4 == 0 ? 0u : 0xFFFFFFu; });
  Paint(view, 37, 21, [](int x, int y) { return Distinct(x, y); });
  // The surface is its own source, so the original must be kept aside to tell which pixels should
  // have survived.
  TBitmap before;
  before.Assign(view);
  view.Canvas()->Brush.Bitmap = &pattern;
  view.Canvas()->CopyMode = MERGECOPY;
  // Source AND white keeps a pixel, source AND black clears it. A size of 37 x 21 leaves cut tiles
  // at the right and bottom edges.
  view.Canvas()->CopyRect(Rect(0, 0, 37, 21), view.Canvas(), Rect(0, 0, 37, 21));
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 37; ++x) {
      const bool black_cell = pattern.surface().pixel(x % 8, y % 8) == 0;
      ASSERT_EQ(view.surface().pixel(x, y), black_cell ? 0u : before.surface().pixel(x, y)) << x << "," << y;
    }
}

TEST(RasterOp, OperationsWithoutSourceCoverTheDestinationRectangle) {
  TBitmap dst;
  Paint(dst, 6, 4, [](int, int) { return kSentinel; });
  // WHITENESS reads no source, which is why the copy below may pass a null canvas and an empty
  // source rectangle.
  dst.Canvas()->CopyMode = WHITENESS;
  dst.Canvas()->CopyRect(Rect(4, 3, 1, 1), nullptr, Rect(0, 0, 0, 0));  // inverted: the band 1..3 x 1..2
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(dst.surface().pixel(x, y), (x >= 1 && x < 4 && y >= 1 && y < 3) ? 0xFFFFFFu : kSentinel);
}

// ---------------------------------------------------------------------------------------------
// Copies: stretch, mirror, clipping, empty rectangles.

struct CopyCase {
  const char* name;
  int src_w, src_h;
  // In source coordinates. Either rectangle may be inverted, which mirrors the picture, or reach
  // outside its surface.
  TRect source;
  int dst_w, dst_h;
  TRect dest;
  // The source pixel (column, row) a destination pixel shows, or {-1, -1} where it keeps its pixel.
  std::function<std::pair<int, int>(int x, int y)> shows;
};

// Marks a pixel that the copy must not touch. The test looks only at the sign of the column.
std::pair<int, int> Keep() {
  return {-1, -1};
}

// A destination pixel shows the source pixel under its centre: column x of a copy from sw to dw
// columns takes the whole part of (x + 0.5) * sw / dw. The expected values are written out by
// hand, so they do not share the arithmetic of the code under test.
const std::vector<CopyCase>& CopyCases() {
  static const std::vector<CopyCase> cases = {
      {"same size at an offset", 4, 3, Rect(1, 0, 4, 2), 6, 4, Rect(2, 1, 5, 3),
       [](int x, int y) -> std::pair<int, int> {
         if (x >= 2 && x < 5 && y >= 1 && y < 3) return {x - 1, y - 1};
         return Keep();
       }},
      {"enlarged twice", 2, 2, Rect(0, 0, 2, 2), 4, 4, Rect(0, 0, 4, 4),
       [](int x, int y) -> std::pair<int, int> {
         return {x / 2, y / 2};
       }},
      {"shrunk to half: centres pick columns 1 and 3", 4, 4, Rect(0, 0, 4, 4), 2, 2, Rect(0, 0, 2, 2),
       [](int x, int y) -> std::pair<int, int> {
         // Four columns to two: the centres lie at 0.5 * 2 = 1 and 1.5 * 2 = 3.
         return {2 * x + 1, 2 * y + 1};
       }},
      {"3 columns to 5", 3, 1, Rect(0, 0, 3, 1), 5, 1, Rect(0, 0, 5, 1),
       [](int x, int) -> std::pair<int, int> {
         // The centres fall at 0.3, 0.9, 1.5, 2.1 and 2.7 source columns, which gives 0, 0, 1, 2,
         // 2.
         const int cols[] = {0, 0, 1, 2, 2};
         return {cols[x], 0};
       }},
      {"2 columns to 3: the middle centre falls on the boundary and takes the right column", 2, 1,
       Rect(0, 0, 2, 1), 3, 1, Rect(0, 0, 3, 1),
       [](int x, int) -> std::pair<int, int> {
         // The middle centre is 1.5 * 2 / 3 = 1 exactly, and the whole part of 1 is the right
         // column.
         return {x == 0 ? 0 : 1, 0};
       }},
      {"mirrored by an inverted destination", 4, 1, Rect(0, 0, 4, 1), 4, 1, Rect(4, 0, 0, 1),
       [](int x, int) -> std::pair<int, int> {
         return {3 - x, 0};
       }},
      {"mirrored by an inverted source", 4, 1, Rect(4, 0, 0, 1), 4, 1, Rect(0, 0, 4, 1),
       [](int x, int) -> std::pair<int, int> {
         return {3 - x, 0};
       }},
      {"both inverted: not mirrored", 4, 1, Rect(4, 0, 0, 1), 4, 1, Rect(4, 0, 0, 1),
       [](int x, int) -> std::pair<int, int> {
         return {x, 0};
       }},
      {"mirrored upside down and enlarged", 2, 2, Rect(0, 2, 2, 0), 4, 4, Rect(0, 0, 4, 4),
       [](int x, int y) -> std::pair<int, int> {
         // Only the vertical edges of the source are swapped, so columns run forwards while rows 0
         // and 1 show source row 1.
         return {x / 2, 1 - y / 2};
       }},
      {"destination partly outside", 4, 4, Rect(0, 0, 4, 4), 4, 4, Rect(-2, -2, 6, 6),
       [](int x, int y) -> std::pair<int, int> {
         // The destination is 8 pixels wide and starts at -2, so the scale is 2 and pixel 0 is
         // already at offset 2, showing column 1. Clipping must not change the scale.
         return {(x + 2) / 2, (y + 2) / 2};
       }},
      {"source partly outside", 4, 1, Rect(-2, 0, 2, 1), 4, 1, Rect(0, 0, 4, 1),
       [](int x, int) -> std::pair<int, int> {
         // Destination columns 0 and 1 would read source columns -2 and -1, which do not exist, so
         // they keep their pixels.
         if (x < 2) return Keep();
         return {x - 2, 0};
       }},
      {"source entirely outside", 4, 4, Rect(4, 4, 8, 8), 4, 4, Rect(0, 0, 4, 4),
       [](int, int) { return Keep(); }},
      {"stretched source partly outside", 4, 1, Rect(2, 0, 6, 1), 8, 1, Rect(0, 0, 8, 1),
       [](int x, int) -> std::pair<int, int> {
         // The source columns 4 and 5 lie outside, and each would cover two destination pixels:
         // the right half stays as it was.
         if (x >= 4) return Keep();
         return {2 + x / 2, 0};
       }},
      {"empty destination", 4, 4, Rect(0, 0, 4, 4), 4, 4, Rect(1, 1, 1, 4), [](int, int) { return Keep(); }},
      {"source of width 0", 4, 4, Rect(2, 0, 2, 4), 4, 4, Rect(0, 0, 4, 4), [](int, int) { return Keep(); }},
      {"source of height 0", 4, 4, Rect(0, 3, 4, 3), 4, 4, Rect(0, 0, 4, 4), [](int, int) { return Keep(); }},
      {"huge destination", 4, 4, Rect(0, 0, 4, 4), 4, 4,
       Rect(-2000000000, -2000000000, 2000000000, 2000000000),
       [](int, int) -> std::
                        pair<int, int> {
                          // The width of 4000000000 does not fit in 32 signed bits. Pixels 0 to 3
                          // lie just past the middle, at 2.000000000 and a little source columns,
                          // so they all show 2,2.
                          return {2, 2};
                        }},
      {"extreme destination", 4, 4, Rect(0, 0, 4, 4), 4, 4, Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX),
       [](int, int) -> std::pair<int, int> {
         // The same with the widest rectangle an int can describe, 4294967295 pixels across.
         return {2, 2};
       }},
      {"extreme source", 4, 4, Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX), 4, 4, Rect(0, 0, 4, 4),
       [](int, int) { return Keep(); }},
      {"extreme inverted source", 4, 4, Rect(INT_MAX, INT_MAX, INT_MIN, INT_MIN), 4, 4, Rect(0, 0, 4, 4),
       [](int, int) { return Keep(); }},
  };
  return cases;
}

TEST(CopyRect, NearestPixelStretchMirrorAndClip) {
  for (const auto& c : CopyCases()) {
    TBitmap src, dst;
    Paint(src, c.src_w, c.src_h, [](int x, int y) { return Distinct(x, y); });
    Paint(dst, c.dst_w, c.dst_h, [](int, int) { return kSentinel; });
    // A rectangle of -1 stands for no notice; a real notice overwrites it.
    TRect changed{-1, -1, -1, -1};
    dst.Canvas()->OnChange = [&](const TRect& r) { changed = r; };
    dst.Canvas()->CopyRect(c.dest, src.Canvas(), c.source);
    // Starts inside out, with left and top at the far edges, so that the first written pixel sets
    // it and later ones only widen it.
    TRect touched{c.dst_w, c.dst_h, 0, 0};
    for (int y = 0; y < c.dst_h; ++y)
      for (int x = 0; x < c.dst_w; ++x) {
        const auto [sx, sy] = c.shows(x, y);
        // The sentinel is no value that Distinct gives for these small surfaces, so a pixel left
        // alone cannot be mistaken for a copied one, and each written pixel is a real change.
        const u32 expected = sx < 0 ? kSentinel : Distinct(sx, sy);
        EXPECT_EQ(dst.surface().pixel(x, y), expected) << c.name << " at " << x << "," << y;
        if (sx >= 0) {
          touched = TRect{std::min(touched.Left, x), std::min(touched.Top, y), std::max(touched.Right, x + 1),
                          std::max(touched.Bottom, y + 1)};
        }
      }
    // The change notice names exactly the pixels written (none: no notice).
    if (touched.Right > touched.Left) {
      // The notice must be clipped to what was drawn. For the case with the source partly outside
      // it starts at column 2, not at the destination's left edge.
      EXPECT_EQ(changed, touched) << c.name;
    } else {
      EXPECT_EQ(changed, (TRect{-1, -1, -1, -1})) << c.name;
    }
  }
}

TEST(CopyRect, PlainCopiesOfEveryRowLengthAndOffsetAreExact) {
  // Row copies move whole blocks of pixels and end with an overlapping one: every length and
  // start must give exactly the source's pixels and leave the pixels beside the rectangle.
  TBitmap src, dst;
  Paint(src, 150, 3, [](int x, int y) { return Distinct(x, y, 3); });
  // The largest width with the largest start ends at 7 + 140 = 147, inside the 150 columns, so no
  // copy here is clipped.
  for (int w = 1; w <= 140; ++w) {
    for (const int sx : {0, 1, 3, 7}) {
      for (const int dx : {0, 2, 5}) {
        // Painted again for each copy with another seed than the source, so a pixel that was not
        // copied, or copied too far, cannot match by chance.
        Paint(dst, 150, 3, [](int x, int y) { return Distinct(x, y, 9); });
        dst.Canvas()->CopyMode = SRCCOPY;
        dst.Canvas()->CopyRect(Rect(dx, 1, dx + w, 2), src.Canvas(), Rect(sx, 0, sx + w, 1));
        for (int x = 0; x < 150; ++x) {
          // Row 0 of the source goes to row 1 of the destination, so the pixels left and right of
          // the copy keep their own row-1 values.
          const u32 want = x >= dx && x < dx + w ? Distinct(sx + x - dx, 0, 3) : Distinct(x, 1, 9);
          ASSERT_EQ(dst.surface().pixel(x, 1), want) << "w " << w << " sx " << sx << " dx " << dx << " x " << x;
        }
        ASSERT_EQ(dst.surface().pixel(0, 0), Distinct(0, 0, 9));
      }
    }
  }
}

TEST(CopyRect, FromAnEmptyBitmapDrawsNothing) {
  TBitmap empty, dst;
  Paint(dst, 3, 3, [](int, int) { return kSentinel; });
  dst.Canvas()->CopyRect(Rect(0, 0, 3, 3), empty.Canvas(), Rect(0, 0, 3, 3));
  // The three ways of copying a bitmap must all cope with a source of no size, where a scale
  // cannot be worked out.
  dst.Canvas()->Draw(0, 0, &empty);
  dst.Canvas()->StretchDraw(Rect(0, 0, 3, 3), &empty);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(dst.surface().pixel(x, y), kSentinel);
  empty.Canvas()->CopyRect(Rect(0, 0, 3, 3), dst.Canvas(), Rect(0, 0, 3, 3));  // into nothing
  // Drawing never makes a bitmap larger; only setting its size does.
  EXPECT_TRUE(empty.Empty());
}

TEST(CopyRect, OntoItselfReadsTheSourceFirst) {
  struct Case {
    const char* name;
    TRect dest, source;
    std::vector<u32> row;  // the result of a row 0..7 (values 10..17)
  };
  // Reading and writing in one pass would go wrong here. In the first case a plain left-to-right
  // loop would read its own output and give 10, 11, 10, 11 and so on to the end.
  const Case cases[] = {
      {"to the right", Rect(2, 0, 8, 1), Rect(0, 0, 6, 1), {10, 11, 10, 11, 12, 13, 14, 15}},
      {"to the left", Rect(0, 0, 6, 1), Rect(2, 0, 8, 1), {12, 13, 14, 15, 16, 17, 16, 17}},
      {"mirrored in place", Rect(8, 0, 0, 1), Rect(0, 0, 8, 1), {17, 16, 15, 14, 13, 12, 11, 10}},
      {"enlarged over itself", Rect(0, 0, 8, 1), Rect(2, 0, 6, 1), {12, 12, 13, 13, 14, 14, 15, 15}},
      {"shrunk over itself", Rect(2, 0, 6, 1), Rect(0, 0, 8, 1), {10, 11, 11, 13, 15, 17, 16, 17}},
  };
  for (const auto& c : cases) {
    TBitmap b;
    // Only row 1 holds the values; the sentinel rows above and below show whether a copy strays
    // out of its row.
    Paint(b, 8, 3, [](int x, int y) { return y == 1 ? static_cast<u32>(10 + x) : kSentinel; });
    TRect d = c.dest, s = c.source;
    // The cases are written for row 0 and moved to row 1 here, both rectangles alike.
    d.Top = s.Top = 1;
    d.Bottom = s.Bottom = 2;
    b.Canvas()->CopyRect(d, b.Canvas(), s);
    EXPECT_EQ(Row(b, 1), c.row) << c.name;
    EXPECT_EQ(Row(b, 0), std::vector<u32>(8, kSentinel)) << c.name;
    EXPECT_EQ(Row(b, 2), std::vector<u32>(8, kSentinel)) << c.name;
  }
}

TEST(CopyRect, OntoItselfOverlappingRowsReadsTheSourceFirst) {
  TBitmap b;
  Paint(b, 3, 6, [](int x, int y) { return Distinct(x, y); });
  // A copy from the top down would overwrite row 1 before reading it and spread row 0 over the
  // whole bitmap.
  b.Canvas()->CopyRect(Rect(0, 1, 3, 6), b.Canvas(), Rect(0, 0, 3, 5));  // one row down
  for (int y = 1; y < 6; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(b.surface().pixel(x, y), Distinct(x, y - 1));
  for (int x = 0; x < 3; ++x) EXPECT_EQ(b.surface().pixel(x, 0), Distinct(x, 0));
}

TEST(CopyRect, DrawAndStretchDrawUseTheCopyMode) {
  TBitmap sprite, dst;
  Paint(sprite, 2, 2, [](int x, int y) { return x == y ? 0x0000FFu : 0xFF0000u; });
  Paint(dst, 4, 4, [](int, int) { return 0x00FF00u; });
  // OR with the green ground: the sprite's blue gives 0x00FFFF and its red gives 0xFFFF00.
  dst.Canvas()->CopyMode = SRCPAINT;
  dst.Canvas()->Draw(1, 1, &sprite);
  EXPECT_EQ(dst.surface().pixel(1, 1), 0x00FFFFu);
  EXPECT_EQ(dst.surface().pixel(2, 1), 0xFFFF00u);
  EXPECT_EQ(dst.surface().pixel(0, 0), 0x00FF00u);
  EXPECT_EQ(dst.surface().pixel(3, 3), 0x00FF00u);
  // The copy mode stays on the canvas until it is set again; without this the stretched copy would
  // still be mixed with the old pixels.
  dst.Canvas()->CopyMode = SRCCOPY;
  dst.Canvas()->StretchDraw(Rect(0, 0, 4, 4), &sprite);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.surface().pixel(x, y), sprite.surface().pixel(x / 2, y / 2));
}

// ---------------------------------------------------------------------------------------------

TEST(BrushCopy, ReplacesTheKeyColourByTheBrushColour) {
  TBitmap src, dst;
  Paint(src, 4, 2, [](int x, int y) {
    // 0xFEFEFE and 0xFFFFFE lie next to the white key, and must come through unchanged: the key is
    // compared exactly.
    const u32 v[2][4] = {{0xFFFFFF, 0xFEFEFE, 0x000000, 0xFFFFFF}, {0x123456, 0xFFFFFF, 0xFFFFFE, 0x0000FF}};
    return v[y][x];
  });
  Paint(dst, 8, 4, [](int, int) { return kSentinel; });
  dst.Canvas()->Brush.Color = clLime;
  dst.Canvas()->BrushCopy(Rect(0, 0, 4, 2), &src, Rect(0, 0, 4, 2), clWhite);
  EXPECT_EQ(Row(dst, 0), (std::vector<u32>{0x00FF00, 0xFEFEFE, 0x000000, 0x00FF00, kSentinel, kSentinel,
                                           kSentinel, kSentinel}));
  EXPECT_EQ(Row(dst, 1), (std::vector<u32>{0x123456, 0x00FF00, 0xFFFFFE, 0x0000FF, kSentinel, kSentinel,
                                           kSentinel, kSentinel}));
  // Stretched: each source pixel becomes a 2 x 2 block, the key replaced as well.
  dst.Canvas()->Brush.Color = clBlack;
  // A TColor has red in its low byte, a pixel has it in its high byte. No source pixel is pure
  // red, so nothing is replaced and the result is a plain enlargement.
  dst.Canvas()->BrushCopy(Rect(0, 0, 8, 4), &src, Rect(0, 0, 4, 2), TColor(0x0000FF) /* pixel 0xFF0000 */);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.surface().pixel(x, y), src.surface().pixel(x / 2, y / 2));
  // Now the key is blue, the source pixel 3,1. Its 2 x 2 block covers columns 6 and 7 of rows 2
  // and 3, and turns black.
  dst.Canvas()->BrushCopy(Rect(0, 0, 8, 4), &src, Rect(0, 0, 4, 2), TColor(0xFF0000) /* pixel 0x0000FF */);
  EXPECT_EQ(dst.surface().pixel(6, 2), 0u);
  EXPECT_EQ(dst.surface().pixel(7, 3), 0u);
  EXPECT_EQ(dst.surface().pixel(0, 2), 0x123456u);
}

// ---------------------------------------------------------------------------------------------
// Shapes.

// A picture as text, one character a pixel: '.' untouched, 'o' outline, 'i' inside.
void ExpectPicture(const TBitmap& b, const std::vector<std::string>& rows, u32 outline, u32 inside,
                   u32 untouched, const char* what) {
  // The bitmap's size drives the loops, so the text needs at least as many rows, and as many
  // characters in each row, as the bitmap has.
  for (int y = 0; y < b.surface().height(); ++y)
    for (int x = 0; x < b.surface().width(); ++x) {
      const char c = rows[y][x];
      // Characters other than 'o' and 'i' count as untouched.
      const u32 expected = c == 'o' ? outline : c == 'i' ? inside : untouched;
      EXPECT_EQ(b.surface().pixel(x, y), expected) << what << " at " << x << "," << y;
    }
}

TEST(Shapes, RectangleCoversLeftTopUpToButNotRightBottom) {
  const std::vector<std::string> picture = {
      "........",  //
      "..oooo..",  //
      "..oiio..",  //
      "..oooo..",  //
      "........",  //
  };
  // The same rectangle given by each pair of opposite corners: all four must draw columns 2 to 5
  // and rows 1 to 3.
  const TRect corners[] = {Rect(2, 1, 6, 4), Rect(6, 4, 2, 1), Rect(6, 1, 2, 4), Rect(2, 4, 6, 1)};
  for (const auto& r : corners) {
    TBitmap b;
    Paint(b, 8, 5, [](int, int) { return kSentinel; });
    b.Canvas()->Pen.Color = clRed;
    b.Canvas()->Brush.Color = clBlue;
    b.Canvas()->Rectangle(r);
    ExpectPicture(b, picture, 0xFF0000, 0x0000FF, kSentinel, "rectangle");
  }
}

TEST(Shapes, FillRectExcludesRightAndBottomAndTilesItsPatternFromTheOrigin) {
  TBitmap b, pattern;
  Paint(b, 12, 10, [](int, int) { return kSentinel; });
  Paint(pattern, 8, 8, [](int c, int r) { return Distinct(c, r, 5); });
  b.Canvas()->Brush.Bitmap = &pattern;
  // Unlike CopyRect, a fill tiles from the surface's origin: its first pixel 3,2 shows pattern
  // cell 3,2, not 0,0.
  b.Canvas()->FillRect(Rect(3, 2, 11, 9));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      const bool in = x >= 3 && x < 11 && y >= 2 && y < 9;
      EXPECT_EQ(b.surface().pixel(x, y), in ? pattern.surface().pixel(x % 8, y % 8) : kSentinel)
          << x << "," << y;
    }
  // Takes the pattern off the brush before the bitmap goes out of use, so that the colour set next
  // fills plainly.
  b.Canvas()->Brush.Bitmap = nullptr;
  b.Canvas()->Brush.Color = clBlack;
  b.Canvas()->FillRect(Rect(0, 0, 0, 10));  // empty
  // Clipped, this leaves the single pixel 0,0, which the three checks below pin down from both
  // sides.
  b.Canvas()->FillRect(Rect(-5, -5, 1, 1));
  EXPECT_EQ(b.surface().pixel(0, 0), 0u);
  EXPECT_EQ(b.surface().pixel(1, 0), kSentinel);
  EXPECT_EQ(b.surface().pixel(0, 1), kSentinel);
}

TEST(Shapes, RectanglePartlyOutsideAndThinOnes) {
  TBitmap b;
  Paint(b, 4, 3, [](int, int) { return kSentinel; });
  b.Canvas()->Pen.Color = clRed;
  b.Canvas()->Brush.Color = clBlue;
  b.Canvas()->Rectangle(-3, -3, 3, 2);  // outline right column at x = 2, bottom row at y = 1
  // The left and top outlines fall outside and must not be drawn along the surface's edge instead.
  ExpectPicture(b, {"iio.", "ooo.", "...."}, 0xFF0000, 0x0000FF, kSentinel, "partly outside");
  // A pen that inverts: 1-pixel-wide and 1-pixel-high rectangles touch each pixel once.
  Paint(b, 4, 3, [](int, int) { return 0x0F0F0Fu; });
  // With XOR a pixel drawn twice gets its old value back, so outline sides that overlap in thin
  // rectangles would show as gaps. Once over 0x0F0F0F gives 0xF0F0F0.
  b.Canvas()->Pen.Mode = TPenMode::pmXor;
  b.Canvas()->Pen.Color = clWhite;
  b.Canvas()->Rectangle(1, 0, 2, 3);
  b.Canvas()->Rectangle(2, 1, 4, 2);
  ExpectPicture(b, {".o..", ".ooo", ".o.."}, 0xF0F0F0, 0, 0x0F0F0F, "xor");
  b.Canvas()->Rectangle(0, 0, 0, 3);  // empty: nothing
  EXPECT_EQ(b.surface().pixel(0, 0), 0x0F0F0Fu);
}

TEST(Shapes, MergeNotPenKeepsWhiteAndOrsTheInvertedPen) {
  TBitmap b;
  Paint(b, 3, 1, [](int x, int) { return x == 0 ? 0xFFFFFFu : 0x000000u; });
  b.Canvas()->Pen.Mode = TPenMode::pmMergeNotPen;
  b.Canvas()->Pen.Color = clOlive;  // pixel 0x808000
  b.Canvas()->Brush.Color = clOlive;
  // A rectangle one pixel high is outline only. The inverted pen is 0x7F7FFF; or-ing it into black
  // gives that value, and into white leaves white.
  b.Canvas()->Rectangle(0, 0, 3, 1);
  EXPECT_EQ(Row(b, 0), (std::vector<u32>{0xFFFFFF, 0x7F7FFF, 0x7F7FFF}));
}

// Drawing allocates nothing per call: every copy, fill and shape below runs without the heap, once
// the buffer for copies of a surface onto itself has grown to the surface's size.
TEST(Drawing, AllocatesNothingPerCall) {
  TBitmap view, sheet, pattern;
  Paint(view, 640, 448, [](int x, int y) { return Distinct(x, y); });
  Paint(sheet, 256, 128, [](int x, int y) { return Distinct(x, y, 1); });
  Paint(pattern, 8, 8, [](int c, int r) { return (c + r) % 2 ? 0u : 0xFFFFFFu; });
  TCanvas* c = view.Canvas();
  int notices = 0;
  // Set up before counting begins, so storing the handler cannot add to the count.
  c->OnChange = [&](const TRect&) { ++notices; };
  auto draw_everything = [&] {
    c->CopyMode = SRCCOPY;
    c->CopyRect(Rect(0, 0, 640, 448), c, Rect(0, 0, 640, 448));
    c->CopyRect(Rect(8, 8, 632, 440), c, Rect(0, 0, 640, 448));  // scaled onto itself
    c->CopyRect(Rect(-16, -16, 656, 464), sheet.Canvas(), Rect(16, 16, 240, 112));
    c->CopyMode = SRCPAINT;
    c->CopyRect(Bounds(320, 224, 32, 32), sheet.Canvas(), Bounds(32, 0, 32, 32));
    c->CopyMode = SRCAND;
    c->Draw(100, 100, &sheet);
    // The left edge is greater than the right one, so this also takes the mirrored path.
    c->StretchDraw(Rect(300, 0, 0, 200), &sheet);
    c->Brush.Bitmap = &pattern;
    c->CopyMode = MERGECOPY;
    c->CopyRect(Rect(0, 0, 640, 448), c, Rect(0, 0, 640, 448));
    c->FillRect(Rect(10, 10, 100, 50));
    // The pattern is taken off again, so that the rectangle and BrushCopy below use a solid brush
    // and a second run starts in the same state as the first.
    c->Brush.Bitmap = nullptr;
    c->Brush.Color = clBlack;
    c->Rectangle(50, 60, 10, 20);
    c->BrushCopy(Bounds(0, 0, 64, 64), &sheet, Bounds(0, 0, 32, 32), clWhite);
  };
  draw_everything();  // the first copy onto itself sizes the buffer
  notices = 0;
  g_allocations = 0;
  // Switched on for the second run alone, and off again before the checks, which may allocate
  // themselves.
  g_counting = true;
  draw_everything();
  g_counting = false;
  EXPECT_EQ(g_allocations, 0);
  // Each drawing call reported its change but the first: a copy onto itself in place changes nothing.
  EXPECT_EQ(notices, 9);
}

TEST(Drawing, APlainCopyThatChangesNoPixelNotifiesNobody) {
  // An unchanged view is not repainted: a copy of equal pixels reports nothing, one that changes a
  // single pixel anywhere (first, last, in the overlapping end of a row) reports the rows it changed.
  TBitmap from, to;
  Paint(from, 100, 3, [](int x, int y) { return Distinct(x, y); });
  // Other seeds give other pixels everywhere, so the first copy of each width does change
  // something.
  Paint(to, 100, 3, [](int x, int y) { return Distinct(x, y, 5); });
  std::vector<TRect> notices;
  to.Canvas()->OnChange = [&](const TRect& r) { notices.push_back(r); };
  for (const int w : {3, 8, 45, 100}) {
    const TRect r = Rect(0, 0, w, 3);
    to.Canvas()->CopyRect(r, from.Canvas(), r);
    // Two copies but one notice in the list: the second one found nothing to change.
    to.Canvas()->CopyRect(r, from.Canvas(), r);  // the same pixels again
    ASSERT_EQ(notices.size(), 1u) << w;
    // For width 45 these are columns 0, 22, 43 and 44: the start, the middle, and the last two
    // pixels.
    for (const int x : {0, w / 2, w - 2, w - 1}) {
      notices.clear();
      // Flipping the lowest bit makes exactly one pixel differ, by the smallest possible amount.
      from.surface().set_pixel(x, 2, from.surface().pixel(x, 2) ^ 1);
      to.Canvas()->CopyRect(r, from.Canvas(), r);
      ASSERT_EQ(notices.size(), 1u) << w << " " << x;
      // Only the row that changed: the rest of the rectangle need not be repainted.
      EXPECT_EQ(notices[0], Rect(0, 2, w, 3));
      EXPECT_EQ(to.surface().pixel(x, 2), from.surface().pixel(x, 2));
    }
    notices.clear();
    // Gives the target its own pixels back, so the next width starts from a real difference.
    // Painting goes past the canvas and adds nothing to the list just cleared.
    Paint(to, 100, 3, [](int x, int y) { return Distinct(x, y, 5); });
  }
}

// ---------------------------------------------------------------------------------------------
// Bitmaps: size, change notices, pixels, files.

TEST(Bitmap, ResizingKeepsTheOverlapAndWhitensNewPixels) {
  TBitmap b;
  int changes = 0;
  b.OnChange = [&] { ++changes; };
  Paint(b, 3, 2, [](int x, int y) { return Distinct(x, y); });
  // Paint resized the bitmap and so has already notified; the counts below start here.
  changes = 0;
  b.Width = 5;
  EXPECT_EQ(changes, 1);
  b.Height = 1;
  EXPECT_EQ(b.surface().width(), 5);
  EXPECT_EQ(b.surface().height(), 1);
  EXPECT_EQ(Row(b, 0),
            (std::vector<u32>{Distinct(0, 0), Distinct(1, 0), Distinct(2, 0), 0xFFFFFF, 0xFFFFFF}));
  b.SetSize(5, 1);  // no change
  EXPECT_EQ(changes, 2);
  // A negative width is taken as 0, which leaves the bitmap empty and counts as the third change.
  b.Width = -4;
  EXPECT_EQ(b.Width.get(), 0);
  EXPECT_TRUE(b.Empty());
  b.Canvas()->Brush.Color = clBlack;
  b.Canvas()->FillRect(Rect(0, 0, 10, 10));  // on an empty surface: nothing, no notice
  EXPECT_EQ(changes, 3);
  b.SetSize(2, 2);
  b.Canvas()->FillRect(Rect(0, 0, 1, 1));  // drawing notifies the bitmap
  // The resize to 2 x 2 and the fill add one each to the 3 from before.
  EXPECT_EQ(changes, 5);
  EXPECT_EQ(b.Canvas()->Pixel(0, 0), 0u);
  EXPECT_EQ(b.Canvas()->Pixel(1, 1), 0xFFFFFFu);
  // Outside the surface the answer has all 32 bits set. A pixel never has, since its top byte
  // stays 0, so the two cannot be confused.
  EXPECT_EQ(b.Canvas()->Pixel(2, 0), 0xFFFFFFFFu);
  b.Canvas()->SetPixel(1, 0, clRed);
  // Setting a pixel outside is ignored, without an exception.
  b.Canvas()->SetPixel(-1, 0, clRed);
  EXPECT_EQ(b.Canvas()->Pixel(1, 0), 0xFF0000u);
}

TEST(Bitmap, AssignCopiesSizeAndPixels) {
  TBitmap a, b;
  Paint(a, 3, 4, [](int x, int y) { return Distinct(x, y); });
  a.Palette = 7;
  Paint(b, 1, 1, [](int, int) { return 0u; });
  b.Assign(a);
  EXPECT_EQ(b.Width.get(), 3);
  EXPECT_EQ(b.Height.get(), 4);
  EXPECT_EQ(b.surface().data(), a.surface().data());
  // Written after the copy, to show that the two bitmaps do not share their pixels.
  a.surface().set_pixel(0, 0, 0);
  EXPECT_EQ(b.surface().pixel(0, 0), Distinct(0, 0));  // its own copy
}

// A little writer of BMP files.
struct BmpSpec {
  int bits;  // 1, 4, 8 (palette), 16 (5-5-5), 24, 32
  int w, h;
  // Rows are stored from the top, which the header states by a negative height.
  bool top_down = false;
  std::vector<u32> palette;            // 0x00RRGGBB
  // An index up to 8 bits, a 0x00RRGGBB colour above that.
  std::function<u32(int, int)> value;  // a palette index, or a colour
  // A loader must drop this byte, or it would end up in the top byte of the pixel, which is kept
  // 0.
  std::uint8_t fourth_byte = 0;        // the unused byte of 32-bit pixels
};

// Appends the lowest byte first, as BMP files need whatever the machine's own byte order is: 40 in
// four bytes becomes 28 00 00 00 in hex.
void Le(std::string& s, u32 v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string BmpHeaders(int bits, int w, int h, u32 compression, const std::vector<u32>& palette,
                       std::size_t image_bytes) {
  std::string s = "BM";
  // Where the pixels start: the file header of 14 bytes, the info header of 40, then 4 bytes for
  // each palette entry. With four colours that is 70.
  const u32 offset = 14 + 40 + 4 * static_cast<u32>(palette.size());
  Le(s, offset + static_cast<u32>(image_bytes), 4);
  Le(s, 0, 4);
  Le(s, offset, 4);
  Le(s, 40, 4);
  Le(s, static_cast<u32>(w), 4);
  // A negative height keeps its bits through the cast, and the reader takes it as a signed number
  // again.
  Le(s, static_cast<u32>(h), 4);
  Le(s, 1, 2);
  Le(s, static_cast<u32>(bits), 2);
  Le(s, compression, 4);
  Le(s, static_cast<u32>(image_bytes), 4);
  Le(s, 2835, 4);
  Le(s, 2835, 4);
  Le(s, static_cast<u32>(palette.size()), 4);
  Le(s, 0, 4);
  for (u32 c : palette) Le(s, c, 4);  // B, G, R, 0
  return s;
}

std::string MakeBmp(const BmpSpec& b) {
  // Rows are filled up to a multiple of 4 bytes. Five pixels of 24 bits need 15 bytes: (120 + 31)
  // / 32 = 4 words, so 16 bytes.
  const std::size_t row_bytes = ((static_cast<std::size_t>(b.w) * b.bits + 31) / 32) * 4;
  std::string pixels;
  for (int i = 0; i < b.h; ++i) {
    // BMP rows normally run from the bottom up, so the first row written is y = h - 1.
    const int y = b.top_down ? i : b.h - 1 - i;
    std::string row;
    if (b.bits < 8) {
      row.assign(row_bytes, '\0');
      for (int x = 0; x < b.w; ++x) {
        const int bit = x * b.bits;
        // The leftmost pixel sits in the highest bits of its byte. With 4 bits a pixel, x = 0 is
        // shifted by 4 and x = 1 by 0.
        const int shift = 8 - b.bits - bit % 8;
        row[bit / 8] = static_cast<char>(static_cast<unsigned char>(row[bit / 8]) | (b.value(x, y) << shift));
      }
    } else {
      for (int x = 0; x < b.w; ++x) {
        const u32 v = b.value(x, y);
        if (b.bits == 8) Le(row, v, 1);
        // Keeps the top five bits of each channel, red highest, so white becomes 0x7FFF. The three
        // bits dropped are why the 16-bit case needs colours that survive the round trip.
        if (b.bits == 16) Le(row, ((v >> 19) & 0x1F) << 10 | ((v >> 11) & 0x1F) << 5 | ((v >> 3) & 0x1F), 2);
        // The three low bytes go out as blue, green, red, the order the file needs.
        if (b.bits == 24) Le(row, v, 3);
        if (b.bits == 32) Le(row, v | static_cast<u32>(b.fourth_byte) << 24, 4);
      }
      row.resize(row_bytes, '\0');
    }
    pixels += row;
  }
  return BmpHeaders(b.bits, b.w, b.top_down ? -b.h : b.h, 0, b.palette, pixels.size()) + pixels;
}

using testenv::TempFolder;

const std::vector<u32> kPalette16 = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                     0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                     0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

TEST(BitmapFile, LoadsEveryDepth) {
  std::vector<u32> palette256(256);
  // The multiplication comes before the mask: index 2 gives 0x020406, and larger products are cut
  // to 24 bits.
  for (int i = 0; i < 256; ++i) palette256[i] = static_cast<u32>(i) * 0x010203u & 0xFFFFFF;
  palette256[0] = 0x000000;
  palette256[255] = 0xFFFFFF;
  // 5-bit fields widened with their top bits repeated: 31 -> 0xFF, 16 -> 0x84, 24 -> 0xC6, 1 -> 0x08.
  const u32 fives[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x848484, 0x08FF84, 0x0000C6};
  struct Case {
    const char* name;
    BmpSpec bmp;
    std::function<u32(int, int)> colour;  // the colour expected at (x, y)
  };
  const std::vector<Case> cases = {
      {"1 bit",
       {1, 13, 3, false, {0x102030, 0xF0E0D0}, [](int x, int y) { return static_cast<u32>((x + y) % 2); }},
       [](int x, int y) { return (x + y) % 2 ? 0xF0E0D0u : 0x102030u; }},
      {"4 bits",
       {4, 7, 5, false, kPalette16, [](int x, int y) { return static_cast<u32>((x * 3 + y) % 16); }},
       [](int x, int y) { return kPalette16[(x * 3 + y) % 16]; }},
      {"8 bits",
       {8, 5, 4, false, palette256, [](int x, int y) { return static_cast<u32>((x * 37 + y * 101) % 256); }},
       [&](int x, int y) { return palette256[(x * 37 + y * 101) % 256]; }},
      {"8 bits top-down",
       {8, 3, 3, true, palette256, [](int x, int y) { return static_cast<u32>(x + 3 * y); }},
       [&](int x, int y) { return palette256[x + 3 * y]; }},
      {"16 bits",
       {16, 3, 3, false, {}, [&](int x, int y) { return fives[(x + 3 * y) % 8]; }},
       [&](int x, int y) { return fives[(x + 3 * y) % 8]; }},
      {"24 bits",
       {24, 5, 3, false, {}, [](int x, int y) { return Distinct(x, y); }},
       [](int x, int y) { return Distinct(x, y); }},
      {"32 bits",
       {32, 4, 2, false, {}, [](int x, int y) { return Distinct(x, y, 2); }, 0x7F},
       [](int x, int y) { return Distinct(x, y, 2); }},
  };
  TempFolder dir;
  for (const auto& c : cases) {
    // Each case overwrites the same file, and loads it into a fresh bitmap.
    const auto path = dir.write("p.bmp", MakeBmp(c.bmp));
    TBitmap b;
    int changes = 0;
    b.OnChange = [&] { ++changes; };
    ASSERT_NO_THROW(b.LoadFromFile(path)) << c.name;
    // A load changes both size and pixels, but must report this once.
    EXPECT_EQ(changes, 1) << c.name;
    ASSERT_EQ(b.Width.get(), c.bmp.w) << c.name;
    ASSERT_EQ(b.Height.get(), c.bmp.h) << c.name;
    for (int y = 0; y < c.bmp.h; ++y)
      for (int x = 0; x < c.bmp.w; ++x)
        EXPECT_EQ(b.surface().pixel(x, y), c.colour(x, y)) << c.name << " " << x << "," << y;
  }
}

TEST(BitmapFile, LoadsRunLengthEncoded8Bits) {
  // 4 x 2, bottom row first: four of index 1; then two of 2 and two of 3.
  const std::string data = std::string("\x04\x01\x00\x00\x02\x02\x02\x03\x00\x01", 10);
  const std::vector<u32> palette = {0x000000, 0x112233, 0x445566, 0x778899};
  TempFolder dir;
  // A positive height means that the runs start with the bottom row, so the run of four lands in
  // row 1. In the data each pair is a count and an index; 00 00 ends a row and 00 01 ends the
  // picture.
  const auto path = dir.write("rle.bmp", BmpHeaders(8, 4, 2, 1 /* RLE8 */, palette, data.size()) + data);
  TBitmap b;
  b.LoadFromFile(path);
  ASSERT_EQ(b.Width.get(), 4);
  ASSERT_EQ(b.Height.get(), 2);
  EXPECT_EQ(Row(b, 1), (std::vector<u32>{0x112233, 0x112233, 0x112233, 0x112233}));
  EXPECT_EQ(Row(b, 0), (std::vector<u32>{0x445566, 0x445566, 0x778899, 0x778899}));
}

TEST(BitmapFile, FailuresKeepTheOldPicture) {
  TempFolder dir;
  struct Case {
    const char* name;
    std::string path;
    // Tells the two kinds of failure apart: a file that cannot be opened, and one that opens but
    // holds no valid picture.
    bool open_error;
    std::string message;
  };
  const std::string missing = dir.file("missing.bmp");
  // The paths appear in the expected messages exactly as they were passed in. The FIFO is only
  // named here; it is made before the loop that loads it.
  std::vector<Case> cases = {
      {"missing", missing, true, "Cannot open file \"" + missing + "\". No such file or directory"},
      {"garbage", dir.write("garbage.bmp", "this is not a picture at all, just some text"), false,
       "Bitmap image \"" + dir.file("garbage.bmp") + "\" is not valid"},
      {"empty", dir.write("empty.bmp", ""), false, "Bitmap image \"" + dir.file("empty.bmp") + "\" is not valid"},
      {"an endless device", "/dev/zero", true, "Cannot open file \"/dev/zero\". Not a regular file"},
      {"a FIFO", dir.file("fifo.bmp"), true, "Cannot open file \"" + dir.file("fifo.bmp") + "\". Not a regular file"},
      {"a folder", dir.file(""), true, "Cannot open file \"" + dir.file("") + "\". Is a directory"},
      {"header only",
       dir.write("cut.bmp", MakeBmp({24, 4, 4, false, {}, [](int, int) { return 0u; }}).substr(0, 20)), false,
       "Bitmap image \"" + dir.file("cut.bmp") + "\" is not valid"},
  };
  // A few bytes of run-length data that would make a picture of 4097 x 4096 pixels (64 MB) and
  // one of 4096 x 4096, the largest accepted: the size is refused before anything is allocated.
  const std::string end_of_picture("\x00\x01", 2);
  const std::string huge = BmpHeaders(8, 4097, 4096, 1, {0, 0xFFFFFF}, 2) + end_of_picture;
  cases.push_back({"too many pixels", dir.write("huge.bmp", huge), false,
                   "Bitmap image \"" + dir.file("huge.bmp") + "\" is not valid"});
  {
    TBitmap largest;
    // The negative height is a top-down picture, so the limit must be checked on its absolute
    // value: 4096 x 4096 is 16777216 pixels, and one column more is refused.
    largest.LoadFromFile(dir.write("largest.bmp", BmpHeaders(8, 4096, -4096, 1, {0, 0xFFFFFF}, 2) + end_of_picture));
    EXPECT_EQ(largest.Width.get(), 4096);
    EXPECT_EQ(largest.Height.get(), 4096);
  }
  // Nobody ever writes into the FIFO: a loader that waited on it would wait for good.
  ASSERT_EQ(::mkfifo(dir.file("fifo.bmp").c_str(), 0600), 0);
  for (const auto& c : cases) {
    TBitmap b;
    Paint(b, 3, 2, [](int x, int y) { return Distinct(x, y); });
    // A copy of the pixels, not a reference, or the comparison after the failed load would compare
    // the surface with itself.
    const auto before = b.surface().data();
    try {
      b.LoadFromFile(c.path);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const EFOpenError& e) {
      // The type of the exception must match the kind of failure, not just its text.
      EXPECT_TRUE(c.open_error) << c.name;
      EXPECT_EQ(e.Message(), c.message) << c.name;
    } catch (const EInvalidGraphic& e) {
      EXPECT_FALSE(c.open_error) << c.name;
      EXPECT_EQ(e.Message(), c.message) << c.name;
    }
    // A failed load must not have resized or cleared the bitmap before it found the error.
    EXPECT_EQ(b.Width.get(), 3) << c.name;
    EXPECT_EQ(b.Height.get(), 2) << c.name;
    EXPECT_EQ(b.surface().data(), before) << c.name;
  }
}

TEST(BitmapFile, SavesA24BitPictureThatLoadsBack) {
  TempFolder dir;
  TBitmap a, b;
  Paint(a, 5, 3, [](int x, int y) { return Distinct(x, y, 1); });  // 15-byte rows: padded
  a.SaveToFile(dir.file("out.bmp"));
  std::ifstream in(dir.file("out.bmp"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The headers take 54 bytes without a palette, and each row of 15 bytes is filled up to 16: 102
  // bytes in all.
  ASSERT_EQ(bytes.size(), 54u + 16u * 3u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  // The bit count lies 14 bytes into the info header, which itself starts at byte 14.
  EXPECT_EQ(static_cast<unsigned char>(bytes[28]), 24);
  b.LoadFromFile(dir.file("out.bmp"));
  EXPECT_EQ(b.surface().width(), 5);
  EXPECT_EQ(b.surface().data(), a.surface().data());
}

// ---------------------------------------------------------------------------------------------
// Fonts and text.

TEST(Font, SizeAndHeightAreTwoViewsOfOneValue) {
  TFont f;
  EXPECT_EQ(f.Name.get(), SJ("ＭＳ Ｐゴシック"));
  // Size is in points and height in pixels at 96 to the inch: 12 * 72 / 96 = 9. Both directions
  // round to the nearest whole number.
  EXPECT_EQ(f.Height(), 12);
  EXPECT_EQ(f.Size(), 9);
  int changes = 0;
  f.OnChange = [&] { ++changes; };
  f.SetSize(20);
  EXPECT_EQ(f.Height(), 27);  // 20 * 96 / 72 = 26.67
  EXPECT_EQ(f.Size(), 20);
  f.SetHeight(13);
  // Setting a height of 13 reports size 10, though the exact value is 9.75. The height itself is
  // what is kept.
  EXPECT_EQ(f.Size(), 10);  // 9.75
  f.SetSize(8);
  EXPECT_EQ(f.Height(), 11);  // 10.67
  f.Color = clWhite;
  // Two sizes, one height and one colour: each setter notifies once.
  EXPECT_EQ(changes, 4);
  TFont g;
  g.Assign(f);
  EXPECT_EQ(g.Height(), 11);
  EXPECT_EQ(g.Color.get(), clWhite);
}

TEST(Font, WindowsFacesMapToInstalledFamilies) {
  const std::pair<std::string, std::string> faces[] = {
      {SJ("ＭＳ Ｐ明朝"), "IPAPMincho"},  {SJ("ＭＳ 明朝"), "IPAMincho"},
      {SJ("ＦＡ Ｐ 明朝"), "IPAPMincho"}, {SJ("ＭＳ Ｐゴシック"), "IPAPGothic"},
      {SJ("ＭＳ ゴシック"), "IPAGothic"}, {SJ("HG正楷書体-PRO"), "AoyagiKouzanFontT"},
      {"Footlight MT Light", "C059"},     {"matura mt script capitals", "Z003"},
      {"No Such Face", "IPAPGothic"},     {"", "IPAPGothic"},
  };
  // Letter case does not matter for a face name, and an unknown or empty name falls back to
  // IPAPGothic. The face is turned into UTF-8 only to make a failure readable.
  for (const auto& [face, family] : faces) EXPECT_EQ(MappedFamily(face), family) << Cp932ToUtf8(face);
}

TEST(Sjis, RoundTripsTheCharactersStrictShiftJisLacks) {
  // The second byte of one of these characters is 0x5C, the code of a backslash, and 0xB1 is a
  // whole character in a single byte. A converter that works byte by byte would get one of them
  // wrong.
  const std::pair<std::string, std::string> chars[] = {{"\x87\x40", "①"},  {"\x81\x60", "～"},
                                                       {"\x83\x5C", "ソ"}, {"\x82\xA0", "あ"},
                                                       {"\xB1", "ｱ"},      {"A\\", "A\\"}};
  for (const auto& [cp932, utf8] : chars) {
    EXPECT_EQ(Cp932ToUtf8(cp932), utf8);
    EXPECT_EQ(Utf8ToCp932(utf8), cp932);
  }
  EXPECT_EQ(SJ("①～ソ"), "\x87\x40\x81\x60\x83\x5C");
}

TEST(Sjis, ReplacesWhatDoesNotConvert) {
  // The literal is split because a 'b' straight after \xFF would be read as another hex digit.
  EXPECT_EQ(Cp932ToUtf8("a\xFF"
                        "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(Cp932ToUtf8("a\x82"), "a\xEF\xBF\xBD");     // cut-off double byte
  // Four bytes of UTF-8 make one character, so they give one question mark, not four.
  EXPECT_EQ(Utf8ToCp932("x\xF0\x9F\x98\x80y"), "x?y");  // no CP932 form
  EXPECT_EQ(Utf8ToCp932("x\xC3"), "x?");                // broken UTF-8
  EXPECT_EQ(Utf8ToCp932(""), "");
  // Long enough to show up a result cut at the size of a small fixed buffer.
  const std::string long_text(5000, 'a');
  EXPECT_EQ(Cp932ToUtf8(long_text), long_text);
}

struct TextCase {
  const char* name;
  bool transparent;
  // May be negative, so that the text is cut by the top left corner.
  int x, y;
};

TEST(Text, DrawsInsideTheAreaItReportsAndNowhereElse) {
  const TextCase cases[] = {
      {"opaque", false, 5, 4}, {"transparent", true, 5, 4}, {"cut at the corner", false, -6, -5}};
  for (const auto& c : cases) {
    TBitmap b;
    Paint(b, 120, 48, [](int, int) { return kSentinel; });
    TCanvas* canvas = b.Canvas();
    canvas->Brush.Color = clBlack;
    canvas->Font.Name = SJ("ＭＳ Ｐ明朝");
    canvas->Font.SetHeight(20);
    canvas->Font.Color = clWhite;
    canvas->SetTextTransparent(c.transparent);
    // The -1 is replaced by the notice; the check after TextOut uses it to make sure there was
    // one.
    TRect area{-1, -1, -1, -1};
    canvas->OnChange = [&](const TRect& r) { area = r; };
    const AnsiString text = SJ("あ漢A");
    const int width = canvas->TextWidth(text);
    EXPECT_GT(width, 20) << c.name;
    canvas->TextOut(c.x, c.y, text);
    ASSERT_NE(area.Left, -1) << c.name;
    EXPECT_EQ(area.Left, std::max(c.x, 0)) << c.name;
    EXPECT_EQ(area.Top, std::max(c.y, 0)) << c.name;
    // Only the left and top edges are clipped in these cases, so the right edge is the start plus
    // the measured width. This ties TextWidth to what TextOut really covers.
    EXPECT_EQ(area.Right, c.x + width) << c.name;
    int text_pixels = 0, kept_inside = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 120; ++x) {
        const u32 v = b.surface().pixel(x, y);
        // Blending the glyph edges must leave the unused top byte at 0.
        ASSERT_EQ(v & 0xFF000000u, 0u) << c.name;
        const bool inside = x >= area.Left && x < area.Right && y >= area.Top && y < area.Bottom;
        if (!inside) {
          ASSERT_EQ(v, kSentinel) << c.name << " outside at " << x << "," << y;
        } else if (v == kSentinel) {
          ++kept_inside;
        } else if (v != 0) {
          // Neither the sentinel nor black, so drawn by a glyph.
          ++text_pixels;
        }
      }
    EXPECT_GT(text_pixels, 30) << c.name;
    if (c.transparent) {
      // Between the strokes transparent text must leave the old pixels; opaque text must cover
      // each of them.
      EXPECT_GT(kept_inside, 0) << c.name;
    } else {
      EXPECT_EQ(kept_inside, 0) << c.name;  // the background is the brush colour
    }
  }
}

// The brush face stands in with empty pictures for most full-width punctuation and digits; those
// characters still show, in full width, and the rest of the text keeps the brush face.
TEST(Text, CharactersTheBrushFaceLeavesBlankStillShow) {
  for (const char* utf8 : {"（", "）", "！", "？", "０", "：", "漢"}) {
    SCOPED_TRACE(utf8);
    TBitmap b;
    Paint(b, 40, 30, [](int, int) { return 0u; });
    TCanvas* canvas = b.Canvas();
    canvas->Brush.Color = clBlack;
    canvas->Font.Name = SJ("HG正楷書体-PRO");
    canvas->Font.SetHeight(20);
    canvas->Font.Color = clWhite;
    canvas->TextOut(0, 0, vcl::Utf8ToCp932(utf8));
    int ink = 0;
    // The ground is black, so any other value is part of the character.
    for (u32 v : b.surface().data()) ink += v != 0;
    EXPECT_GT(ink, 8);
    // A full-width character is as wide as the font is high.
    EXPECT_EQ(canvas->TextWidth(vcl::Utf8ToCp932(utf8)), 20);
  }
  TBitmap b;
  b.Canvas()->Font.Name = SJ("HG正楷書体-PRO");
  b.Canvas()->Font.SetHeight(20);
  // Eight full-width characters of 20 pixels: the ones taken from another face must not change the
  // width of the line.
  EXPECT_EQ(b.Canvas()->TextWidth(SJ("音楽（ＭＩＤＩ）")), 8 * 20);
}

TEST(Text, OutsideTheSurfaceDrawsNothing) {
  TBitmap b;
  Paint(b, 10, 10, [](int, int) { return kSentinel; });
  int changes = 0;
  b.Canvas()->OnChange = [&](const TRect&) { ++changes; };
  b.Canvas()->TextOut(20, 0, SJ("あ"));
  // The start is on the far left, and a single character of the default height cannot reach back
  // to column 0.
  b.Canvas()->TextOut(-500, 3, SJ("あ"));
  b.Canvas()->TextOut(0, 3, "");
  EXPECT_EQ(changes, 0);
  for (u32 v : b.surface().data()) EXPECT_EQ(v, kSentinel);
  TBitmap empty;
  empty.Canvas()->TextOut(0, 0, SJ("あ"));
  EXPECT_EQ(b.Canvas()->TextWidth(""), 0);
}

TEST(CanvasChangeBatch, ReportsTheUnionOnceAndGivesTheNotificationBack) {
  TBitmap b;
  b.SetSize(100, 100);
  std::vector<TRect> reported;
  b.Canvas()->OnChange = [&](const TRect& r) { reported.push_back(r); };
  {
    // While it lives, the batch holds back the canvas's notices and gathers their rectangles.
    TCanvasChangeBatch batch(b.Canvas());
    b.Canvas()->Brush.Color = clBlack;
    b.Canvas()->FillRect(Rect(10, 20, 30, 40));
    b.Canvas()->FillRect(Rect(50, 5, 60, 25));
    EXPECT_TRUE(reported.empty());
    batch.Flush();
    ASSERT_EQ(reported.size(), 1u);
    // The smallest rectangle around both fills: left 10 and bottom 40 come from the first, top 5
    // and right 60 from the second.
    EXPECT_EQ(reported[0], Rect(10, 5, 60, 40));
    batch.Flush();  // nothing new: nothing reported
    // Not flushed by hand: the end of the block has to report it.
    b.Canvas()->FillRect(Rect(0, 0, 1, 1));
  }
  ASSERT_EQ(reported.size(), 2u);  // the rest at the batch's end
  EXPECT_EQ(reported[1], Rect(0, 0, 1, 1));
  // With the batch gone, the handler set before it works again.
  b.Canvas()->FillRect(Rect(2, 2, 3, 3));
  EXPECT_EQ(reported.size(), 3u);  // each change reported again
}

}  // namespace

TEST(ChangeCount, CountsEachChangeAndNothingThatChangesNoPixel) {
  TBitmap from;
  // y stays below 16, so x * 16 + y is different for each pixel.
  Paint(from, 20, 10, [](int x, int y) { return static_cast<u32>(x * 16 + y); });
  TBitmap b;
  b.SetSize(20, 10);
  TCanvas* c = b.Canvas();
  int notices = 0;
  c->OnChange = [&](const TRect&) { ++notices; };
  std::uint64_t last = c->ChangeCount();
  // Each step, and whether it counts as a change.
  const std::vector<std::pair<const char*, std::function<void()>>> changing = {
      {"copy", [&] { c->Draw(0, 0, &from); }},
      {"fill", [&] { c->FillRect(Rect(0, 0, 5, 5)); }},
      {"pixel", [&] { c->SetPixel(7, 7, clRed); }},
      {"resize", [&] { b.SetSize(21, 10); }},
      {"assign", [&] { b.Assign(from); }},
      {"load", [&] {
         // The bitmap already holds these very pixels from the step before, yet a load counts as a
         // change: its contents are not compared.
         from.SaveToFile(testing::TempDir() + "change_count.bmp");
         b.LoadFromFile(testing::TempDir() + "change_count.bmp");
       }},
      {"written straight", [&] {
         // The count cannot see a write that goes past the canvas; the writer has to call
         // SurfaceWritten afterwards.
         b.surface().set_pixel(0, 0, 1);
         b.SurfaceWritten();
       }},
  };
  for (const auto& [what, step] : changing) {
    SCOPED_TRACE(what);
    step();
    // Exactly one for each step, even where size and pixels change together.
    EXPECT_EQ(c->ChangeCount(), last + 1);
    last = c->ChangeCount();
  }
  // The copy, the fill and the single pixel. Resizing, assigning, loading and writing straight
  // raise the count without calling this handler.
  EXPECT_EQ(notices, 3) << "only the canvas's own drawing is reported with its rectangle";
  const std::vector<std::pair<const char*, std::function<void()>>> unchanging = {
      {"copy of the same pixels", [&] { c->Draw(0, 0, &from); c->Draw(0, 0, &from); }},
      {"resize to the same size", [&] { b.SetSize(b.Width, b.Height); }},
      {"drawing outside", [&] { c->FillRect(Rect(50, 50, 60, 60)); c->SetPixel(-1, 0, clRed); }},
  };
  // The last step above changed pixel 0,0. Drawing the picture again first makes the copies below
  // true repeats.
  c->Draw(0, 0, &from);
  last = c->ChangeCount();
  for (const auto& [what, step] : unchanging) {
    SCOPED_TRACE(what);
    step();
    EXPECT_EQ(c->ChangeCount(), last);
  }
}
