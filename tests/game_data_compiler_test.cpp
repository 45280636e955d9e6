// The data-file compiler and the sample game it builds: fixed sizes, byte-exact round trips through
// the game's own readers and writers, source errors with file and line, and the sample game's
// invariants (start, commands, map changes, files named, enemies, special attacks, reachability).
#include "tests/support/temp_folder.h"
#include "tools/game_data_compiler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "game/data/binfiles.h"
#include "game/data/tables.h"
#include "game/data/textfile.h"
#include "tools/cp932.h"
#include "tools/event_source.h"
#include "tools/map_source.h"
#include "tools/picture_art.h"
#include "tools/source_text.h"

namespace {

namespace fs = std::filesystem;
using tuvane::tevent;

// TUVANE_SOURCE_DIR must reach the compiler as a string literal naming the source tree, so the
// tests build from the real content folder whatever the working directory is.
const fs::path kContent = fs::path(TUVANE_SOURCE_DIR) / "content";

// Binary mode hands back CR LF pairs and CP932 bytes unchanged, which the byte-exact comparisons
// rely on. A file that cannot be opened gives an empty string, not an error, so callers that care
// check fs::exists first.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the whole file. Tests that append read the old text first and write back the joined
// string.
void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Counts CR LF pairs, not lines of text, so "a\r\nb" counts 1. The bound is written as i + 1 <
// size because size() - 1 would wrap around on an empty string.
std::size_t CountLines(const std::string& text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '\r' && text[i + 1] == '\n') ++n;
  }
  return n;
}

using testenv::TempFolder;

// The game's data as the game reads it back from the compiled files.
struct LoadedMap {
  // A 100 by 100 grid stored column by column: cell (x, y) is at x * 100 + y, so (24, 46) is entry
  // 2446.
  std::array<tuvane::tmapcell, 10000> cells{};
  // Indexed by tile number, not by cell; nonzero means the tile can be walked on.
  std::array<std::uint8_t, 256> passable{};
  std::array<tuvane::tactor, 31> actors{};
  // 256 events of 21 steps in one flat table of 5376 entries; step s of event e is at e * 21 + s.
  std::vector<tevent> events = std::vector<tevent>(256 * 21);
  // In file order: the tile sheet, the sprite sheet, then the face sheet.
  std::string sheets[3];
  // The grid has a column and a row 99, but the player can stand only on 0..98, so those edges
  // count as blocked. The tile number is checked before it indexes passable, since a cell may hold
  // a value outside 0..255.
  bool walkable(int x, int y) const {
    if (x < 0 || y < 0 || x > 98 || y > 98) return false;
    const auto& c = cells[static_cast<std::size_t>(x * 100 + y)];
    return c.tile >= 0 && c.tile < 256 && passable[static_cast<std::size_t>(c.tile)] != 0;
  }
  // Does no range check: x and y must both lie in 0..99, so callers test the bounds first.
  const tuvane::tmapcell& cell(int x, int y) const { return cells[static_cast<std::size_t>(x * 100 + y)]; }
};

struct Loaded {
  std::vector<std::unique_ptr<LoadedMap>> maps;
  // Item events are shorter than map events: 11 steps each, so step s of event e is at e * 11 + s,
  // 2816 entries in all.
  std::vector<tevent> item_events = std::vector<tevent>(256 * 11);
  std::vector<tuvane::tenemy> enemies = std::vector<tuvane::tenemy>(256);
  std::vector<tuvane::tmagic> magics = std::vector<tuvane::tmagic>(256);
  std::vector<tuvane::titem> items = std::vector<tuvane::titem>(256);
  std::array<std::uint8_t, 256> flags{};
  std::array<tuvane::tcharacter, 11> characters{};
  std::uint8_t slot2 = 0, slot3 = 0, x = 0, y = 0;
  // First index the map, second the actor. The tests here use rows 0..4, one for each map they
  // load.
  std::uint8_t presence[6][31]{};
};

// Builds the sample game once into a private folder for every test of this file.
class SampleGame : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite and only records the outcome. If the build fails
  // it returns with loaded_ still null, and SetUp then fails each test with the captured messages
  // before its body can touch the data.
  static void SetUpTestSuite() {
    folder_ = new TempFolder;
    // The compiler's messages are kept aside so that SetUp can print them with the failure. Each
    // capture must be ended by GetCapturedStderr before another one starts.
    testing::internal::CaptureStderr();
    result_ = build_game_data(kContent.string(), folder_->path().string());
    errors_ = testing::internal::GetCapturedStderr();
    if (result_ != 0) return;
    loaded_ = new Loaded;
    for (int m = 0; m < 5; ++m) {
      auto map = std::make_unique<LoadedMap>();
      const std::string base = "map" + std::to_string(m);
      tuvane::read_map_image(File(base + ".dat"), {&map->cells, &map->passable, &map->actors});
      tuvane::TextReader eve(File(base + ".eve"));
      tuvane::read_events(eve, map->events.data(), map->events.size());
      tuvane::TextReader da2(File(base + ".da2"));
      // The loop fills sheets[0], [1] and [2] in the order of the file, which later tests count on
      // when they pick a sheet by index.
      for (auto& s : map->sheets) s = da2.read_string();
      loaded_->maps.push_back(std::move(map));
    }
    tuvane::TextReader item_eve(File("item.eve"));
    tuvane::read_events(item_eve, loaded_->item_events.data(), loaded_->item_events.size());
    tuvane::TextReader enemy(File("enemy.dat"));
    tuvane::read_enemies(enemy, loaded_->enemies.data(), 256);
    tuvane::TextReader magic(File("magic.dat"));
    tuvane::read_magics(magic, loaded_->magics.data(), 256);
    tuvane::TextReader item(File("item.dat"));
    tuvane::read_items(item, loaded_->items.data(), 256);
    Loaded& l = *loaded_;
    tuvane::read_state_image(File("mystate_master.sta"),
                             {&l.flags, &l.characters, &l.slot2, &l.slot3, &l.x, &l.y, &l.presence});
  }
  // When the build failed, loaded_ is null and deleting it does nothing. The folder goes last
  // because the loaded tables were read from it, though they hold their own copies.
  static void TearDownTestSuite() {
    delete loaded_;
    delete folder_;
  }
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test dereferences the null
  // loaded_ after a failed build.
  void SetUp() override { ASSERT_EQ(result_, 0) << errors_; }

  static std::string File(const std::string& name) { return ReadFile(folder_->path() / name); }
  // Valid only once SetUp has passed, as loaded_ is null until the build has succeeded.
  static const Loaded& game() { return *loaded_; }

  // Every event step of every map and of the item events, with where it comes from.
  struct Step {
    int map;  // -1 for item events
    int event;
    int index;
    // Points into the tables owned by loaded_, so a Step must not outlive the test suite.
    const tevent* step;
  };
  // Lists unused steps too, 5 * 5376 + 2816 = 29696 entries, so callers filter with StepIsEmpty
  // where a blank step would mislead them. The flat index is split back into event and step: entry
  // 1095 of a map is event 52, step 3, as 52 * 21 + 3 = 1095.
  static std::vector<Step> AllSteps() {
    std::vector<Step> steps;
    for (int m = 0; m < 5; ++m) {
      const auto& ev = game().maps[static_cast<std::size_t>(m)]->events;
      for (std::size_t i = 0; i < ev.size(); ++i) {
        steps.push_back({m, static_cast<int>(i / 21), static_cast<int>(i % 21), &ev[i]});
      }
    }
    for (std::size_t i = 0; i < game().item_events.size(); ++i) {
      steps.push_back({-1, static_cast<int>(i / 11), static_cast<int>(i % 11), &game().item_events[i]});
    }
    return steps;
  }

  static TempFolder* folder_;
  static Loaded* loaded_;
  // Starts at -1 so that it cannot pass for success before the build has run.
  static int result_;
  static std::string errors_;
};

