// New game, continue, save and load: the save slot's three files, the two questions, and a save that
// cannot lose the previous one.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/data/binfiles.h"
#include "game/data/tables.h"
#include "game/data/textfile.h"
#include "game/data_files.h"
#include "game/state.h"
#include "game/tuvane_u1.h"
#include "tests/support/environment.h"
#include "vcl/application.h"
#include "vcl/files.h"
#include "vcl/sjis.h"

namespace tuvane {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRecord = 352;
constexpr std::size_t kCharactersAt = 256;
constexpr std::size_t kSlotsAt = 4128;
constexpr std::size_t kPresenceAt = 4132;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string le32(int32_t v) {
  std::string out(4, '\0');
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
  return out;
}

// A one-track MIDI file of a few notes.
std::string tiny_midi() {
  const std::string track =
      std::string("\x00\x90\x3C\x40\x60\x80\x3C\x00\x00\x90\x40\x40\x60\x80\x40\x00", 16) +
      std::string("\x00\xFF\x2F\x00", 4);
  std::string out = std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60", 14) + "MTrk";
  out += std::string({'\0', '\0', '\0', static_cast<char>(track.size())});
  return out + track;
}

// Every box shown, for failure messages.
std::string joined(const std::vector<std::string>& shown) {
  std::string out;
  for (const std::string& m : shown) out += "[" + vcl::Cp932ToUtf8(m) + "] ";
  return out;
}

// The tables that a save or a load may change, as comparable bytes.
struct Snapshot {
  std::string state;  // the state file's image of memory
  std::string actors_bytes;
  std::string items_text;
  bytes music;
  uint8_t member = 0;
  std::string names;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
  Snapshot s;
  s.state = write_state_image(current_state_image());
  s.actors_bytes.assign(reinterpret_cast<const char*>(actors.data()), sizeof actors);
  TextWriter w;
  write_items(w, items.data(), items.size());
  s.items_text = w.text();
  s.music = current_music;
  s.member = current_member;
  for (const bytes& n : character_names) s.names += n + '\n';
  return s;
}

// Every file of the program folder with its bytes.
std::map<std::string, std::string> folder_files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.is_regular_file()) files[e.path().filename().string()] = read_file(e.path());
  }
  return files;
}

// A game world of two maps (0 and 2) and a new-game state, written with the game's own writers.
class SaveLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_game_state();
    write_content();
    form = std::make_unique<TForm1>();
    world.dialogs.shown.clear();
  }
  void TearDown() override {
    vcl::SetFileFaultHook(nullptr);
    form.reset();
  }

  // Map n: tile n + 1 everywhere; actor a stands at (a + n, 2a), its frame 5 in a 4..6 cycle.
  void write_map(int n) {
    auto cells = std::make_unique<std::array<tmapcell, kMapSize * kMapSize>>();
    auto passable = std::make_unique<std::array<uint8_t, 256>>();
    auto table = std::make_unique<std::array<tactor, kActorCount>>();
    for (auto& c : *cells) c = tmapcell{n + 1, 0, 0, {0, 0}};
    passable->fill(1);
    for (int a = 0; a < kActorCount; ++a) {
      tactor& t = (*table)[a];
      t = tactor{};
      t.x = a + n;
      t.y = 2 * a;
      t.first_frame = 4;
      t.last_frame = 6;
      t.frame = 5;
      t.anim_delay = 9;
      t.present = 1;
    }
    (*table)[0].x = 77;
    (*table)[0].frame = 6;
    const std::string name = "map" + std::to_string(n);
    world.write(name + ".dat", write_map_image(MapImage{cells.get(), passable.get(), table.get()}));
    world.write(name + ".da2", "tiles.bmp\r\nchars.bmp\r\nfaces.bmp\r\n");
    std::vector<tevent> ev(kEventCount * kMapEventSteps);
    TextWriter w;
    write_events(w, ev.data(), ev.size());
    world.write(name + ".eve", w.text());
  }

  void write_picture(const std::string& name, int width, int height) {
    vcl::TBitmap b;
    b.SetSize(width, height);
    b.Canvas()->Brush.Color = vcl::clWhite;
    b.Canvas()->FillRect(vcl::Rect(0, 0, width, height));
    b.SaveToFile(world.file(name));
  }

  void write_content() {
    write_map(0);
    write_map(2);
    std::vector<tevent> ev(kEventCount * kItemEventSteps);
    TextWriter we;
    write_events(we, ev.data(), ev.size());
    world.write("item.eve", we.text());
    std::vector<tenemy> en(256);
    TextWriter wn;
    write_enemies(wn, en.data(), en.size());
    world.write("enemy.dat", wn.text());
    std::vector<tmagic> mg(256);
    TextWriter wm;
    write_magics(wm, mg.data(), mg.size());
    world.write("magic.dat", wm.text());
    std::vector<titem> it(256);
    it[3] = titem{"sword", "a plain sword", 1, 1, 5};
    it[4] = titem{"shield", "", 1, 2, 3};
    TextWriter wi;
    write_items(wi, it.data(), it.size());
    world.write("item.dat", wi.text());

    // The new-game state: everything a new game replaces holds something else here.
    auto fl = std::make_unique<std::array<uint8_t, 256>>();
    auto ch = std::make_unique<std::array<tcharacter, kCharacterCount>>();
    fl->fill(0);
    (*fl)[7] = 1;
    for (auto& c : *ch) {
      c = tcharacter{};
      c.hp = 30;
      c.in_party = 1;
      c.knows_magic[3] = 1;
      c.map_no = 2;
    }
    (*ch)[0].encounter_area = 2;
    (*ch)[3].encounter_area = 4;
    (*ch)[0].spare_bytes[0] = 0x11;
    (*ch)[0].spare_bytes[1] = 0x22;
    uint8_t slot2 = 4, slot3 = 5, x = 10, y = 11;
    uint8_t presence[kPresenceMaps][kActorCount]{};
    presence[0][2] = 1;
    presence[0][30] = 1;
    presence[2][1] = 1;
    presence[5][9] = 1;
    master_image = write_state_image(StateImage{fl.get(), ch.get(), &slot2, &slot3, &x, &y, &presence});
    world.write("mystate_master.sta", master_image);
    write_picture("tiles.bmp", 320, 64);
    write_picture("chars.bmp", 256, 64);
    write_picture("faces.bmp", 64, 64);
    world.write("tune_a.mid", tiny_midi());
    world.write("tune_b.mid", tiny_midi());
  }

  // Runs an operation as the framework runs a handler: an exception ends up in the error box.
  void run(void (TForm1::*op)()) {
    try {
      (form.get()->*op)();
    } catch (...) {
      vcl::Application->HandleException();
    }
  }

  // The command menu is open: its box shown, the field timers off.
  void open_menu() {
    form->command_on_l.Visible = true;
    form->Timer1.Enabled = false;
    form->Timer2.Enabled = false;
  }

  // A game on map 2 with something in every table a save holds.
  void make_known_state() {
    run(&TForm1::start_new_game);
    characters[0].map_no = 2;
    form->load_map(2);
    for (int i = 0; i < 256; ++i) flags[i] = (i % 3 == 1) ? 1 : 0;
    for (int c = 0; c < kCharacterCount; ++c) {
      tcharacter& ch = characters[c];
      int32_t* fields[] = {&ch.spare_stat, &ch.hp,           &ch.mp,      &ch.exp,           &ch.gold,
                           &ch.attack,     &ch.intelligence, &ch.defence, &ch.magic_defence, &ch.luck,
                           &ch.courage,    &ch.faith,        &ch.love,    &ch.morality,      &ch.stress,
                           &ch.soul,       &ch.justice,      &ch.map_no,  &ch.level,         &ch.weapon,
                           &ch.armour,     &ch.max_hp,       &ch.max_mp};
      for (int k = 0; k < 23; ++k) *fields[k] = (c + 1) * 1000 + k * 7 - 60;
      ch.in_party = (c == 0 || c == 2 || c == 6) ? 1 : 0;
      for (int m = 0; m < 256; ++m) ch.knows_magic[m] = ((m + c) % 5 == 0) ? 1 : 0;
      ch.encounter_area = static_cast<uint8_t>(c);
      ch.spare_bytes[0] = static_cast<uint8_t>(0xA0 + c);
      ch.spare_bytes[1] = static_cast<uint8_t>(0x50 + c);
    }
    characters[0].map_no = 2;
    characters[1].gold = -2147483647 - 1;
    party_slot2 = 2;
    party_slot3 = 6;
    actors[0].x = 33;
    actors[0].y = 57;
    for (int m = 0; m < kPresenceMaps; ++m) {
      for (int a = 0; a < kActorCount; ++a) actor_presence[m][a] = ((a * (m + 1)) % 3 == 1) ? 1 : 0;
    }
    for (int a = 1; a < kActorCount; ++a) actors[a].present = (a % 4 == 0) ? 1 : 0;
    for (int i = 0; i < 256; ++i) {
      items[i].name = i % 2 ? "item" + std::to_string(i) : SJ("剣") + std::to_string(i);
      items[i].description = i % 7 ? "" : " described " + std::to_string(i);
      items[i].count = static_cast<uint8_t>(255 - i);
      items[i].kind = static_cast<uint8_t>(i % 5);
      items[i].value = (i - 128) * 1000;
    }
    form->play_music_file("tune_a.mid");
  }

  // Scrambles every table a load restores.
  void scramble_state() {
    flags.fill(1);
    for (tcharacter& c : characters) {
      c.hp = -1;
      c.in_party = 0;
      c.knows_magic[0] = 7;
      c.spare_bytes[0] = 0xEE;
    }
    party_slot2 = 9;
    party_slot3 = 10;
    saved_x = 1;
    saved_y = 2;
    std::memset(actor_presence, 0xCC, sizeof actor_presence);
    for (tactor& a : actors) {
      a.x = 50;
      a.y = 60;
      a.present = 1;
      a.frame = 3;
    }
    for (titem& it : items) it = titem{"junk", "junk", 9, 9, 9};
    current_member = 5;
    form->play_music_file("tune_b.mid");
  }

  std::string save_file(const std::string& name) const { return read_file(world.folder() / name); }

  testenv::World world{true};
  std::unique_ptr<TForm1> form;
  std::string master_image;
};

