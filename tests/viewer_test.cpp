// The book viewer: its placement, the pages and their typing, the page buttons, the animation of
// the figure and the grass, the music and its buttons, and the whole form after a page is typed.
#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/environment.h"
#include "tests/support/golden.h"
#include "tests/support/media_files.h"
#include "vcl/application.h"
#include "vcl/files.h"
#include "vcl/graphics.h"
#include "vcl/sjis.h"
#include "viewer/embedded_pictures.h"
#include "viewer/pages.h"
#include "viewer/quenor.h"

namespace quenor {
namespace {

namespace fs = std::filesystem;
using vcl::TBitmap;

// Pixels are compared as 0xRRGGBB values without alpha, so a picture handed to QImage needs its
// top byte added first.
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;

std::string utf8(const vcl::AnsiString& s) {
  return vcl::Cp932ToUtf8(s);
}

// The characters and lines of each page.
struct PageSize {
  // Counts characters, not bytes: each takes two bytes in CP932, so 49 stands for a text of 98
  // bytes.
  int chars;
  // Follows from chars at 18 to a line, rounded up: 49 needs 3 lines, 90 fills exactly 5 and 93
  // spills into a sixth.
  int lines;
};
// Page n is entry n - 1. When a page's text changes length, its pair has to change here too, or
// the length and line checks fail.
constexpr std::array<PageSize, 16> kPageSizes = {{{49, 3},
                                                  {42, 3},
                                                  {49, 3},
                                                  {40, 3},
                                                  {89, 5},
                                                  {90, 5},
                                                  {86, 5},
                                                  {71, 4},
                                                  {71, 4},
                                                  {83, 5},
                                                  {56, 4},
                                                  {84, 5},
                                                  {93, 6},
                                                  {40, 3},
                                                  {48, 3},
                                                  {24, 2}}};

// The gap from 0xA0 to 0xDF matters: in CP932 it holds the half-width katakana, which are single
// bytes, so a text containing one is refused.
bool IsLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Whether a CP932 string is made only of double-byte characters that convert to Unicode.
bool AllDoubleByte(const vcl::AnsiString& s) {
  if (s.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < s.size(); i += 2) {
    if (!IsLeadByte(static_cast<unsigned char>(s[i]))) return false;
  }
  // EF BF BD is U+FFFD, the mark of a pair without a Unicode counterpart. Converting back must
  // also give the same bytes, which catches a pair that converts but would be written differently.
  // An empty string passes.
  return utf8(s).find("\xEF\xBF\xBD") == std::string::npos && vcl::Utf8ToCp932(utf8(s)) == s;
}

// Pixels of a rectangle of a picture that are not black.
int Ink(const TBitmap& b, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) n += b.surface().pixel(x, y) != kBlack ? 1 : 0;
  return n;
}

// Ink of character cell k of the text area.
int CellInk(TBitmap& moji, int k) {
  // Cells run left to right, then down: at 18 to a line, cell 20 is column 2 of row 1.
  const int x = (k % kCharsPerLine) * kCellSize, y = (k / kCharsPerLine) * kCellSize;
  return Ink(moji, x, y, x + kCellSize, y + kCellSize);
}

// The cells of the text area that hold ink, as a string of '#' and '.' (k from 0 to the last cell
// that fits in the area).
std::string InkedCells(TBitmap& moji) {
  std::string cells;
  // The division drops a partial row at the bottom. The tests count on 18 columns by 10 rows,
  // which is where their 180 comes from.
  const int cols = kCharsPerLine, rows = moji.surface().height() / kCellSize;
  for (int k = 0; k < cols * rows; ++k) cells += CellInk(moji, k) > 0 ? '#' : '.';
  return cells;
}

// What the text's cells should hold: ink for every character but the ideographic blank.
std::string ExpectedCells(const vcl::AnsiString& text, int total) {
  std::string cells;
  // Bytes 81 40 are the ideographic space, which takes up a cell but leaves no ink. The bound i +
  // 1 leaves out a lone last byte.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    cells += text.compare(i, 2, "\x81\x40") == 0 ? '.' : '#';
  // Filling up to total makes ink after the end of the text show as a mismatch.
  cells.resize(static_cast<std::size_t>(total), '.');
  return cells;
}

// SetUp installs the fake screen first, because the form places itself while it is built. A test
// then calls make(), and from there on may use form and moji(). The world is declared before the
// form and so outlives it.
class ViewerTest : public ::testing::Test {
 protected:
  vcl::FakeScreenSize screen;
  void SetUp() override {
    vcl::SetScreenSize(&screen);
    screen.width = 1024;
    screen.height = 768;
  }
  void TearDown() override {
    vcl::SetScreenSize(nullptr);
    // The global is cleared before the form dies, so nothing can reach a destroyed form through
    // it.
    Form1 = nullptr;
    form.reset();
  }
  // May be called again within a test. The new form is built while the old one still exists and
  // Form1 still names the old; the assignment then destroys the old form, and references to it are
  // dead.
  TForm1& make() {
    form = std::make_unique<TForm1>();
    Form1 = form.get();
    return *form;
  }
  TBitmap& moji() { return *form->moji.Picture(); }

