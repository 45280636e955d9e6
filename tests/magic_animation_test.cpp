// The animations of magic: the twenty patterns, the effect sprites with their faded trails,
// the enemy picture under them, the pace of the frames, and records that name nothing drawable.
#include <gtest/gtest.h>

#include <QImage>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/random.h"
#include "tests/effects_fixture.h"

namespace effecttest {
namespace {

const vcl::TRect kView = vcl::Rect(0, 0, 640, 448);
const vcl::TRect kEnemyBox = vcl::Rect(120, 92, 533, 373);

vcl::TRect dest_of(const teffect& e) {
  return vcl::Rect(e.screen_left, e.screen_top, e.screen_right, e.screen_bottom);
}
// The right and bottom edges lie outside: in kView x = 639 is inside and x = 640 is not.
bool inside(const vcl::TRect& r, int x, int y) {
  return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

// The frame a sprite shows in a picture (read at the middle of its visible part), or -1 when no
// part of it lies in the view.
int frame_shown(const Shown& s, const teffect& e) {
  // Clips the sprite to the 640 x 448 view before taking the middle. Kind 18 starts at (-116,
  // -120, 44, 8), so its visible part is (0, 0, 44, 8) and the pixel read is (22, 4). A left edge
  // at or past the right one means nothing is visible.
  const int l = std::max(e.screen_left, 0), t = std::max(e.screen_top, 0);
  const int r = std::min(e.screen_right, 640), b = std::min(e.screen_bottom, 448);
  if (l >= r || t >= b) return -1;
  return frame_of(s.at((l + r) / 2, (t + b) / 2));
}

// Pixels of any frame's colours lying outside the given rectangles (the sprites themselves).
int effect_pixels_outside(const Shown& s, const std::vector<vcl::TRect>& sprites) {
  int n = 0;
  for (int y = 0; y < 448; ++y)
    for (int x = 0; x < 640; ++x) {
      bool covered = false;
      for (const vcl::TRect& r : sprites) covered = covered || inside(r, x, y);
      if (!covered && frame_of(s.at(x, y)) >= 0) ++n;
    }
  return n;
}

// A picture with the enemy alone on black: nothing of any effect, nothing beyond the enemy's corner.
void expect_enemy_alone(const Shown& s, const std::string& what) {
  // Counts the bad pixels and checks the total once, so a wrong picture gives one message and not
  // up to 286720.
  int wrong = 0;
  for (int y = 0; y < 448; ++y)
    for (int x = 0; x < 640; ++x) {
      const uint32_t p = s.at(x, y);
      const bool ok = inside(kEnemyBox, x, y) ? (p == kEnemyBody || p == kEnemyEye) : p == 0;
      if (!ok) ++wrong;
    }
  EXPECT_EQ(wrong, 0) << what;
}

struct Checkpoint {
  int index;  // animation frame, from 0
  vcl::TRect rect;
};
// One expected animation. frames has an entry for each animation frame and none for the closing
// one, so its size is presents less one when closing is set.
struct PatternCase {
  int kind;
  int presents;  // animation frames and closing frames
  bool closing;
  bool trail;
  std::vector<Checkpoint> rects;
  std::vector<int> frames;  // the frame shown by each animation frame
};

// repeat({0, 1, 2}, 4, {3, 4, 3}) gives 12 entries and then 3 more, the 15 frames of kind 0.
std::vector<int> repeat(std::vector<int> unit, int times, std::vector<int> tail = {}) {
  std::vector<int> v;
  for (int i = 0; i < times; ++i) v.insert(v.end(), unit.begin(), unit.end());
  v.insert(v.end(), tail.begin(), tail.end());
  return v;
}

// The patterns with one sprite, for an 80 x 64 frame (twice: 160 x 128, four times: 320 x 256).
std::vector<PatternCase> single_sprite_cases() {
  using vcl::Rect;
  const std::vector<int> rise_frames13 = repeat({3}, 28), rise_frames14 = repeat({1}, 28);
  // The rise speeds up: 294 pixels in the first 12 steps, 420 in the next 15. In the last
  // rectangle the bottom is -182, so the sprite has left the view.
  const std::vector<Checkpoint> rise13 = {
      {0, Rect(240, 404, 400, 532)}, {12, Rect(240, 110, 400, 238)}, {27, Rect(240, -310, 400, -182)}};
  const std::vector<Checkpoint> centre = {
      {0, Rect(160, 96, 480, 352)}, {2, Rect(160, 96, 480, 352)}, {4, Rect(160, 96, 480, 352)}};
  // Rows follow PatternCase's order. Kind 1 shows how the numbers fit: its square is centred on
  // (320, 224) and grows by 8 pixels a side per frame, from a half side of 8 at frame 0 to 168 at
  // frame 20, then by 16 to 184 and 200 in the two frames that show 3 and 4.
  return {
      {0,
       15,
       false,
       true,
       {{0, Rect(304, 32, 384, 96)},
        {7, Rect(304, 256, 384, 320)},
        {11, Rect(304, 204, 384, 268)},
        {12, Rect(304, 196, 384, 260)},
        {14, Rect(304, 204, 384, 268)}},
       repeat({0, 1, 2}, 4, {3, 4, 3})},
      {11,
       15,
       false,
       true,
       {{0, Rect(304, 32, 384, 96)},
        {8, Rect(304, 240, 384, 304)},
        {12, Rect(304, 196, 384, 260)},
        {14, Rect(304, 204, 384, 268)}},
       repeat({0}, 12, {1, 2, 1})},
      {1,
       24,
       true,
       true,
       {{0, Rect(312, 216, 328, 232)},
        {20, Rect(152, 56, 488, 392)},
        {21, Rect(136, 40, 504, 408)},
        {22, Rect(120, 24, 520, 424)}},
       repeat({0, 1, 2}, 7, {3, 4})},
      {2,
       22,
       true,
       true,
       {{0, Rect(448, -8, 608, 120)}, {10, Rect(128, 232, 288, 360)}, {20, Rect(-192, 472, -32, 600)}},
       repeat({0, 1, 2}, 7)},
      {3,
       23,
       true,
       true,
       {{0, Rect(10, 1, 170, 129)}, {10, Rect(265, 166, 425, 294)}, {21, Rect(573, 375, 733, 503)}},
       repeat({0}, 22)},
      {4, 6, true, false, centre, {0, 1, 2, 3, 4}},
      {15, 6, true, false, centre, {0, 1, 2, 1, 0}},
      {5,
       24,
       true,
       true,
       {{0, Rect(240, 411, 400, 539)}, {10, Rect(240, 206, 400, 334)}, {22, Rect(240, -46, 400, 82)}},
       repeat({0}, 23)},
      {12,
       26,
       true,
       false,
       {{0, Rect(240, 401, 400, 529)}, {9, Rect(240, 113, 400, 241)}, {24, Rect(240, -487, 400, -359)}},
       repeat({0}, 25)},
      {13, 29, true, false, rise13, rise_frames13},
      {19, 29, true, false, rise13, rise_frames13},
      {14, 29, true, false, rise13, rise_frames14},
      {18,
       29,
       true,
       false,
       {{0, Rect(-116, -120, 44, 8)}, {13, Rect(157, 101, 317, 229)}, {27, Rect(507, 325, 667, 453)}},
       repeat({2}, 28)},
  };
}

TEST_F(EffectsTest, EachPatternPlaysItsFramesRectanglesAndClosing) {
  for (const PatternCase& c : single_sprite_cases()) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    // The recording and the effect slots outlive one play, so both are emptied before the next
    // kind.
    shown.clear();
    effects.fill(teffect{});
    play(c.kind);
    ASSERT_EQ(static_cast<int>(shown.size()), c.presents);
    const int frames = c.closing ? c.presents - 1 : c.presents;
    ASSERT_EQ(static_cast<int>(c.frames.size()), frames);
    for (const Checkpoint& p : c.rects)
      EXPECT_EQ(dest_of(shown[p.index].slot[0]), p.rect) << "frame " << p.index;
    for (int i = 0; i < frames; ++i) {
      const Shown& s = shown[i];
      EXPECT_EQ(s.slot[0].trail_on, c.trail ? 1 : 0);
      const int f = frame_shown(s, s.slot[0]);
      // A sprite outside the view shows no frame and is passed over, such as kind 2 at index 20,
      // whose top edge is 472.
      if (f >= 0) {
        EXPECT_EQ(f, c.frames[i]) << "frame " << i;
      }
      // Faded copies lie outside the sprite only when the trail is on.
      const int outside = effect_pixels_outside(s, {dest_of(s.slot[0])});
      if (!c.trail) {
        EXPECT_EQ(outside, 0) << "frame " << i;
      }
    }
    if (c.closing) {
      expect_enemy_alone(shown.back(), "closing frame");
    } else {
      EXPECT_EQ(frame_shown(shown.back(), shown.back().slot[0]), c.frames.back());
    }
    // Afterwards the back buffer is black, or the enemy picture on black after a closing frame.
    EXPECT_EQ(back_buffer->surface().data(),
              c.closing ? shown.back().picture : std::vector<uint32_t>(640 * 448, 0));
  }
}

TEST_F(EffectsTest, MovingSpritesWithATrailShowGhostsBehindThem) {
  for (int kind : {0, 1, 2, 3, 5}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    shown.clear();
    play(kind);
    int frames_with_ghosts = 0;
    // Leaves out the first frame, where there is no earlier position yet, and the last, which for
    // kinds 1, 2, 3 and 5 is the closing frame.
    for (std::size_t i = 1; i + 1 < shown.size(); ++i)
      if (effect_pixels_outside(shown[i], {dest_of(shown[i].slot[0])}) > 0) ++frames_with_ghosts;
    EXPECT_GE(frames_with_ghosts, 8);
  }
}

TEST_F(EffectsTest, TrailFollowsOneAndTwoPositionsBehind) {
  play(3);
  // In the first frame both ghosts lie at the start corner.
  const teffect& first = shown[0].slot[0];
  // Kind 3 starts at (10, 1). Entry 0 of the trail is the position drawn now, entries 1 and 2 are
  // those of one and two frames before; -32 is what they hold while there are no such positions.
  EXPECT_EQ(first.trail_left[0], 10);
  EXPECT_EQ(first.trail_top[0], 1);
  for (int k : {1, 2}) {
    EXPECT_EQ(first.trail_left[k], -32);
    EXPECT_EQ(first.trail_top[k], -32);
  }
  // Frame 3 (index 2) at (85, 58): the pattern-9 ghost at (49, 31), the pattern-5 ghost at (10, 1).
  const Shown& s = shown[2];
  EXPECT_EQ(dest_of(s.slot[0]), vcl::Rect(85, 58, 245, 186));
  EXPECT_EQ(s.slot[0].trail_left[1], 49);
  EXPECT_EQ(s.slot[0].trail_top[1], 31);
  EXPECT_EQ(s.slot[0].trail_left[2], 10);
  EXPECT_EQ(s.slot[0].trail_top[2], 1);
  // The part of a rectangle that has a frame's colour. Over a lone ghost this is the density of
  // the pattern the ghost is drawn through.
  auto share = [&](const vcl::TRect& r) {
    int coloured = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) coloured += frame_of(s.at(x, y)) >= 0 ? 1 : 0;
    return static_cast<double>(coloured) / (r.Width() * r.Height());
  };
  // Where only the oldest ghost lies, 24 of 64 pixels; where only the newer one, 40 of 64.
  EXPECT_NEAR(share(vcl::Rect(10, 1, 49, 92)), 24.0 / 64, 0.05);
  // The older ghost ends at x = 10 + 160 = 170, the newer one at 49 + 160 = 209, and the sprite
  // starts at y = 58, so this strip holds the newer ghost alone.
  EXPECT_NEAR(share(vcl::Rect(170, 31, 209, 58)), 40.0 / 64, 0.05);
  // Nothing of the faded copies left of or above the oldest ghost.
  EXPECT_EQ(share(vcl::Rect(0, 0, 10, 448)), 0.0);
}

TEST_F(EffectsTest, TheEnemyImageStandsAsideWhileTheFramesShowItsPicture) {
  for (bool visible : {true, false}) {
    for (int kind : {3, 0, 9}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + (visible ? " shown" : " hidden"));
      shown.clear();
      form->enemy_box.Visible = visible;
      play(kind);
      for (const Shown& s : shown) EXPECT_FALSE(s.enemy_box_visible);
      EXPECT_EQ(form->enemy_box.Visible, visible);
    }
  }
}

