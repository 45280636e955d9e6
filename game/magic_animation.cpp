// The animations of magic: twenty patterns of effect sprites flying over the enemy picture.
// Each frame is drawn into the back buffer, shown, and held for a thirtieth of a second.
#include <cstdint>
#include <initializer_list>

#include "game/random.h"
#include "game/tuvane_u1.h"
#include "vcl/blocking_wait.h"
#include "vcl/clock.h"

namespace tuvane {

using namespace vcl;

namespace {

constexpr int kFramesPerSecond = 30;

// 32-bit arithmetic that wraps, as the records' values do.
int32_t add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t sub32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

void move_by(teffect& e, int32_t dx, int32_t dy) {
  e.screen_left = add32(e.screen_left, dx);
  e.screen_right = add32(e.screen_right, dx);
  e.screen_top = add32(e.screen_top, dy);
  e.screen_bottom = add32(e.screen_bottom, dy);
}

// Every edge d pixels outwards.
void grow_by(teffect& e, int32_t d) {
  e.screen_left = add32(e.screen_left, -d);
  e.screen_top = add32(e.screen_top, -d);
  e.screen_right = add32(e.screen_right, d);
  e.screen_bottom = add32(e.screen_bottom, d);
}

// The sprite at (left, top), width x height.
void place(teffect& e, int32_t left, int32_t top, int32_t width, int32_t height) {
  e.screen_left = left;
  e.screen_top = top;
  e.screen_right = add32(left, width);
  e.screen_bottom = add32(top, height);
}

void cycle(teffect& e, int32_t first, int32_t last, int32_t frame) {
  e.first_frame = first;
  e.last_frame = last;
  e.frame = frame;
}
// Only frame n is shown.
void only_frame(teffect& e, int32_t n) {
  cycle(e, n, n, n);
}

void set_trail(teffect& e) {
  for (int k = 0; k < 3; ++k) {
    e.trail_left[k] = e.screen_left;
    e.trail_top[k] = e.screen_top;
  }
}

// Plays frames: each one drawn with the sprites of slots 0 .. sprites - 1, shown, and held until
// its thirtieth of a second since the animation began has passed.
//
// The frames hold the enemy picture themselves, and the enemy's own image control would stand in
// front of what is shown on the form: it is hidden from the first frame on and shown again (when it
// was) after the last, over the same picture.
class FramePlayer {
 public:
  explicit FramePlayer(TForm1& form) : form_(form), start_(CurrentClock().Milliseconds()) {}
  ~FramePlayer() {
    if (shown_ > 0) form_.enemy_box.Visible = enemy_was_visible_;
  }
  FramePlayer(const FramePlayer&) = delete;
  FramePlayer& operator=(const FramePlayer&) = delete;

  void frame(int sprites) {
    form_.draw_enemy_into_buffer();
    for (int i = 0; i < sprites; ++i) form_.draw_effect_sprite(static_cast<uint8_t>(i));
    show();
    form_.clear_back_buffer();
  }
  // The enemy picture alone, left on the screen.
  void closing_frame() {
    form_.draw_enemy_into_buffer();
    show();
  }

 private:
  void show() {
    if (shown_ == 0) {
      enemy_was_visible_ = form_.enemy_box.Visible;
      form_.enemy_box.Visible = false;
    }
    form_.present_back_buffer();
    ++shown_;
    const int64_t due = start_ + shown_ * 1000 / kFramesPerSecond;
    const int64_t now = CurrentClock().Milliseconds();
    HoldFor(due > now ? static_cast<uint32_t>(due - now) : 0);
  }

