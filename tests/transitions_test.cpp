// Screen transitions and the dissolve: the geometry of every frame, the last frames against their
// goldens, one repaint and one 1/60 s hold per frame, and the kinds that draw nothing.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/state.h"
#include "game/tuvane_u1.h"
#include "tests/support/environment.h"
#include "tests/support/watched_clock.h"
#include "vcl/clock.h"
#include "vcl/graphics.h"

namespace tuvane {
namespace {

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;


// A view with no black and no white pixel: 32 x 32 cells of distinct colours, a lighter centre.
uint32_t known_pixel(int x, int y) {
  const int i = x / 32, j = y / 32;
  if (x >= 256 && x < 384 && y >= 176 && y < 272) return 0xF0D040;
  return (static_cast<uint32_t>(40 + 10 * i) << 16) | (static_cast<uint32_t>(50 + 12 * j) << 8) |
         static_cast<uint32_t>(230 - 9 * i);
}

std::filesystem::path golden_path(const std::string& name) {
  return std::filesystem::path(TUVANE_SOURCE_DIR) / "tests" / "golden" / (name + ".png");
}

// Compares the form's view with its golden (full size, PNG); TUVANE_UPDATE_GOLDEN=1 writes it.
void expect_view_golden(vcl::TCanvas* c, const std::string& name) {
  QImage shot(640, 448, QImage::Format_RGB32);
  for (int y = 0; y < 448; ++y)
    for (int x = 0; x < 640; ++x) shot.setPixel(x, y, 0xFF000000u | c->Pixel(x, y));
  const char* update = std::getenv("TUVANE_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    ASSERT_TRUE(shot.save(QString::fromStdString(golden_path(name).string()), "PNG"));
    std::printf("golden written: %s\n", golden_path(name).c_str());
    return;
  }
  QImage golden;
  ASSERT_TRUE(golden.load(QString::fromStdString(golden_path(name).string()))) << "missing golden " << name;
  golden = golden.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(golden.size(), shot.size()) << name;
  int wrong = 0;
  for (int y = 0; y < 448; ++y)
    for (int x = 0; x < 640; ++x)
      if ((golden.pixel(x, y) & 0xFFFFFF) != (shot.pixel(x, y) & 0xFFFFFF)) ++wrong;
  EXPECT_EQ(wrong, 0) << name << ": pixels differ";
}

class TransitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_game_state();
    form = std::make_unique<TForm1>();
    ASSERT_TRUE(world.dialogs.shown.empty()) << world.dialogs.shown.front();
    vcl::SetClock(&clock);
    show_known_view();
  }
  void TearDown() override {
    vcl::SetClock(&world.clock);
    form.reset();
  }
  // The known view in the back buffer and on the form.
  void show_known_view() {
    vcl::TBitmap known;
    known.SetSize(640, 448);
    for (int y = 0; y < 448; ++y)
      for (int x = 0; x < 640; ++x) known.surface().set_pixel(x, y, known_pixel(x, y));
    vcl::TCanvas* bb = back_buffer->Canvas();
    const uint32_t mode = bb->CopyMode;
    bb->CopyMode = vcl::SRCCOPY;
    bb->Draw(0, 0, &known);
    bb->CopyMode = mode;
    form->present_back_buffer();
  }
  uint32_t at(int x, int y) { return form->Canvas()->Pixel(x, y); }
  bool view_all(uint32_t pixel) {
    for (int y = 0; y < 448; ++y)
      for (int x = 0; x < 640; ++x)
        if (at(x, y) != pixel) return false;
    return true;
  }
  bool back_buffer_is_known_view() {
    for (int y = 0; y < 448; ++y)
      for (int x = 0; x < 640; ++x)
        if (back_buffer->surface().pixel(x, y) != known_pixel(x, y)) return false;
    return true;
  }

  testenv::World world{true};
  testenv::WatchedClock clock{&world.clock};
  std::unique_ptr<TForm1> form;
};

// ---- every kind: frames, holds, repaints, last frame ----

struct KindCase {
  uint8_t kind;
  int frames;
  int repaints;  // frames that change the form (the first curtains of kinds 1 and 2 are empty, and
                 // the last three of kind 4 copy a black view onto a black form)
  bool ends_black;
  bool draws_on_back_buffer;
};
const KindCase kKinds[] = {
    {0, 81, 81, true, false}, {1, 91, 90, true, false}, {2, 21, 20, true, false}, {3, 12, 12, false, true},
    {4, 21, 18, true, true},  {5, 11, 11, true, true},  {6, 17, 17, true, false},
};