// ---- the state file's layout ----

TEST(StateFileLayout, BlocksAndRecordsLieAtTheirOffsets) {
  reset_game_state();
  for (int i = 0; i < 256; ++i) flags[i] = static_cast<uint8_t>(i);
  for (int c = 0; c < kCharacterCount; ++c) {
    tcharacter& ch = characters[c];
    int32_t* fields[] = {&ch.spare_stat, &ch.hp,           &ch.mp,      &ch.exp,           &ch.gold,
                         &ch.attack,     &ch.intelligence, &ch.defence, &ch.magic_defence, &ch.luck,
                         &ch.courage,    &ch.faith,        &ch.love,    &ch.morality,      &ch.stress,
                         &ch.soul,       &ch.justice,      &ch.map_no,  &ch.level,         &ch.weapon,
                         &ch.armour,     &ch.max_hp,       &ch.max_mp};
    for (int k = 0; k < 23; ++k) *fields[k] = -(c * 0x01000000 + k * 0x10101 + 1);
    ch.in_party = static_cast<uint8_t>(0x40 + c);
    ch.knows_magic[0] = static_cast<uint8_t>(0x60 + c);
    ch.knows_magic[255] = static_cast<uint8_t>(0x70 + c);
    ch.encounter_area = static_cast<uint8_t>(0x80 + c);
    ch.spare_bytes[0] = static_cast<uint8_t>(0x90 + c);
    ch.spare_bytes[1] = static_cast<uint8_t>(0xA0 + c);
  }
  party_slot2 = 0xB1;
  party_slot3 = 0xB2;
  saved_x = 0xB3;
  saved_y = 0xB4;
  for (int m = 0; m < kPresenceMaps; ++m) {
    for (int a = 0; a < kActorCount; ++a) actor_presence[m][a] = static_cast<uint8_t>(m * 31 + a);
  }

  const std::string image = write_state_image(current_state_image());
  ASSERT_EQ(image.size(), 4318u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(static_cast<uint8_t>(image[i]), i);
  // The record's fields by their offsets: 23 four-byte values, then the byte fields.
  for (int c = 0; c < kCharacterCount; ++c) {
    const std::size_t at = kCharactersAt + kRecord * c;
    for (int k = 0; k < 23; ++k) {
      EXPECT_EQ(image.substr(at + 4 * k, 4), le32(-(c * 0x01000000 + k * 0x10101 + 1))) << c << " " << k;
    }
    EXPECT_EQ(static_cast<uint8_t>(image[at + 92]), 0x40 + c);
    EXPECT_EQ(static_cast<uint8_t>(image[at + 93]), 0x60 + c);
    EXPECT_EQ(static_cast<uint8_t>(image[at + 348]), 0x70 + c);
    EXPECT_EQ(static_cast<uint8_t>(image[at + 349]), 0x80 + c);
    EXPECT_EQ(static_cast<uint8_t>(image[at + 350]), 0x90 + c);
    EXPECT_EQ(static_cast<uint8_t>(image[at + 351]), 0xA0 + c);
  }
  EXPECT_EQ(image.substr(kSlotsAt, 4), "\xB1\xB2\xB3\xB4");
  for (int m = 0; m < kPresenceMaps; ++m) {
    for (int a = 0; a < kActorCount; ++a) {
      EXPECT_EQ(static_cast<uint8_t>(image[kPresenceAt + 31 * m + a]), m * 31 + a) << m << " " << a;
    }
  }

  // Reading the image back gives every field, the two unused bytes included.
  const Snapshot written = snapshot();
  reset_game_state();
  read_state_image(image, current_state_image());
  EXPECT_EQ(characters[10].max_mp, -(10 * 0x01000000 + 22 * 0x10101 + 1));
  EXPECT_EQ(characters[4].spare_bytes[1], 0xA4);
  EXPECT_EQ(snapshot().state, written.state);
}

// ---- save and load ----

TEST_F(SaveLoadTest, SaveThenLoadBringsTheGameBack) {
  make_known_state();
  open_menu();
  run(&TForm1::save_game);
  ASSERT_EQ(world.dialogs.shown.size(), 1u) << joined(world.dialogs.shown);
  EXPECT_EQ(world.dialogs.shown[0], SJ("セーブしますか？"));
  EXPECT_FALSE(form->command_on_l.Visible);
  EXPECT_TRUE(form->Timer1.Enabled);
  EXPECT_TRUE(form->Timer2.Enabled);

  // What the save held: the current map's row taken from the shown actors.
  for (int a = 1; a < kActorCount; ++a) EXPECT_EQ(actor_presence[2][a], actors[a].present) << a;
  const Snapshot saved = snapshot();
  EXPECT_EQ(save_file("mystate.sta"), saved.state);
  EXPECT_EQ(save_file("youritem.dat"), saved.items_text);
  EXPECT_EQ(save_file("midi.dat"), "tune_a.mid\r\n");
  const std::string names = saved.names;

  scramble_state();
  open_menu();
  form->Timer3.Enabled = true;
  form->Timer6.Enabled = true;
  world.dialogs.shown.clear();
  run(&TForm1::load_game);
  ASSERT_EQ(world.dialogs.shown.size(), 1u) << joined(world.dialogs.shown);
  EXPECT_EQ(world.dialogs.shown[0], SJ("ロードしますか？"));

  const Snapshot loaded = snapshot();
  EXPECT_EQ(loaded.state, saved.state);
  EXPECT_EQ(loaded.items_text, saved.items_text);
  EXPECT_EQ(current_music, "tune_a.mid");
  EXPECT_TRUE(form->mid_p.Playing());
  EXPECT_EQ(map_file_path, vcl::ProgramFolder() + "map2.dat");
  EXPECT_EQ(current_member, 0);
  // The names are never saved: a load leaves them as memory has them.
  EXPECT_EQ(loaded.names, names);
  // The player stands at the saved position facing down; the others where the map file puts them,
  // shown by the saved row of map 2.
  EXPECT_EQ(actors[0].x, 33);
  EXPECT_EQ(actors[0].y, 57);
  EXPECT_EQ(actors[0].frame, 1);
  EXPECT_EQ(actors[0].first_frame, 0);
  EXPECT_EQ(actors[0].last_frame, 1);
  for (int a = 1; a < kActorCount; ++a) {
    EXPECT_EQ(actors[a].x, a + 2) << a;
    EXPECT_EQ(actors[a].y, 2 * a) << a;
    EXPECT_EQ(actors[a].frame, 5) << a;
    EXPECT_EQ(actors[a].present, (a % 4 == 0) ? 1 : 0) << a;
  }
  // The load closes the command menu.
  EXPECT_FALSE(form->command_on_l.Visible);
  EXPECT_TRUE(form->Timer1.Enabled);
  EXPECT_TRUE(form->Timer2.Enabled);
  EXPECT_FALSE(form->Timer3.Enabled);
  EXPECT_FALSE(form->Timer6.Enabled);
}

TEST_F(SaveLoadTest, StateFileOfAKnownStateMatchesTheGoldenFile) {
  make_known_state();
  open_menu();
  run(&TForm1::save_game);
  ASSERT_EQ(world.dialogs.shown.size(), 1u);
  const std::string written = save_file("mystate.sta");
  const fs::path golden = fs::path(TUVANE_SOURCE_DIR) / "tests" / "golden" / "save_state.sta";
  const char* update = std::getenv("TUVANE_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    fs::create_directories(golden.parent_path());
    std::ofstream(golden, std::ios::binary)
        .write(written.data(), static_cast<std::streamsize>(written.size()));
  }
  ASSERT_TRUE(fs::exists(golden)) << "run with TUVANE_UPDATE_GOLDEN=1 to write " << golden;
  EXPECT_EQ(written, read_file(golden));
}

TEST_F(SaveLoadTest, UnusedBytesOfEachRecordAreWrittenBackAsLastRead) {
  // A new game reads them from the new-game state and keeps them.
  run(&TForm1::start_new_game);
  open_menu();
  run(&TForm1::save_game);
  std::string state = save_file("mystate.sta");
  EXPECT_EQ(state.substr(kCharactersAt + 350, 2), "\x11\x22");
  EXPECT_EQ(state.substr(kCharactersAt + kRecord + 350, 2), std::string(2, '\0'));

  // A continue reads them from the save.
  state[kCharactersAt + kRecord * 4 + 350] = '\xA5';
  state[kCharactersAt + kRecord * 4 + 351] = '\x5A';
  world.write("mystate.sta", state);
  form.reset();
  reset_game_state();
  form = std::make_unique<TForm1>();
  run(&TForm1::continue_game);
  open_menu();
  run(&TForm1::save_game);
  EXPECT_EQ(save_file("mystate.sta").substr(kCharactersAt + kRecord * 4 + 350, 2), "\xA5\x5A");
  EXPECT_EQ(save_file("mystate.sta"), state);
}

TEST_F(SaveLoadTest, SavedItemsAreOneValueALineWithoutPadding) {
  run(&TForm1::start_new_game);
  items[0] = titem{SJ("回復薬"), "  heals a little", 255, 3, -2147483647 - 1};
  items[1] = titem{"", "", 0, 200, 2147483647};
  items[2] = titem{"x", "y", 7, 0, -7};
  open_menu();
  run(&TForm1::save_game);
  const std::string text = save_file("youritem.dat");
  const std::string head = SJ("回復薬") + "\r\n  heals a little\r\n255\r\n3\r\n-2147483648\r\n" +
                           "\r\n\r\n0\r\n200\r\n2147483647\r\n" + "x\r\ny\r\n7\r\n0\r\n-7\r\n" +
                           "sword\r\na plain sword\r\n1\r\n1\r\n5\r\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  // 256 records of five lines, every line ending CR LF, no bare LF.
  std::size_t lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++lines;
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << i;
    }
  }
  EXPECT_EQ(lines, 1280u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");

  const Snapshot saved = snapshot();
  for (titem& it : items) it = titem{};
  open_menu();
  run(&TForm1::load_game);
  EXPECT_EQ(snapshot().items_text, saved.items_text);
  EXPECT_EQ(items[0].value, -2147483647 - 1);
  EXPECT_EQ(items[1].kind, 200);
}

