// The pictures of the sample game: the art source language, its checks, and the pictures it draws.
#include "tools/picture_art.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tools/bmp_writer.h"
#include "tools/source_text.h"
#include "tools/viewer_pictures.h"

namespace {

namespace fs = std::filesystem;
using content::Image;
using content::Rgb;

using testenv::TempFolder;

// The art language's transparent colour: an untouched pixel of a sprite has this value.
constexpr Rgb kWhite{0xFF, 0xFF, 0xFF};
constexpr Rgb kRed{0xC0, 0x10, 0x10};
constexpr Rgb kBlue{0x10, 0x20, 0xC0};
constexpr Rgb kBlack{0x20, 0x18, 0x20};

// These values must equal kRed, kBlue and kBlack above, since Rows tells the pixels apart by those
// constants.
const char* const kTestPalette =
    "colour r C01010\n"
    "colour b 1020C0\n"
    "colour k 201820\n";

// Draws the single source `text` (with the test palette) and returns its pictures by name.
std::map<std::string, Image> Draw(const std::string& text) {
  // The folder lives until the function returns; the pictures are copied out before it goes.
  TempFolder folder;
  folder.write("palette.txt", kTestPalette);
  folder.write("a.txt", text);
  std::map<std::string, Image> out;
  for (auto& p : content::DrawPictures(folder.path())) out[p.name] = p.image;
  return out;
}

// The message of the fault that drawing `text` raises ("" when there is none).
std::string FaultOf(const std::string& text, const std::map<std::string, std::string>& more = {}) {
  TempFolder folder;
  folder.write("palette.txt", kTestPalette);
  folder.write("a.txt", text);
  // Written before drawing, so that an include in a.txt can find them.
  for (const auto& [name, body] : more) folder.write(name, body);
  try {
    content::DrawPictures(folder.path());
  } catch (const content::SourceError& e) {
    // Keeps just the file's name, because the temporary folder's path is of no use in an expected
    // text. Exceptions of other types pass through to the test.
    return fs::path(e.file()).filename().string() + ":" + std::to_string(e.line()) + ": " + e.message();
  }
  return "";
}

// Every pixel of a picture as rows of characters: '.' pure white, r b k the test colours, '?' else.
std::vector<std::string> Rows(const Image& image) {
  std::vector<std::string> rows;
  for (int y = 0; y < image.height(); ++y) {
    std::string row;
    for (int x = 0; x < image.width(); ++x) {
      const Rgb c = image.at(x, y);
      // A colour outside the test palette shows as '?', so it cannot be mistaken for background.
      row += c == kWhite ? '.' : c == kRed ? 'r' : c == kBlue ? 'b' : c == kBlack ? 'k' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(PictureArt, DrawingCommandsPlacePixelsExactly) {
  struct Case {
    const char* what;
    const char* source;
    std::vector<std::string> expect;
  };
  // Some results worth tracing: the border 4 wide at x 1 would have its right side at x 4, outside
  // the picture, so that side is clipped. Turning "rb" clockwise puts r at the top right and b
  // below it. In the macro, $2+1 with the word 2*1+0 becomes 2*1+0+1 = 3, so the second dot lands
  // in the last column.
  const Case cases[] = {
      {"grid rows, '.' leaves the background", "grid 1 1\nrb\n.r\nend\n", {"....", ".rb.", "..r.", "...."}},
      {"rect and border", "rect r 0 0 2 2\nborder b 1 1 4 3\n", {"rr..", "rbbb", ".b..", ".bbb"}},
      {"stamp mirrored, flipped and with a swap",
       "glyph g\nrb\nr.\nend\nstamp g 0 0\nstamp g 2 0 h\nstamp g 0 2 v b=k\n",
       {"rbbr", "r..r", "r...", "rk.."}},
      {"stamp turned a quarter clockwise",
       "glyph g\nrb\n..\nend\nstamp g 0 0 r1\n",
       {".r..", ".b..", "....", "...."}},
      {"outline edges only the current layer",
       "dot r 0 0\nlayer\ndot b 2 2\noutline k\n",
       {"r...", "..k.", ".kbk", "..k."}},
      {"rim shades the bottom-right edge of the figure",
       "rect r 0 0 3 3\nrim b 1 1\n",
       {"rrb.", "rrb.", "bbb.", "...."}},
      {"a 2-pixel region draws each pixel as a 2 x 2 block",
       "region 0 0 4 4 2\ndot r 1 0\n",
       {"..rr", "..rr", "....", "...."}},
      {"'.' erases the layer", "rect r 0 0 4 1\nrect . 1 0 2 1\n", {"r..r", "....", "....", "...."}},
      {"copy mirrors what is already drawn",
       "dot r 0 0\ndot b 1 0\ncopy 0 0 2 1 2 1 h\n",
       {"rb..", "..br", "....", "...."}},
      {"a macro replays its lines with the words given",
       "macro two\ndot $1 $2 0\ndot $1 $2+1 0\nend\nuse two b 1\nuse two r 2*1+0\n",
       {".brr", "....", "....", "...."}},
  };
  for (const Case& c : cases) {
    // Each source starts on a blank sprite of 4 x 4. White pixels shut in by a figure are a fault
    // in a sprite, so the cases leave theirs open to the edge.
    const auto pictures = Draw(std::string("picture p.bmp 4 4 sprite\n") + c.source);
    ASSERT_EQ(pictures.count("p.bmp"), 1u) << c.what;
    EXPECT_EQ(Rows(pictures.at("p.bmp")), c.expect) << c.what;
  }
}

TEST(PictureArt, TileCellAndFaceRegionsFollowTheSheetLayouts) {
  // Tiles count from 0, ten to a row of 32-pixel squares; cells are given as row and frame, both
  // from 0; faces count from 1 down a column, 64 pixels apart. The checks below take corners of
  // the filled region and pixels just outside it.
  const auto pictures = Draw(
      "picture t.bmp 320 64 sprite\n"
      "tile 13\nfill r\n"
      "picture s.bmp 256 64 sprite\n"
      "cell 1 6\nfill b\n"
      "picture f.bmp 64 128 sprite\n"
      "face 2\nfill k\n");
  const Image& t = pictures.at("t.bmp");
  EXPECT_EQ(t.at(96, 32), kRed);  // tile 13: column 3, row 1
  EXPECT_EQ(t.at(127, 63), kRed);
  EXPECT_EQ(t.at(95, 32), kWhite);
  EXPECT_EQ(t.at(128, 63), kWhite);
  EXPECT_EQ(t.at(96, 31), kWhite);
  const Image& s = pictures.at("s.bmp");
  EXPECT_EQ(s.at(192, 32), kBlue);  // row 1, frame 6
  EXPECT_EQ(s.at(223, 63), kBlue);
  EXPECT_EQ(s.at(224, 32), kWhite);
  EXPECT_EQ(s.at(191, 32), kWhite);
  const Image& f = pictures.at("f.bmp");
  EXPECT_EQ(f.at(0, 63), kWhite);  // face 2 starts at y 64
  EXPECT_EQ(f.at(0, 64), kBlack);
  EXPECT_EQ(f.at(63, 127), kBlack);
}

TEST(PictureArt, TexturesAreTheSameForTheSameSeed) {
  // a and b share the seed 7 and must agree in every pixel; c differs from them in its seed alone.
  const auto pictures = Draw(
      "picture a.bmp 32 32 opaque\nfill r\nnoise 0 0 32 32 7 b 30 k 20\n"
      "picture b.bmp 32 32 opaque\nfill r\nnoise 0 0 32 32 7 b 30 k 20\n"
      "picture c.bmp 32 32 opaque\nfill r\nnoise 0 0 32 32 8 b 30 k 20\n");
  EXPECT_EQ(Rows(pictures.at("a.bmp")), Rows(pictures.at("b.bmp")));
  EXPECT_NE(Rows(pictures.at("a.bmp")), Rows(pictures.at("c.bmp")));
  // About the chances asked for: 30 % blue, 20 % black, the rest red.
  std::map<char, int> count;
  for (const auto& row : Rows(pictures.at("a.bmp")))
    for (char c : row) ++count[c];
  // About 307 blue pixels are expected out of 1024. If the pixels were independent, the standard
  // deviation would be near 15, so a margin of 80 leaves plenty of room while still catching a
  // wrong chance.
  EXPECT_NEAR(count['b'], 1024 * 0.3, 80);
  EXPECT_NEAR(count['k'], 1024 * 0.2, 70);
  // No white may be left, as the fill has covered the whole picture before the noise.
  EXPECT_EQ(count['.'], 0);
}

TEST(PictureArt, FaultsNameTheFileAndLine) {
  struct Case {
    const char* source;
    const char* fault;
  };
  // A fault found when a picture is complete, such as an unpainted pixel or a hole, names the line
  // that started the picture; a fault in a command names that command's line. Region corners are
  // given with the far one excluded: 16 + 32 = 48. A hole's place is given in the whole picture:
  // cell x 32, border at 4 and one pixel inside give 37.
  const Case cases[] = {
      {"picture p.bmp 4 4 sprite\ndot x 0 0\n", "a.txt:2: unknown colour 'x'"},
      {"picture p.bmp 4 4 sprite\nsplash r\n", "a.txt:2: unknown command 'splash'"},
      {"colour w FFFFFF\n", "a.txt:1: FFFFFF is the transparent colour; use F8F8F8 for white"},
      {"colour . 123456\n", "a.txt:1: colour name '.' is reserved"},
      {"picture p.bmp 4 4 opaque\nrect r 0 0 4 3\n",
       "a.txt:1: opaque picture 'p.bmp' leaves pixel (0, 3) unpainted"},
      {"picture p.bmp 4 4 sprite\nborder r 0 0 3 3\n",
       "a.txt:1: sprite picture 'p.bmp': the figure in the cell at (0, 0) encloses 1 transparent pixels, the "
       "first "
       "at (1, 1)"},
      {"picture p.bmp 64 32 sprite 32 32\ncell 0 1\nborder r 4 4 3 3\n",
       "a.txt:1: sprite picture 'p.bmp': the figure in the cell at (32, 0) encloses 1 transparent pixels, "
       "the first "
       "at (37, 5)"},
      {"picture p.bmp 32 32 sprite\nregion 16 16 32 8\n",
       "a.txt:2: region (16, 16)-(48, 24) lies outside the 32 x 32 picture"},
      {"picture p.bmp 32 32 sprite\ntile 1\n",
       "a.txt:2: region (32, 0)-(64, 32) lies outside the 32 x 32 picture"},
      {"glyph g\nrr\nr\nend\n", "a.txt:3: glyph row of 1 pixels, the first row has 2"},
      {"glyph g\nrr\n", "a.txt:1: no 'end' for this block"},
      {"end\n", "a.txt:1: 'end' without a block"},
      {"picture p.bmp 4 4 sprite\nuse nothing\n", "a.txt:2: unknown macro 'nothing'"},
      {"macro m\ndot z 0 0\nend\npicture p.bmp 4 4 sprite\nuse m\n",
       "a.txt:2: unknown colour 'z' (in m used at "},
      {"macro m\nuse m\nend\npicture p.bmp 4 4 sprite\nuse m\n", "a.txt:2: macros used 16 deep"},
      {"picture p.bmp 4 4 sprite\npicture p.bmp 4 4 sprite\n", "a.txt:2: picture 'p.bmp' is drawn twice"},
      {"picture ../p.bmp 4 4 sprite\n",
       "a.txt:1: picture file '../p.bmp' is not a plain name ending in .bmp"},
      {"picture p.bmp 4 4 round\n", "a.txt:1: picture kind 'round' is neither opaque nor sprite"},
      {"picture p.bmp 4 4 sprite 3 3\n", "a.txt:1: the cells do not divide the picture"},
      {"dot r 0 0\n", "a.txt:1: no picture started"},
      {"picture p.bmp 4 4 sprite\ndot r 1+ 0\n", "a.txt:2: x: '1+' is no number"},
      {"picture p.bmp 4 4 sprite\nnoise 0 0 4 4 1 r 60 b 50\n",
       "a.txt:2: the chances add up to more than 100"},
      {"include ../elsewhere.txt\n", "a.txt:1: include '../elsewhere.txt' lies outside the art folder"},
      {"include lib/none.txt\n", "a.txt:1: cannot open include 'lib/none.txt'"},
      {"picture p.bmp 4 4 sprite\nstamp g 0 0\n", "a.txt:2: unknown glyph 'g'"},
      {"picture p.bmp 4 4 sprite\nstamp 0 0\n", "a.txt:2: usage: stamp NAME X Y"},
  };
  for (const Case& c : cases) {
    const std::string fault = FaultOf(c.source);
    // rfind with position 0 tests for a prefix. The macro case needs this, as its message goes on
    // with the place of use, which is not spelt out here.
    EXPECT_EQ(fault.rfind(c.fault, 0), 0u) << "source:\n" << c.source << "fault: " << fault;
  }
}

TEST(PictureArt, FaultsInAnIncludedFileNameThatFile) {
  const std::string fault =
      FaultOf("include lib/more.txt\n", {{"lib/more.txt", "# a piece\nglyph g\nr?\nend\n"}});
  EXPECT_EQ(fault, "more.txt:3: unknown colour '?'");
}

TEST(PictureArt, PicturesOutsideTheirSourceAreRefusedInThePalette) {
  TempFolder folder;
  // The palette may define colours but not start a picture.
  folder.write("palette.txt", std::string(kTestPalette) + "picture p.bmp 4 4 sprite\n");
  EXPECT_THROW(content::DrawPictures(folder.path()), content::SourceError);
  // A folder with no palette.txt is refused as well.
  TempFolder empty;
  EXPECT_THROW(content::DrawPictures(empty.path()), content::SourceError);
}

TEST(PictureArt, AnotherFoldersSourcesUseThePaletteAndPiecesOfTheArtFolder) {
  TempFolder folder;
  folder.write("palette.txt", kTestPalette);
  folder.write("lib/piece.txt", "glyph g\nrb\nend\n");
  folder.write("a.txt", "picture a.bmp 2 1 opaque\nfill k\n");
  folder.write("viewer/b.txt", "include lib/piece.txt\npicture b.bmp 2 1 opaque\nstamp g 0 0\n");
  std::map<std::string, Image> drawn;
  // With two folders, palette.txt and lib/piece.txt come from the first and the pictures from the
  // second.
  for (auto& p : content::DrawPictures(folder.path(), folder.path() / "viewer")) drawn[p.name] = p.image;
  // Just b.bmp: the art folder's a.bmp is not drawn along with it.
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn["b.bmp"].at(0, 0), kRed);
  EXPECT_EQ(drawn["b.bmp"].at(1, 0), kBlue);
  // The art folder's own sources do not see the other folder.
  const auto own = content::DrawPictures(folder.path());
  // The sources in lib and viewer lie in subfolders and are not drawn by themselves.
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].name, "a.bmp");
  // A second folder that does not exist is an error, not an empty result.
  EXPECT_THROW(content::DrawPictures(folder.path(), folder.path() / "none"), content::SourceError);
}

TEST(ViewerPictures, PalettesStartBlackAndEndWhiteAndPixelsIndexThem) {
  content::DrawnPicture p;
  p.name = "p.bmp";
  p.source = "a.txt";
  // The pixels become red, black, white and blue; the one at x 2 keeps the white it starts with.
  p.image = Image(4, 1, kWhite);
  p.image.set(0, 0, kRed);
  p.image.set(1, 0, Rgb{0, 0, 0});
  p.image.set(3, 0, kBlue);
  const std::string source = content::EmbeddedPicturesSource({p});
  // Entry 0 is black and colours follow in the order they first appear, red before blue although
  // blue is the smaller number. Unused entries are 0.
  EXPECT_NE(source.find("const std::uint32_t kPalette0[256] = {\n    0x0, 0xC01010, 0x1020C0, 0x0,"),
            std::string::npos)
      << source;
  EXPECT_NE(source.find("0x0, 0xFFFFFF,\n};"), std::string::npos) << source;
  // Red is entry 1, black entry 0, white the last entry, 255, and blue entry 2.
  EXPECT_NE(source.find("const std::uint8_t kPixels0[4] = {\n    1, 0, 255, 2,\n};"), std::string::npos)
      << source;
  EXPECT_NE(source.find("{\"p.bmp\", 4, 1, kPalette0, kPixels0},"), std::string::npos) << source;
  EXPECT_NE(source.find("kEmbeddedPictureCount = 1;"), std::string::npos) << source;

  // Black and white take no entry of their own: 254 more colours fit, 255 do not.
  content::DrawnPicture many = p;
  many.image = Image(255, 1, kWhite);
  // 254 different colours, told apart by their green value; with black at 0 and white at 255 they
  // fill all 256 entries.
  for (int x = 0; x < 254; ++x) many.image.set(x, 0, Rgb{1, static_cast<std::uint8_t>(x), 2});
  many.image.set(254, 0, Rgb{0, 0, 0});
  EXPECT_NO_THROW(content::EmbeddedPicturesSource({many}));
  // Replaces the black pixel by a 255th colour, for which no entry is left.
  many.image.set(254, 0, Rgb{3, 3, 3});
  EXPECT_THROW(content::EmbeddedPicturesSource({many}), std::runtime_error);
}

TEST(PictureArt, EnclosedWhiteCountsOnlyHolesCutOffFromTheEdge) {
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    long holes;
  };
  // White counts as background when it reaches the cell's edge through neighbours to the side,
  // above or below. A step across a corner does not connect, so the ring with a diagonal gap still
  // has one hole. The result counts pixels, not holes: two holes of two pixels give 4.
  const Case cases[] = {
      {"a ring encloses its middle", {".....", ".rrr.", ".r.r.", ".rrr.", "....."}, 1},
      {"an open ring encloses nothing", {".....", ".rrr.", ".r.r.", ".r.r.", "....."}, 0},
      {"a diagonal gap does not let the background in", {".....", ".rr..", ".r.r.", "..rr.", "....."}, 1},
      {"white on the cell's edge is background", {"r.r", "r.r", "rrr"}, 0},
      {"two holes of two pixels each", {"rrrrrr", "r..r.r", "rrrr.r", "rrrrrr"}, 4},
      {"nothing drawn", {"...", "...", "..."}, 0},
  };
  for (const Case& c : cases) {
    // Starts white, so only the 'r' cells need to be set.
    Image image(static_cast<int>(c.rows[0].size()), static_cast<int>(c.rows.size()));
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (c.rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == 'r') image.set(x, y, kRed);
    EXPECT_EQ(content::EnclosedWhitePixels(image, 0, 0, image.width(), image.height()), c.holes) << c.what;
  }
  // A cell is judged on its own: the hole of one cell is not the background of the next.
  Image two(8, 4);
  // With the next loop this draws a ring of 4 x 4 in the left half, leaving 2 x 2 = 4 white pixels
  // inside; the right half stays blank.
  for (int x = 0; x < 4; ++x) two.set(x, 0, kRed), two.set(x, 3, kRed);
  for (int y = 0; y < 4; ++y) two.set(0, y, kRed), two.set(3, y, kRed);
  EXPECT_EQ(content::EnclosedWhitePixels(two, 0, 0, 4, 4), 4);
  EXPECT_EQ(content::EnclosedWhitePixels(two, 4, 0, 4, 4), 0);
  EXPECT_EQ(content::EnclosedWhitePixels(two, 0, 0, 8, 4), 4);
}