TEST_F(TransitionTest, EachKindShowsItsFramesForASixtiethOfASecondAndEndsAsItsGolden) {
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    show_known_view();
    clock.sleeps.clear();
    int repaints = 0;
    auto repaint = form->Canvas()->OnChange;
    form->Canvas()->OnChange = [&](const vcl::TRect& r) {
      ++repaints;
      if (repaint) repaint(r);
    };
    const int64_t t0 = clock.Milliseconds();
    form->play_screen_transition(c.kind);
    form->Canvas()->OnChange = repaint;

    // One hold per frame; together they make frames / 60 s, each 16 or 17 ms.
    EXPECT_EQ(static_cast<int>(clock.sleeps.size()), c.frames);
    for (uint32_t ms : clock.sleeps) EXPECT_TRUE(ms == 16 || ms == 17) << ms;
    EXPECT_EQ(clock.Milliseconds() - t0, c.frames * 1000 / 60);
    // The form is repainted once a frame, however many rectangles a frame draws.
    EXPECT_EQ(repaints, c.repaints);

    expect_view_golden(form->Canvas(), "transition_kind" + std::to_string(c.kind));
    EXPECT_EQ(view_all(kBlack), c.ends_black);
    EXPECT_EQ(back_buffer_is_known_view(), !c.draws_on_back_buffer);
    // The form is left drawing plain copies with a solid brush.
    EXPECT_EQ(form->Canvas()->CopyMode, vcl::SRCCOPY);
    EXPECT_EQ(form->Canvas()->Brush.Bitmap, nullptr);
  }
}

TEST_F(TransitionTest, KindsEightAndAboveDrawNothingAndTakeNoTime) {
  for (int kind : {8, 9, 100, 255}) {
    form->play_screen_transition(static_cast<uint8_t>(kind));
    EXPECT_TRUE(clock.sleeps.empty()) << kind;
  }
  EXPECT_TRUE(back_buffer_is_known_view());
  for (int y = 0; y < 448; y += 3)
    for (int x = 0; x < 640; x += 3) ASSERT_EQ(at(x, y), known_pixel(x, y)) << x << "," << y;
}

// ---- the geometry, frame by frame ----

TEST_F(TransitionTest, SideCurtainsCloseFourPixelsAFrameFromSixteenWide) {
  int frames = 0;
  clock.on_sleep = [&](int i, uint32_t) {
    ++frames;
    const int left = 4 * i + 16, right = 624 - 4 * i;  // black before left, from right on
    for (int y : {0, 200, 447}) {
      for (int x = 0; x < 640; ++x) {
        const bool black = x < left || x >= right;
        ASSERT_EQ(at(x, y) == kBlack, black) << "frame " << i << " at " << x << "," << y;
      }
    }
  };
  form->play_screen_transition(0);
  EXPECT_EQ(frames, 81);
  EXPECT_TRUE(view_all(kBlack));  // the curtains overlap by 32 pixels at the end
}

TEST_F(TransitionTest, TopAndBottomCurtainsCloseThreePixelsAFrameAndOverlapAtTheEnd) {
  int frames = 0;
  clock.on_sleep = [&](int i, uint32_t) {
    ++frames;
    const int top = 3 * i, bottom = 448 - 3 * i;  // black before top, from bottom on
    for (int x : {0, 321, 639}) {
      for (int y = 0; y < 448; ++y) {
        const bool black = y < top || y >= bottom;
        ASSERT_EQ(at(x, y) == kBlack, black) << "frame " << i << " at " << x << "," << y;
      }
    }
  };
  form->play_screen_transition(1);
  EXPECT_EQ(frames, 91);
  EXPECT_TRUE(view_all(kBlack));
}

TEST_F(TransitionTest, BlindsFillEvenRowsFromTheLeftAndOddRowsFromTheRight) {
  int frames = 0;
  clock.on_sleep = [&](int i, uint32_t) {
    ++frames;
    const int w = 32 * i;
    for (int y : {0, 1, 222, 223, 446, 447}) {
      for (int x = 0; x < 640; ++x) {
        const bool black = y % 2 == 0 ? x < w : x >= 640 - w;
        ASSERT_EQ(at(x, y) == kBlack, black) << "frame " << i << " at " << x << "," << y;
      }
    }
  };
  form->play_screen_transition(2);
  EXPECT_EQ(frames, 21);
}

TEST_F(TransitionTest, ShrinkEndsInsideBlackAround96To544By96To352) {
  clock.on_sleep = [&](int i, uint32_t) {
    if (i == 5) expect_view_golden(form->Canvas(), "transition_kind3_frame5");
    // Frame i holds the view shrunk into (8i + 8, ...): black all round it.
    const int m = 8 * (i + 1);
    for (int x = 0; x < 640; ++x) {
      if (x < m || x >= 640 - m) {
        ASSERT_EQ(at(x, 224), kBlack) << "frame " << i << " x " << x;
      }
    }
  };
  form->play_screen_transition(3);
  for (int y = 0; y < 448; ++y)
    for (int x = 0; x < 640; ++x) {
      const bool inside = x >= 96 && x < 544 && y >= 96 && y < 352;
      if (!inside) {
        ASSERT_EQ(at(x, y), kBlack) << x << "," << y;
      }
    }
  // The view's lighter centre is still in the middle, made small.
  EXPECT_EQ(at(320, 224), 0xF0D040u);
  EXPECT_NE(at(320 - 30, 224), 0xF0D040u);
  // The last frame stays in the back buffer.
  for (int y = 0; y < 448; y += 7)
    for (int x = 0; x < 640; x += 7) ASSERT_EQ(back_buffer->surface().pixel(x, y), at(x, y));
}