TEST_F(SaveLoadTest, CancelOnEitherQuestionChangesNothing) {
  struct Case {
    const char* what;
    void (TForm1::*op)();
    vcl::TModalResult answer;
    const char* question;
  } cases[] = {
      {"save, Cancel", &TForm1::save_game, vcl::mrCancel, "セーブしますか？"},
      {"save, closed", &TForm1::save_game, vcl::mrNone, "セーブしますか？"},
      {"load, Cancel", &TForm1::load_game, vcl::mrCancel, "ロードしますか？"},
      {"load, closed", &TForm1::load_game, vcl::mrNone, "ロードしますか？"},
  };
  make_known_state();
  open_menu();
  run(&TForm1::save_game);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scramble_state();
    // The player moved since the save: a save would take a new position and presence row.
    actors[0].x = 3;
    actors[5].present = 0;
    open_menu();
    form->Timer3.Enabled = false;
    const Snapshot before = snapshot();
    const auto files = folder_files(world.folder());
    world.dialogs.shown.clear();
    world.dialogs.answers = {c.answer};
    run(c.op);
    ASSERT_EQ(world.dialogs.shown.size(), 1u);
    EXPECT_EQ(world.dialogs.shown[0], vcl::Utf8ToCp932(c.question));
    EXPECT_TRUE(snapshot() == before);
    EXPECT_TRUE(folder_files(world.folder()) == files);
    EXPECT_TRUE(form->Timer1.Enabled);
    EXPECT_TRUE(form->Timer2.Enabled);
    EXPECT_FALSE(form->Timer3.Enabled);
    EXPECT_TRUE(form->command_on_l.Visible);
  }
}