  testenv::World world;
  std::unique_ptr<TForm1> form;
};

TEST_F(ViewerTest, EveryPageHasTheLengthOfItsRoleAndOnlyDoubleByteCharacters) {
  // Openings for pages 5 to 15, so page n uses entry n - 5.
  const char* chapters[] = {"第一章「", "第二章「", "第三章「", "第四章「", "第五章「",  "第六章「",
                            "第七章「", "第八章「", "第九章「", "第十章「", "第十一章「"};
  for (int n = 1; n <= kPageCount; ++n) {
    SCOPED_TRACE("page " + std::to_string(n));
    const vcl::AnsiString& text = page_text(n);
    const PageSize want = kPageSizes[static_cast<std::size_t>(n - 1)];
    EXPECT_TRUE(AllDoubleByte(text)) << utf8(text);
    EXPECT_EQ(static_cast<int>(text.size()), 2 * want.chars) << utf8(text);
    // Checks the table against itself: page 6 gives (90 + 17) / 18 = 5 and page 13 gives (93 + 17)
    // / 18 = 6.
    EXPECT_EQ((want.chars + kCharsPerLine - 1) / kCharsPerLine, want.lines);
    const std::string u = utf8(text);
    if (n >= 5 && n <= 15) {
      // With position 0, rfind can match at the very start alone, so this asks whether the text
      // begins with its chapter heading.
      EXPECT_EQ(u.rfind(chapters[n - 5], 0), 0u) << u;
      EXPECT_NE(u.find("」"), std::string::npos) << u;
    }
    if (n == 14 || n == 15) {
      EXPECT_NE(u.find("読むことができない"), std::string::npos) << u;
    }
  }
  EXPECT_EQ(utf8(page_text(3)).rfind("「", 0), 0u);
  EXPECT_NE(utf8(page_text(4)).find("「"), std::string::npos);
  EXPECT_NE(utf8(page_text(16)).find("破り取られ"), std::string::npos);
  EXPECT_TRUE(page_text(0).empty());
  EXPECT_TRUE(page_text(17).empty());
  EXPECT_TRUE(AllDoubleByte(restorers_note()));
}

TEST_F(ViewerTest, StartPlacesTheFormAndTypesPageOneBeforeItIsShown) {
  struct Case {
    int screen_w, screen_h, left, top, height;
  };
  // The expected places fit left = (width - 800) / 2 and top = (height - 640) / 2, so 1024x768
  // gives 112 and 64. A screen 600 high is the exception: 1280x600 would give 240 and -20, but the
  // form must sit at 0, 0.
  const Case cases[] = {
      {1024, 768, 112, 64, 600},
      {800, 600, 0, 0, 600},
      {1280, 600, 0, 0, 600},
      {640, 480, -80, -80, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.screen_w) + "x" + std::to_string(c.screen_h));
    screen.width = c.screen_w;
    screen.height = c.screen_h;
    TForm1& f = make();
    EXPECT_EQ(static_cast<int>(f.Left), c.left);
    EXPECT_EQ(static_cast<int>(f.Top), c.top);
    EXPECT_EQ(static_cast<int>(f.Width), 800);
    EXPECT_EQ(static_cast<int>(f.Height), c.height);
    EXPECT_FALSE(f.Visible);
    EXPECT_EQ(current_page, 1);
    // The cursor must be back at 0 once a page is typed, so that the next page starts from its
    // first character.
    EXPECT_EQ(page_text_cursor, 0);
    EXPECT_EQ(utf8(f.page_l.Caption), "1ページ");
    EXPECT_EQ(InkedCells(moji()), ExpectedCells(page_text(1), 180));
    EXPECT_TRUE(f.mid_p.Playing());
    EXPECT_TRUE(world.dialogs.shown.empty());
  }
}