TEST_F(EffectsTest, KindsThirteenAndNineteenAreTheSameAnimation) {
  play(13);
  std::vector<Shown> thirteen = std::move(shown);
  // A moved-from vector has no guaranteed contents, so it is emptied before the next play records
  // into it.
  shown.clear();
  play(19);
  ASSERT_EQ(shown.size(), thirteen.size());
  for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].picture, thirteen[i].picture) << i;
  // Kind 14 moves the same way with another frame.
  shown.clear();
  play(14);
  ASSERT_EQ(shown.size(), thirteen.size());
  EXPECT_NE(shown[5].picture, thirteen[5].picture);
  for (std::size_t i = 0; i < shown.size(); ++i)
    EXPECT_EQ(dest_of(shown[i].slot[0]), dest_of(thirteen[i].slot[0]));
}

TEST_F(EffectsTest, KindsWithoutAPatternPresentNothing) {
  for (int32_t kind : {8, 9, 10, 17, 20, -1, 1000, INT_MIN}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    shown.clear();
    effects.fill(teffect{});
    // White beforehand, so the black found afterwards shows that the buffer is cleared even for a
    // kind without a pattern.
    back_buffer->Canvas()->Brush.Color = vcl::clWhite;
    back_buffer->Canvas()->FillRect(kView);
    const int64_t before = world.clock.Milliseconds();
    play(kind);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(world.clock.Milliseconds(), before);
    EXPECT_EQ(back_buffer->surface().data(), std::vector<uint32_t>(640 * 448, 0));
    // Slot 0 is set up all the same.
    const teffect& e = effects[0];
    EXPECT_EQ(e.width, kW);
    EXPECT_EQ(e.height, kH);
    EXPECT_EQ(e.sheet_top, kTop);
    EXPECT_EQ(e.active, 1);
    EXPECT_EQ(e.trail_on, 1);
    EXPECT_EQ(e.speed, 16);
  }
}