TEST_F(SaveLoadTest, PartySlotsMarkTheirCharactersInTheParty) {
  struct Case {
    uint8_t slot2, slot3;
    std::vector<int> in_party_saved;
    std::vector<int> in_party_loaded;
  } cases[] = {
      {3, 0, {0}, {0, 3}},
      {3, 7, {5}, {0, 3, 5, 7}},
      {0, 0, {}, {0}},
      // Slots that name no character (only a damaged file holds them) mark nobody.
      {200, 11, {2}, {0, 2}},
  };
  run(&TForm1::start_new_game);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.slot2) << " " << int(c.slot3));
    for (tcharacter& ch : characters) ch.in_party = 0;
    for (int i : c.in_party_saved) characters[i].in_party = 1;
    party_slot2 = c.slot2;
    party_slot3 = c.slot3;
    open_menu();
    run(&TForm1::save_game);
    for (tcharacter& ch : characters) ch.in_party = 0;
    open_menu();
    run(&TForm1::load_game);
    for (int i = 0; i < kCharacterCount; ++i) {
      const bool expected =
          std::find(c.in_party_loaded.begin(), c.in_party_loaded.end(), i) != c.in_party_loaded.end();
      EXPECT_EQ(characters[i].in_party, expected ? 1 : 0) << i;
    }
    EXPECT_EQ(current_member, 0);
  }
  EXPECT_EQ(world.dialogs.shown.size(), 8u);
}

TEST_F(SaveLoadTest, EmptyMusicLineLoadsWithNoMusic) {
  run(&TForm1::start_new_game);
  open_menu();
  run(&TForm1::save_game);
  world.write("midi.dat", "\r\n");
  form->play_music_file("tune_b.mid");
  ASSERT_TRUE(form->mid_p.Playing());
  world.dialogs.shown.clear();
  open_menu();
  run(&TForm1::load_game);
  EXPECT_EQ(current_music, "");
  EXPECT_FALSE(form->mid_p.Playing());
  EXPECT_EQ(world.dialogs.shown.size(), 1u);  // the question only
  // The music saved is the empty name again.
  open_menu();
  run(&TForm1::save_game);
  EXPECT_EQ(save_file("midi.dat"), "\r\n");
}

TEST_F(SaveLoadTest, SaveTakesThePresenceRowOfTheCurrentMapNumberOnly) {
  struct Case {
    int32_t map_no;
    int row;  // -1: no row is written
  } cases[] = {{0, 0}, {2, 2}, {4, 4}, {5, 5}, {6, -1}, {255, -1}, {-1, -1}, {-2147483647 - 1, -1}};
  run(&TForm1::start_new_game);
  for (int a = 1; a < kActorCount; ++a) actors[a].present = (a % 3 == 0) ? 1 : 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map_no);
    std::memset(actor_presence, 0xCC, sizeof actor_presence);
    characters[0].map_no = c.map_no;
    open_menu();
    run(&TForm1::save_game);
    for (int m = 0; m < kPresenceMaps; ++m) {
      for (int a = 0; a < kActorCount; ++a) {
        const uint8_t expected = (m == c.row && a > 0) ? actors[a].present : 0xCC;
        EXPECT_EQ(actor_presence[m][a], expected) << m << " " << a;
      }
    }
    EXPECT_EQ(save_file("mystate.sta").substr(kPresenceAt, 186),
              std::string(reinterpret_cast<const char*>(actor_presence), 186));
  }
}