TEST_F(ViewerTest, TheDesignPlacesEveryComponentWithItsCaptionAndFont) {
  TForm1& f = make();
  struct Design {
    const vcl::TControl* c;
    int left, top, width, height;  // width and height 0: sized to the caption
    // A null caption skips the comparison in the loop; the text of Label3 is checked afterwards
    // against restorers_note().
    const char* caption;
    // Zero marks a picture: the loop goes on to the next row before captions and fonts, so the
    // empty captions of those rows are not compared.
    int pixels;
    vcl::TColor colour;
  };
  const Design design[] = {
      {&f.Image, 0, 0, 320, 223, "", 0, 0},
      {&f.moji, 16, 296, 465, 261, "", 0, 0},
      {&f.page_l, 16, 264, 0, 0, "1ページ", 19, vcl::clWhite},
      {&f.Label2, 396, 16, 0, 0, "zada", 37, vcl::clWhite},
      {&f.Label3, 416, 76, 309, 109, nullptr, 21, vcl::clWhite},
      {&f.SpeedButton5, 712, 144, 73, 41, "閉じる", 19, vcl::clWindowText},
      {&f.SpeedButton2, 568, 192, 109, 41, "前へ", 19, vcl::clWindowText},
      {&f.SpeedButton1, 676, 192, 109, 41, "次へ", 19, vcl::clWindowText},
      {&f.Label1, 520, 252, 0, 0, "音楽（ＭＩＤＩ）", 19, vcl::clWhite},
      {&f.SpeedButton3, 676, 240, 57, 41, "オン", 19, vcl::clWindowText},
      {&f.SpeedButton4, 732, 240, 53, 41, "オフ", 19, vcl::clWindowText},
      {&f.Image1, 528, 304, 257, 257, "", 0, 0},
  };
  for (const Design& d : design) {
    SCOPED_TRACE(d.c->Name);
    EXPECT_EQ(static_cast<int>(d.c->Left), d.left);
    EXPECT_EQ(static_cast<int>(d.c->Top), d.top);
    if (d.width > 0) {
      EXPECT_EQ(static_cast<int>(d.c->Width), d.width);
      EXPECT_EQ(static_cast<int>(d.c->Height), d.height);
    }
    EXPECT_TRUE(d.c->Visible);
    if (d.pixels == 0) continue;
    if (d.caption) {
      EXPECT_EQ(utf8(d.c->Caption), d.caption);
    }
    EXPECT_EQ(utf8(d.c->Font.Name), "HG正楷書体-PRO");
    EXPECT_EQ(d.c->Font.Height(), d.pixels);
    EXPECT_EQ(static_cast<vcl::TColor>(d.c->Font.Color), d.colour);
  }
  EXPECT_EQ(f.Label3.Caption.get(), restorers_note());
  EXPECT_TRUE(f.Label3.WordWrap);
  EXPECT_FALSE(f.Label3.AutoSize);
  // These hold the working pictures of the animation (mask, frame sheet, back buffer and
  // background), which must not appear on the form themselves.
  for (const vcl::TImage* hidden : {&f.mask, &f.opcg, &f.mem, &f.bak})
    EXPECT_FALSE(hidden->Visible) << hidden->Name;
  EXPECT_EQ(static_cast<vcl::TColor>(f.Color), vcl::clBlack);
  EXPECT_EQ(static_cast<std::uint32_t>(f.Timer1.Interval), 100u);
  EXPECT_TRUE(f.Timer1.Enabled);
}