TEST(PictureArt, ThePictureListGivesNamesAndSizes) {
  // A name counts when a size follows it, with or without spaces round the x and with other marks
  // or words about. The last entry has no size and is left out.
  const auto listed = content::ReadPictureList(
      "# pictures\n"
      "map0chip.bmp 320x320  village tiles\n"
      "- `hero.bmp` 256 x 256: the party\n"
      "enemy07.bmp, 160x128\n"
      "ending00.bmp is mentioned without a size\n");
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].name, "map0chip.bmp");
  EXPECT_EQ(listed[0].width, 320);
  EXPECT_EQ(listed[0].height, 320);
  EXPECT_EQ(listed[0].line, 2);
  EXPECT_EQ(listed[1].name, "hero.bmp");
  EXPECT_EQ(listed[1].width, 256);
  EXPECT_EQ(listed[1].height, 256);
  EXPECT_EQ(listed[2].name, "enemy07.bmp");
  EXPECT_EQ(listed[2].height, 128);
}

TEST(PictureArt, BuildReportsAFaultAndWritesNothingForIt) {
  TempFolder source;
  TempFolder out;
  source.write("art/palette.txt", kTestPalette);
  // The first picture is good and the second leaves pixels unpainted, to show that one fault keeps
  // the whole set from being written.
  source.write("art/a.txt", "picture p.bmp 4 4 opaque\nfill r\npicture q.bmp 4 4 opaque\ndot r 0 0\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(build_pictures(source.path().string(), out.path().string()), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("a.txt:3: opaque picture 'q.bmp' leaves pixel (1, 0) unpainted"), std::string::npos)
      << err;
  // p.bmp had no fault of its own, yet it must not be there.
  EXPECT_FALSE(fs::exists(out.path() / "p.bmp"));

  source.write("art/a.txt", "picture p.bmp 4 4 opaque\nfill r\n");
  // The list now asks for a picture that no source draws; the message names the list's line, as
  // there is no drawing to point to.
  source.write("pictures.txt", "p.bmp 4x4\nq.bmp 8x8\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(build_pictures(source.path().string(), out.path().string()), 1);
  const std::string missing = testing::internal::GetCapturedStderr();
  EXPECT_NE(missing.find("pictures.txt:2: q.bmp is listed but not drawn"), std::string::npos) << missing;

  source.write("pictures.txt", "p.bmp 4x5\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(build_pictures(source.path().string(), out.path().string()), 1);
  const std::string size = testing::internal::GetCapturedStderr();
  // A wrong size is reported at the line that draws the picture, not at the list's entry.
  EXPECT_NE(size.find("a.txt:1: p.bmp is drawn 4 x 4 but listed as 4 x 5"), std::string::npos) << size;

  source.write("pictures.txt", "p.bmp 4x4\n");
  EXPECT_EQ(build_pictures(source.path().string(), out.path().string()), 0);
  // Read back from disk, so the written file itself is checked and not just the exit status.
  const Image p = content::DecodeBmp(content::ReadBinaryFile(out.path() / "p.bmp"));
  EXPECT_EQ(p.width(), 4);
  EXPECT_EQ(p.at(3, 3), kRed);
}

// ---- the sample game's pictures ----

const fs::path kContent = fs::path(TUVANE_SOURCE_DIR) / "content";

std::vector<content::ListedPicture> GameList() {
  return content::ReadPictureList(content::ReadTextFile(kContent / "pictures.txt"));
}

// The name alone decides: pictures starting with "sprites" or "enemy" have a transparent
// background, and the others must be opaque.
bool IsSpritePicture(const std::string& name) {
  return name.rfind("sprites", 0) == 0 || name.rfind("enemy", 0) == 0;
}

// The pictures are built once for the suite because the tests only read them. A test that wrote
// into the shared folder would disturb those after it.
class GamePictures : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder;
    testing::internal::CaptureStderr();
    // Status and messages are kept instead of checked here, so that each test can stop on a failed
    // build and show the reason.
    status_ = build_pictures(kContent.string(), folder_->path().string());
    errors_ = testing::internal::GetCapturedStderr();
  }
  static void TearDownTestSuite() {
    // Deleted after the suite's last test; the pointer is static because it has to outlive the
    // fixture object made for each test.
    delete folder_;
    folder_ = nullptr;
  }
  static Image Load(const std::string& name) {
    return content::DecodeBmp(content::ReadBinaryFile(folder_->path() / name));
  }
  static TempFolder* folder_;
  static int status_;
  static std::string errors_;
};

TempFolder* GamePictures::folder_ = nullptr;
// Not 0, so a test that ran without the build would stop at its first check.
int GamePictures::status_ = -1;
std::string GamePictures::errors_;

TEST_F(GamePictures, EveryListedPictureIsBuiltAtItsSize) {
  ASSERT_EQ(status_, 0) << errors_;
  const auto listed = GameList();
  std::set<std::string> names;
  for (const auto& want : listed) {
    names.insert(want.name);
    // An ASSERT, since Load on the next line needs the file.
    ASSERT_TRUE(fs::exists(folder_->path() / want.name)) << want.name;
    const Image image = Load(want.name);
    EXPECT_EQ(image.width(), want.width) << want.name;
    EXPECT_EQ(image.height(), want.height) << want.name;
  }
  int enemies = 0;
  // Each comparison adds 1 or 0, which counts the names starting with "enemy".
  for (const auto& name : names) enemies += name.rfind("enemy", 0) == 0;
  EXPECT_GE(enemies, 30);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(names.count("ending0" + std::to_string(i) + ".bmp"), 1u);
  // Nothing is written that the list does not name.
  for (const auto& entry : fs::directory_iterator(folder_->path())) {
    EXPECT_EQ(names.count(entry.path().filename().string()), 1u) << entry.path();
  }
}

TEST_F(GamePictures, SpritesStandOnWhiteWithNoHolesAndEverythingElseIsOpaque) {
  ASSERT_EQ(status_, 0) << errors_;
  for (const auto& want : GameList()) {
    const Image image = Load(want.name);
    if (!IsSpritePicture(want.name)) {
      long white = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) white += image.at(x, y) == kWhite;
      // White would be seen through on screen, so a picture meant to be opaque may not contain it.
      EXPECT_EQ(white, 0) << want.name << " shows the transparent colour";
      continue;
    }
    // A sprite sheet is judged frame by frame, an enemy picture as a whole.
    const int cell_w = want.name.rfind("sprites", 0) == 0 ? 32 : image.width();
    // An enemy picture's cell is the whole picture, so the loops below run once for it.
    const int cell_h = want.name.rfind("sprites", 0) == 0 ? 32 : image.height();
    for (int cy = 0; cy < image.height(); cy += cell_h) {
      for (int cx = 0; cx < image.width(); cx += cell_w) {
        const std::string where =
            want.name + " cell (" + std::to_string(cx) + ", " + std::to_string(cy) + ")";
        // The four corners must be background, which keeps the figure from filling its frame to
        // the corners.
        EXPECT_EQ(image.at(cx, cy), kWhite) << where;
        EXPECT_EQ(image.at(cx + cell_w - 1, cy), kWhite) << where;
        EXPECT_EQ(image.at(cx, cy + cell_h - 1), kWhite) << where;
        EXPECT_EQ(image.at(cx + cell_w - 1, cy + cell_h - 1), kWhite) << where;
        EXPECT_EQ(content::EnclosedWhitePixels(image, cx, cy, cell_w, cell_h), 0) << where;
        long drawn = 0;
        for (int y = cy; y < cy + cell_h; ++y)
          for (int x = cx; x < cx + cell_w; ++x) drawn += image.at(x, y) != kWhite;
        // At least a tenth must be drawn: for a frame of 32 x 32 the limit is 1024 / 10 = 102, so
        // 103 pixels are the least that pass.
        EXPECT_GT(drawn, cell_w * cell_h / 10) << where << " is nearly empty";
      }
    }
  }
}

