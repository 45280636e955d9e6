// The field view: the map around the player, composed in the back buffer and copied to the form.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "game/tuvane_u1.h"

namespace tuvane {

using namespace vcl;

namespace {

constexpr int kCell = 32;
constexpr int kGridColumns = 21;  // column 20 lies outside the 640-pixel bitmap
constexpr int kGridRows = 15;     // row 14 lies outside the 448-pixel bitmap
// Rounds of wandering that draw_player waits at most for the player's cell to be free.
constexpr int kFreeCellRounds = 300;

// 32-bit arithmetic that wraps, as the game's values do.
int32_t wrapping_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// A rectangle whose corners were computed in 64 bits, when they all fit the framework's ints.
bool make_rect(int64_t l, int64_t t, int64_t r, int64_t b, TRect& out) {
  constexpr int64_t lo = std::numeric_limits<int>::min();
  constexpr int64_t hi = std::numeric_limits<int>::max();
  for (int64_t v : {l, t, r, b})
    if (v < lo || v > hi) return false;
  out = Rect(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r), static_cast<int>(b));
  return true;
}

// A sprite in the two raster steps: its mask OR-ed in, then the sheet AND-ed in.
void draw_masked(TCanvas* dst, const TRect& d, TBitmap* sheet, TBitmap* sheet_mask, const TRect& s) {
  dst->CopyMode = SRCPAINT;
  dst->CopyRect(d, sheet_mask->Canvas(), s);
  dst->CopyMode = SRCAND;
  dst->CopyRect(d, sheet->Canvas(), s);
}

// A black rectangle from (x1, y1) up to, not including, (x2, y2); corners clamped to a sane range.
void black_rectangle(TCanvas* c, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  auto clamp = [](int64_t v) { return static_cast<int>(v < -100000 ? -100000 : v > 100000 ? 100000 : v); };
  c->Rectangle(clamp(x1), clamp(y1), clamp(x2), clamp(y2));
}

}  // namespace

// The field view is composed every tick, mostly from the same tiles in the same cells, and most of
// it reaches the form unchanged. The cache knows which tile each view cell of the back buffer holds
// and which parts of the back buffer changed since the last present, as long as every change of
// the back buffer reached it: a change it did not hear of (counted by the canvas but not reported
// to it, or a change of the bitmap as a whole) makes it forget everything. A cell holds a tile while
// no change touched it since that tile was copied there from the same, unchanged sheet. The form
// holds the back buffer's last present while its canvas has not changed since.
struct TForm1::FieldViewCache {
  static constexpr int kMostDamages = 32;  // rectangles kept apart before they are joined into one

  TCanvas* buffer = nullptr;  // the back buffer's canvas, and its change count when last heard
  uint64_t buffer_changes = 0;
  bool known[kGridColumns][kGridRows] = {};
  int32_t tile[kGridColumns][kGridRows] = {};
  const TBitmap* sheet = nullptr;  // the tile sheet the known cells came from, and its change count
  uint64_t sheet_changes = 0;
  bool form_holds_present = false;  // the form shows the back buffer as it was at the last present
  uint64_t form_changes = 0;
  std::vector<TRect> damage;  // parts of the back buffer changed since the last present
  bool whole_damaged = true;

  void forget_tiles() {
    for (auto& column : known)
      for (bool& k : column) k = false;
  }

  void forget() {
    forget_tiles();
    form_holds_present = false;
    damage.clear();
    whole_damaged = true;
  }

  // Told of each change of the back buffer.
  void changed(const TRect& r) {
    if (buffer == nullptr) return;
    if (buffer->ChangeCount() != buffer_changes + 1) {
      buffer_changes = buffer->ChangeCount();
      return forget();  // changes went by unheard
    }
    buffer_changes = buffer->ChangeCount();
    const int i0 = std::max(r.Left, 0) / kCell, j0 = std::max(r.Top, 0) / kCell;
    const int i1 = std::min((r.Right - 1) / kCell, kGridColumns - 1);
    const int j1 = std::min((r.Bottom - 1) / kCell, kGridRows - 1);
    for (int i = i0; i <= i1; ++i)
      for (int j = j0; j <= j1; ++j) known[i][j] = false;
    if (whole_damaged) return;
    if (static_cast<int>(damage.size()) < kMostDamages) {
      damage.push_back(r);
      return;
    }
    TRect all = r;
    for (const TRect& d : damage)
      all = Rect(std::min(all.Left, d.Left), std::min(all.Top, d.Top), std::max(all.Right, d.Right),
                 std::max(all.Bottom, d.Bottom));
    damage.assign(1, all);
  }

  // Forgets everything when the back buffer changed unheard.
  void catch_up() {
    if (buffer == nullptr || buffer->ChangeCount() == buffer_changes) return;
    buffer_changes = buffer->ChangeCount();
    forget();
  }