TEST_F(ViewerTest, EveryPageIsTypedEighteenCharactersALineIntoItsCells) {
  TForm1& f = make();
  // One form shows all the pages in turn, so ink left from a longer page would turn up as extra
  // '#' on a shorter one, as from page 13 to 14.
  for (int n = 1; n <= kPageCount; ++n) {
    SCOPED_TRACE("page " + std::to_string(n));
    f.show_page(static_cast<uint8_t>(n));
    EXPECT_EQ(utf8(f.page_l.Caption), std::to_string(n) + "ページ");
    const std::string cells = InkedCells(moji());
    EXPECT_EQ(cells, ExpectedCells(page_text(n), static_cast<int>(cells.size())));
    // Takes the line of the last inked cell: on page 13 that is cell 92, and 92 / 18 + 1 = 6.
    const int lines = static_cast<int>(cells.find_last_of('#')) / kCharsPerLine + 1;
    EXPECT_EQ(lines, kPageSizes[static_cast<std::size_t>(n - 1)].lines);
    EXPECT_EQ(page_text_cursor, 0);
  }
  // Page 13: five full lines and three characters of a sixth; nothing below or beside them.
  f.show_page(13);
  EXPECT_EQ(InkedCells(moji()).substr(90, 18), "###...............");
  // Covers the area from the fourth cell of the sixth line to the lower right corner; the next
  // check covers the strip right of the eighteenth column.
  EXPECT_EQ(Ink(moji(), 3 * kCellSize, 5 * kCellSize, 465, 261), 0);
  EXPECT_EQ(Ink(moji(), 18 * kCellSize, 0, 465, 261), 0);
}

TEST_F(ViewerTest, NumbersOutsideTheBookShowAnEmptyAreaAndAnOddTextEndsWithItsLastByteAlone) {
  TForm1& f = make();
  // The page number is a byte: 0 and 17 lie just outside the book and 255 is the largest value.
  // The number is kept and shown as given, not moved to the nearest page.
  for (int n : {0, 17, 255}) {
    f.show_page(static_cast<uint8_t>(n));
    EXPECT_EQ(current_page, n);
    EXPECT_EQ(utf8(f.page_l.Caption), std::to_string(n) + "ページ");
    EXPECT_EQ(Ink(moji(), 0, 0, 465, 261), 0) << n;
  }
  f.type_page_text("ABC");  // "AB" in the first cell, "C" alone in the second
  EXPECT_EQ(InkedCells(moji()).substr(0, 3), "##.");
  // The cells of "ABC" still hold ink here, so this shows that typing an empty text clears the
  // area.
  f.type_page_text("");
  EXPECT_EQ(Ink(moji(), 0, 0, 465, 261), 0);
}

TEST_F(ViewerTest, NextAndPreviousStopAtTheEndsAndRetypeThePageFromAnEmptyArea) {
  TForm1& f = make();
  struct Case {
    int from;
    bool next;
    int to;
  };
  const Case cases[] = {{1, false, 1},  {1, true, 2},   {2, false, 1},
                        {15, true, 16}, {16, true, 16}, {16, false, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + (c.next ? " next" : " previous"));
    f.show_page(static_cast<uint8_t>(c.from));
    // A mark where no page has ink: only a fresh clear of the area removes it.
    moji().Canvas()->SetPixel(460, 258, vcl::clWhite);
    (c.next ? f.SpeedButton1 : f.SpeedButton2).Click();
    EXPECT_EQ(current_page, c.to);
    EXPECT_EQ(utf8(f.page_l.Caption), std::to_string(c.to) + "ページ");
    // The mark must go even in the rows where the page stays at an end of the book, so a click
    // there clears and types again too.
    EXPECT_EQ(moji().surface().pixel(460, 258), kBlack);
    EXPECT_EQ(InkedCells(moji()), ExpectedCells(page_text(c.to), 180));
  }
}

// The animation area as the two sprites over the background should make it: the figure's frame,
// then the grass band's frame over it, each opaque where its sheet is not pure white.
std::vector<std::uint32_t> ExpectedScene(TForm1& f, int figure_frame, int grass_frame) {
  // The scene is built from the form's own background and sheet, so it checks how they are put
  // together, not what they look like.
  const vcl::TSurface& bak = f.bak.Picture()->surface();
  const vcl::TSurface& sheet = f.opcg.Picture()->surface();
  std::vector<std::uint32_t> scene;
  for (int y = 0; y < 223; ++y) {
    for (int x = 0; x < 320; ++x) {
      std::uint32_t p = bak.pixel(x, y);
      if (x >= 150 && x < 182 && y >= 135 && y < 215) {
        // The figure's frames lie side by side from row 55 of the sheet: in frame 1, scene pixel
        // (160, 140) comes from sheet pixel (42, 60).
        const std::uint32_t s = sheet.pixel(figure_frame * 32 + x - 150, 55 + y - 135);
        if (s != kWhite) p = s;
      }
      // The grass band fills the bottom 48 rows. It is applied after the figure, so its opaque
      // pixels cover the figure in rows 175 to 214.
      if (y >= 175) {
        const std::uint32_t s = sheet.pixel(grass_frame * 320 + x, y - 175);
        if (s != kWhite) p = s;
      }
      // Stored row by row, so pixel (x, y) is entry y * 320 + x. Shown uses the same order, and
      // the whole-form test indexes by it.
      scene.push_back(p);
    }
  }
  return scene;
}