TEST_F(SaveLoadTest, LoadAppliesThePresenceRowOfTheMapFileItLoaded) {
  struct Case {
    int32_t map_no;
    const char* map_file;  // the file the load ends on
    int row;
  } cases[] = {
      {2, "map2.dat", 2},
      {258, "map2.dat", 2},  // the low byte names the map
      {7, "map2.dat", 2},    // no such map: the current one is loaded again
      {99, "map0.dat", 0},   // the new-game map: its state is read over the save, and the save again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map_no);
    make_known_state();
    characters[0].map_no = c.map_no;
    open_menu();
    run(&TForm1::save_game);
    const Snapshot saved = snapshot();
    scramble_state();
    open_menu();
    world.dialogs.shown.clear();
    run(&TForm1::load_game);
    EXPECT_EQ(world.dialogs.shown.size(), 1u) << joined(world.dialogs.shown);
    EXPECT_EQ(map_file_path, vcl::ProgramFolder() + c.map_file);
    EXPECT_EQ(snapshot().state, saved.state);
    EXPECT_EQ(snapshot().items_text, saved.items_text);
    for (int a = 1; a < kActorCount; ++a) EXPECT_EQ(actors[a].present, actor_presence[c.row][a]) << a;
  }
}

TEST_F(SaveLoadTest, LoadFailuresAreReportedAndStopTheLoad) {
  run(&TForm1::start_new_game);
  open_menu();
  run(&TForm1::save_game);

  // No save: the box before anything changes; the menu stays with the field timers off.
  world.remove("mystate.sta");
  scramble_state();
  open_menu();
  Snapshot before = snapshot();
  world.dialogs.shown.clear();
  run(&TForm1::load_game);
  ASSERT_EQ(world.dialogs.shown.size(), 2u);
  EXPECT_NE(world.dialogs.shown[1].find("mystate.sta"), std::string::npos) << world.dialogs.shown[1];
  EXPECT_TRUE(snapshot() == before);
  EXPECT_TRUE(form->command_on_l.Visible);
  EXPECT_FALSE(form->Timer1.Enabled);
  EXPECT_FALSE(form->Timer2.Enabled);

  // A number in the items that is none: the steps after it are skipped, the menu stays.
  open_menu();
  run(&TForm1::save_game);
  world.write("youritem.dat", "sword\r\nsharp\r\nmany\r\n");
  world.dialogs.shown.clear();
  open_menu();
  run(&TForm1::load_game);
  ASSERT_EQ(world.dialogs.shown.size(), 2u);
  EXPECT_NE(world.dialogs.shown[1].find("youritem.dat"), std::string::npos) << world.dialogs.shown[1];
  EXPECT_EQ(items[0].description, "sharp");
  EXPECT_TRUE(form->command_on_l.Visible);
}

// ---- new game and continue ----