  // Forgets the cells' tiles when the sheet is another one or has changed.
  void use_sheet(TBitmap* s) {
    const uint64_t changes = s->Canvas()->ChangeCount();
    if (s == sheet && changes == sheet_changes) return;
    sheet = s;
    sheet_changes = changes;
    forget_tiles();
  }
};

void TForm1::watch_back_buffer() {
  if (!view_cache_) view_cache_ = std::make_shared<FieldViewCache>();
  FieldViewCache& cache = *view_cache_;
  cache = FieldViewCache{};
  if (!back_buffer) return;
  TCanvas* canvas = back_buffer->Canvas();
  cache.buffer = canvas;
  cache.buffer_changes = canvas->ChangeCount();
  // Whoever listened before still hears every change. The listener keeps the cache alive.
  canvas->OnChange = [cache_ptr = view_cache_, before = canvas->OnChange](const TRect& r) {
    cache_ptr->changed(r);
    if (before) before(r);
  };
}

TForm1::FieldViewCache* TForm1::field_view_cache() {
  if (!view_cache_ || !back_buffer || view_cache_->buffer != back_buffer->Canvas()) return nullptr;
  view_cache_->catch_up();
  return view_cache_.get();
}

void TForm1::forget_field_view() {
  if (view_cache_) view_cache_->forget();
}

void TForm1::Timer1Timer(TObject*) {
  draw_field();
  draw_player(0);
  present_back_buffer();
  erase_player(0);
}

void TForm1::draw_field() {
  if (!back_buffer || !tile_sheet) return;
  TCanvas* bb = back_buffer->Canvas();
  const int64_t px = actors[0].x;
  const int64_t py = actors[0].y;
  const int64_t sheet_w = tile_sheet->surface().width();
  const int64_t sheet_h = tile_sheet->surface().height();

  // Tiles. A tile that does not lie wholly on the sheet is black where the sheet has nothing. A
  // cell that holds its tile already is left as it is.
  FieldViewCache* cache = field_view_cache();
  if (cache) cache->use_sheet(tile_sheet.get());
  bb->CopyMode = SRCCOPY;
  bb->Brush.Bitmap = nullptr;
  for (int i = 0; i < kGridColumns; ++i) {
    for (int j = 0; j < kGridRows; ++j) {
      const int64_t cx = px - 10 + i, cy = py - 7 + j;
      if (cx < 0 || cx >= kMapSize || cy < 0 || cy >= kMapSize) continue;
      const int32_t t = map_cell(static_cast<int32_t>(cx), static_cast<int32_t>(cy))->tile;
      const int64_t sx = int64_t{kCell} * (t % 10);
      const int64_t sy = int64_t{kCell} * (t / 10);
      const TRect dest = Bounds(kCell * i, kCell * j, kCell, kCell);
      if (sx < 0 || sy < 0 || sx + kCell > sheet_w || sy + kCell > sheet_h) {
        bb->Brush.Color = clBlack;
        bb->FillRect(dest);
        TRect src;
        if (make_rect(sx, sy, sx + kCell, sy + kCell, src)) bb->CopyRect(dest, tile_sheet->Canvas(), src);
        continue;
      }
      if (cache && cache->known[i][j] && cache->tile[i][j] == t) continue;
      bb->CopyRect(dest, tile_sheet->Canvas(),
                   Bounds(static_cast<int>(sx), static_cast<int>(sy), kCell, kCell));
      if (cache) {  // after the copy, whose change notice forgot the cell
        cache->known[i][j] = true;
        cache->tile[i][j] = t;
      }
    }
  }

  // The other actors, where the cells' marks put them. A mark that names no actor draws nothing.
  TBitmap* sheet = charmap.Picture();
  TBitmap* sheet_mask = mask.Picture();
  for (int i = 0; i < kGridColumns; ++i) {
    for (int j = 0; j < kGridRows; ++j) {
      const int64_t cx = px - 10 + i, cy = py - 7 + j;
      if (cx < 0 || cx >= kMapSize || cy < 0 || cy >= kMapSize) continue;
      const uint8_t c = map_cell(static_cast<int32_t>(cx), static_cast<int32_t>(cy))->occupant;
      if (c == 0) continue;
      tactor* actor = actor_at(c);
      if (actor == nullptr || actor->present != 1) continue;
      TRect src;
      const int64_t sx = int64_t{kCell} * actor->frame, sy = int64_t{kCell} * actor->sheet_row;
      if (make_rect(sx, sy, sx + kCell, sy + kCell, src))
        draw_masked(bb, Bounds(kCell * i, kCell * j, kCell, kCell), sheet, sheet_mask, src);
      actor->anim_tick = wrapping_add(actor->anim_tick, 1);
      if (actor->anim_tick > actor->anim_delay) {
        actor->frame = wrapping_add(actor->frame, 1);
        actor->anim_tick = 0;
      }
      if (actor->frame > actor->last_frame) {
        actor->frame = actor->first_frame;
        if (actor->hold_last == 1) actor->frame = actor->last_frame;
      }
    }
  }

  // Black beyond the map's edges (map column and row 99 included).
  bb->Brush.Bitmap = nullptr;
  bb->Brush.Color = clBlack;
  bb->Pen.Color = clBlack;
  bb->Pen.Mode = TPenMode::pmCopy;
  if (px < 10) black_rectangle(bb, 0, 0, kCell * (10 - px), 480);
  if (py < 7) black_rectangle(bb, 0, 0, 672, kCell * (7 - py));
  if (px > 89) black_rectangle(bb, kCell * (109 - px), 0, 640, 448);
  if (py > 92) black_rectangle(bb, 0, kCell * (106 - py), 640, 448);
}