  TForm1& form_;
  int64_t start_;
  int64_t shown_ = 0;
  bool enemy_was_visible_ = false;
};

// A flight in two legs: n1 frames each moving by (speed + a1, speed + b1) and then losing 3 of
// speed, followed by n2 frames each moving by (speed + a2, speed + b2) and then gaining 4. A rise
// moves only up: by speed + b1, then by speed + b2.
struct TwoLegs {
  int n1, a1, b1, n2, a2, b2;
};
enum class Flight { curve, rise };
void fly_two_legs(FramePlayer& play, teffect& e, const TwoLegs& p, Flight flight) {
  auto step = [&](int32_t a, int32_t b) {
    if (flight == Flight::curve) {
      move_by(e, add32(e.speed, a), add32(e.speed, b));
    } else {
      move_by(e, 0, sub32(0, add32(e.speed, b)));
    }
  };
  for (int n = 0; n < p.n1; ++n) {
    step(p.a1, p.b1);
    e.speed = add32(e.speed, -3);
    play.frame(1);
  }
  for (int n = 0; n < p.n2; ++n) {
    step(p.a2, p.b2);
    e.speed = add32(e.speed, 4);
    play.frame(1);
  }
}

// Kinds 5, 12, 13, 14 and 19: a sprite twice the frame size rising from below the view's middle.
void rise(FramePlayer& play, teffect& e, int32_t speed, int32_t frame, const TwoLegs& legs) {
  place(e, sub32(320, e.width), 448, add32(e.width, e.width), add32(e.height, e.height));
  e.speed = speed;
  only_frame(e, frame);
  set_trail(e);
  fly_two_legs(play, e, legs, Flight::rise);
  play.closing_frame();
}

// Kinds 3 and 18: a sprite twice the frame size curving down from (start, start).
void curve(FramePlayer& play, teffect& e, int32_t start, int32_t frame, const TwoLegs& legs) {
  place(e, start, start, add32(e.width, e.width), add32(e.height, e.height));
  e.speed = 20;
  only_frame(e, frame);
  set_trail(e);
  fly_two_legs(play, e, legs, Flight::curve);
  play.closing_frame();
}

// Kinds 4 and 15: four times the frame size in the view's middle, one frame each of the list.
void centre_burst(FramePlayer& play, teffect& e, std::initializer_list<int32_t> frames) {
  const int32_t w4 = add32(add32(e.width, e.width), add32(e.width, e.width));
  const int32_t h4 = add32(add32(e.height, e.height), add32(e.height, e.height));
  place(e, sub32(320, add32(e.width, e.width)), sub32(224, add32(e.height, e.height)), w4, h4);
  cycle(e, 0, 4, 0);
  e.trail_on = 0;
  for (int32_t n : frames) {
    e.frame = n;
    play.frame(1);
  }
  play.closing_frame();
}

// Kinds 0 and 11: dropped from the top, bouncing back up twice.
void drop_and_bounce(FramePlayer& play, teffect& e, bool bright) {
  place(e, 304, 0, 80, 64);
  if (bright) {
    cycle(e, 0, 2, 0);
  } else {
    only_frame(e, 0);
  }
  set_trail(e);
  for (int n = 0; n < 8; ++n) {
    move_by(e, 0, 32);
    play.frame(1);
  }
  for (int n = 0; n < 4; ++n) {
    move_by(e, 0, sub32(0, e.speed));
    e.speed = add32(e.speed, -2);
    play.frame(1);
  }
  if (bright) {
    cycle(e, 3, 4, 3);
  } else {
    cycle(e, 1, 2, 1);
  }
  move_by(e, 0, sub32(0, e.speed));
  play.frame(1);
  move_by(e, 0, 8);
  e.frame = bright ? 4 : 2;
  play.frame(1);
  play.frame(1);
}

// Kinds 7 and 16: five sprites flying in from the left of the view.
void volley(FramePlayer& play, const tmagic& m, int32_t frame) {
  for (int i = 0; i < 5; ++i) {
    teffect& e = effects[i];
    e.width = m.effect_width;
    e.height = m.effect_height;
    e.sheet_top = m.effect_top;
    e.active = 1;
    e.anim_delay = 0;
    const int32_t left = sub32(-128, Random(512));
    const int32_t top = add32(160, Random(128));
    place(e, left, top, m.effect_width, m.effect_height);
    only_frame(e, frame);
    set_trail(e);
  }
  for (int n = 0; n < 21; ++n) {
    for (int i = 0; i < 5; ++i) move_by(effects[i], 64, 0);
    play.frame(5);
  }
  play.closing_frame();
}

}  // namespace

void TForm1::animate_special_attack() {
  if (!back_buffer) return;
  const tmagic& m = magics[selected_magic];
  const int32_t W = m.effect_width, H = m.effect_height;
  const int32_t W2 = add32(W, W), H2 = add32(H, H);

  TCanvas* bb = back_buffer->Canvas();
  bb->Brush.Color = clBlack;
  bb->Rectangle(0, 0, back_buffer->Width, back_buffer->Height);

  teffect& e = effects[0];
  e.width = W;
  e.height = H;
  e.sheet_top = m.effect_top;
  e.active = 1;
  e.anim_delay = 0;
  e.trail_on = 1;
  e.speed = 16;
  clear_back_buffer();

  FramePlayer play(*this);
  switch (static_cast<uint32_t>(m.kind)) {
    case 0:
      drop_and_bounce(play, e, true);
      break;
    case 11:
      drop_and_bounce(play, e, false);
      break;
    case 1:  // grows from the middle of the view
      place(e, 320, 224, 0, 0);
      cycle(e, 0, 2, 0);
      set_trail(e);
      for (int n = 0; n < 21; ++n) {
        grow_by(e, 8);
        play.frame(1);
      }
      grow_by(e, 16);
      only_frame(e, 3);
      play.frame(1);
      grow_by(e, 16);
      only_frame(e, 4);
      play.frame(1);
      play.closing_frame();
      break;
    case 2:  // sweeps down from the top right
      place(e, sub32(640, W2), -32, W2, H2);
      cycle(e, 0, 2, 0);
      set_trail(e);
      for (int n = 0; n < 21; ++n) {
        move_by(e, -32, 24);
        play.frame(1);
      }
      play.closing_frame();
      break;
    case 3:  // a curve from the top left, slowing and speeding up again
      curve(play, e, -32, 0, TwoLegs{11, 22, 13, 11, 21, 12});
      break;
    case 4:
      centre_burst(play, e, {0, 1, 2, 3, 4});
      break;
    case 15:
      centre_burst(play, e, {0, 1, 2, 1, 0});
      break;
    case 5:
      rise(play, e, 20, 0, TwoLegs{11, 0, 17, 12, 0, 12});
      break;
    case 6:  // five bursts at random places
      for (int burst = 0; burst < 5; ++burst) {
        const int32_t left = add32(192, Random(200));
        const int32_t top = add32(24, Random(256));
        place(e, left, top, W2, H2);
        cycle(e, 0, 4, 0);
        set_trail(e);
        for (int32_t n = 0; n < 5; ++n) {
          e.frame = n;
          play.frame(1);
        }
        play.closing_frame();
      }
      break;
    case 7:
      volley(play, m, 0);
      break;
    case 16:
      volley(play, m, 5);
      break;
    case 12:
      e.trail_on = 0;
      rise(play, e, 30, 0, TwoLegs{10, 0, 17, 15, 0, 12});
      break;
    case 13:
    case 19:
      e.trail_on = 0;
      rise(play, e, 27, 3, TwoLegs{13, 0, 17, 15, 0, 12});
      break;
    case 14:
      e.trail_on = 0;
      rise(play, e, 27, 1, TwoLegs{13, 0, 17, 15, 0, 12});
      break;
    case 18:  // a falling curve from beyond the top left
      e.trail_on = 0;
      curve(play, e, -158, 2, TwoLegs{14, 22, 18, 14, 21, 12});
      break;
    default:  // 8, 9, 10, 17 and every kind outside 0..19: no animation
      break;
  }
}

}  // namespace tuvane