TEST_F(EffectsTest, RandomBurstsStayInTheirBounds) {
  for (uint32_t seed : {1u, 77u, 123456u, 0xFFFFFFFFu}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    shown.clear();
    set_random_seed(seed);
    play(6);
    ASSERT_EQ(shown.size(), 30u);
    // The same seed again, so the draws below repeat those of the animation. This holds as long as
    // it draws left before top, once per burst.
    set_random_seed(seed);
    for (int burst = 0; burst < 5; ++burst) {
      // Random(200) gives 0 to 199, so left runs from 192 to 391; in the same way top runs from 24
      // to 279.
      const int left = 192 + Random(200);
      const int top = 24 + Random(256);
      for (int n = 0; n < 5; ++n) {
        // A burst takes six presents, five frames and a closing one: frame 3 of burst 2 is
        // shown[15].
        const Shown& s = shown[burst * 6 + n];
        const vcl::TRect r = dest_of(s.slot[0]);
        EXPECT_EQ(r, vcl::Rect(left, top, left + 2 * kW, top + 2 * kH));
        EXPECT_GE(r.Left, 192);
        EXPECT_LE(r.Left, 391);
        EXPECT_GE(r.Top, 24);
        EXPECT_LE(r.Top, 279);
        EXPECT_EQ(frame_shown(s, s.slot[0]), n);
        // The sprite stands still: its ghosts stay under it.
        EXPECT_EQ(effect_pixels_outside(s, {r}), 0);
      }
      expect_enemy_alone(shown[burst * 6 + 5], "closing frame of burst " + std::to_string(burst));
    }
  }
}

