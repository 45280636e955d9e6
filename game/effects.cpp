// Effect sprites of the special attacks: a frame of the effect sheet stretched onto the back buffer
// through its mask, with a trail of faded copies at the sprite's last positions.
#include <cstdint>
#include <initializer_list>

#include "game/tuvane_u1.h"

namespace tuvane {

using namespace vcl;

std::array<teffect, kEffectSlots> effects{};

teffect* effect_at(int32_t i) {
  if (i < 0 || i >= kEffectSlots) return nullptr;
  return &effects[static_cast<std::size_t>(i)];
}

namespace {

int32_t add32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// A rectangle from corners computed in 64 bits; false when a corner does not fit 32 bits.
bool rect64(int64_t l, int64_t t, int64_t r, int64_t b, TRect& out) {
  for (int64_t v : {l, t, r, b})
    if (v < INT32_MIN || v > INT32_MAX) return false;
  out = Rect(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r), static_cast<int>(b));
  return true;
}

// The current frame's rectangle in the sheet; false when the frame has no pixels (width or height
// 0 or below) or lies beyond any sheet, and then nothing of the sprite is drawn.
bool frame_source(const teffect& e, TRect& source) {
  if (e.width <= 0 || e.height <= 0) return false;
  const int64_t left = int64_t{e.frame} * e.width;
  return rect64(left, e.sheet_top, left + e.width, int64_t{e.sheet_top} + e.height, source);
}

// The sprite's own destination size; false when it covers nothing.
bool destination_size(const teffect& e, int64_t& w, int64_t& h) {
  w = int64_t{e.screen_right} - e.screen_left;
  h = int64_t{e.screen_bottom} - e.screen_top;
  return w > 0 && h > 0;
}

// One masked copy: the mask OR-ed in, then the picture AND-ed in.
void copy_through_mask(TCanvas* dst, const TRect& d, TBitmap* picture, TBitmap* picture_mask,
                       const TRect& s) {
  dst->CopyMode = SRCPAINT;
  dst->CopyRect(d, picture_mask->Canvas(), s);
  dst->CopyMode = SRCAND;
  dst->CopyRect(d, picture->Canvas(), s);
}

}  // namespace

void TForm1::draw_effect_sprite(uint8_t i) {
  teffect* e = effect_at(i);
  if (e == nullptr) return;
  for (int k = 2; k > 0; --k) {
    e->trail_left[k] = e->trail_left[k - 1];
    e->trail_top[k] = e->trail_top[k - 1];
  }
  e->trail_left[0] = e->screen_left;
  e->trail_top[0] = e->screen_top;

  if (e->trail_on == 1) draw_effect_trail(i);

  TRect source;
  int64_t w, h;
  if (back_buffer && effect_sheet && effect_mask && frame_source(*e, source) && destination_size(*e, w, h)) {
    copy_through_mask(back_buffer->Canvas(),
                      Rect(e->screen_left, e->screen_top, e->screen_right, e->screen_bottom),
                      effect_sheet.get(), effect_mask.get(), source);
  }

  e->anim_tick = add32(e->anim_tick, 1);
  if (e->anim_tick > e->anim_delay) {
    e->frame = add32(e->frame, 1);
    e->anim_tick = 0;
  }
  if (e->frame > e->last_frame || e->frame < e->first_frame) {
    e->frame = e->hold_last == 1 ? e->last_frame : e->first_frame;
  }
}

void TForm1::draw_effect_trail(uint8_t i) {
  const teffect* e = effect_at(i);
  TRect source;
  int64_t w, h;
  if (e == nullptr || !back_buffer || !frame_source(*e, source) || !destination_size(*e, w, h)) return;
  // Oldest and faintest first; the newest copy lies under the sprite itself.
  struct Copy {
    int entry;
    TImage* picture;
    TImage* picture_mask;
  } const copies[] = {{2, &zanzou3, &mask3}, {1, &zanzou2, &mask2}, {0, &zanzou1, &mask1}};
  for (const Copy& c : copies) {
    const int64_t left = e->trail_left[c.entry], top = e->trail_top[c.entry];
    TRect dest;
    if (rect64(left, top, left + w, top + h, dest))
      copy_through_mask(back_buffer->Canvas(), dest, c.picture->Picture(), c.picture_mask->Picture(), source);
  }
}

void TForm1::draw_enemy_into_buffer() {
  if (!back_buffer) return;
  TCanvas* bb = back_buffer->Canvas();
  bb->CopyMode = SRCCOPY;
  const int left = enemy_box.Left, top = enemy_box.Top;
  bb->CopyRect(Rect(left, top, left + enemy_box.Width, top + enemy_box.Height), enemy_box.Picture()->Canvas(),
               Rect(0, 0, 160, 128));
}

void TForm1::clear_back_buffer() {
  if (!back_buffer) return;
  back_buffer->Canvas()->Rectangle(0, 0, back_buffer->Width, back_buffer->Height);
}

}  // namespace tuvane