TEST_F(SaveLoadTest, NewGameStartsFromTheDefaultsAndKeepsTheEncounterAreas) {
  run(&TForm1::start_new_game);
  EXPECT_TRUE(world.dialogs.shown.empty());
  for (auto* t : {&form->Timer1, &form->Timer2, &form->Timer4, &form->Timer5}) EXPECT_TRUE(t->Enabled);
  for (auto* t : {&form->Timer3, &form->moji_wait, &form->Timer6, &form->Timer7}) EXPECT_FALSE(t->Enabled);
  EXPECT_EQ(map_file_path, vcl::ProgramFolder() + "map0.dat");

  EXPECT_EQ(characters[0].encounter_area, 2);
  EXPECT_EQ(characters[3].encounter_area, 4);
  EXPECT_EQ(characters[1].encounter_area, 0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(flags[i], 0) << i;
  for (int c = 0; c < kCharacterCount; ++c) {
    const tcharacter& ch = characters[c];
    EXPECT_EQ(ch.hp, 100);
    EXPECT_EQ(ch.courage, 50);
    EXPECT_EQ(ch.map_no, 0);
    EXPECT_EQ(ch.weapon, 3);
    EXPECT_EQ(ch.armour, 4);
    EXPECT_EQ(ch.in_party, c == 0 ? 1 : 0) << c;
    EXPECT_EQ(ch.knows_magic[3], 0);
  }
  EXPECT_EQ(party_slot2, 0);
  EXPECT_EQ(party_slot3, 0);
  EXPECT_EQ(character_names[0], SJ("コンラ"));
  EXPECT_EQ(character_names[1], SJ("ミー・ロウ"));
  EXPECT_EQ(character_names[6], SJ("トァン"));
  EXPECT_EQ(character_names[7], "");
  EXPECT_EQ(items[3].name, "sword");

  // The player at the new-game place; the others where the map puts them, standing still on
  // frame 0, shown by row 0 of the new-game state.
  EXPECT_EQ(actors[0].x, 24);
  EXPECT_EQ(actors[0].y, 46);
  EXPECT_EQ(actors[0].frame, 1);
  for (int a = 1; a < kActorCount; ++a) {
    EXPECT_EQ(actors[a].x, a) << a;
    EXPECT_EQ(actors[a].frame, 0) << a;
    EXPECT_EQ(actors[a].first_frame, 0) << a;
    EXPECT_EQ(actors[a].last_frame, 0) << a;
    EXPECT_EQ(actors[a].anim_delay, 2) << a;
    EXPECT_EQ(actors[a].present, (a == 2 || a == 30) ? 1 : 0) << a;
  }
  // All six presence rows of the new-game state are kept.
  EXPECT_EQ(actor_presence[2][1], 1);
  EXPECT_EQ(actor_presence[5][9], 1);
  // A new game writes nothing.
  EXPECT_FALSE(fs::exists(world.folder() / "mystate.sta"));
}

TEST_F(SaveLoadTest, ContinueWithoutASaveReportsItAfterTheNewGame) {
  run(&TForm1::continue_game);
  ASSERT_EQ(world.dialogs.shown.size(), 1u);
  EXPECT_NE(world.dialogs.shown[0].find("mystate.sta"), std::string::npos) << world.dialogs.shown[0];
  // Play goes on from the new game.
  EXPECT_EQ(character_names[0], SJ("コンラ"));
  EXPECT_EQ(actors[0].x, 24);
  EXPECT_EQ(characters[0].hp, 100);
  for (auto* t : {&form->Timer1, &form->Timer2, &form->Timer4, &form->Timer5}) EXPECT_TRUE(t->Enabled);
}

TEST_F(SaveLoadTest, ContinueBringsTheSaveBackInALaterRun) {
  make_known_state();
  open_menu();
  run(&TForm1::save_game);
  const Snapshot saved = snapshot();

  form.reset();
  reset_game_state();
  form = std::make_unique<TForm1>();
  world.dialogs.shown.clear();
  run(&TForm1::continue_game);
  EXPECT_TRUE(world.dialogs.shown.empty()) << joined(world.dialogs.shown);
  const Snapshot loaded = snapshot();
  EXPECT_EQ(loaded.state, saved.state);
  EXPECT_EQ(loaded.items_text, saved.items_text);
  EXPECT_EQ(current_music, "tune_a.mid");
  EXPECT_TRUE(form->mid_p.Playing());
  EXPECT_EQ(actors[0].x, 33);
  EXPECT_EQ(actors[0].frame, 1);
  for (int a = 1; a < kActorCount; ++a) EXPECT_EQ(actors[a].present, (a % 4 == 0) ? 1 : 0) << a;
  // The names are the new game's defaults: a save holds none.
  EXPECT_EQ(character_names[1], SJ("ミー・ロウ"));
  for (auto* t : {&form->Timer1, &form->Timer2, &form->Timer4, &form->Timer5}) EXPECT_TRUE(t->Enabled);
}

TEST_F(SaveLoadTest, ShortStateFileLeavesTheBlocksPastItsEndAsMemoryHeldThem) {
  // The full save: map 0 (so that a short file without the map number loads the same map).
  make_known_state();
  characters[0].map_no = 0;
  open_menu();
  run(&TForm1::save_game);
  const std::string full = save_file("mystate.sta");
  ASSERT_EQ(full.size(), 4318u);

  const std::size_t sizes[] = {0, 100, kCharactersAt + kRecord * 2 + 10, kSlotsAt, kSlotsAt + 3, 4200, 4317};
  for (const bool as_continue : {true, false}) {
    for (const std::size_t size : sizes) {
      SCOPED_TRACE(testing::Message() << (as_continue ? "continue " : "load ") << size);
      reset_game_state();
      if (as_continue) {
        // Memory holds the new game when the save is read.
        run(&TForm1::start_new_game);
      } else {
        run(&TForm1::start_new_game);
        scramble_state();
        for (tcharacter& c : characters) c.map_no = 0;
      }
      std::string expected = write_state_image(current_state_image());
      expected.replace(0, size, full.substr(0, size));
      world.write("mystate.sta", full.substr(0, size));
      world.dialogs.shown.clear();
      if (as_continue) {
        // A later run: the tables are empty again when the player chooses to continue.
        reset_game_state();
        run(&TForm1::continue_game);
      } else {
        open_menu();
        run(&TForm1::load_game);
      }
      EXPECT_EQ(world.dialogs.shown.size(), as_continue ? 0u : 1u);
      // The hero and the slots' characters are marked in the party after the read.
      tcharacter* marked[] = {&characters[0], character_at(party_slot2 ? party_slot2 : 0),
                              character_at(party_slot3 ? party_slot3 : 0)};
      std::string actual = write_state_image(current_state_image());
      for (tcharacter* c : marked) {
        if (c == nullptr) continue;
        const std::size_t at = kCharactersAt + kRecord * static_cast<std::size_t>(c - characters.data()) + 92;
        EXPECT_EQ(actual[at], 1);
        expected[at] = 1;
      }
      EXPECT_TRUE(actual == expected);
      for (int a = 1; a < kActorCount; ++a) EXPECT_EQ(actors[a].present, actor_presence[0][a]) << a;
    }
  }
}

// ---- a save that cannot lose the previous one ----

class SafeSaveTest : public SaveLoadTest {
 protected:
  // A previous save of the known state; then the game moves on.
  void SetUp() override {
    SaveLoadTest::SetUp();
    make_known_state();
    open_menu();
    run(&TForm1::save_game);
    ASSERT_EQ(world.dialogs.shown.size(), 1u);
    previous = snapshot();
    previous_files = save_files();
    changed_state();
  }

  void changed_state() {
    flags[1] = 0;
    characters[0].gold = 12345;
    items[5].count = 1;
    actors[0].x = 40;
    form->play_music_file("tune_b.mid");
  }

  std::map<std::string, std::string> save_files() const {
    std::map<std::string, std::string> out;
    for (const char* name : {"mystate.sta", "youritem.dat", "midi.dat"}) {
      if (fs::exists(world.folder() / name)) out[name] = save_file(name);
    }
    return out;
  }

  bool has_temporaries() const {
    for (const auto& e : fs::directory_iterator(world.folder())) {
      if (e.path().extension() == ".tmp") return true;
    }
    return false;
  }

  // The previous save loads as it was written.
  void expect_previous_save_loads() {
    scramble_state();
    open_menu();
    world.dialogs.shown.clear();
    run(&TForm1::load_game);
    EXPECT_EQ(world.dialogs.shown.size(), 1u) << joined(world.dialogs.shown);
    const Snapshot loaded = snapshot();
    EXPECT_EQ(loaded.state, previous.state);
    EXPECT_EQ(loaded.items_text, previous.items_text);
    EXPECT_EQ(current_music, "tune_a.mid");
  }

  Snapshot previous;
  std::map<std::string, std::string> previous_files;
};

TEST_F(SafeSaveTest, AFailureAtAnyStepOfAnyFileKeepsThePreviousSave) {
  struct Case {
    vcl::FileStep step;
    const char* step_name;
    int error;
  } steps[] = {
      {vcl::FileStep::Create, "create", EACCES}, {vcl::FileStep::Write, "write", ENOSPC},
      {vcl::FileStep::Flush, "flush", EIO},      {vcl::FileStep::Close, "close", EIO},
      {vcl::FileStep::Rename, "rename", EIO},
  };
  for (const char* file : {"mystate.sta", "youritem.dat", "midi.dat"}) {
    for (const Case& c : steps) {
      SCOPED_TRACE(testing::Message() << file << " " << c.step_name);
      changed_state();
      int calls = 0;
      vcl::SetFileFaultHook([&](vcl::FileStep step, const std::string& path) {
        const std::string name = fs::path(path).filename().string();
        const bool match = step == c.step && (name == file || name == std::string(file) + ".tmp");
        if (match) ++calls;
        return match ? c.error : 0;
      });
      open_menu();
      world.dialogs.shown.clear();
      run(&TForm1::save_game);
      vcl::SetFileFaultHook(nullptr);
      EXPECT_EQ(calls, 1);
      ASSERT_EQ(world.dialogs.shown.size(), 2u);
      const std::string& message = world.dialogs.shown[1];
      EXPECT_NE(message.find(file), std::string::npos) << message;
      EXPECT_NE(message.find(vcl::Utf8ToCp932(std::strerror(c.error))), std::string::npos) << message;
      EXPECT_TRUE(save_files() == previous_files);
      EXPECT_FALSE(has_temporaries());
      // The save stopped: the command menu is still open with the field timers off.
      EXPECT_TRUE(form->command_on_l.Visible);
      EXPECT_FALSE(form->Timer1.Enabled);
      EXPECT_FALSE(form->Timer2.Enabled);
      expect_previous_save_loads();
    }
  }
}

TEST_F(SafeSaveTest, AFailedFirstSaveLeavesNoSaveBehind) {
  for (const char* name : {"mystate.sta", "youritem.dat", "midi.dat"}) world.remove(name);
  vcl::SetFileFaultHook([](vcl::FileStep step, const std::string& path) {
    return step == vcl::FileStep::Rename && fs::path(path).filename() == "midi.dat" ? EIO : 0;
  });
  open_menu();
  world.dialogs.shown.clear();
  run(&TForm1::save_game);
  EXPECT_EQ(world.dialogs.shown.size(), 2u);
  EXPECT_TRUE(save_files().empty());
  EXPECT_FALSE(has_temporaries());
}

TEST_F(SafeSaveTest, AFileTooLargeForTheSystemIsAShortWriteThatIsCaught) {
  // The items grow past the file size limit of the process: the system writes part of the file
  // and then refuses the rest.
  for (titem& it : items) it.description = std::string(100, 'd');
  struct rlimit old_limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  limit.rlim_cur = 16384;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  open_menu();
  world.dialogs.shown.clear();
  run(&TForm1::save_game);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_EQ(world.dialogs.shown.size(), 2u);
  EXPECT_NE(world.dialogs.shown[1].find("youritem.dat"), std::string::npos) << world.dialogs.shown[1];
  EXPECT_TRUE(save_files() == previous_files);
  EXPECT_FALSE(has_temporaries());
  expect_previous_save_loads();
}

TEST_F(SafeSaveTest, ARenameThatTheSystemRefusesIsUndone) {
  // A folder where the music file belongs: the first two files are replaced, the third cannot be.
  world.remove("midi.dat");
  fs::create_directory(world.folder() / "midi.dat");
  fs::create_directory(world.folder() / "midi.dat" / "inside");
  open_menu();
  world.dialogs.shown.clear();
  run(&TForm1::save_game);
  ASSERT_EQ(world.dialogs.shown.size(), 2u);
  EXPECT_NE(world.dialogs.shown[1].find("midi.dat"), std::string::npos) << world.dialogs.shown[1];
  EXPECT_EQ(save_file("mystate.sta"), previous_files["mystate.sta"]);
  EXPECT_EQ(save_file("youritem.dat"), previous_files["youritem.dat"]);
  EXPECT_FALSE(has_temporaries());
}

TEST_F(SafeSaveTest, ASaveInterruptedBetweenItsWritesLeavesThePreviousSave) {
  GTEST_FLAG_SET(death_test_style, "fast");
  for (const char* next : {"youritem.dat.tmp", "midi.dat.tmp"}) {
    SCOPED_TRACE(next);
    changed_state();
    open_menu();
    // The program ends (power cut, killed) as the next file is about to be written.
    EXPECT_EXIT(
        {
          vcl::SetFileFaultHook([next](vcl::FileStep step, const std::string& path) {
            if (step == vcl::FileStep::Create && fs::path(path).filename() == next) _exit(7);
            return 0;
          });
          form->save_game();
        },
        testing::ExitedWithCode(7), "");
    EXPECT_TRUE(save_files() == previous_files);
    EXPECT_TRUE(has_temporaries());
    expect_previous_save_loads();
  }
  // The next save replaces the left-over temporaries and the old save.
  changed_state();
  open_menu();
  world.dialogs.shown.clear();
  run(&TForm1::save_game);
  EXPECT_EQ(world.dialogs.shown.size(), 1u);
  EXPECT_FALSE(has_temporaries());
  EXPECT_EQ(save_file("mystate.sta"), snapshot().state);
  EXPECT_EQ(save_file("midi.dat"), "tune_b.mid\r\n");
}

TEST_F(SafeSaveTest, AFailedSaveRemovesTheTemporariesLeftByAnInterruptedOne) {
  GTEST_FLAG_SET(death_test_style, "fast");
  changed_state();
  open_menu();
  // The program ends as the last file is about to be written: two temporaries stay behind.
  EXPECT_EXIT(
      {
        vcl::SetFileFaultHook([](vcl::FileStep step, const std::string& path) {
          if (step == vcl::FileStep::Create && fs::path(path).filename() == "midi.dat.tmp") _exit(7);
          return 0;
        });
        form->save_game();
      },
      testing::ExitedWithCode(7), "");
  ASSERT_TRUE(has_temporaries());
  // The next save fails at its first file, before it writes the others.
  vcl::SetFileFaultHook([](vcl::FileStep step, const std::string& path) {
    return step == vcl::FileStep::Create && fs::path(path).filename() == "mystate.sta.tmp" ? ENOSPC : 0;
  });
  open_menu();
  world.dialogs.shown.clear();
  run(&TForm1::save_game);
  vcl::SetFileFaultHook(nullptr);
  EXPECT_EQ(world.dialogs.shown.size(), 2u);
  EXPECT_FALSE(has_temporaries());
  EXPECT_TRUE(save_files() == previous_files);
  expect_previous_save_loads();
}


// Every file of the program folder that a save leaves behind besides the save itself.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    const std::string ext = e.path().extension().string();
    if (ext == ".tmp" || ext == ".old" || name.rfind("replace.intent", 0) == 0) out.push_back(name);
  }
  return out;
}