TEST_F(EffectsTest, VolleysFlyFiveSpritesAcrossWithOneTrail) {
  for (int kind : {7, 16}) {
    for (uint32_t seed : {5u, 99u, 424242u}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " seed " + std::to_string(seed));
      shown.clear();
      effects.fill(teffect{});
      set_random_seed(seed);
      play(kind);
      ASSERT_EQ(shown.size(), 22u);
      set_random_seed(seed);
      for (int i = 0; i < 5; ++i) {
        // Subtracting the draw puts the start between -639 and -128. A sprite moves 64 pixels a
        // frame and has already moved once when first shown: left + 64 at index 0, and left + 64 *
        // 21 = left + 1344 at index 20.
        const int left = -128 - Random(512);
        const int top = 160 + Random(128);
        EXPECT_GE(left, -639);
        EXPECT_LE(left, -128);
        EXPECT_GE(top, 160);
        EXPECT_LE(top, 287);
        const teffect& first = shown[0].slot[i];
        EXPECT_EQ(dest_of(first), vcl::Rect(left + 64, top, left + 64 + kW, top + kH)) << "slot " << i;
        EXPECT_EQ(dest_of(shown[20].slot[i]), vcl::Rect(left + 1344, top, left + 1344 + kW, top + kH));
        EXPECT_EQ(first.trail_on, i == 0 ? 1 : 0);
        EXPECT_EQ(first.sheet_top, kTop);
        EXPECT_EQ(first.first_frame, kind == 7 ? 0 : 5);
        EXPECT_EQ(first.last_frame, kind == 7 ? 0 : 5);
      }
      // Every visible sprite shows the pattern's frame; without overlaps, the last one drawn.
      for (int n = 0; n < 21; ++n)
        for (int i = 4; i >= 0; --i) {
          // Sprites may overlap, but the five slots show the same frame, so the middle pixel gives
          // the same answer whichever of them lies on top.
          const int f = frame_shown(shown[n], shown[n].slot[i]);
          if (f >= 0) {
            EXPECT_EQ(f, kind == 7 ? 0 : 5);
          }
        }
      expect_enemy_alone(shown.back(), "closing frame");
    }
  }
}

