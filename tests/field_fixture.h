#pragma once
// A small synthetic field for the view and walking tests: one 100 x 100 map with its companions and
// sheets, written with the game's own writers into the test's program folder, and a game form that
// loads it as map 0. It does not depend on the sample game, so pictures of it stay the same when the
// sample content changes.
//
// All its pictures are drawn in units of 4 x 4 pixels, so a picture of the view keeps every detail
// at a quarter of its size: the goldens are stored that way and compared pixel for pixel.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/data/binfiles.h"
#include "game/data/tables.h"
#include "game/data/textfile.h"
#include "game/state.h"
#include "game/tuvane_u1.h"
#include "tests/support/environment.h"
#include "tests/support/golden.h"
#include "vcl/graphics.h"
#include "vcl/keystate.h"

namespace fieldtest {

using namespace tuvane;

constexpr int kUnit = 4;

// Tiles of the synthetic sheet (320 x 96: 30 tiles).
constexpr int32_t kTileVoid = 0;   // used nowhere
constexpr int32_t kTileRoad = 5;   // the diagonal x = y
constexpr int32_t kTileWater = 6;  // cannot be entered
constexpr int32_t kTileWall = 7;   // cannot be entered; map row 0 and column 0
constexpr int32_t kTileEdge = 8;   // map row 99 and column 99: must never be seen
constexpr int kSheetTiles = 30;

// Surface words (0x00RRGGBB) of the tiles' base colours.
inline uint32_t tile_colour(int t) {
  static const uint32_t fixed[] = {0x402040, 0x3C8C3C, 0x58A848, 0x70B458, 0x8C6C3C,
                                   0xA0A0A0, 0x3050C0, 0x802020, 0xFF00FF};
  if (t >= 0 && t < 9) return fixed[t];
  const uint32_t r = (t * 37) % 200 + 30, g = (t * 71) % 200 + 30, b = (t * 113) % 200 + 30;
  return (r << 16) | (g << 8) | b;
}
// The darker frame on a tile's top and left edges.
inline uint32_t tile_frame_colour(int t) {
  const uint32_t c = tile_colour(t);
  return (((c >> 16 & 0xFF) * 3 / 5) << 16) | (((c >> 8 & 0xFF) * 3 / 5) << 8) | ((c & 0xFF) * 3 / 5);
}

// Sprite frames: the body colour tells the sheet row and the frame.
inline uint32_t body_colour(int row, int frame) {
  const uint32_t v = 0x20 + 0x18 * static_cast<uint32_t>(frame);
  return row == 0 ? (v << 16) | 0x0030E0 : 0xE00030 | (v << 8);
}
constexpr uint32_t kHead = 0xF0C090;
constexpr uint32_t kFeet = 0x202020;
// A pixel of a sprite cell inside the body, and one where the sprite is transparent.
constexpr int kBodyX = 16, kBodyY = 20;
constexpr int kClearX = 2, kClearY = 2;
// A pixel of a tile that shows its base colour and lies where every sprite is transparent.
constexpr int kTileBaseX = 29, kTileBaseY = 29;

// The frame whose body colour this is on the given sheet row, or -1.
inline int frame_of(int row, uint32_t pixel) {
  for (int f = 0; f < 8; ++f)
    if (body_colour(row, f) == pixel) return f;
  return -1;
}

// The tile of map cell (x, y) as the map file holds it.
inline int32_t designed_tile(int x, int y) {
  if (x == 99 || y == 99) return kTileEdge;
  if (x == 0 || y == 0) return kTileWall;
  if (x == 1 && y == 1) return 35;  // below the last row of the sheet
  if (x == 2 && y == 1) return -3;  // a negative tile number
  if (x == 97 && y == 97) return 29;
  if (x >= 40 && x <= 44 && y >= 40 && y <= 44) return kTileWater;
  if (x == y) return kTileRoad;
  return 1 + (x / 3 + 2 * (y / 3)) % 4;
}

inline void fill_units(vcl::TBitmap& b, int ux, int uy, int uw, int uh, uint32_t pixel) {
  b.Canvas()->Brush.Color = vcl::PixelToColor(pixel);
  b.Canvas()->FillRect(vcl::Bounds(ux * kUnit, uy * kUnit, uw * kUnit, uh * kUnit));
}

inline void write_tile_sheet(const std::string& path) {
  vcl::TBitmap b;
  b.SetSize(320, 96);
  for (int t = 0; t < kSheetTiles; ++t) {
    const int ux = (t % 10) * 8, uy = (t / 10) * 8;
    fill_units(b, ux, uy, 8, 8, tile_colour(t));
    fill_units(b, ux, uy, 8, 1, tile_frame_colour(t));
    fill_units(b, ux, uy, 1, 8, tile_frame_colour(t));
  }
  b.SaveToFile(path);
}

// 8 frames a row, two rows: row 0 the player, row 1 the others.
inline void write_sprite_sheet(const std::string& path) {
  vcl::TBitmap b;
  b.SetSize(256, 64);
  fill_units(b, 0, 0, 64, 16, 0xFFFFFF);
  for (int row = 0; row < 2; ++row) {
    for (int f = 0; f < 8; ++f) {
      const int ux = f * 8, uy = row * 8;
      fill_units(b, ux + 3, uy + 1, 2, 2, kHead);
      fill_units(b, ux + 2, uy + 3, 4, 4, body_colour(row, f));
      fill_units(b, ux + 2, uy + 7, 1, 1, kFeet);
      fill_units(b, ux + 5, uy + 7, 1, 1, kFeet);
    }
  }
  b.SaveToFile(path);
}

// The cell marks and actors of the map file.
struct DesignedActor {
  int a;
  int x, y;            // position
  int mark_x, mark_y;  // the cell it is marked in (-1: none)
  bool present;
  int frame;
};
inline const std::vector<DesignedActor>& designed_actors() {
  static const std::vector<DesignedActor> list = {
      {1, 3, 2, 3, 2, true, 0},      // seen with the player at (0, 0)
      {2, 52, 50, 5, 3, true, 2},    // drawn at its mark, not at its position
      {3, 6, 3, 6, 3, false, 0},     // hidden: its mark draws nothing
      {4, 96, 96, 96, 96, true, 4},  // seen with the player at (98, 98)
      {5, 8, 5, -1, -1, true, 6},    // present but marked nowhere: not drawn
  };
  return list;
}

// Map event 250's first steps as the file holds them.
inline tevent designed_encounter_step(int s) {
  return tevent{static_cast<uint8_t>(5 + s),  "encounter " + std::to_string(s),
                static_cast<uint8_t>(11 + s), static_cast<uint8_t>(21 + s),
                static_cast<uint8_t>(31 + s), static_cast<uint8_t>(41 + s),
                static_cast<uint8_t>(51 + s), 6100 + s,
                static_cast<uint8_t>(71 + s)};
}

inline void write_field_files(const testenv::World& world) {
  auto cells = std::make_unique<std::array<tmapcell, kMapSize * kMapSize>>();
  auto passable = std::make_unique<std::array<uint8_t, 256>>();
  auto table = std::make_unique<std::array<tactor, kActorCount>>();
  for (int x = 0; x < kMapSize; ++x)
    for (int y = 0; y < kMapSize; ++y)
      (*cells)[x * kMapSize + y] = tmapcell{designed_tile(x, y), 0, 0, {0, 0}};
  (*cells)[7 * kMapSize + 3].occupant = 31;  // marks that name no actor
  (*cells)[8 * kMapSize + 3].occupant = 200;
  passable->fill(1);
  (*passable)[kTileVoid] = 0;
  (*passable)[kTileWater] = 0;
  (*passable)[kTileWall] = 0;
  for (auto& t : *table) t = tactor{};
  for (int a = 1; a < kActorCount; ++a) {
    tactor& t = (*table)[a];
    t.sheet_row = 1;
    t.width = 32;
    t.height = 32;
    t.step = 1;
    t.anim_delay = 2;
    t.first_frame = 0;
    t.last_frame = 7;
  }
  for (const DesignedActor& d : designed_actors()) {
    tactor& t = (*table)[d.a];
    t.x = d.x;
    t.y = d.y;
    t.present = d.present ? 1 : 0;
    t.frame = d.frame;
    if (d.mark_x >= 0) (*cells)[d.mark_x * kMapSize + d.mark_y].occupant = static_cast<uint8_t>(d.a);
  }
  world.write("map0.dat", write_map_image(MapImage{cells.get(), passable.get(), table.get()}));
  world.write("map0.da2", "field_tiles.bmp\r\nfield_chars.bmp\r\nfield_faces.bmp\r\n");

  std::vector<tevent> events(kEventCount * kMapEventSteps);
  for (int s = 0; s < 3; ++s) events[encounter_event * kMapEventSteps + s] = designed_encounter_step(s);
  TextWriter ev;
  write_events(ev, events.data(), events.size());
  world.write("map0.eve", ev.text());

  std::vector<tevent> item_steps(kEventCount * kItemEventSteps);
  TextWriter iev;
  write_events(iev, item_steps.data(), item_steps.size());
  world.write("item.eve", iev.text());
  std::vector<tenemy> enemy_table(256);
  TextWriter en;
  write_enemies(en, enemy_table.data(), enemy_table.size());
  world.write("enemy.dat", en.text());
  std::vector<tmagic> magic_table(256);
  TextWriter mg;
  write_magics(mg, magic_table.data(), magic_table.size());
  world.write("magic.dat", mg.text());

  write_tile_sheet(world.file("field_tiles.bmp"));
  write_sprite_sheet(world.file("field_chars.bmp"));
  vcl::TBitmap faces;
  faces.SetSize(64, 64);
  faces.SaveToFile(world.file("field_faces.bmp"));
}

// A game form over the synthetic field, with the keys held by the test.
class FieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_game_state();
    write_field_files(world);
    form = make_form();
    ASSERT_TRUE(world.dialogs.shown.empty()) << world.dialogs.shown.front();
    reload();
    vcl::SetKeyState(&keys);
  }
  void TearDown() override {
    vcl::SetKeyState(nullptr);
    form.reset();
  }
  // The game form of the test (a fixture may watch it through a form of its own).
  virtual std::unique_ptr<TForm1> make_form() { return std::make_unique<TForm1>(); }
  // Loads the map again: the cells, actors and events as the file has them.
  void reload() {
    form->load_map(0);
    ASSERT_TRUE(world.dialogs.shown.empty()) << world.dialogs.shown.front();
  }
  void place_player(int x, int y) {
    actors[0].x = x;
    actors[0].y = y;
  }
  vcl::TCanvas* view() { return back_buffer->Canvas(); }

  testenv::World world{true};
  vcl::FakeKeyState keys;
  std::unique_ptr<TForm1> form;
};