TEST_F(TransitionTest, ShrinkUnderBlindsAndEnlargeUnderBlindsMatchTheirMiddleFrames) {
  struct Mid {
    uint8_t kind;
    int frame;
    int blind_width;
  };
  for (const Mid& m : {Mid{4, 10, 320}, Mid{5, 5, 320}}) {
    SCOPED_TRACE("kind " + std::to_string(m.kind));
    show_known_view();
    clock.sleeps.clear();
    clock.on_sleep = [&](int i, uint32_t) {
      if (i != m.frame) return;
      expect_view_golden(form->Canvas(), "transition_kind" + std::to_string(m.kind) + "_frame" +
                                             std::to_string(m.frame));
      // The blinds are drawn last, over the scaled picture: exactly their width is black.
      EXPECT_EQ(at(m.blind_width - 1, 100), kBlack);
      EXPECT_NE(at(m.blind_width, 100), kBlack);
      EXPECT_EQ(at(640 - m.blind_width, 101), kBlack);
      EXPECT_NE(at(639 - m.blind_width, 101), kBlack);
    };
    form->play_screen_transition(m.kind);
  }
}

TEST_F(TransitionTest, EnlargeShowsTheScreenGrownAboutItsCentre) {
  clock.on_sleep = [&](int i, uint32_t) {
    if (i != 0) return;
    // Frame 0: the form's (16,16)-(624,432) stretched over (-16,-16)-(656,464), no blinds yet.
    // The centre stays; (20, 20), in cell (0, 0) before, now shows cell (1, 1), which moved out
    // from (32, 32); the far corner shows the last cell.
    EXPECT_EQ(at(320, 224), known_pixel(320, 224));
    EXPECT_EQ(at(20, 20), known_pixel(40, 40));
    EXPECT_EQ(at(639, 447), known_pixel(623, 431));
  };
  form->play_screen_transition(5);
}

// ---- the dissolve ----

TEST_F(TransitionTest, DissolveBlackensThePatternsCellsFrameByFrame) {
  vcl::TCanvas* c = form->Canvas();
  // White pixels at (1, 1) and (4, 1) on black; the known view elsewhere below row 8.
  c->Brush.Color = vcl::clBlack;
  c->FillRect(vcl::Rect(0, 0, 640, 8));
  c->SetPixel(1, 1, vcl::clWhite);
  c->SetPixel(4, 1, vcl::clWhite);
  std::vector<uint32_t> at_1_1, at_4_1;
  clock.on_sleep = [&](int k, uint32_t) {
    at_1_1.push_back(at(1, 1));
    at_4_1.push_back(at(4, 1));
    // Below row 8 every pixel under a black cell of pattern k is black, the others unchanged.
    vcl::TCanvas* strip = form->load_b.Canvas();
    for (int y = 8; y < 448; y += 5)
      for (int x = 0; x < 640; x += 3) {
        bool ever_black = false;
        for (int j = 0; j <= k; ++j) ever_black |= strip->Pixel(8 * j + x % 8, y % 8) == kBlack;
        ASSERT_EQ(at(x, y), ever_black ? kBlack : known_pixel(x, y)) << "pattern " << k << " " << x << "," << y;
      }
  };
  form->dissolve_to_black();
  ASSERT_EQ(at_1_1.size(), 17u);
  EXPECT_EQ(at_1_1[0], kBlack);  // its cell's value is 0: the first pattern
  EXPECT_EQ(at_4_1[14], kWhite);
  EXPECT_EQ(at_4_1[15], kBlack);  // value 15: only the last black pattern
  EXPECT_TRUE(view_all(kBlack));
  EXPECT_EQ(c->CopyMode, vcl::SRCCOPY);
  EXPECT_EQ(c->Brush.Bitmap, nullptr);
}

TEST_F(TransitionTest, DissolveOfABlackViewChangesNothingAndLeavesTheRestOfTheForm) {
  vcl::TCanvas* c = form->Canvas();
  c->Brush.Color = vcl::clBlack;
  c->FillRect(vcl::Rect(0, 0, 640, 448));
  c->Brush.Color = static_cast<vcl::TColor>(0x123456);
  c->FillRect(vcl::Rect(640, 0, 800, 600));
  c->FillRect(vcl::Rect(0, 448, 640, 600));
  form->play_screen_transition(6);
  EXPECT_TRUE(view_all(kBlack));
  EXPECT_EQ(at(700, 100), vcl::ColorToPixel(static_cast<vcl::TColor>(0x123456)));
  EXPECT_EQ(at(100, 500), vcl::ColorToPixel(static_cast<vcl::TColor>(0x123456)));
  EXPECT_EQ(clock.sleeps.size(), 17u);
}

}  // namespace
}  // namespace tuvane