void TForm1::draw_player(uint8_t a) {
  // Wait for the player's own cell to be free: the actor marked there wanders off. An actor that
  // cannot leave, or one that is hidden (hidden actors never wander), keeps its mark: the wait
  // gives up after a bounded number of rounds and the player is drawn all the same.
  for (int round = 0; round < kFreeCellRounds; ++round) {
    const tmapcell* cell = map_cell(actors[0].x, actors[0].y);
    if (cell == nullptr || cell->occupant == 0) break;
    wander_npcs();
  }

  tactor* actor = actor_at(a);
  if (actor == nullptr || actor->present != 1 || !back_buffer) return;

  const int64_t left = int64_t{actor->frame} * actor->width;
  TRect src, dest;
  if (make_rect(left, actor->sheet_row, left + actor->width, int64_t{actor->sheet_row} + actor->height,
                src) &&
      make_rect(actor->screen_left, actor->screen_top, actor->screen_right, actor->screen_bottom, dest)) {
    draw_masked(back_buffer->Canvas(), dest, charmap.Picture(), mask.Picture(), src);
  }

  actor->anim_tick = wrapping_add(actor->anim_tick, 1);
  if (actor->anim_tick > actor->anim_delay) {
    actor->frame = wrapping_add(actor->frame, 1);
    actor->anim_tick = 0;
  }
  if (actor->frame > actor->last_frame || actor->frame < actor->first_frame) {
    actor->frame = actor->first_frame;
    walk_anim_started = false;
    if (actor->hold_last == 1) actor->frame = actor->last_frame;
  }
}

void TForm1::present_back_buffer() {
  if (!back_buffer) return;
  TCanvas* form = Canvas();
  TCanvas* bb = back_buffer->Canvas();
  FieldViewCache* cache = field_view_cache();
  const bool plain_copy = form->CopyMode == SRCCOPY;
  if (cache && plain_copy && cache->form_holds_present && !cache->whole_damaged &&
      form->ChangeCount() == cache->form_changes) {
    // Only what changed since the last present can differ from what the form shows. The form
    // repaints once for all of it.
    TCanvasChangeBatch batch(form);
    for (const TRect& r : cache->damage) form->CopyRect(r, bb, r);
  } else {
    form->Draw(0, 0, back_buffer.get());
  }
  if (cache) {
    cache->form_holds_present = plain_copy;
    cache->form_changes = form->ChangeCount();
    cache->damage.clear();
    cache->whole_damaged = false;
  }
  if (present_watcher) present_watcher();
}

void TForm1::erase_player(uint8_t a) {
  tactor* actor = actor_at(a);
  if (actor == nullptr || !back_buffer || !background_bitmap) return;
  if (actor->trail_on == 1) erase_player_trail(a);
  // The copy keeps whatever raster operation the back buffer was left with. The background bitmap
  // is empty, so no pixel of the back buffer changes.
  const TRect r = Rect(actor->screen_left, actor->screen_top, actor->screen_right, actor->screen_bottom);
  back_buffer->Canvas()->CopyRect(r, background_bitmap->Canvas(), r);
}

void TForm1::erase_player_trail(uint8_t a) {
  tactor* actor = actor_at(a);
  if (actor == nullptr || !back_buffer || !background_bitmap) return;
  TCanvas* bb = back_buffer->Canvas();
  const int64_t w = int64_t{actor->screen_right} - actor->screen_left;
  const int64_t h = int64_t{actor->screen_bottom} - actor->screen_top;
  for (int k = 2; k >= 0; --k) {
    TRect r;
    if (!make_rect(actor->trail_left[k], actor->trail_top[k], actor->trail_left[k] + w,
                   actor->trail_top[k] + h, r))
      continue;
    bb->CopyMode = SRCCOPY;
    bb->CopyRect(r, background_bitmap->Canvas(), r);
  }
}

}  // namespace tuvane