TEST_F(EffectsTest, DropAndBounceStretchesAnyFrameToEightyBySixtyFour) {
  // A 32 x 32 corner of the frames (the strip's first frame, then its second).
  play(0, 32, 32);
  // Index 3 is three steps of 32 pixels below the start: 32 + 3 * 32 = 128. The cycle 0, 1, 2 has
  // just begun again there, so frame 0 is expected.
  const Shown& s = shown[3];
  EXPECT_EQ(dest_of(s.slot[0]), vcl::Rect(304, 128, 384, 192));
  // The points include the box's first and last pixels, 304 and 383 across, 128 and 191 down, so a
  // frame drawn at its own 32 x 32 would fail.
  for (int y : {128, 160, 191})
    for (int x : {304, 340, 383}) EXPECT_EQ(frame_of(s.at(x, y)), 0) << x << "," << y;
}

TEST_F(EffectsTest, FramesAreHeldAThirtiethOfASecond) {
  const int64_t start = world.clock.Milliseconds();
  play(13);
  ASSERT_EQ(shown.size(), 29u);
  // The times are counted from the start and not added up frame by frame: 0, 33, 66, 100 ms.
  // Adding 33 each time would give 99 for the fourth.
  for (std::size_t k = 0; k < shown.size(); ++k)
    EXPECT_EQ(shown[k].ms - start, static_cast<int64_t>(k) * 1000 / 30);
  EXPECT_EQ(world.clock.Milliseconds() - start, 29 * 1000 / 30);
}

