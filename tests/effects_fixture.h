#pragma once
// A game form over a small synthetic effect sheet and enemy picture, recording every picture the
// special-attack animation shows: the effect slots and the back buffer at each frame's hold.
//
// The sheet is 480 x 96: rows 0-15 and 80-95 are decoys (green, magenta) that no frame may show;
// the strip of the tests lies at top 16 with six 80 x 64 frames, each a solid colour with a lighter
// disc in its middle, so every pixel of a frame is opaque and its colour tells the frame.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/state.h"
#include "game/tuvane_u1.h"
#include "tests/support/environment.h"
#include "tests/support/watched_clock.h"
#include "vcl/graphics.h"

namespace effecttest {

using namespace tuvane;

constexpr int kTop = 16, kW = 80, kH = 64;
constexpr uint32_t kDecoyAbove = 0x00FF00, kDecoyBelow = 0xFF00FF;
constexpr uint32_t kEnemyBody = 0x203060, kEnemyEye = 0xC0C0C0, kEnemyBeyond = 0xFF0000;

inline uint32_t frame_colour(int f) {
  static const uint32_t c[6] = {0xC03010, 0x1070C0, 0xB09000, 0x209030, 0x902090, 0x505050};
  return c[f];
}
inline uint32_t disc_colour(int f) {
  return frame_colour(f) | 0x404040;
}

// The frame whose colour (outer or disc) this is, or -1.
inline int frame_of(uint32_t pixel) {
  for (int f = 0; f < 6; ++f)
    if (pixel == frame_colour(f) || pixel == disc_colour(f)) return f;
  return -1;
}

inline void write_effect_sheet(const std::string& path) {
  vcl::TBitmap b;
  b.SetSize(6 * kW, kTop + kH + 16);
  vcl::TCanvas* c = b.Canvas();
  c->Brush.Color = vcl::PixelToColor(kDecoyAbove);
  c->FillRect(vcl::Rect(0, 0, 6 * kW, kTop));
  c->Brush.Color = vcl::PixelToColor(kDecoyBelow);
  c->FillRect(vcl::Rect(0, kTop + kH, 6 * kW, kTop + kH + 16));
  for (int f = 0; f < 6; ++f) {
    c->Brush.Color = vcl::PixelToColor(frame_colour(f));
    c->FillRect(vcl::Bounds(f * kW, kTop, kW, kH));
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const int dx = x - kW / 2, dy = y - kH / 2;
        if (dx * dx + dy * dy < 20 * 20) c->SetPixel(f * kW + x, kTop + y, vcl::PixelToColor(disc_colour(f)));
      }
  }
  b.SaveToFile(path);
}

// One present: the effect slots as they were and the picture shown.
struct Shown {
  std::array<teffect, 5> slot;
  int64_t ms;
  bool enemy_box_visible;
  std::vector<uint32_t> picture;  // 640 x 448, row by row
  uint32_t at(int x, int y) const { return picture[static_cast<std::size_t>(y) * 640 + x]; }
};

class EffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_game_state();
    effects.fill(teffect{});
    write_effect_sheet(world.file("zanzou.bmp"));
    form = std::make_unique<TForm1>();
    ASSERT_TRUE(world.dialogs.shown.empty()) << world.dialogs.shown.front();
    // The enemy picture: a body with an eye in its top-left 160 x 128, red beyond it.
    vcl::TBitmap* e = form->enemy_box.Picture();
    e->SetSize(200, 150);
    vcl::TCanvas* c = e->Canvas();
    c->Brush.Color = vcl::PixelToColor(kEnemyBeyond);
    c->FillRect(vcl::Rect(0, 0, 200, 150));
    c->Brush.Color = vcl::PixelToColor(kEnemyBody);
    c->FillRect(vcl::Rect(0, 0, 160, 128));
    c->Brush.Color = vcl::PixelToColor(kEnemyEye);
    c->FillRect(vcl::Rect(60, 40, 100, 70));
    // Every frame shown is recorded as its hold begins: the animation presents the back buffer,
    // then holds the frame (in virtual time every hold sleeps, since drawing takes no time).
    vcl::SetClock(&clock);
    clock.on_sleep = [this](int, uint32_t) {
      if (recording) record();
    };
  }
  void TearDown() override {
    form.reset();
    vcl::SetClock(&world.clock);
  }

  void record() {
    Shown s;
    std::copy(effects.begin(), effects.begin() + 5, s.slot.begin());
    s.ms = world.clock.Milliseconds();
    s.enemy_box_visible = form->enemy_box.Visible;
    const vcl::TSurface& bb = back_buffer->surface();
    s.picture.assign(bb.data().begin(), bb.data().end());
    shown.push_back(std::move(s));
  }

  // Special attack 7 of the given kind over the test strip, cast.
  void play(int32_t kind, int32_t width = kW, int32_t height = kH, int32_t top = kTop) {
    magics[7] = tmagic{"m", "d", top, width, height, kind, 1, 0};
    selected_magic = 7;
    form->animate_special_attack();
  }

  testenv::World world;
  testenv::WatchedClock clock{&world.clock};
  std::unique_ptr<TForm1> form;
  std::vector<Shown> shown;
  bool recording = true;
};

}  // namespace effecttest