TEST_F(SafeSaveTest, ASaveKilledAtAnyStepLoadsAsTheOldSaveOrTheNewOneWhole) {
  // The steps of one save, counted; the step that writes the record is where the new save wins.
  struct Step {
    vcl::FileStep step;
    std::string path;
  };
  std::vector<Step> steps;
  vcl::SetFileFaultHook([&](vcl::FileStep step, const std::string& path) {
    steps.push_back({step, fs::path(path).filename().string()});
    return 0;
  });
  const std::map<std::string, std::string> old_files = previous_files;
  open_menu();
  world.dialogs.shown.clear();
  run(&TForm1::save_game);
  vcl::SetFileFaultHook(nullptr);
  ASSERT_EQ(world.dialogs.shown.size(), 1u);
  const std::map<std::string, std::string> new_files = save_files();
  ASSERT_NE(new_files, old_files);
  std::size_t commit = steps.size();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].step == vcl::FileStep::Rename && steps[i].path == "replace.intent") commit = i;
  }
  ASSERT_LT(commit, steps.size());
  // Each of the three files is written, flushed and closed, and renamed twice (aside and in).
  for (const vcl::FileStep kind : {vcl::FileStep::Flush, vcl::FileStep::Close}) {
    EXPECT_EQ(std::count_if(steps.begin(), steps.end(), [&](const Step& s) { return s.step == kind; }), 4);
  }
  EXPECT_EQ(std::count_if(steps.begin(), steps.end(),
                          [](const Step& s) { return s.step == vcl::FileStep::Rename; }),
            7);

  // The game as it is at the save; every round saves it again.
  const std::string state_at_save = write_state_image(current_state_image());
  const auto actors_at_save = actors;
  const auto items_at_save = items;
  const bytes music_at_save = current_music;
  for (std::size_t kill_at = 0; kill_at <= steps.size(); ++kill_at) {
    SCOPED_TRACE(testing::Message() << "killed before step " << kill_at << " of " << steps.size());
    read_state_image(state_at_save, current_state_image());
    actors = actors_at_save;
    items = items_at_save;
    current_music = music_at_save;
    for (const std::string& f : leftovers(world.folder())) world.remove(f);
    for (const auto& [name, bytes] : old_files) world.write(name, bytes);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::size_t count = 0;
      vcl::SetFileFaultHook([&](vcl::FileStep, const std::string&) {
        if (count++ == kill_at) ::kill(::getpid(), SIGKILL);
        return 0;
      });
      open_menu();
      form->save_game();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (kill_at < steps.size()) {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // The next start (every other round) or the next load finds one save, whole.
    const bool old_wins = kill_at <= commit;
    const std::map<std::string, std::string>& wanted = old_wins ? old_files : new_files;
    auto expect_one_whole_save = [&] {
      EXPECT_TRUE(save_files() == wanted);
      // Temporaries written before the record are junk that the next save overwrites; nothing
      // else stays.
      for (const std::string& f : leftovers(world.folder()))
        EXPECT_TRUE(old_wins && fs::path(f).extension() == ".tmp") << f;
    };
    if (kill_at % 2 == 0) {
      auto next_run = std::make_unique<TForm1>();
      next_run.reset();
      expect_one_whole_save();
    }
    open_menu();
    world.dialogs.shown.clear();
    run(&TForm1::load_game);
    EXPECT_EQ(world.dialogs.shown.size(), 1u) << joined(world.dialogs.shown);
    expect_one_whole_save();
    EXPECT_TRUE(write_state_image(current_state_image()) == wanted.at("mystate.sta"));
    EXPECT_EQ(current_music, old_wins ? "tune_a.mid" : "tune_b.mid");
  }
}