TEST_F(EffectsTest, EmptyOrInvertedFramesDrawNothing) {
  // One side is zero or negative in each size, which leaves nothing to draw; the frames that are
  // recorded must show the enemy alone.
  struct Size {
    int32_t w, h;
  } const sizes[] = {{0, kH}, {kW, -kH}, {-kW, kH}};
  for (const Size& z : sizes) {
    for (int kind = 0; kind < 20; ++kind) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " size " + std::to_string(z.w) + "x" +
                   std::to_string(z.h));
      shown.clear();
      play(kind, z.w, z.h);
      for (const Shown& s : shown) expect_enemy_alone(s, "a frame");
      ASSERT_FALSE(HasFailure());
    }
  }
}

TEST_F(EffectsTest, NoDecoyOrPictureBeyondTheEnemyCornerIsEverShown) {
  for (int kind = 0; kind < 20; ++kind) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    shown.clear();
    play(kind);
    // One pixel in a marker colour would mean that a copy reached above or below the frame's row
    // in the sheet, or past the enemy's corner of its picture.
    for (const Shown& s : shown)
      for (uint32_t p : s.picture) ASSERT_TRUE(p != kDecoyAbove && p != kDecoyBelow && p != kEnemyBeyond);
  }
}

TEST_F(EffectsTest, RecordsBeyondEverySurfaceDrawInsideOnly) {
  // Sizes near the int32 limits overflow as soon as a pattern doubles them in 32 bits: 2 * (1 <<
  // 30) is already one above INT_MAX.
  struct Record {
    int32_t top, width, height;
  } const wild[] = {{INT_MAX, INT_MAX, INT_MAX}, {INT_MIN, INT_MIN, INT_MIN}, {INT_MIN, 1 << 30, 7},
                    {1 << 30, 7, -(1 << 30)},    {0, 100000, 100000},         {-100, INT_MAX / 3, 3}};
  // No pictures are needed here: the test is that 20 kinds with 6 records each run to the end and
  // that the buffer keeps its size.
  recording = false;
  for (int kind = 0; kind < 20; ++kind)
    for (const Record& r : wild) {
      SCOPED_TRACE("kind " + std::to_string(kind));
      play(kind, r.width, r.height, r.top);
    }
  // Slots holding anything at all.
  for (int i = 0; i < kEffectSlots; ++i) {
    teffect& e = effects[i];
    e = teffect{{INT_MIN, INT_MAX, -1},
                {INT_MAX, INT_MIN, 0},
                INT_MAX,
                7,
                INT_MAX,
                INT_MIN,
                INT_MAX,
                INT_MAX,
                INT_MIN,
                0,
                INT_MAX,
                -1,
                INT_MAX,
                INT_MIN,
                INT_MAX,
                1,
                1,
                1};
    form->draw_effect_sprite(static_cast<uint8_t>(i));
  }
  EXPECT_EQ(back_buffer->Width, 640);
  EXPECT_EQ(back_buffer->Height, 448);
}

// ---- the effect sprite alone ----

