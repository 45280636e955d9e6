// Loading maps, their companions, the shared tables and the new-game state.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "game/data/binfiles.h"
#include "game/data/tables.h"
#include "game/data_files.h"
#include "game/state.h"
#include "game/tuvane_u1.h"
#include "tests/support/environment.h"
#include "vcl/files.h"
#include "vcl/graphics.h"

namespace tuvane {
namespace {

// A small world of one or two maps, written with the game's own writers.
class MapFixture {
 public:
  // Keeps a reference and not a copy: the world must outlive the fixture, which writes its files
  // through it.
  explicit MapFixture(testenv::World& w) : world(w) {}

  void write_picture(const std::string& name, int width, int height, vcl::TColor colour) {
    vcl::TBitmap b;
    b.SetSize(width, height);
    b.Canvas()->Brush.Color = colour;
    b.Canvas()->FillRect(vcl::Rect(0, 0, width, height));
    b.SaveToFile(world.file(name));
  }

  // Map n: every cell has tile n + 1 and event n; actor a stands at (a, 2a) with present 1.
  void write_map(int n, const std::string& da2) {
    auto cells = std::make_unique<std::array<tmapcell, kMapSize * kMapSize>>();
    auto passable = std::make_unique<std::array<uint8_t, 256>>();
    auto actor_table = std::make_unique<std::array<tactor, kActorCount>>();
    for (auto& c : *cells) c = tmapcell{n + 1, static_cast<uint8_t>(n), 0, {0, 0}};
    passable->fill(1);
    (*passable)[255] = static_cast<uint8_t>(n + 10);
    for (int a = 0; a < kActorCount; ++a) {
      tactor& t = (*actor_table)[a];
      t = tactor{};
      t.x = a;
      t.y = 2 * a;
      t.present = 1;
      t.talk_event = static_cast<uint8_t>(a);
      // The new-game test finds this 5 again in the player, which shows that the player's reset
      // leaves anim_tick alone.
      t.anim_tick = 5;
      // -1 marks a value that came from the map file. A finished load overwrites the player's with
      // 320, so a test that still finds -1 knows the load stopped after the map file.
      t.screen_left = -1;
    }
    // The bytes stay in map_bytes so that a test can write back a shortened copy later. The array
    // has five entries, so n must be 0 to 4.
    map_bytes[n] = write_map_image(MapImage{cells.get(), passable.get(), actor_table.get()});
    world.write("map" + std::to_string(n) + ".dat", map_bytes[n]);
    world.write("map" + std::to_string(n) + ".da2", da2);

    // Event e starts at entry e * kMapEventSteps, so the battle below is the first step of event
    // 250. Entries left alone keep a default tevent.
    std::vector<tevent> ev(kEventCount * kMapEventSteps);
    ev[250 * kMapEventSteps] = tevent{7, "battle", 0, 0, 0, 0, 0, 0, 0};
    ev[5] = tevent{static_cast<uint8_t>(n), "map" + std::to_string(n), 1, 2, 3, 0, 0, 0, 0};
    TextWriter w;
    write_events(w, ev.data(), ev.size());
    world.write("map" + std::to_string(n) + ".eve", w.text());
  }