TempFolder* SampleGame::folder_ = nullptr;
Loaded* SampleGame::loaded_ = nullptr;
int SampleGame::result_ = -1;
std::string SampleGame::errors_;

// ---------------------------------------------------------------------------------------------
// Sizes and round trips

TEST_F(SampleGame, CompiledFilesHaveTheirFixedSizesAndLineCounts) {
  struct Want {
    std::string name;
    std::size_t bytes;  // 0: not checked
    std::size_t lines;  // 0: not checked
  };
  // The line counts are entries times lines per entry. An event step takes 9 lines: 256 * 21 * 9 =
  // 48384 for a map and 256 * 11 * 9 = 25344 for items. An enemy takes 7 (1792), a special attack
  // 8 (2048) and an item 5 (1280). A new text field in one of these records changes its count
  // here.
  std::vector<Want> wants;
  for (int m = 0; m < 5; ++m) {
    const std::string base = "map" + std::to_string(m);
    wants.push_back({base + ".dat", 82984, 0});
    wants.push_back({base + ".eve", 0, 48384});
    wants.push_back({base + ".da2", 0, 3});
  }
  wants.push_back({"item.eve", 0, 25344});
  wants.push_back({"enemy.dat", 0, 1792});
  wants.push_back({"magic.dat", 0, 2048});
  wants.push_back({"item.dat", 0, 1280});
  wants.push_back({"mystate_master.sta", 4318, 0});
  for (const Want& w : wants) {
    // Fatal, because an absent file would read as an empty string and the substr below would then
    // throw.
    ASSERT_TRUE(fs::exists(folder_->path() / w.name)) << w.name;
    const std::string bytes = File(w.name);
    if (w.bytes) {
      EXPECT_EQ(bytes.size(), w.bytes) << w.name;
    }
    if (w.lines) {
      EXPECT_EQ(CountLines(bytes), w.lines) << w.name;
      // Every line ends with CR LF, the last one too.
      EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << w.name;
      // The number of LF bytes equals the number of CR LF pairs only when no LF stands alone, so
      // this catches a bare LF inside a text.
      EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), static_cast<long>(w.lines)) << w.name;
    }
  }
}

TEST_F(SampleGame, EveryCompiledFileReadAndWrittenAgainIsTheSame) {
  // Reads a table with the game's reader and writes it with the game's writer. The step count must
  // match the kind of file: 256 * 21 for maps, 256 * 11 for items.
  auto events_round_trip = [](const std::string& bytes, std::size_t steps) {
    std::vector<tevent> table(steps);
    tuvane::TextReader in(bytes);
    tuvane::read_events(in, table.data(), table.size());
    tuvane::TextWriter out;
    tuvane::write_events(out, table.data(), table.size());
    return out.text();
  };
  for (int m = 0; m < 5; ++m) {
    const std::string base = "map" + std::to_string(m);
    const std::string dat = File(base + ".dat");
    // The tables live on the heap because 10000 cells are a lot to place on the stack.
    auto cells = std::make_unique<std::array<tuvane::tmapcell, 10000>>();
    auto passable = std::make_unique<std::array<std::uint8_t, 256>>();
    auto actors = std::make_unique<std::array<tuvane::tactor, 31>>();
    tuvane::read_map_image(dat, {cells.get(), passable.get(), actors.get()});
    EXPECT_EQ(tuvane::write_map_image({cells.get(), passable.get(), actors.get()}), dat) << base;

    const std::string eve = File(base + ".eve");
    EXPECT_EQ(events_round_trip(eve, 256 * 21), eve) << base;

    const std::string da2 = File(base + ".da2");
    tuvane::TextReader in(da2);
    tuvane::TextWriter out;
    // Exactly three strings are copied, so extra content after the third would make the comparison
    // below fail.
    for (int i = 0; i < 3; ++i) out.write_string(in.read_string());
    EXPECT_EQ(out.text(), da2) << base;
  }
  const std::string item_eve = File("item.eve");
  EXPECT_EQ(events_round_trip(item_eve, 256 * 11), item_eve);

  {
    const std::string bytes = File("enemy.dat");
    std::vector<tuvane::tenemy> t(256);
    tuvane::TextReader in(bytes);
    tuvane::read_enemies(in, t.data(), t.size());
    tuvane::TextWriter out;
    tuvane::write_enemies(out, t.data(), t.size());
    EXPECT_EQ(out.text(), bytes);
  }
  {
    const std::string bytes = File("magic.dat");
    std::vector<tuvane::tmagic> t(256);
    tuvane::TextReader in(bytes);
    tuvane::read_magics(in, t.data(), t.size());
    tuvane::TextWriter out;
    tuvane::write_magics(out, t.data(), t.size());
    EXPECT_EQ(out.text(), bytes);
  }
  {
    const std::string bytes = File("item.dat");
    std::vector<tuvane::titem> t(256);
    tuvane::TextReader in(bytes);
    tuvane::read_items(in, t.data(), t.size());
    tuvane::TextWriter out;
    tuvane::write_items(out, t.data(), t.size());
    EXPECT_EQ(out.text(), bytes);
  }
  {
    const std::string bytes = File("mystate_master.sta");
    // A fresh Loaded, not the shared one, so the values written back can only come from these
    // bytes.
    Loaded l;
    tuvane::read_state_image(bytes, {&l.flags, &l.characters, &l.slot2, &l.slot3, &l.x, &l.y, &l.presence});
    EXPECT_EQ(
        tuvane::write_state_image({&l.flags, &l.characters, &l.slot2, &l.slot3, &l.x, &l.y, &l.presence}),
        bytes);
  }
}