TEST_F(EffectsTest, DrawingASpriteShiftsItsTrailAndAdvancesItsFrame) {
  // The tick goes up by one; once above the delay it returns to 0 and the frame advances. With
  // delay 2, tick 0 becomes 1 and frame 1 stays; tick 2 becomes 3, is reset, and frame 1 becomes
  // 2. A frame outside first to last goes to first, or to last when hold is set, and this holds
  // below the range too, as with -5.
  struct Case {
    int32_t tick, delay, frame, first, last;
    uint8_t hold;
    int32_t want_tick, want_frame;
  } const cases[] = {
      {0, 0, 1, 0, 2, 0, 0, 2},
      {0, 0, 2, 0, 2, 0, 0, 0},
      {0, 0, 2, 0, 2, 1, 0, 2},
      {0, 2, 1, 0, 2, 0, 1, 1},
      {2, 2, 1, 0, 2, 0, 0, 2},
      {0, 0, -5, 0, 2, 0, 0, 0},
      {0, 0, -5, 0, 2, 1, 0, 2},
      {0, 0, 3, 3, 3, 0, 0, 3},
      {0, 0, INT_MAX, 0, 2, 0, 0, 0},
      {INT_MAX, 0, 1, 0, 2, 0, INT_MIN, 1},  // the count wraps and stays below the delay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tick) + " " + std::to_string(c.delay) + " " + std::to_string(c.frame));
    teffect& e = effects[2];
    e = teffect{};
    // The old trail is 1, 2 and 11, 12, the sprite stands at (5, 15): after the draw the entries
    // are 5, 1, 2 and 15, 11, 12, newest first. Each draw therefore counts as one frame of
    // movement.
    e.trail_left[0] = 1;
    e.trail_left[1] = 2;
    e.trail_top[0] = 11;
    e.trail_top[1] = 12;
    e.screen_left = 5;
    e.screen_top = 15;
    e.screen_right = 5 + kW;
    e.screen_bottom = 15 + kH;
    e.width = kW;
    e.height = kH;
    e.sheet_top = kTop;
    e.anim_tick = c.tick;
    e.anim_delay = c.delay;
    e.frame = c.frame;
    e.first_frame = c.first;
    e.last_frame = c.last;
    e.hold_last = c.hold;
    form->draw_effect_sprite(2);
    EXPECT_EQ(e.anim_tick, c.want_tick);
    EXPECT_EQ(e.frame, c.want_frame);
    EXPECT_EQ(e.trail_left[0], 5);
    EXPECT_EQ(e.trail_left[1], 1);
    EXPECT_EQ(e.trail_left[2], 2);
    EXPECT_EQ(e.trail_top[0], 15);
    EXPECT_EQ(e.trail_top[1], 11);
    EXPECT_EQ(e.trail_top[2], 12);
  }
}

TEST_F(EffectsTest, SpriteIsMaskedOverTheBufferAndSlotsBeyondTenDrawNothing) {
  vcl::TCanvas* bb = back_buffer->Canvas();
  bb->Brush.Color = vcl::clBlack;
  bb->FillRect(kView);
  // A frame at twice its size with its transparent parts: the sheet's white shows nothing.
  teffect& e = effects[10];
  e = teffect{};
  e.width = kW;
  e.height = kH + 16;  // the frame and the white-free decoy row below it
  e.sheet_top = kTop;
  e.frame = 1;
  e.first_frame = 1;
  e.last_frame = 1;
  e.screen_left = 100;
  e.screen_top = 50;
  e.screen_right = 100 + 2 * kW;
  e.screen_bottom = 50 + 2 * (kH + 16);
  form->draw_effect_sprite(10);
  EXPECT_EQ(frame_of(bb->Pixel(100, 50)), 1);
  EXPECT_EQ(bb->Pixel(100 + 2 * kW - 1, 50 + 2 * (kH + 16) - 1), kDecoyBelow);
  EXPECT_EQ(bb->Pixel(99, 50), 0u);
  EXPECT_EQ(bb->Pixel(100 + 2 * kW, 50), 0u);
  const std::vector<uint32_t> before = back_buffer->surface().data();
  for (int slot : {11, 200, 255}) form->draw_effect_sprite(static_cast<uint8_t>(slot));
  for (int slot : {11, 255}) form->draw_effect_trail(static_cast<uint8_t>(slot));
  EXPECT_EQ(back_buffer->surface().data(), before);
}