std::vector<std::uint32_t> Shown(TForm1& f) {
  const vcl::TSurface& s = f.Image.Picture()->surface();
  std::vector<std::uint32_t> out;
  for (int y = 0; y < 223; ++y)
    for (int x = 0; x < 320; ++x) out.push_back(s.pixel(x, y));
  return out;
}

TEST_F(ViewerTest, TheFigureKeepsEachFrameSixTicksAndTheGrassChangesEveryTick) {
  TForm1& f = make();
  // If two frames looked alike, the checks on each tick could not tell a frame that changed from
  // one that stood still.
  ASSERT_NE(ExpectedScene(f, 0, 0), ExpectedScene(f, 1, 0));
  ASSERT_NE(ExpectedScene(f, 0, 0), ExpectedScene(f, 0, 1));
  const vcl::TSurface background = f.bak.Picture()->surface();
  for (int tick = 1; tick <= 14; ++tick) {
    SCOPED_TRACE("tick " + std::to_string(tick));
    world.scheduler.Advance(100);
    // Ticks 1 to 6 show frame 0, 7 to 12 frame 1, and 13 starts the cycle again; fourteen ticks
    // therefore take in the wrap.
    const int figure = tick <= 6 ? 0 : tick <= 12 ? 1 : 0;
    const int grass = (tick - 1) % 2;
    EXPECT_TRUE(Shown(f) == ExpectedScene(f, figure, grass));
    // The back buffer holds the plain background again.
    const vcl::TSurface& mem = f.mem.Picture()->surface();
    int differ = 0;
    for (int y = 0; y < 223; ++y)
      for (int x = 0; x < 320; ++x) differ += mem.pixel(x, y) != background.pixel(x, y) ? 1 : 0;
    // If the sprites stayed in the buffer, the old ones would remain visible beneath the frames of
    // the next tick.
    EXPECT_EQ(differ, 0);
  }
}

TEST_F(ViewerTest, TheSheetHoldsItsFramesInTheirRowsOnPureWhite) {
  TForm1& f = make();
  const vcl::TSurface& sheet = f.opcg.Picture()->surface();
  ASSERT_EQ(sheet.width(), 640);
  ASSERT_EQ(sheet.height(), 180);
  EXPECT_EQ(f.bak.Picture()->surface().width(), 320);
  EXPECT_EQ(f.bak.Picture()->surface().height(), 223);
  EXPECT_EQ(f.Image1.Picture()->surface().width(), 256);
  EXPECT_EQ(f.Image1.Picture()->surface().height(), 256);
  auto opaque = [&](int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += sheet.pixel(x, y) != kWhite ? 1 : 0;
    return n;
  };
  EXPECT_GT(opaque(0, 0, 320, 48), 320 * 8);    // grass frame 0, its turf and blades
  EXPECT_GT(opaque(320, 0, 640, 48), 320 * 8);  // grass frame 1
  EXPECT_LT(opaque(0, 0, 320, 48), 320 * 48);   // with gaps between the blades
  EXPECT_EQ(opaque(0, 48, 640, 55), 0);
  EXPECT_GT(opaque(0, 55, 32, 135), 32 * 40);  // the figure's two frames
  EXPECT_GT(opaque(32, 55, 64, 135), 32 * 40);
  EXPECT_EQ(opaque(64, 55, 640, 180), 0);
  EXPECT_EQ(opaque(0, 135, 640, 180), 0);
  // The mask: black where the sheet is white, white elsewhere; below the sheet white, as made.
  const vcl::TSurface& mask = f.mask.Picture()->surface();
  ASSERT_EQ(mask.width(), 640);
  ASSERT_EQ(mask.height(), 200);
  int wrong = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 640; ++x) {
      // The mask is 20 rows taller than the sheet. The row test comes first, so the sheet is not
      // read below its last row, 179.
      const std::uint32_t want = y >= 180 || sheet.pixel(x, y) != kWhite ? kWhite : kBlack;
      wrong += mask.pixel(x, y) != want ? 1 : 0;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(f.mem.Picture()->surface().height(), 224);
  EXPECT_THROW(load_embedded_picture("none.bmp", *f.mem.Picture()), vcl::EInvalidGraphic);
  // 8-bit pictures whose palettes have black first and pure white last, as the masks need.
  ASSERT_EQ(kEmbeddedPictureCount, 3);
  for (int i = 0; i < kEmbeddedPictureCount; ++i) {
    EXPECT_EQ(kEmbeddedPictures[i].palette[0], kBlack) << kEmbeddedPictures[i].name;
    EXPECT_EQ(kEmbeddedPictures[i].palette[255], kWhite) << kEmbeddedPictures[i].name;
  }
}