// ---- goldens ----

inline std::filesystem::path golden_path(const std::string& name) {
  return testenv::GoldenPath(name + ".bmp");
}

inline bool updating_goldens() {
  return testenv::UpdatingGoldens();
}

// Compares a picture with its golden, which holds it at a quarter of its size (one pixel per unit).
// With TUVANE_UPDATE_GOLDEN=1 the golden is written instead; the picture must then be made of whole
// units.
inline void expect_golden(const vcl::TBitmap& picture, const std::string& name) {
  const vcl::TSurface& s = picture.surface();
  const int gw = s.width() / kUnit, gh = s.height() / kUnit;
  if (updating_goldens()) {
    vcl::TBitmap small;
    small.SetSize(gw, gh);
    for (int y = 0; y < s.height(); ++y)
      for (int x = 0; x < s.width(); ++x)
        ASSERT_EQ(s.pixel(x, y), s.pixel(x - x % kUnit, y - y % kUnit))
            << name << ": not made of whole units at " << x << "," << y;
    for (int y = 0; y < gh; ++y)
      for (int x = 0; x < gw; ++x) small.surface().set_pixel(x, y, s.pixel(x * kUnit, y * kUnit));
    std::filesystem::create_directories(golden_path(name).parent_path());
    small.SaveToFile(golden_path(name).string());
    std::printf("golden written: %s\n", golden_path(name).c_str());
    return;
  }
  vcl::TBitmap golden;
  ASSERT_NO_THROW(golden.LoadFromFile(golden_path(name).string())) << "missing golden " << golden_path(name);
  ASSERT_EQ(golden.surface().width(), gw) << name;
  ASSERT_EQ(golden.surface().height(), gh) << name;
  int wrong = 0;
  std::string first;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      const uint32_t want = golden.surface().pixel(x / kUnit, y / kUnit);
      if (s.pixel(x, y) != want) {
        if (wrong++ == 0) {
          char buf[96];
          std::snprintf(buf, sizeof buf, " first at (%d,%d): %06X, golden %06X", x, y, s.pixel(x, y), want);
          first = buf;
        }
      }
    }
  EXPECT_EQ(wrong, 0) << name << ": " << wrong << " pixels differ;" << first;
}

}  // namespace fieldtest