TEST_F(EffectsTest, EnemyPictureIsItsCornerStretchedOverTheEnemyBox) {
  vcl::TCanvas* bb = back_buffer->Canvas();
  bb->Brush.Color = vcl::clWhite;
  bb->FillRect(kView);
  bb->CopyMode = vcl::SRCAND;
  form->draw_enemy_into_buffer();
  for (int y = 0; y < 448; ++y)
    for (int x = 0; x < 640; ++x) {
      const uint32_t p = bb->Pixel(x, y);
      if (inside(kEnemyBox, x, y)) {
        ASSERT_TRUE(p == kEnemyBody || p == kEnemyEye) << x << "," << y;
      } else {
        ASSERT_EQ(p, 0xFFFFFFu) << x << "," << y;
      }
    }
  // The eye at (60..100, 40..70) of the corner, scaled by 413/160 and 281/128.
  EXPECT_EQ(bb->Pixel(120 + 80 * 413 / 160, 92 + 55 * 281 / 128), kEnemyEye);
  // The corner's point (50, 55) lies left of the eye. 50 * 413 / 160 = 129 and 55 * 281 / 128 =
  // 120 in whole numbers, so pixel (249, 212) is read.
  EXPECT_EQ(bb->Pixel(120 + 50 * 413 / 160, 92 + 55 * 281 / 128), kEnemyBody);
}

TEST_F(EffectsTest, ClearingFillsTheWholeBufferWithTheCurrentBrushAndPen) {
  vcl::TCanvas* bb = back_buffer->Canvas();
  // Brush and pen get the same colour, so the buffer must come out in one flat colour even where
  // the pen draws an edge.
  bb->Brush.Color = vcl::clBlue;
  bb->Pen.Color = vcl::clBlue;
  form->clear_back_buffer();
  EXPECT_EQ(back_buffer->surface().data(), std::vector<uint32_t>(640 * 448, vcl::ColorToPixel(vcl::clBlue)));
}

// ---- goldens: middle frames with their ghosts, kept as PNG at full size ----

std::filesystem::path golden_png(const std::string& name) {
  return std::filesystem::path(TUVANE_SOURCE_DIR) / "tests" / "golden" / (name + ".png");
}

// With TUVANE_UPDATE_GOLDEN set to 1 the picture is written as the new golden and nothing is
// compared; otherwise each pixel must match exactly. The function returns void because the ASSERT
// macros need that.
void expect_golden(const Shown& s, const std::string& name) {
  QImage picture(640, 448, QImage::Format_RGB32);
  // The recorded pixels carry no alpha, so 0xFF is added for the image and masked off again in the
  // comparison.
  for (int y = 0; y < 448; ++y)
    for (int x = 0; x < 640; ++x) picture.setPixel(x, y, 0xFF000000u | s.at(x, y));
  const char* update = std::getenv("TUVANE_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    ASSERT_TRUE(picture.save(QString::fromStdString(golden_png(name).string()), "PNG"));
    std::printf("golden written: %s\n", golden_png(name).c_str());
    return;
  }
  QImage golden;
  ASSERT_TRUE(golden.load(QString::fromStdString(golden_png(name).string()))) << "missing golden " << name;
  golden = golden.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(golden.size(), picture.size()) << name;
  int wrong = 0;
  for (int y = 0; y < 448; ++y)
    for (int x = 0; x < 640; ++x) wrong += (golden.pixel(x, y) & 0xFFFFFF) != s.at(x, y) ? 1 : 0;
  EXPECT_EQ(wrong, 0) << name << ": pixels differ";
}

TEST_F(EffectsTest, GoldenMiddleFrames) {
  struct Golden {
    int kind;
    int index;
    const char* name;
  } const goldens[] = {{3, 6, "effect_curve"},  {1, 12, "effect_grow"}, {5, 14, "effect_rise"},
                       {7, 8, "effect_volley"}, {0, 10, "effect_drop"}, {2, 5, "effect_sweep"}};
  for (const Golden& g : goldens) {
    SCOPED_TRACE(g.name);
    shown.clear();
    // Kind 7 places its sprites at random, so without a fixed seed its picture would not match the
    // golden.
    set_random_seed(2024);
    play(g.kind);
    ASSERT_GT(static_cast<int>(shown.size()), g.index);
    expect_golden(shown[g.index], g.name);
  }
}

}  // namespace
}  // namespace effecttest