// The share of pixels in which two equally large parts of pictures differ.
double Difference(const Image& a, int ax, int ay, const Image& b, int bx, int by, int w, int h) {
  // Both parts must lie inside their pictures and have a size above zero, as the count is divided
  // by w * h. For a tile of 32 x 32, a share above 0.1 means at least 103 differing pixels.
  long differ = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) differ += !(a.at(ax + x, ay + y) == b.at(bx + x, by + y));
  return static_cast<double>(differ) / (w * h);
}

TEST_F(GamePictures, TilesFacesRowsAndEnemiesAreAllDifferent) {
  ASSERT_EQ(status_, 0) << errors_;
  std::vector<std::pair<std::string, Image>> enemies;
  for (const auto& want : GameList()) {
    const Image image = Load(want.name);
    if (want.name.rfind("tiles", 0) == 0) {
      // The tiles across times the tiles down. The places below take ten tiles to a row, so this
      // fits sheets 320 pixels wide: tile 13 lies at (96, 32).
      const int count = image.width() / 32 * (image.height() / 32);
      for (int a = 0; a < count; ++a)
        for (int b = a + 1; b < count; ++b)
          EXPECT_GT(
              Difference(image, 32 * (a % 10), 32 * (a / 10), image, 32 * (b % 10), 32 * (b / 10), 32, 32),
              0.1)
              << want.name << ": tiles " << a << " and " << b << " look alike";
    } else if (want.name.rfind("faces", 0) == 0) {
      // Faces stand one below the other, 64 pixels apart; the message adds 1 because the art
      // language counts them from 1.
      for (int a = 0; a < image.height() / 64; ++a)
        for (int b = a + 1; b < image.height() / 64; ++b)
          EXPECT_GT(Difference(image, 0, 64 * a, image, 0, 64 * b, 64, 64), 0.2)
              << want.name << ": faces " << a + 1 << " and " << b + 1 << " look alike";
    } else if (want.name.rfind("sprites", 0) == 0) {
      // A row is compared over its full 256 pixels, which are eight frames, so a shared frame is
      // allowed as long as the rows differ as a whole.
      for (int a = 0; a < image.height() / 32; ++a)
        for (int b = a + 1; b < image.height() / 32; ++b)
          EXPECT_GT(Difference(image, 0, 32 * a, image, 0, 32 * b, 256, 32), 0.05)
              << want.name << ": rows " << a << " and " << b << " look alike";
    } else if (want.name.rfind("enemy", 0) == 0) {
      // Put aside, as enemies are compared between pictures and the others within one sheet.
      enemies.emplace_back(want.name, image);
    }
  }
  // Each pair is compared once. Every enemy picture has to be at least 160 x 128 for this; a share
  // above 0.05 is more than 1024 of its 20480 pixels.
  for (std::size_t a = 0; a < enemies.size(); ++a)
    for (std::size_t b = a + 1; b < enemies.size(); ++b)
      EXPECT_GT(Difference(enemies[a].second, 0, 0, enemies[b].second, 0, 0, 160, 128), 0.05)
          << enemies[a].first << " and " << enemies[b].first << " look alike";
}