TEST_F(ViewerTest, OffStopsTheMusicOnStartsItAgainFromTheBeginningAndItLoops) {
  // Written before make(), because the form loads and starts its music while it is built.
  world.write("oct06.mid", testenv::Midi(500000, 4, 240));  // four notes of 250 ms
  TForm1& f = make();
  ASSERT_TRUE(f.mid_p.Playing());
  EXPECT_EQ(f.mid_p.LengthMs(), 1000);
  // Stops one millisecond short of the end at 1000; the next two carry the piece across it.
  world.scheduler.Advance(999);
  EXPECT_GE(f.mid_p.PositionMs(), 990);
  world.scheduler.Advance(2);  // the end: played again at once
  EXPECT_TRUE(f.mid_p.Playing());
  EXPECT_LE(f.mid_p.PositionMs(), 2);

  f.SpeedButton4.Click();  // オフ
  EXPECT_FALSE(f.mid_p.Playing());
  // Three lengths of the piece: a loop still armed would have begun again by now.
  world.scheduler.Advance(3000);  // nothing restarts it
  EXPECT_FALSE(f.mid_p.Playing());
  f.SpeedButton4.Click();  // オフ with nothing playing
  EXPECT_FALSE(f.mid_p.Playing());

  f.SpeedButton3.Click();  // オン
  EXPECT_TRUE(f.mid_p.Playing());
  world.scheduler.Advance(600);
  EXPECT_GE(f.mid_p.PositionMs(), 590);
  f.SpeedButton3.Click();  // オン while it plays: from the beginning
  EXPECT_LE(f.mid_p.PositionMs(), 2);
  world.scheduler.Advance(2500);
  EXPECT_TRUE(f.mid_p.Playing());
  EXPECT_TRUE(world.dialogs.shown.empty());
}