  void write_shared() {
    std::vector<tevent> ev(kEventCount * kItemEventSteps);
    ev[11] = tevent{3, "item event", 9, 0, 0, 0, 0, 0, 0};
    TextWriter w;
    write_events(w, ev.data(), ev.size());
    world.write("item.eve", w.text());
    std::vector<tenemy> en(256);
    en[0] = tenemy{"slime", "", "e0.bmp", 2, 3, 0, 1};
    TextWriter we;
    write_enemies(we, en.data(), en.size());
    world.write("enemy.dat", we.text());
    std::vector<tmagic> mg(256);
    mg[1] = tmagic{"fire", "", 0, 32, 32, 4, 2, 0};
    TextWriter wm;
    write_magics(wm, mg.data(), mg.size());
    world.write("magic.dat", wm.text());
    std::vector<titem> it(256);
    it[3] = titem{"sword", "", 1, 1, 5};
    TextWriter wi;
    write_items(wi, it.data(), it.size());
    world.write("item.dat", wi.text());

    // New-game state: flag 7, hero at (24, 46), presence row 0 shows actors 2 and 30 only.
    auto fl = std::make_unique<std::array<uint8_t, 256>>();
    auto ch = std::make_unique<std::array<tcharacter, kCharacterCount>>();
    fl->fill(0);
    (*fl)[7] = 1;
    for (auto& c : *ch) c = tcharacter{};
    (*ch)[0].hp = 30;
    (*ch)[0].encounter_area = 2;
    uint8_t slot2 = 0, slot3 = 0, x = 24, y = 46;
    uint8_t presence[kPresenceMaps][kActorCount]{};
    presence[0][2] = 1;
    presence[0][30] = 1;
    // Belongs to row 1: on map 0 actor 5 must stay hidden, which fails if the wrong row is read.
    presence[1][5] = 1;
    world.write("mystate_master.sta",
                write_state_image(StateImage{fl.get(), ch.get(), &slot2, &slot3, &x, &y, &presence}));
    // Three sizes tell the sheets apart after a load: width 320 for the tiles, width 256 for the
    // sprites, height 128 for the faces.
    write_picture("tiles.bmp", 320, 64, 0x336633);
    write_picture("chars.bmp", 256, 64, 0xFFFFFF);
    write_picture("faces.bmp", 64, 128, 0x804020);
  }

  testenv::World& world;
  std::string map_bytes[5];
};

class LoadMapTest : public ::testing::Test {
 protected:
  // The game state is global, so it is reset first to drop what an earlier test left. The dialogs
  // are cleared last, after the form is built, so a test sees just those its own load raises.
  void SetUp() override {
    reset_game_state();
    fixture.write_shared();
    fixture.write_map(0, "tiles.bmp\r\nchars.bmp\r\nfaces.bmp\r\n");
    fixture.write_map(2, "tiles.bmp\r\nchars.bmp\r\nfaces.bmp\r\n");
    form = std::make_unique<TForm1>();
    world.dialogs.shown.clear();
  }
  void TearDown() override { form.reset(); }