TEST_F(GamePictures, TheWalkingFramesOfAPairDifferAndLeftMirrorsRight) {
  ASSERT_EQ(status_, 0) << errors_;
  const Image sheet = Load("sprites.bmp");
  const int statue = 14;  // the stone guardian only turns: its pairs are alike on purpose
  for (int row = 0; row < sheet.height() / 32; ++row) {
    for (int pair = 0; pair < 4; ++pair) {
      // A pair is two neighbouring frames of 32 pixels, so pair 2 compares the frames at x 128 and
      // x 160.
      const double d = Difference(sheet, 64 * pair, 32 * row, sheet, 64 * pair + 32, 32 * row, 32, 32);
      if (row == statue) {
        EXPECT_EQ(d, 0) << "row " << row << " pair " << pair;
      } else {
        EXPECT_GT(d, 0) << "row " << row << " pair " << pair << " does not step";
      }
    }
    // Frames 6 and 7 start at x 192 and must mirror frames 2 and 3, which start at x 64. Pixel 0
    // of frame 6 is compared with x 64 + 31 = 95, the last column of frame 2.
    for (int f = 0; f < 2; ++f)
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
          ASSERT_EQ(sheet.at(192 + 32 * f + x, 32 * row + y), sheet.at(64 + 32 * f + 31 - x, 32 * row + y))
              << "row " << row << " frame " << 6 + f;
  }
}