TEST_F(SafeSaveTest, ARenameThatCannotBeUndoneIsToldAndTheNextLoadCompletesTheSave) {
  // The third file cannot take its place, and the first two cannot be put back (a failing disk).
  // The renames: the record's, then each file's aside and in; the sixth puts "midi.dat" aside and
  // fails, and so does every rename of the undo after it.
  int renames = 0;
  vcl::SetFileFaultHook([&](vcl::FileStep step, const std::string& path) {
    if (step != vcl::FileStep::Rename) return 0;
    ++renames;
    return fs::path(path).filename() == "midi.dat" || renames > 6 ? EIO : 0;
  });
  open_menu();
  world.dialogs.shown.clear();
  run(&TForm1::save_game);
  vcl::SetFileFaultHook(nullptr);
  const std::string new_state = write_state_image(current_state_image());
  ASSERT_EQ(world.dialogs.shown.size(), 2u);
  const std::string& message = world.dialogs.shown[1];
  EXPECT_NE(message.find("midi.dat"), std::string::npos) << message;
  EXPECT_NE(message.find("next starts or loads"), std::string::npos) << message;
  EXPECT_TRUE(fs::exists(world.folder() / "replace.intent"));
  // The next load finishes the save and takes all of it.
  scramble_state();
  open_menu();
  world.dialogs.shown.clear();
  run(&TForm1::load_game);
  EXPECT_EQ(world.dialogs.shown.size(), 1u) << joined(world.dialogs.shown);
  EXPECT_TRUE(leftovers(world.folder()).empty());
  EXPECT_EQ(save_file("mystate.sta"), new_state);
  EXPECT_EQ(save_file("midi.dat"), "tune_b.mid\r\n");
  EXPECT_EQ(write_state_image(current_state_image()), new_state);
  EXPECT_EQ(current_music, "tune_b.mid");
}

TEST_F(SafeSaveTest, ARecordThatIsNoneOfOursIsRemovedAndTheSaveLoads) {
  for (const std::string& text : {std::string("replace files\n3:../x\nend\n"), std::string("garbage"),
                                 std::string("replace files\n99:mystate.sta\nend\n")}) {
    world.write("replace.intent", text);
    world.write("mystate.sta.tmp", "not a state");
    expect_previous_save_loads();
    EXPECT_FALSE(fs::exists(world.folder() / "replace.intent"));
    EXPECT_EQ(save_files(), previous_files);
  }
}

}  // namespace
}  // namespace tuvane