  // The declaration order matters: the world must be built before the fixture that refers to it,
  // and members are destroyed in reverse order.
  testenv::World world{false};
  MapFixture fixture{world};
  std::unique_ptr<TForm1> form;
};

// ---- the map file's byte layout ----

// Little-endian bytes into a file image at an offset.
void put32(std::string& file, std::size_t at, std::int32_t v) {
  // Shifting an unsigned value works for negative input too: -2 becomes 0xFFFFFFFE and is stored
  // as FE FF FF FF.
  const auto u = static_cast<std::uint32_t>(v);
  for (int k = 0; k < 4; ++k) file[at + k] = static_cast<char>((u >> (8 * k)) & 0xFF);
}

// A map file built byte by byte at the documented offsets: a few cells, the passability table's
// ends, and two actors with a distinct value in every field.
TEST(MapFileLayout, TheLoaderReadsEachFieldFromItsDocumentedOffset) {
  std::string file(kMapFileSize, '\0');
  // 10000 cells of 8 bytes, 256 passability bytes and 31 actors of 88 bytes: 80000 + 256 + 2728.
  ASSERT_EQ(file.size(), 82984u);
  // The pair (3, 5) and (5, 3) shows up swapped axes, -2 a lost sign, 0x01020304 a wrong byte
  // order, and 200 and 255 event bytes taken as signed.
  struct Cell {
    int x, y;
    std::int32_t tile;
    std::uint8_t event, occupant;
  } cells[] = {{0, 0, 0x01020304, 7, 9}, {3, 5, -2, 200, 30}, {5, 3, 12, 1, 0}, {99, 99, 77, 255, 2}};
  for (const Cell& c : cells) {
    // x counts in steps of 100 cells: (3, 5) lies at 305 * 8 = 2440, (5, 3) at 4024, and (99, 99)
    // at 79992, the last 8 bytes before the passability table.
    const std::size_t at = (static_cast<std::size_t>(c.x) * 100 + c.y) * 8;
    put32(file, at, c.tile);
    file[at + 4] = static_cast<char>(c.event);
    file[at + 5] = static_cast<char>(c.occupant);
    file[at + 6] = file[at + 7] = '\x55';  // not used
  }
  file[80000] = 1;
  file[80000 + 254] = 0;
  file[80000 + 255] = 42;
  // Actor a's 4-byte field at offset o holds 1000 a + o; its bytes at 84..87 hold 100 + a + o.
  const char* kFields[] = {
      "x",          "y",         "trail_left0", "trail_left1", "trail_left2", "trail_top0",   "trail_top1",
      "trail_top2", "sheet_row", "width",       "height",      "screen_left", "screen_right", "screen_bottom",
      "screen_top", "step",      "anim_tick",   "anim_delay",  "frame",       "first_frame",  "last_frame"};
  // Actor 30 is the last record: 80256 + 88 * 30 = 82896, and its 88 bytes reach exactly to the
  // end of the file.
  for (int a : {0, 30}) {
    const std::size_t base = 80256 + 88 * static_cast<std::size_t>(a);
    for (int o = 0; o < 84; o += 4) put32(file, base + o, 1000 * a + o);
    for (int o = 84; o < 88; ++o) file[base + o] = static_cast<char>(100 + a + o);
  }

  auto map_cells_read = std::make_unique<std::array<tmapcell, kMapSize * kMapSize>>();
  auto passable = std::make_unique<std::array<uint8_t, 256>>();
  auto actor_table = std::make_unique<std::array<tactor, kActorCount>>();
  read_map_image(file, MapImage{map_cells_read.get(), passable.get(), actor_table.get()});

  for (const Cell& c : cells) {
    const tmapcell& m = (*map_cells_read)[static_cast<std::size_t>(c.x) * 100 + c.y];
    EXPECT_EQ(m.tile, c.tile) << c.x << "," << c.y;
    EXPECT_EQ(m.event, c.event) << c.x << "," << c.y;
    EXPECT_EQ(m.occupant, c.occupant) << c.x << "," << c.y;
  }
  EXPECT_EQ((*map_cells_read)[1].tile, 0) << "(0,1) is the next cell: x first";
  EXPECT_EQ((*passable)[0], 1);
  EXPECT_EQ((*passable)[255], 42);
  for (int a : {0, 30}) {
    SCOPED_TRACE("actor " + std::to_string(a));
    const tactor& t = (*actor_table)[a];
    // Listed in file order, in step with kFields, so entry f is the field at offset 4 * f.
    const std::int32_t got[] = {t.x,
                                t.y,
                                t.trail_left[0],
                                t.trail_left[1],
                                t.trail_left[2],
                                t.trail_top[0],
                                t.trail_top[1],
                                t.trail_top[2],
                                t.sheet_row,
                                t.width,
                                t.height,
                                t.screen_left,
                                t.screen_right,
                                t.screen_bottom,
                                t.screen_top,
                                t.step,
                                t.anim_tick,
                                t.anim_delay,
                                t.frame,
                                t.first_frame,
                                t.last_frame};
    for (int f = 0; f < 21; ++f) EXPECT_EQ(got[f], 1000 * a + 4 * f) << kFields[f];
    EXPECT_EQ(t.present, 100 + a + 84);
    EXPECT_EQ(t.hold_last, 100 + a + 85);
    EXPECT_EQ(t.trail_on, 100 + a + 86);
    EXPECT_EQ(t.talk_event, 100 + a + 87);
  }
  // Neighbours of the two written actors must still be zero, which shows that no record spills
  // into the next.
  EXPECT_EQ((*actor_table)[1].x, 0);
  EXPECT_EQ((*actor_table)[29].talk_event, 0);
}

// 99 asks for a new game: it loads map 0 and also reads the state file.
TEST_F(LoadMapTest, NewGameMapReadsTheStateAndShowsActorsByThePresenceRow) {
  form->load_map(99);
  EXPECT_EQ(map_file_path, vcl::ProgramFolder() + "map0.dat");
  EXPECT_EQ(map_cells[123].tile, 1);
  EXPECT_EQ(tile_passable[255], 10);
  EXPECT_EQ(flags[7], 1);
  EXPECT_EQ(characters[0].hp, 30);
  EXPECT_EQ(characters[0].encounter_area, 2);
  EXPECT_EQ(items[3].name, "sword");
  EXPECT_EQ(enemies[0].picture_file, "e0.bmp");
  EXPECT_EQ(magics[1].effect_width, 32);
  EXPECT_EQ(map_events[250 * kMapEventSteps].command, 7);
  EXPECT_EQ(item_events[11].text, "item event");
  // The map file marks all actors present, so a 0 here comes from the presence row. Actor 0 is
  // left out: its entry in the row is 0, yet the player must be present.
  for (int a = 1; a < kActorCount; ++a) EXPECT_EQ(actors[a].present, (a == 2 || a == 30) ? 1 : 0) << a;
  EXPECT_EQ(actors[5].x, 5);
  EXPECT_EQ(actors[5].y, 10);
  // The player: placed at the state's position with its sprite fields reset.
  const tactor& pl = actors[0];
  EXPECT_EQ(pl.x, 24);
  EXPECT_EQ(pl.y, 46);
  EXPECT_EQ(pl.screen_left, 320);
  EXPECT_EQ(pl.screen_top, 224);
  EXPECT_EQ(pl.screen_right, 352);
  EXPECT_EQ(pl.screen_bottom, 256);
  EXPECT_EQ(pl.frame, 1);
  EXPECT_EQ(pl.last_frame, 1);
  EXPECT_EQ(pl.anim_delay, 2);
  EXPECT_EQ(pl.present, 1);
  EXPECT_EQ(pl.anim_tick, 5);  // kept as the file has it
  EXPECT_EQ(tile_sheet_file, "tiles.bmp");
  EXPECT_EQ(tile_sheet->Width, 320);
  EXPECT_EQ(form->kaomap.Picture()->Height, 128);
  // The sheet is all white: its mask is all black.
  EXPECT_EQ(form->mask.Picture()->Canvas()->Pixel(10, 10), 0u);
  EXPECT_TRUE(world.dialogs.shown.empty());
}

TEST_F(LoadMapTest, PlainMapLoadKeepsTheStateAndThePresentBytesOfTheFile) {
  // The state file has flag 9 off, so finding it still set shows that a plain load does not read
  // that file.
  flags[9] = 1;
  characters[0].gold = 500;
  form->load_map(2);
  EXPECT_EQ(map_file_path, vcl::ProgramFolder() + "map2.dat");
  EXPECT_EQ(map_cells[0].tile, 3);
  EXPECT_EQ(flags[9], 1);
  EXPECT_EQ(characters[0].gold, 500);
  EXPECT_EQ(map_events[5].text, "map2");
  EXPECT_EQ(actors[0].x, 0);  // callers place the player
  EXPECT_EQ(actors[0].screen_left, 320);
}

TEST_F(LoadMapTest, AnyOtherNumberReloadsTheCurrentMap) {
  form->load_map(2);
  map_cells[0].tile = 77;
  map_events[5].text = "changed";
  // 7 keeps the path of map 2 and reads that map's files again, which throws away the two changes
  // made in memory.
  form->load_map(7);
  EXPECT_EQ(map_file_path, vcl::ProgramFolder() + "map2.dat");
  EXPECT_EQ(map_cells[0].tile, 3);
  EXPECT_EQ(map_events[5].text, "map2");
}

TEST_F(LoadMapTest, ShortMapFileFillsWhatItCan) {
  form->load_map(99);
  tile_passable.fill(42);
  actors[7].x = 700;
  // Written whole first: this makes the companion files and fills map_bytes[1], from which the
  // shortened copy is cut.
  fixture.write_map(1, "tiles.bmp\r\nchars.bmp\r\nfaces.bmp\r\n");
  // 80100 bytes hold the 80000 of the cells and the first 100 passability entries, and nothing of
  // the actors.
  world.write("map1.dat", fixture.map_bytes[1].substr(0, 80100));
  form->load_map(1);
  EXPECT_EQ(map_cells[9999].tile, 2);
  for (int t = 0; t < 100; ++t) EXPECT_EQ(tile_passable[t], 1) << t;
  for (int t = 100; t < 256; ++t) EXPECT_EQ(tile_passable[t], 42) << t;
  EXPECT_EQ(actors[7].x, 700);
}

TEST_F(LoadMapTest, MissingFilesAndBadDataAreReportedAndStopTheLoad) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    // An empty part matches whatever the message says, since find returns 0 for it, so those cases
    // do not fix the wording.
    const char* message_part;
    bool map_read;  // the map file was read before the failure
  } cases[] = {
      {"missing map", [&] { world.remove("map2.dat"); }, "map2.dat", false},
      {"missing event file", [&] { world.remove("map2.eve"); }, "map2.eve", true},
      {"bad number", [&] { world.write("enemy.dat", "a\r\nb\r\nc\r\n1\r\nxyz\r\n"); }, "enemy.dat", true},
      {"missing sheet", [&] { world.remove("tiles.bmp"); }, "tiles.bmp", true},
      {"garbage sheet", [&] { world.write("faces.bmp", "BMgarbage"); }, "", true},
      {"two-line da2", [&] { world.write("map2.da2", "tiles.bmp\r\nchars.bmp\r\n"); }, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both writers run before the damage is done, so a file removed or spoiled by one case cannot
    // affect the next.
    fixture.write_shared();
    fixture.write_map(2, "tiles.bmp\r\nchars.bmp\r\nfaces.bmp\r\n");
    reset_game_state();
    // -5 afterwards means the map file was not read, -1 that it was, and 320 that the load
    // finished.
    actors[0].screen_left = -5;
    c.damage();
    bool threw = false;
    std::string message;
    try {
      form->load_map(2);
    } catch (const vcl::Exception& e) {
      threw = true;
      message = e.Message();
    }
    EXPECT_TRUE(threw);
    EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
    // The player's reset comes after every file: it never runs. The map file's own values stay.
    EXPECT_EQ(actors[0].screen_left, c.map_read ? -1 : -5);
    // Tile 3 comes from map 2's cells (2 + 1); 0 is what reset_game_state left.
    EXPECT_EQ(map_cells[0].tile, c.map_read ? 3 : 0);
  }
}

TEST_F(LoadMapTest, BadNumberKeepsTheFieldsReadBefore) {
  form->load_map(2);
  // The second enemy's hp line is no number: the first enemy and the second's strings are new.
  std::string text = "one\r\nd\r\np.bmp\r\n1\r\n2\r\n3\r\n4\r\ntwo\r\nd2\r\np2.bmp\r\nbad\r\n";
  world.write("enemy.dat", text);
  enemies[1].hp_base = 99;
  EXPECT_THROW(form->load_map(2), vcl::EInOutError);
  EXPECT_EQ(enemies[0].name, "one");
  EXPECT_EQ(enemies[0].special_kind, 4);
  EXPECT_EQ(enemies[1].picture_file, "p2.bmp");
  EXPECT_EQ(enemies[1].hp_base, 99);
  // The special-attack file after it was not read.
  EXPECT_EQ(magics[1].effect_width, 32);
}

TEST_F(LoadMapTest, TwoLineDa2LoadsTheTileAndSpriteSheetsThenTheFaceSheetFails) {
  // With two names the third sheet has none, and opening it is what fails. The tile sheet, the
  // sprite sheet and the mask come earlier in the load and therefore stay loaded.
  world.write("map2.da2", "tiles.bmp\r\nchars.bmp\r\n");
  actors[0].screen_left = -5;
  EXPECT_THROW(form->load_map(2), vcl::EFOpenError);
  EXPECT_EQ(face_sheet_file, "");
  EXPECT_EQ(tile_sheet->Width, 320);
  EXPECT_EQ(form->charmap.Picture()->Width, 256);
  EXPECT_EQ(form->mask.Picture()->Width, 256);
  EXPECT_EQ(form->kaomap.Picture()->Height, 0);
  EXPECT_EQ(actors[0].screen_left, -1);  // the map file's value: the player's reset never ran
}

TEST_F(LoadMapTest, PictureNamesFromDataStayInsideTheProgramFolder) {
  world.write("map2.da2", "../tiles.bmp\r\n/etc/passwd\r\nfaces.bmp\r\n");
  EXPECT_THROW(form->load_map(2), vcl::Exception);
  // These names differ from the files on disk in letter case and must still be found.
  world.write("map2.da2", "TILES.BMP\r\nChars.bmp\r\nfaces.BMP\r\n");
  EXPECT_NO_THROW(form->load_map(2));
}

}  // namespace
}  // namespace tuvane