TEST_F(GamePictures, AllPicturesShareOneSmallPalette) {
  ASSERT_EQ(status_, 0) << errors_;
  std::set<std::uint32_t> colours;
  for (const auto& want : GameList()) {
    const Image image = Load(want.name);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const Rgb c = image.at(x, y);
        // Packs the colour into one number for the set, red highest: C0, 10, 10 becomes 0xC01010.
        // White is left out, as it stands for transparency and not for a colour of the palette.
        if (!(c == kWhite)) colours.insert((std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b);
      }
  }
  // The bounds hold for all pictures together: enough colours to tell things apart, few enough to
  // look like one game.
  EXPECT_GE(colours.size(), 24u);
  EXPECT_LE(colours.size(), 48u);
}

TEST_F(GamePictures, BuildingAgainGivesTheSameBytes) {
  ASSERT_EQ(status_, 0) << errors_;
  TempFolder again;
  ASSERT_EQ(build_pictures(kContent.string(), again.path().string()), 0);
  for (const auto& want : GameList()) {
    // Compares the files' bytes and not the decoded pixels, so headers and padding have to repeat
    // as well.
    EXPECT_EQ(content::ReadBinaryFile(again.path() / want.name),
              content::ReadBinaryFile(folder_->path() / want.name))
        << want.name;
  }
}

}  // namespace