TEST_F(ViewerTest, MissingOrBrokenMusicIsReportedAndTheViewerGoesOnWithoutIt) {
  struct Case {
    const char* what;
    bool present;
    const char* bytes;
  };
  const Case cases[] = {{"missing", false, ""}, {"broken", true, "MThd not really a midi file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The world lasts through both cases, so the messages are counted from zero for each.
    world.dialogs.shown.clear();
    if (c.present) {
      world.write("oct06.mid", c.bytes);
    } else {
      world.remove("oct06.mid");
    }
    TForm1& f = make();
    ASSERT_EQ(world.dialogs.shown.size(), 1u);
    EXPECT_EQ(utf8(world.dialogs.shown[0]), "midiファイルロード失敗です");
    EXPECT_FALSE(f.mid_p.Playing());
    EXPECT_EQ(InkedCells(moji()), ExpectedCells(page_text(1), 180));
    f.SpeedButton4.Click();  // オフ: the failed stop is ignored
    EXPECT_EQ(world.dialogs.shown.size(), 1u);
    f.SpeedButton3.Click();  // オン: reported again
    EXPECT_EQ(world.dialogs.shown.size(), 2u);
    f.SpeedButton1.Click();
    EXPECT_EQ(current_page, 2);
    world.scheduler.Advance(300);
  }
}

TEST_F(ViewerTest, MusicIsLookedUpInsideTheProgramFolderOnly) {
  // A playable piece above the program folder is never opened.
  const fs::path inner = world.folder() / "bin";
  // The program folder gets its own copy so that the form starts with music playing; the file
  // above it is the one to be refused.
  fs::create_directories(inner);
  fs::copy_file(world.file("oct06.mid"), inner / "oct06.mid");
  vcl::SetProgramFolder(inner.string() + "/");
  TForm1& f = make();
  ASSERT_TRUE(f.mid_p.Playing());
  // The path leads to a real, playable file, so the failure comes from the folder rule and not
  // from a missing file.
  f.play_viewer_music("../oct06.mid");
  EXPECT_FALSE(f.mid_p.Playing());
  ASSERT_EQ(world.dialogs.shown.size(), 1u);
  EXPECT_EQ(utf8(world.dialogs.shown[0]), "midiファイルロード失敗です");
  f.play_viewer_music("");  // nothing
  EXPECT_EQ(world.dialogs.shown.size(), 1u);
}

TEST_F(ViewerTest, CloseHidesTheForm) {
  TForm1& f = make();
  f.Show();
  EXPECT_TRUE(f.Visible);
  f.SpeedButton5.Click();
  EXPECT_FALSE(f.Visible);
}

// The whole form after page 5 is typed, against its golden picture (tests/golden/viewer_page5.png,
// rewritten with TUVANE_UPDATE_GOLDEN=1), and the parts that follow from the design alone.
TEST_F(ViewerTest, TheFormAfterPageFive) {
  TForm1& f = make();
  f.Show();
  world.scheduler.Advance(100);  // one tick of the animation
  // The clicks take no scheduler time, so the animation still stands at its first tick, with both
  // frames at 0.
  for (int i = 0; i < 4; ++i) f.SpeedButton1.Click();
  ASSERT_EQ(current_page, 5);
  TBitmap shot;
  f.Grab(shot);
  ASSERT_EQ(shot.surface().width(), 800);
  ASSERT_EQ(shot.surface().height(), 600);
  QImage image(800, 600, QImage::Format_RGB32);
  // The RGB32 format wants FF in its top byte, which the surface's pixels lack; hence the OR.
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) image.setPixel(x, y, 0xFF000000u | shot.surface().pixel(x, y));

  // The animation and the illustration as drawn; black between the parts.
  const std::vector<std::uint32_t> scene = ExpectedScene(f, 0, 0);
  int wrong = 0;
  for (int y = 0; y < 223; ++y)
    for (int x = 0; x < 320; ++x)
      wrong += shot.surface().pixel(x, y) != scene[static_cast<std::size_t>(y * 320 + x)];
  EXPECT_EQ(wrong, 0);
  wrong = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      wrong += shot.surface().pixel(528 + x, 304 + y) != f.Image1.Picture()->surface().pixel(x, y) ? 1 : 0;
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(Ink(shot, 0, 223, 16, 600), 0);
  EXPECT_EQ(Ink(shot, 320, 230, 500, 260), 0);
  EXPECT_EQ(Ink(shot, 16, 296 + 5 * kCellSize, 16 + 465, 296 + 261), 0);  // below page 5's lines
  EXPECT_GT(Ink(shot, 16, 296, 16 + 432, 296 + 5 * kCellSize), 500);
  // The buttons' faces.
  for (const vcl::TSpeedButton* b :
       {&f.SpeedButton1, &f.SpeedButton2, &f.SpeedButton3, &f.SpeedButton4, &f.SpeedButton5})
    EXPECT_EQ(shot.surface().pixel(b->Left + 6, b->Top + 4), vcl::ColorToPixel(vcl::clBtnFace)) << b->Name;

  const fs::path golden = testenv::GoldenPath("viewer_page5.png");
  // Updating saves the picture and returns before the comparison. The checks above have run by
  // then, and a failed one still fails the test.
  if (testenv::UpdatingGoldens()) {
    ASSERT_TRUE(image.save(QString::fromStdString(golden.string()), "PNG"));
    std::printf("golden written: %s\n", golden.c_str());
    return;
  }
  QImage want;
  ASSERT_TRUE(want.load(QString::fromStdString(golden.string()))) << "missing golden " << golden;
  want = want.convertToFormat(QImage::Format_RGB32);
  // Must be fatal, since the loop below reads 800 by 600 pixels of both pictures.
  ASSERT_EQ(want.size(), image.size());
  int differ = 0;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) differ += want.pixel(x, y) != image.pixel(x, y) ? 1 : 0;
  EXPECT_EQ(differ, 0) << "the form differs from " << golden << " in " << differ << " pixels";
}

}  // namespace
}  // namespace quenor