TEST_F(SampleGame, TextsAreShiftJisAndTheDumpShowsThemBack) {
  // The first item's name is written in CP932 and the dump turns it back into the source's text.
  EXPECT_EQ(game().items[1].name, "\x82\xe2\x82\xad\x82\xbb\x82\xa4");  // やくそう
  const std::string dump = content::DescribeDataFile("item.dat", File("item.dat"));
  // On failure only the first 400 bytes of the dump are printed, as the full one covers the whole
  // table.
  EXPECT_NE(dump.find("item 1: name=\"やくそう\""), std::string::npos) << dump.substr(0, 400);
  EXPECT_NE(dump.find("item 3: name=\"木の杖\""), std::string::npos);
  const std::string events = content::DescribeDataFile("map0.eve", File("map0.eve"));
  // Commands are dumped by name and their fields as numbers, so this pins both the command's code
  // and the place of its parameter.
  EXPECT_NE(events.find("event 52 step 3: join_party character=6"), std::string::npos);
  const std::string map = content::DescribeDataFile("map0.dat", File("map0.dat"));
  EXPECT_NE(map.find("0 (player): x=24 y=46"), std::string::npos);
  const std::string state = content::DescribeDataFile("mystate_master.sta", File("mystate_master.sta"));
  EXPECT_NE(state.find("player position: (24, 46)"), std::string::npos);
  // Only known data files can be described; any bytes under a picture's name are refused with an
  // exception.
  EXPECT_THROW(content::DescribeDataFile("picture.bmp", "BM"), std::runtime_error);
}

// ---------------------------------------------------------------------------------------------
// Source errors

struct SourceCase {
  const char* what;
  // Chooses the rules the source is compiled under: item events allow 11 steps and fewer commands
  // than map events.
  bool item_events;
  std::string source;
  int line;
  // Only a part of the expected message; the test searches for it, so the rest of the wording may
  // change freely.
  const char* message;
};

// The piece may be several bytes long, as with "あ" in UTF-8; n counts pieces, not bytes. Zero or
// less gives an empty string.
std::string Repeat(const std::string& piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

// Gives exactly n step lines, the closing end_event included, so Steps(21) just fills a map event
// and Steps(22) is one too many.
std::string Steps(int n) {
  std::string s;
  for (int i = 0; i < n - 1; ++i) s += "  set_flag 1\n";
  return s + "  end_event\n";
}

TEST(EventSource, FaultsNameTheFileAndLine) {
  const std::vector<SourceCase> cases = {
      {"unknown command", false, "event 1 a\n  dance 3\n  end_event\n", 2, "unknown command 'dance'"},
      {"byte out of range", false, "event 1 a\n  add_stat hp 256\n  end_event\n", 2,
       "amount 256 is out of range 0..255"},
      {"map number", false, "event 1 a\n  change_map 5 10 10\n", 2, "map 5 is out of range 0..4"},
      {"actor number", false, "event 1 a\n  show_actor 31\n  end_event\n", 2,
       "actor 31 is out of range 1..30"},
      {"actor 0 cannot be shown", false, "event 1 a\n  show_actor 0\n  end_event\n", 2,
       "actor 0 is out of range"},
      {"x past the walkable map", false, "event 1 a\n  warp_player 99 3\n  end_event\n", 2,
       "x 99 is out of range 0..98"},
      {"stat naming no field", false, "event 1 a\n  add_stat 17 1\n  end_event\n", 2,
       "stat index 17 names no stat"},
      {"party member 0", false, "event 1 a\n  join_party 0\n  end_event\n", 2,
       "character 0 is out of range 1..10"},
      {"screen effect", false, "event 1 a\n  screen_effect 8\n  end_event\n", 2,
       "screen effect 8 is out of range 0..7"},
      {"map event too long", false, "event 1 a\n" + Steps(22), 23, "event 1 has more than 21 steps"},
      {"item event too long", true, "event 1 a\n" + Steps(12), 13, "event 1 has more than 11 steps"},
      {"21 steps fit a map event", false, "event 1 a\n" + Steps(21) + "event 2 b\n  dance\n", 24,
       "unknown command"},
      {"event that does not end", false, "event 1 a\n  set_flag 1\nevent 2 b\n  end_event\n", 2,
       "does not end"},
      {"unknown event", false, "event 1 a\n  goto_event nowhere\n", 2, "unknown event 'nowhere'"},
      {"target not written", false, "event 1 a\n  goto_event 9\n", 2, "event 9 is not written in this file"},
      {"event 0 of a map", false, "event 0 a\n  end_event\n", 1, "event number 0 is out of range 1..255"},
      {"event 250", false, "event 250 a\n  end_event\n", 1, "event 250 is kept for the random battles"},
      {"random battle in an item event", true, "event 1 a\n  random_battle\n  end_event\n", 2,
       "no command of item events"},
      {"character in an item event", true, "event 1 a\n  add_stat hp 5 character=2\n  end_event\n", 2,
       "not used in item events"},
      {"half-width text", false, "event 1 a\n  show_text \"HP\"\n  end_event\n", 2,
       "half-width character 'H'"},
      {"page too long", false, "event 1 a\n  show_text \"" + Repeat("あ", 91) + "\"\n  end_event\n", 2,
       "message page longer than"},
      {"a page of 90 fits", false,
       "event 1 a\n  show_text \"" + Repeat("あ", 90) + "cc" + Repeat("い", 90) + "\"\n  dance\n", 3,
       "unknown command"},
      {"condition without target", false, "event 1 a\n  set_flag 1 if flag=2\n  end_event\n", 2,
       "needs 'goto EVENT' or 'end'"},
      {"flag 0 as a condition", false, "event 1 a\n  set_flag 1 if flag=0 end\n  end_event\n", 2,
       "flag 0 is out of range 1..255"},
      {"missing value", false, "event 1 a\n  change_map 1 5\n", 2, "change_map needs its y"},
      {"unterminated text", false, "event 1 a\n  show_text \"あ\n  end_event\n", 2,
       "without its closing quote"},
  };
  // Each case gets a new context and actor table, so nothing defined for one source can leak into
  // the next.
  for (const SourceCase& c : cases) {
    content::EventContext ctx;
    ctx.item_events = c.item_events;
    content::Names actors;
    // The context keeps a plain pointer, so the table must outlive the CompileEvents call. Item
    // events belong to no map and get no actors.
    if (!c.item_events) ctx.actors = &actors;
    try {
      content::CompileEvents(c.source, "t.txt", ctx);
      // Reached only when no exception was thrown. It records the failure without leaving the
      // test, so the remaining cases still run.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const content::SourceError& e) {
      EXPECT_EQ(e.file(), "t.txt") << c.what;
      EXPECT_EQ(e.line(), c.line) << c.what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
      // rfind with position 0 can match only at the start, so this tests that the message begins
      // with "t.txt:LINE: ".
      EXPECT_EQ(std::string(e.what()).rfind("t.txt:" + std::to_string(c.line) + ": ", 0), 0u) << e.what();
    }
  }
}

TEST(EventSource, StepsCompileToTheirFields) {
  // Names are defined by kind, so the source can say "key" where the compiled step holds 7. Actors
  // have a table of their own because their numbers belong to one map.
  content::Names names;
  names.define("flag", "met", 12, "n", 1);
  names.define("item", "key", 7, "n", 1);
  names.define("character", "ogma", 2, "n", 1);
  names.define("face", "elder", 6, "n", 1);
  names.define("map", "plains", 1, "n", 1);
  content::Names actors;
  actors.define("actor", "player", 0, "n", 1);
  actors.define("actor", "tuan", 17, "n", 1);
  content::EventContext ctx;
  ctx.names = &names;
  ctx.actors = &actors;
  // Gives the faces a limit; the face used below, elder, is number 6 and lies within it.
  ctx.face_count = 16;
  ctx.musics = {"a.mid"};
  // The first step jumps to "other", which is written further down, so event names must be
  // resolved after the whole source is known. Neither event closes with end_event: change_map and
  // ask_yes_no are accepted as last steps.
  const std::string source =
      "event 3 start\n"
      "  show_text face=elder \"あい\\nう\" if flag=met or item=key or gold=100 goto other\n"
      "  add_stat gold 5 character=ogma\n"
      "  move_actor_left tuan 8\n"
      "  change_map plains 4 50\n"
      "event 9 other\n"
      "  play_music \"\" if item=key end\n"
      "  ask_yes_no yes=start no=none\n";
  const content::CompiledEvents ev = content::CompileEvents(source, "t.txt", ctx);
  // The table has its full size however few events are written, since the game's files have a
  // fixed number of entries.
  ASSERT_EQ(ev.steps.size(), 256u * 21u);
  const tevent& text = ev.steps[3 * 21 + 0];
  EXPECT_EQ(text.command, 0);
  EXPECT_EQ(text.param_a, 6);
  // "あい" then the line padded with full-width blanks to 18 characters, then "う".
  std::string want = "\x82\xa0\x82\xa2";
  // The first line holds 2 characters, so 16 blanks of two bytes each fill it to 18. The line
  // break itself is not stored; the padding alone pushes "う" onto the next line.
  for (int i = 0; i < 16; ++i) want += "\x81\x40";
  want += "\x82\xa4";
  EXPECT_EQ(text.text, want);
  // The three conditions joined with "or" go into separate fields of the same step, and the one
  // target, event 9, serves them all.
  EXPECT_EQ(text.cond_flag, 12);
  EXPECT_EQ(text.cond_item, 7);
  EXPECT_EQ(text.cond_gold, 100);
  EXPECT_EQ(text.branch_event, 9);
  // The stat name "gold" becomes index 4, followed by the amount 5 and character 2.
  const tevent& stat = ev.steps[3 * 21 + 1];
  EXPECT_EQ(std::make_tuple(stat.command, stat.param_a, stat.param_b, stat.param_c),
            std::make_tuple(std::uint8_t{14}, std::uint8_t{4}, std::uint8_t{5}, std::uint8_t{2}));
  // The actor comes from the map's own table, where tuan is 17, and not from the shared names.
  const tevent& walk = ev.steps[3 * 21 + 2];
  EXPECT_EQ(std::make_tuple(walk.command, walk.param_a, walk.param_b),
            std::make_tuple(std::uint8_t{13}, std::uint8_t{17}, std::uint8_t{8}));
  const tevent& go = ev.steps[3 * 21 + 3];
  EXPECT_EQ(std::make_tuple(go.command, go.param_a, go.param_b, go.param_c),
            std::make_tuple(std::uint8_t{17}, std::uint8_t{1}, std::uint8_t{4}, std::uint8_t{50}));
  const tevent& stop = ev.steps[9 * 21 + 0];
  EXPECT_EQ(stop.command, 28);
  EXPECT_EQ(stop.text, "");
  EXPECT_EQ(stop.cond_item, 7);
  // "end" is stored as a branch to event 0, which is why a map cannot have an event 0 of its own.
  // The condition on item 7 tells this step from one without a branch.
  EXPECT_EQ(stop.branch_event, 0);
  // Both answers become event numbers: "start" is 3 and "none" is 0, meaning that no event
  // follows.
  const tevent& ask = ev.steps[9 * 21 + 1];
  EXPECT_EQ(std::make_tuple(ask.command, ask.param_a, ask.param_b),
            std::make_tuple(std::uint8_t{24}, std::uint8_t{3}, std::uint8_t{0}));
  // The readable form gives the step back.
  EXPECT_EQ(content::DescribeStep(stat, false), "add_stat stat=gold amount=5 character=2");
  EXPECT_EQ(content::DescribeStep(ask, false), "ask_yes_no yes=3 no=0");
  EXPECT_EQ(content::DescribeStep(stop, false), "play_music \"\" if item=7 end");
  // A blank step gives no text, so the unused rest of an event stays out of a dump.
  EXPECT_EQ(content::DescribeStep(tevent{}, false), "");
}

TEST(MapSource, FaultsNameTheFileAndLine) {
  // One tile that can be walked on and one that cannot are enough to tell an allowed place from a
  // refused one.
  const std::string tiles = "sheet t.bmp\ntile 0 grass walk\ntile 1 wall block\n";
  std::map<std::string, content::Tileset> sets;
  // The key must equal the name on the map's "tileset t" line, which is how ParseMap finds the
  // set.
  sets["t"] = content::ParseTileset(tiles, "t.txt", "t");
  // Has no "base" line, unlike the source below; it serves only the last check of this test.
  const std::string head =
      "map 0 m\ntileset t\nsprites s.bmp\nfaces f.bmp\nplayer 1 1\nkey . grass\nkey # wall\n";
  const std::string good =
      "map 0 m\ntileset t\nsprites s.bmp\nfaces f.bmp\nplayer 1 1\nkey . grass\nkey W wall\nbase .\n";
  struct Case {
    const char* what;
    std::string source;
    int line;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"unknown key in a grid", good + "grid 0 0\n..Z\nend\n", 10, "no key for 'Z'"},
      {"row past the map", good + "grid 98 0\n...\nend\n", 10, "the row runs past column 99"},
      {"two actors on a cell", good + "actor 1 a x=3 y=3 row=0\nactor 2 b x=3 y=3 row=1\n", 10,
       "stands on the cell of actor 1"},
      {"actor 31", good + "actor 31 a x=3 y=3 row=0\n", 9, "actor 31 is out of range 1..30"},
      {"actor without row", good + "actor 1 a x=3 y=3\n", 9, "the actor needs its row="},
      {"unknown tile", good + "key Q lava\n", 9, "unknown tile 'lava'"},
      {"grid without end", good + "grid 0 0\n...\n", 9, "the grid has no 'end' line"},
      {"actor on a wall", good + "fill 3 3 1 1 W\nactor 1 a x=3 y=3 row=0\n", 10,
       "on a tile that cannot be walked on"},
      {"event cell twice", good + "event a 3 3\nevent b 2 2 3 3\n", 10, "already has event a"},
  };
  for (const Case& c : cases) {
    try {
      content::ParseMap(c.source, "m.txt", sets);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const content::SourceError& e) {
      EXPECT_EQ(e.line(), c.line) << c.what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
  // A map without a base leaves cells without tiles.
  EXPECT_THROW(content::ParseMap(head.substr(0, head.find("key #")), "m.txt", sets), content::SourceError);
}

// A table text is one line of its file: a CR or LF in it would move every later field, and a Ctrl-Z
// would end the file for the game's reader.
TEST(TableSource, TextsThatWouldBreakTheirLineAreFaults) {
  struct Case {
    const char* what;
    std::string field;
    bool enemy;
  };
  // "\\n" is a backslash and an n in the source, which the parser turns into a line feed, while
  // "\r" is a raw CR byte. The Ctrl-Z text is built from two literals because a hex escape takes
  // every hex digit that follows it, and the "b" would become part of the number.
  const std::vector<Case> cases = {
      {"LF escape in a name", "  name \"a\\nb\"\n", false},
      {"CR inside quotes", "  name \"a\rb\"\n", false},
      {"Ctrl-Z in a name", std::string("  name a\x1A") + "b\n", false},
      {"CR in a description", "  name a\n  description \"x\ry\"\n", false},
      {"LF escape in an enemy's name", "  name \"a\\nb\"\n", true},
  };
  // Items of kind weapon name no item event, so an empty table is enough for these sources.
  const content::Names no_events;
  for (const Case& c : cases) {
    try {
      if (c.enemy) {
        content::ParseEnemies("enemy 0\n" + c.field + "  picture e.bmp\n  hp 1\n  attack 1\n  special none\n",
                              "enemies.txt", {"e.bmp"});
      } else {
        content::ParseItems("item 1\n" + c.field + "  kind weapon\n  power 1\n", "items.txt", no_events, {});
      }
      ADD_FAILURE() << c.what << ": no error";
    } catch (const content::SourceError& e) {
      EXPECT_EQ(e.line(), std::count(c.field.begin(), c.field.end(), '\n') + 1) << c.what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("line break or Ctrl-Z"), std::string::npos) << c.what;
    }
  }
  // Blanks, also leading ones, stay: the reader keeps the whole line.
  const auto items =
      content::ParseItems("item 1\n  name \" a b\"\n  kind weapon\n  power 1\n", "items.txt", no_events, {});
  // The name keeps its leading blank because it is quoted, and the inner one is kept as well.
  EXPECT_EQ(items.items[1].name, " a b");
}

TEST(GameDataCompiler, AFaultInTheSampleSourcesStopsTheBuildWithItsFileAndLine) {
  // The faults go into a private copy, so the real content folder is not changed. The output
  // folder is separate, which lets the test see whether anything was written.
  TempFolder copy, out;
  fs::copy(kContent, copy.path(), fs::copy_options::recursive);
  const fs::path events = copy.path() / "events" / "map1.txt";
  std::string text = ReadFile(events);
  const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  text += "event 200 broken\n  show_actor 31\n  end_event\n";
  WriteFile(events, text);
  testing::internal::CaptureStderr();
  EXPECT_EQ(build_game_data(copy.path().string(), out.path().string()), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(events.string() + ":" + std::to_string(lines + 2) + ": actor 31 is out of range"),
            std::string::npos)
      << err;
  // The fault is in map 1, so the absence of map 0's file shows that nothing is written until all
  // sources have compiled.
  EXPECT_FALSE(fs::exists(out.path() / "map0.dat"));

  // The sheet names of a "da2" file are CP932 text like every other text file of the game.
  {
    // New folders are needed here: the first copy still holds the broken event and would not
    // build.
    TempFolder named, named_out;
    fs::copy(kContent, named.path(), fs::copy_options::recursive);
    const fs::path list = named.path() / "pictures.txt";
    // The build checks sheet names against this list, so the new name must be added before the map
    // may use it. Only the entry is added, no picture.
    WriteFile(list, ReadFile(list) + "人物.bmp 256x544\n");
    const fs::path map0 = named.path() / "maps" / "map0.txt";
    std::string map_text = ReadFile(map0);
    // 20 is the length of "\nsprites sprites.bmp", line feed included. Searching with the line
    // feed matches the directive at the start of a line. If the map's sprite sheet is renamed,
    // find gives npos and replace throws.
    map_text.replace(map_text.find("\nsprites sprites.bmp"), 20, "\nsprites 人物.bmp");
    WriteFile(map0, map_text);
    testing::internal::CaptureStderr();
    const int result = build_game_data(named.path().string(), named_out.path().string());
    const std::string named_err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(result, 0) << named_err;
    tuvane::TextReader da2(ReadFile(named_out.path() / "map0.da2"));
    // Skips the tile sheet's name; the sprite sheet's is the second string of the file.
    da2.read_string();
    EXPECT_EQ(da2.read_string(), "\x90\x6c\x95\xa8.bmp");  // 人物.bmp
  }

  // A change of map onto a cell that cannot be walked on is refused as well.
  text = ReadFile(events);
  // Takes the broken event off the end and puts a change of map in its place. The target is a
  // blocked cell of the village, so the check has to look at another map's cells and not just at
  // coordinate ranges.
  text.replace(text.find("event 200 broken\n  show_actor 31\n  end_event\n"), std::string::npos,
               "event 200 broken\n  change_map village 0 0\n");
  WriteFile(events, text);
  testing::internal::CaptureStderr();
  EXPECT_EQ(build_game_data(copy.path().string(), out.path().string()), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot be walked on"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The sample game

TEST_F(SampleGame, ANewGameStartsOnAWalkableCellOfMapZeroWithRandomBattlesOn) {
  EXPECT_EQ(game().x, 24);
  EXPECT_EQ(game().y, 46);
  const LoadedMap& village = *game().maps[0];
  EXPECT_TRUE(village.walkable(24, 46));
  // Occupant 0 means that no actor stands on the cell, and event 0 that stepping there starts
  // nothing, so a new game opens without being blocked or interrupted.
  EXPECT_EQ(village.cell(24, 46).occupant, 0);
  EXPECT_EQ(village.cell(24, 46).event, 0);
  // Kept in the record of character 0; a value from 1 to 3 is what the test takes as random
  // battles being on.
  const int area = game().characters[0].encounter_area;
  EXPECT_GE(area, 1);
  EXPECT_LE(area, 3);
  EXPECT_EQ(game().characters[0].in_party, 1);
  // The party starts with its weapon (item 3) and armour (item 4).
  EXPECT_EQ(game().items[3].kind, 1);
  // Kind 2 is armour, as kind 1 is a weapon. The counts must be above zero too, since an item can
  // be in the table without being owned.
  EXPECT_EQ(game().items[4].kind, 2);
  EXPECT_GT(game().items[3].count, 0);
  EXPECT_GT(game().items[4].count, 0);
  // The shown actors of each map are those its file marks present.
  for (int m = 0; m < 5; ++m) {
    // Starts at 1 because actor 0 is the player, who is not among the actors a map shows or hides.
    for (int a = 1; a < 31; ++a) {
      EXPECT_EQ(game().presence[m][a],
                game().maps[static_cast<std::size_t>(m)]->actors[static_cast<std::size_t>(a)].present)
          << "map " << m << " actor " << a;
    }
  }
}

TEST_F(SampleGame, EveryEventCommandIsUsedAtLeastOnce) {
  // Codes are collected from map and item events together, because some commands may be used in
  // only one of them.
  std::set<int> used;
  for (const Step& s : AllSteps()) {
    // A blank step holds command 0, the code of show_text, and would make that command look used
    // in any file.
    if (!content::StepIsEmpty(*s.step)) used.insert(s.step->command);
  }
  // The ordinary codes run from 0 to 30 without a gap; 99 stands apart and is checked on its own.
  for (int code = 0; code <= 30; ++code) EXPECT_TRUE(used.count(code)) << "command " << code;
  EXPECT_TRUE(used.count(99)) << "random_battle";
  // And nothing that is not a command.
  for (int code : used) EXPECT_TRUE(code <= 30 || code == 99) << code;
}

TEST_F(SampleGame, EveryMapChangeAndWarpLandsOnAWalkableCell) {
  std::set<int> maps_entered;
  for (const Step& s : AllSteps()) {
    const tevent& e = *s.step;
    // Applies to item events as well, since change_map names its own target map in param_a.
    if (e.command == 17) {
      maps_entered.insert(e.param_a);
      // Fatal, because the next lines index the maps with this number.
      ASSERT_LT(e.param_a, 5) << "map event " << s.event << " of map " << s.map;
      EXPECT_TRUE(game().maps[e.param_a]->walkable(e.param_b, e.param_c))
          << "change_map to " << int(e.param_a) << " (" << int(e.param_b) << ", " << int(e.param_c) << ")";
      // A walkable tile is not enough: an actor standing there would share the cell with the
      // arriving player.
      EXPECT_EQ(game().maps[e.param_a]->cell(e.param_b, e.param_c).occupant, 0);
    }
    // A warp stays on the current map. An item event can be used on any map, so there is no single
    // grid to check it against and it is left out.
    if (e.command == 16 && s.map >= 0) {
      EXPECT_TRUE(game().maps[static_cast<std::size_t>(s.map)]->walkable(e.param_a, e.param_b))
          << "warp_player on map " << s.map << " to (" << int(e.param_a) << ", " << int(e.param_b) << ")";
    }
  }
  EXPECT_EQ(maps_entered, (std::set<int>{0, 1, 2, 3, 4}));  // every map can be entered
}

TEST_F(SampleGame, EveryFileTheDataNamesExists) {
  const auto pictures = content::ReadPictureList(ReadFile(kContent / "pictures.txt"));
  // Maps each name to width and height. The [] lookups below would insert a 0 by 0 entry for an
  // unknown name, so most of them follow a check with count.
  std::map<std::string, std::pair<int, int>> listed;
  for (const auto& p : pictures) listed[p.name] = {p.width, p.height};
  // The data names the finished file while the content folder holds its source: "oct04.mid" is
  // looked up as music/oct04.notes. A name with another extension, or with nothing before it,
  // fails.
  auto stem_exists = [](const char* folder, const std::string& name, const char* ext,
                        const char* source_ext) {
    const std::string suffix = ext;
    if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix) return false;
    return fs::exists(kContent / folder / (name.substr(0, name.size() - suffix.size()) + source_ext));
  };
  for (const Step& s : AllSteps()) {
    const std::string text = s.step->text;
    switch (s.step->command) {
      // Command 5 shows a full picture, whose size must be 320 by 224. The count check is fatal so
      // that the size is never read for an unlisted name.
      case 5:
        ASSERT_TRUE(listed.count(text)) << text;
        EXPECT_EQ(listed[text], std::make_pair(320, 224)) << text;
        break;
      case 27:
        EXPECT_TRUE(stem_exists("sounds", text, ".wav", ".txt")) << text;
        break;
      case 28:
        // An empty name is allowed for music, as play_music "" is valid; a sound has no such case.
        if (!text.empty()) {
          EXPECT_TRUE(stem_exists("music", text, ".mid", ".notes")) << text;
        }
        break;
    }
  }
  for (int m = 0; m < 5; ++m) {
    const LoadedMap& map = *game().maps[static_cast<std::size_t>(m)];
    for (const std::string& sheet : map.sheets)
      EXPECT_TRUE(listed.count(sheet)) << "map " << m << ": " << sheet;
    // Every tile used lies on the tile sheet; every sprite row on the sprite sheet.
    const auto [tw, th] = listed[map.sheets[0]];
    // Tiles are 32 by 32 and numbered over the whole sheet: one of 320 by 320 holds 100, so the
    // highest number allowed is 99. An unlisted sheet has size 0 by 0 and fails here too.
    for (const auto& c : map.cells) EXPECT_LT(c.tile, (tw / 32) * (th / 32));
    for (int a = 1; a < 31; ++a) {
      // A sprite row is 32 high, so a sheet 544 high has rows 0 to 16.
      EXPECT_LT(map.actors[static_cast<std::size_t>(a)].sheet_row, listed[map.sheets[1]].second / 32);
    }
    for (const tevent& e : map.events) {
      if (e.command == 0) {
        // Faces are 64 high, and here the limit itself is allowed: with a sheet 1024 high, face 16
        // still passes. Blank steps also carry command 0 and pass with face 0.
        EXPECT_LE(e.param_a, listed[map.sheets[2]].second / 64) << "face " << int(e.param_a);
      }
    }
  }
  // No event step names these pictures, so the loop over the steps cannot find them and they are
  // listed by hand, ending00.bmp to ending04.bmp.
  for (int i = 0; i < 5; ++i) {
    const std::string name = "ending0" + std::to_string(i) + ".bmp";
    ASSERT_TRUE(listed.count(name)) << name;
    EXPECT_EQ(listed[name], std::make_pair(320, 224)) << name;
  }
  for (const auto& e : game().enemies) {
    // Unused entries of the table have no picture and are skipped.
    if (e.picture_file.empty()) continue;
    ASSERT_TRUE(listed.count(e.picture_file)) << e.picture_file;
    EXPECT_EQ(listed[e.picture_file], std::make_pair(160, 128)) << e.picture_file;
  }
  EXPECT_TRUE(fs::exists(kContent / "music" / "oct04.notes"));  // the battle music
}

TEST_F(SampleGame, RandomBattleEnemiesHavePicturesAndTheirSpecialKindsReachEveryFamily) {
  // The random battles draw from enemies 0 to 29, so none of these entries may be left blank; the
  // set battles use the numbers from 30 on.
  for (int i = 0; i < 30; ++i) {
    const auto& e = game().enemies[static_cast<std::size_t>(i)];
    EXPECT_FALSE(e.name.empty()) << i;
    EXPECT_FALSE(e.picture_file.empty()) << i;
    EXPECT_GT(e.hp_base, 0) << i;
  }
  std::set<int> families;
  for (const auto& e : game().enemies) {
    // The family is the tens digit of the kind: 37 belongs to family 3. Kinds outside 0..59 belong
    // to none, and blank entries are skipped because their kind would count as family 0.
    if (!e.name.empty() && e.special_kind >= 0 && e.special_kind < 60) families.insert(e.special_kind / 10);
  }
  EXPECT_EQ(families, (std::set<int>{0, 1, 2, 3, 4, 5}));
  // Every enemy a set battle fights is in the table.
  for (const Step& s : AllSteps()) {
    if (s.step->command == 20) {
      EXPECT_FALSE(game().enemies[s.step->param_a].name.empty()) << int(s.step->param_a);
    }
  }
}

TEST_F(SampleGame, SpecialAttacksCoverEveryEffectClassAndAnimationPattern) {
  std::set<int> kinds;
  for (const auto& m : game().magics) {
    // Blank entries are left out, or their default kind would count as a pattern in use.
    if (!m.name.empty()) kinds.insert(m.kind);
  }
  for (int k = 0; k <= 19; ++k) EXPECT_TRUE(kinds.count(k)) << "pattern " << k;
  // Together the classes hold each kind from 0 to 20 once, and one member in use is enough for a
  // class. The loop above already demands 0 to 19, so the class that adds a demand is "nothing",
  // with kind 20 alone.
  const std::vector<std::pair<const char*, std::set<int>>> classes = {
      {"heal the caster", {8, 12}},
      {"heal the party", {9, 13}},
      {"revive", {10, 18}},
      {"drain", {14}},
      {"nothing", {20}},
      {"damage", {0, 1, 2, 3, 4, 5, 6, 7, 11, 15, 16, 17, 19}}};
  for (const auto& [name, members] : classes) {
    EXPECT_TRUE(std::any_of(members.begin(), members.end(), [&](int k) { return kinds.count(k) != 0; }))
        << name;
  }
  // Their frames are strips of the effect sheet, six frames wide.
  const content::SheetLayout layout =
      content::ParseSheetLayout(ReadFile(kContent / "effects" / "layout.txt"), "layout.txt");
  for (const auto& m : game().magics) {
    if (m.name.empty()) continue;
    // A strip matches only if top, width and height all agree, so changing a strip in the layout
    // means changing the attacks that use it.
    const auto strip =
        std::find_if(layout.strips.begin(), layout.strips.end(), [&](const content::StripLayout& s) {
          return s.top == m.effect_top && s.width == m.effect_width && s.height == m.effect_height;
        });
    ASSERT_NE(strip, layout.strips.end()) << content::Cp932ToUtf8(m.name);
    EXPECT_GE(strip->frames, 6);
  }
  // Every special attack can be learned.
  std::set<int> learned;
  // Command 21 teaches a special attack, and its number is in param_b. Item events count as
  // teachers too.
  for (const Step& s : AllSteps()) {
    if (s.step->command == 21) learned.insert(s.step->param_b);
  }
  for (std::size_t i = 0; i < game().magics.size(); ++i) {
    if (!game().magics[i].name.empty()) {
      EXPECT_TRUE(learned.count(static_cast<int>(i))) << "magic " << i;
    }
  }
}

// Walks the maps from the start of a new game: every walkable neighbour, every cell event stepped on or
// bumped into, every actor talked to, following each event's warps and map changes whatever its
// conditions. The story's places and the ending must be reachable.
TEST_F(SampleGame, TheEndingCanBeReachedFromTheStart) {
  using Place = std::tuple<int, int, int>;
  // Doubles as the set of places already queued, which keeps the search finite, and as the record
  // of which maps were entered.
  std::set<Place> seen;
  std::queue<Place> todo;
  std::set<std::pair<int, int>> events_run;  // (map, event)
  // Queues a place only the first time it is met. It does not test the place itself; the targets
  // of warps and map changes are checked by another test.
  auto visit = [&](int m, int x, int y) {
    if (seen.insert({m, x, y}).second) todo.push({m, x, y});
  };
  // Actors that some event of their map hides do not block for good.
  std::vector<std::set<int>> hidden(5);
  // Gathered before the walk, so an actor counts as removable wherever the event that hides it
  // lies, even if the walk would reach that event later.
  for (int m = 0; m < 5; ++m) {
    for (const tevent& e : game().maps[static_cast<std::size_t>(m)]->events) {
      if (e.command == 9) hidden[static_cast<std::size_t>(m)].insert(e.param_a);
    }
  }
  // Follows one event and marks it before reading its steps, so events that jump to each other
  // cannot recurse forever. It is a std::function because a lambda held in auto could not call
  // itself by name.
  std::function<void(int, int, int, int)> run = [&](int m, int e, int x, int y) {
    if (e == 0 || !events_run.insert({m, e}).second) return;
    const auto& steps = game().maps[static_cast<std::size_t>(m)]->events;
    for (int s = 0; s < 21; ++s) {
      const tevent& st = steps[static_cast<std::size_t>(e * 21 + s)];
      // A condition may hold or not, so both ways are followed: the branch here, then the steps
      // after it. Branch 0 means none or "end" and leads nowhere.
      if (st.branch_event) run(m, st.branch_event, x, y);
      if (st.command == 16) visit(m, st.param_a, st.param_b);
      // Leaving the map ends the event, so later steps are not read. A warp on the same map does
      // not end it, and the steps after one are still followed.
      if (st.command == 17) {
        visit(st.param_a, st.param_b, st.param_c);
        return;
      }
      if (st.command == 23) return run(m, st.param_a, x, y);
      // Both answers are tried. Either may be 0, which run ignores.
      if (st.command == 24) {
        run(m, st.param_a, x, y);
        run(m, st.param_b, x, y);
        return;
      }
      // Command 7 closes the event, and command 26 with 7 is the ending, after which nothing
      // follows.
      if (st.command == 7 || (st.command == 26 && st.param_a == 7)) return;
    }
  };
  // The same cell that the new-game test checks against the compiled state file.
  visit(0, 24, 46);
  while (!todo.empty()) {
    const auto [m, x, y] = todo.front();
    todo.pop();
    const LoadedMap& map = *game().maps[static_cast<std::size_t>(m)];
    const int dx[] = {0, 1, 0, -1}, dy[] = {-1, 0, 1, 0};
    for (int d = 0; d < 4; ++d) {
      const int nx = x + dx[d], ny = y + dy[d];
      // Keeps the neighbour within 0..98, which cell() needs because it does no check of its own.
      if (nx < 0 || ny < 0 || nx > 98 || ny > 98) continue;
      const auto& c = map.cell(nx, ny);
      const int a = c.occupant;
      const auto& actor = map.actors[static_cast<std::size_t>(a)];
      // An actor blocks only if it has step 0, is shown at the start and is hidden by no event of
      // its map. For an empty cell a is 0 and the record read is the player's, so a != 0 comes
      // first.
      const bool blocked_by_actor = a != 0 && actor.step == 0 &&
                                    !hidden[static_cast<std::size_t>(m)].count(a) &&
                                    game().presence[m][a] == 1;
      // Talking needs only a neighbouring cell, so the event runs before the cell is judged, even
      // when the actor blocks the way or is not shown yet.
      if (a != 0 && actor.talk_event) run(m, actor.talk_event, x, y);
      if (!map.walkable(nx, ny)) {
        // The player stays on the old cell, so x and y are passed, not nx and ny, and the blocked
        // cell is not visited.
        run(m, c.event, x, y);  // bumped into
        continue;
      }
      // Neither the cell's event nor the cell itself is reached while the actor stands there.
      if (blocked_by_actor) continue;
      run(m, c.event, nx, ny);
      visit(m, nx, ny);
    }
  }
  // The ending is a step of an event that was reached.
  bool ending = false;
  // All 21 steps of a reached event are searched, including those after the point where run
  // stopped following it.
  for (const auto& [m, e] : events_run) {
    for (int s = 0; s < 21; ++s) {
      const tevent& st =
          game().maps[static_cast<std::size_t>(m)]->events[static_cast<std::size_t>(e * 21 + s)];
      if (st.command == 26 && st.param_a == 7) ending = true;
    }
  }
  EXPECT_TRUE(ending);
  for (int m = 0; m < 5; ++m) {
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [m](const Place& p) { return std::get<0>(p) == m; }))
        << "map " << m << " is never reached";
  }
  // Every event of a map is reached, and every set battle is fought somewhere.
  std::set<int> enemies_fought;
  for (int m = 0; m < 5; ++m) {
    const auto& steps = game().maps[static_cast<std::size_t>(m)]->events;
    for (int e = 1; e < 256; ++e) {
      // An event counts as written when its first step is not blank. Event 250 is left out because
      // it is kept for the random battles and no cell or actor has to start it.
      if (content::StepIsEmpty(steps[static_cast<std::size_t>(e * 21)]) || e == 250) continue;
      EXPECT_TRUE(events_run.count({m, e})) << "event " << e << " of map " << m << " is never started";
      for (int s = 0; s < 21; ++s) {
        const tevent& st = steps[static_cast<std::size_t>(e * 21 + s)];
        if (st.command == 20 && events_run.count({m, e})) enemies_fought.insert(st.param_a);
      }
    }
  }
  // Compared as an exact set, so a new set battle with another enemy needs its number added here.
  EXPECT_EQ(enemies_fought, (std::set<int>{30, 31, 32, 33}));
}

TEST_F(SampleGame, ItemsThatCanBeUsedStartAWrittenItemEvent) {
  for (std::size_t i = 0; i < game().items.size(); ++i) {
    const auto& it = game().items[i];
    // Weapons and armour, kinds 1 and 2, are worn and not used, so their value is not the number
    // of an event.
    if (it.name.empty() || it.kind == 1 || it.kind == 2) continue;
    // The event number is the low byte of the value, so 258 starts event 2. The mask also keeps e
    // within 0..255, and so the index below inside the table of 2816 steps.
    const int e = it.value & 0xFF;
    EXPECT_FALSE(content::StepIsEmpty(game().item_events[static_cast<std::size_t>(e * 11)]))
        << "item " << i << " starts the empty item event " << e;
  }
}

}  // namespace
