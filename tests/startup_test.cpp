// The game program's start-up: the game form's creation, its work surfaces, activation and failures.
#include <gtest/gtest.h>

#include <memory>

#include "game/random.h"
#include "game/state.h"
#include "game/tuvane_u1.h"
#include "game/tuvane_u2.h"
#include "tests/support/environment.h"
#include "vcl/application.h"
#include "vcl/graphics.h"
#include "vcl/sjis.h"

namespace tuvane {
namespace {

using vcl::TBitmap;
using vcl::TTimer;

// The pointers lead into the form itself, so the list is good only while that form lives. Tests
// both read and set Enabled through it.
std::vector<TTimer*> all_timers(TForm1& f) {
  return {&f.Timer1, &f.Timer2, &f.Timer3, &f.moji_wait, &f.Timer4, &f.Timer5, &f.Timer6, &f.Timer7};
}

// A cell is black once k reaches its threshold, so raising k can only add black cells. From k = 16
// on the first test fails and the whole pattern is white. The table is indexed by row first,
// although the parameters give the column first.
bool pattern_black(int k, int column, int row) { return k <= 15 && k >= kDitherThreshold[row][column]; }

TEST(Placement, CentresTwentyPixelsAboveTheMiddle) {
  // The expected values follow (w - 800) / 2 and (h - 600) / 2 - 20: 1024 x 768 gives 112 and 84 -
  // 20 = 64. At a width of 800 both are 0 whatever the height, without the 20 pixel lift. Smaller
  // screens give negative positions, and odd differences drop the half: 1023 x 767 gives 111 and
  // 63.
  struct Case {
    int w, h, left, top;
  } cases[] = {
      {1024, 768, 112, 64}, {800, 600, 0, 0},    {800, 1024, 0, 0},     {1280, 1024, 240, 192},
      {1024, 500, 112, -70}, {640, 480, -80, -80}, {1023, 767, 111, 63},
  };
  for (const Case& c : cases) {
    const Placement pl = place_form(c.w, c.h);
    EXPECT_EQ(pl.left, c.left) << c.w << "x" << c.h;
    EXPECT_EQ(pl.top, c.top) << c.w << "x" << c.h;
  }
}

TEST(DitherTable, PatternsAreNestedWithFourMoreBlackCellsEach) {
  for (int k = 0; k < 16; ++k) {
    int black = 0;
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        if (pattern_black(k, c, r)) ++black;
        // Nesting: a cell that was black in the pattern before must still be black in this one.
        if (k > 0 && pattern_black(k - 1, c, r)) {
          EXPECT_TRUE(pattern_black(k, c, r));
        }
      }
    // The count holds only if each threshold from 0 to 15 fills four of the 64 cells: pattern 0
    // has 4 black cells and pattern 15 has all 64.
    EXPECT_EQ(black, 4 * (k + 1)) << "pattern " << k;
  }
}

// SetUp does not create the form, so a test can first remove files, write its own or set the
// clock, and then call create() to see how creation reacts.
class GameFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_game_state();
    world.screen.width = 1024;
    world.screen.height = 768;
  }
  // The forms go while the world is still installed. Form2 is only a plain pointer to the
  // launcher, so it is cleared as well, or the next test would find it dangling.
  void TearDown() override {
    form.reset();
    launcher.reset();
    Form2 = nullptr;
  }
  void create() {
    form = std::make_unique<TForm1>();
  }
  // Declared first and therefore destroyed last, after both forms.
  testenv::World world;
  std::unique_ptr<TForm1> form;
  std::unique_ptr<TForm2> launcher;
};

TEST_F(GameFormTest, CreationPreparesTheFormWithEveryTimerOff) {
  create();
  EXPECT_TRUE(world.dialogs.shown.empty());
  EXPECT_EQ(form->Left, 112);
  EXPECT_EQ(form->Top, 64);
  EXPECT_EQ(form->Width, 800);
  EXPECT_EQ(form->Height, 600);
  for (TTimer* t : all_timers(*form)) EXPECT_FALSE(t->Enabled);
  EXPECT_TRUE(launcher_pending);
  ASSERT_TRUE(back_buffer);
  EXPECT_EQ(back_buffer->Width, 640);
  EXPECT_EQ(back_buffer->Height, 448);
  EXPECT_NE(attack_wave0, 0u);
  EXPECT_NE(attack_wave1, 0u);
  EXPECT_NE(cancel_wave, 0u);
  EXPECT_NE(confirm_wave, 0u);
  ASSERT_TRUE(effect_sheet && effect_mask);
  EXPECT_GT(effect_sheet->Width, 0);
  EXPECT_EQ(effect_mask->Width, effect_sheet->Width);
  EXPECT_EQ(form->zanzou3.Picture()->Height, effect_sheet->Height);
  // The charmap placeholder is blank, so its mask is black.
  EXPECT_EQ(form->mask.Picture()->Width, 256);
  EXPECT_EQ(form->mask.Picture()->Canvas()->Pixel(100, 700), 0u);
  // Nothing is advanced by time before a game starts.
  world.scheduler.Advance(5000);
  // Five virtual seconds pass without a timer becoming active, so creation leaves nothing
  // scheduled behind.
  EXPECT_EQ(world.scheduler.ActiveCount(), 0);
}

TEST_F(GameFormTest, DitherStripHoldsThePatterns) {
  create();
  // The strip holds 32 patterns side by side, pattern k starting at x = 8 * k. Patterns 16 to 31
  // are expected to be all white.
  vcl::TCanvas* strip = form->load_b.Canvas();
  for (int k = 0; k < 32; ++k)
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        ASSERT_EQ(strip->Pixel(8 * k + c, r), pattern_black(k, c, r) ? 0u : 0xFFFFFFu) << k << " " << c << "," << r;
}

TEST_F(GameFormTest, FadedCopiesKeepTheSheetUnderTheBlackCells) {
  // A 24 x 16 sheet with no white at all: every pixel a different colour.
  TBitmap sheet;
  sheet.SetSize(24, 16);
  // The product is taken first, then & clears the low bit of each colour byte. No pixel can then
  // be 0xFFFFFF, so white in a copy can come only from the pattern.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) sheet.Canvas()->SetPixel(x, y, 0x010203 * (1 + x + 24 * y) & 0xFEFEFE);
  // Saved before create(), because the form loads its effect sheet during creation.
  sheet.SaveToFile(world.file("zanzou.bmp"));
  create();
  ASSERT_TRUE(world.dialogs.shown.empty());
  struct Copy {
    vcl::TImage* image;
    vcl::TImage* mask;
    int pattern;
    // Black cells in one 8 x 8 block, 4 * (pattern + 1): 56 for 13, 40 for 9 and 24 for 5.
    int kept_per_64;
  } copies[] = {{&form->zanzou1, &form->mask1, 13, 56}, {&form->zanzou2, &form->mask2, 9, 40},
                {&form->zanzou3, &form->mask3, 5, 24}};
  for (const Copy& c : copies) {
    int kept = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x) {
        const std::uint32_t got = c.image->Canvas()->Pixel(x, y);
        const bool black = pattern_black(c.pattern, x % 8, y % 8);
        if (black) {
          ++kept;
          EXPECT_EQ(got, sheet.Canvas()->Pixel(x, y)) << "pattern " << c.pattern << " at " << x << "," << y;
        } else {
          EXPECT_EQ(got, 0xFFFFFFu) << "pattern " << c.pattern << " at " << x << "," << y;
        }
        // The mask is white where the copy is opaque and black where it is white.
        EXPECT_EQ(c.mask->Canvas()->Pixel(x, y), black ? 0xFFFFFFu : 0u);
      }
    EXPECT_EQ(kept, c.kept_per_64 * 6) << "pattern " << c.pattern;  // 24 x 16 holds six blocks
  }
  // Creation leaves the shared fade_pattern at 1, not at one of the three patterns checked above.
  EXPECT_EQ(fade_pattern, 1);
  // The sheet's own mask: all opaque.
  EXPECT_EQ(effect_mask->Canvas()->Pixel(5, 5), 0xFFFFFFu);
}

TEST_F(GameFormTest, FadedCopyOverAColouredTargetKeepsTheTargetUnderWhiteCells) {
  create();
  TBitmap sheet;
  sheet.SetSize(16, 8);
  sheet.Canvas()->Brush.Color = 0x0000FF;
  sheet.Canvas()->FillRect(vcl::Rect(0, 0, 16, 8));
  TBitmap target;
  target.SetSize(40, 20);
  target.Canvas()->Brush.Color = 0x00FF00;
  target.Canvas()->FillRect(vcl::Rect(0, 0, 40, 20));
  form->mem1.Picture()->SetSize(16, 8);
  form->mem2.Picture()->SetSize(16, 8);
  // The pattern comes from this global and not from an argument, so it has to be set before the
  // call.
  fade_pattern = 9;
  form->build_faded_afterimage(target.Canvas(), 12, 4, &sheet, 0, 0, 16, 8);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool inside = x >= 12 && x < 28 && y >= 4 && y < 12;
      // The pattern is anchored at the corner of the drawn area, so target pixel (12, 4) takes
      // cell (0, 0), where counting from the canvas origin would give cell (4, 4). Testing inside
      // first also matters: left of 12 or above 4 the remainder can be negative and would index
      // outside the table.
      const bool black = inside && pattern_black(9, (x - 12) % 8, (y - 4) % 8);
      EXPECT_EQ(target.Canvas()->Pixel(x, y), black ? vcl::ColorToPixel(0x0000FF) : vcl::ColorToPixel(0x00FF00))
          << x << "," << y;
    }
}

TEST_F(GameFormTest, MissingSoundIsReportedAndTheRestIsPrepared) {
  world.remove("kougeki0.wav");
  create();
  ASSERT_EQ(world.dialogs.shown.size(), 1u);
  EXPECT_NE(world.dialogs.shown[0].find("kougeki0.wav"), std::string::npos) << world.dialogs.shown[0];
  // Only the handle of the missing file stays 0; the later checks show that creation went on to
  // the other sounds, the placement and the back buffer.
  EXPECT_EQ(attack_wave0, 0u);
  EXPECT_NE(confirm_wave, 0u);
  EXPECT_EQ(form->Left, 112);
  ASSERT_TRUE(back_buffer);
  EXPECT_EQ(back_buffer->Width, 640);
  for (TTimer* t : all_timers(*form)) EXPECT_FALSE(t->Enabled);
}

TEST(GameFormSounds, EachSoundFileGoesIntoItsOwnHandle) {
  struct Case {
    const char* file;
    // The address of the global handle, so that the value is read after creation has filled it.
    vcl::HWAVE* handle;
  } cases[] = {{"kougeki0.wav", &attack_wave0},
               {"button1.wav", &cancel_wave},
               {"kougeki1.wav", &attack_wave1},
               {"button0.wav", &confirm_wave}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A new world for each file brings back the sound removed in the round before, so exactly one
    // is missing each time.
    testenv::World world;
    reset_game_state();
    world.remove(c.file);
    auto form = std::make_unique<TForm1>();
    ASSERT_EQ(world.dialogs.shown.size(), 1u);
    EXPECT_NE(world.dialogs.shown[0].find(c.file), std::string::npos) << world.dialogs.shown[0];
    // Both sides must agree: a handle is 0 exactly when it belongs to the removed file. Two files
    // swapped between handles would fail here.
    for (const Case& other : cases) EXPECT_EQ(*other.handle == 0, other.handle == c.handle) << other.file;
    form.reset();
  }
}

TEST_F(GameFormTest, CreationSeedsTheGeneratorFromTheTimeOfDay) {
  for (std::int64_t time_of_day : {45296789, 86399999}) {
    // A known seed that differs from both times, so a creation that does not seed at all is
    // noticed.
    set_random_seed(7);
    world.clock.SetTimeOfDay(time_of_day);
    create();
    // Equality also shows that no number is drawn after seeding, since a draw would move the seed
    // on.
    EXPECT_EQ(random_seed(), static_cast<std::uint32_t>(time_of_day));
    form.reset();
  }
}

TEST_F(GameFormTest, BrokenSoundIsReported) {
  world.write("button0.wav", "RIFF\x10\0\0\0WAVEjunkjunk");
  create();
  ASSERT_EQ(world.dialogs.shown.size(), 1u);
  // A file that is present but unusable ends like a missing one: one message and a handle of 0.
  EXPECT_EQ(confirm_wave, 0u);
  EXPECT_NE(cancel_wave, 0u);
}

TEST_F(GameFormTest, MissingEffectSheetLeavesNoEffectsAndTimersOff) {
  world.remove("zanzou.bmp");
  create();
  ASSERT_EQ(world.dialogs.shown.size(), 1u);
  EXPECT_NE(world.dialogs.shown[0].find("zanzou.bmp"), std::string::npos);
  // The bitmap object still exists after the failure but is empty, so users of effect_sheet have
  // to check Empty() and not just the pointer.
  ASSERT_TRUE(effect_sheet);
  EXPECT_TRUE(effect_sheet->Empty());
  EXPECT_TRUE(form->zanzou1.Picture()->Empty());
  EXPECT_TRUE(form->mask1.Picture()->Empty());
  for (TTimer* t : all_timers(*form)) EXPECT_FALSE(t->Enabled);
}

TEST_F(GameFormTest, CreationThatFailsHalfWaySwitchesRunningTimersOff) {
  create();
  for (TTimer* t : all_timers(*form)) t->Enabled = true;
  world.remove("zanzou.bmp");
  // FormCreate runs a second time on the same form, now with its timers running, so the failing
  // path has to switch them off itself. The second round lacks both the sheet and a sound.
  form->FormCreate(form.get());
  for (TTimer* t : all_timers(*form)) EXPECT_FALSE(t->Enabled);
  for (TTimer* t : all_timers(*form)) t->Enabled = true;
  world.remove("button1.wav");
  form->FormCreate(form.get());
  for (TTimer* t : all_timers(*form)) EXPECT_FALSE(t->Enabled);
}

TEST_F(GameFormTest, LauncherShowsAtTheFirstActivationOnly) {
  create();
  launcher = std::make_unique<TForm2>();
  // FormActivate reaches the launcher through this global, so it must be set before the first
  // activation.
  Form2 = launcher.get();
  EXPECT_FALSE(launcher->Visible);
  EXPECT_EQ(launcher->Left, 112);
  EXPECT_EQ(launcher->Top, 64);
  form->FormActivate(form.get());
  EXPECT_TRUE(launcher->Visible);
  EXPECT_FALSE(launcher_pending);
  // Hidden again so that a second showing would be visible; the cleared launcher_pending prevents
  // it.
  launcher->Hide();
  form->FormActivate(form.get());
  EXPECT_FALSE(launcher->Visible);
}

TEST_F(GameFormTest, CloseReleasesTheWorkBitmapsAndDestroyFreesTheWaves) {
  create();
  int action = 0;
  // Closing and destroying release different things: the work bitmaps go at FormClose, the wave
  // handles are checked after FormDestroy.
  form->FormClose(form.get(), action);
  EXPECT_FALSE(back_buffer);
  EXPECT_FALSE(effect_sheet);
  EXPECT_FALSE(effect_mask);
  EXPECT_FALSE(background_bitmap);
  form->FormDestroy(form.get());
  EXPECT_EQ(attack_wave0, 0u);
  EXPECT_EQ(attack_wave1, 0u);
  EXPECT_EQ(cancel_wave, 0u);
  EXPECT_EQ(confirm_wave, 0u);
}

TEST(RandomGenerator, EdgesAndAPinnedSequence) {
  set_random_seed(12345);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(Random(1), 0);
  }
  set_random_seed(0);
  // seed 1 after one draw: 1 * N >> 32 is 0 for any 32-bit bound.
  EXPECT_EQ(Random(-1), 0);
  EXPECT_EQ(random_seed(), 1u);
  // A negative bound is 2^32 + N: the draw is the high word of seed * (2^32 - 1).
  set_random_seed(1000);
  const std::uint32_t next = 1000u * 134775813u + 1u;
  // The product needs 64 bits to keep its high word. Here next wraps to 1631826825, and
  // multiplying by 2^32 - 1 and dropping the low word gives one less, 1631826824.
  const auto expected = static_cast<std::int32_t>((std::uint64_t{next} * 0xFFFFFFFFull) >> 32);
  EXPECT_EQ(Random(-1), expected);
  // A pinned sequence (seed 42, bound 100).
  set_random_seed(42);
  std::vector<int> got;
  for (int i = 0; i < 8; ++i) got.push_back(Random(100));
  // The first draw by hand: 42 * 134775813 + 1 wraps to 1365616851, which times 100 has the high
  // word 31.
  EXPECT_EQ(got, (std::vector<int>{31, 87, 20, 15, 1, 84, 72, 0}));
  for (int i = 0; i < 1000; ++i) {
    const int r = Random(35);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 35);
  }
}

TEST(GameState, TablesHaveTheirSizesAndStartEmpty) {
  EXPECT_EQ(map_cells.size(), 10000u);
  EXPECT_EQ(tile_passable.size(), 256u);
  EXPECT_EQ(actors.size(), 31u);
  EXPECT_EQ(sizeof actor_presence, 186u);
  EXPECT_EQ(map_events.size(), 256u * 21);
  EXPECT_EQ(item_events.size(), 256u * 11);
  EXPECT_EQ(items.size(), 256u);
  EXPECT_EQ(enemies.size(), 256u);
  EXPECT_EQ(magics.size(), 256u);
  EXPECT_EQ(characters.size(), 11u);
  // The byte sizes pin the record layouts: 352 bytes per character, 88 per actor and 8 per map
  // cell. A field added or padded differently shows up here.
  EXPECT_EQ(sizeof(characters), 3872u);
  EXPECT_EQ(sizeof(actors), 2728u);
  EXPECT_EQ(sizeof(map_cells), 80000u);

  // Numbers, strings and a nested table are all made non-empty, so a reset that skips one of them
  // is caught.
  map_cells[5].tile = 7;
  characters[3].knows_magic[200] = 1;
  flags[9] = 1;
  items[4].name = "x";
  current_music = "a.mid";
  party_slot2 = 4;
  reset_game_state();
  EXPECT_EQ(map_cells[5].tile, 0);
  EXPECT_EQ(characters[3].knows_magic[200], 0);
  EXPECT_EQ(flags[9], 0);
  EXPECT_TRUE(items[4].name.empty());
  EXPECT_TRUE(current_music.empty());
  EXPECT_EQ(party_slot2, 0);
}

TEST(GameState, CheckedAccessNamesNothingOutsideTheTables) {
  // Cells are stored by x * 100 + y, so (3, 7) is cell 307.
  EXPECT_EQ(map_cell(3, 7), &map_cells[307]);
  EXPECT_EQ(map_cell(99, 99), &map_cells[9999]);
  // Each coordinate needs its own check: (0, 100) would compute index 100, which lies inside the
  // table but is cell (1, 0).
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {100, 0}, {0, 100}}) EXPECT_EQ(map_cell(x, y), nullptr);
  EXPECT_EQ(character_at(10), &characters[10]);
  EXPECT_EQ(character_at(11), nullptr);
  EXPECT_EQ(character_at(255), nullptr);
  EXPECT_EQ(actor_at(30), &actors[30]);
  EXPECT_EQ(actor_at(31), nullptr);
  // An event runs on into the next event's steps; the last step of the last event ends the table.
  EXPECT_EQ(map_event_step_at(1, 21), &map_events[42]);
  // 255 * 21 + 20 = 5375 is the last of the 5376 entries, so one step further must give null.
  EXPECT_EQ(map_event_step_at(255, 20), &map_events[5375]);
  EXPECT_EQ(map_event_step_at(255, 21), nullptr);
  EXPECT_EQ(item_event_step_at(255, 10), &item_events[2815]);
  EXPECT_EQ(item_event_step_at(255, 11), nullptr);
}

TEST(GameState, StatIndexAddressesTheFields) {
  tcharacter c{};
  struct Case {
    int index;
    int32_t tcharacter::*field;
  } cases[] = {{0, &tcharacter::spare_stat}, {1, &tcharacter::hp},       {2, &tcharacter::mp},
               {3, &tcharacter::exp},        {4, &tcharacter::gold},     {5, &tcharacter::attack},
               {6, &tcharacter::intelligence}, {7, &tcharacter::defence}, {8, &tcharacter::magic_defence},
               {9, &tcharacter::luck},       {10, &tcharacter::courage}, {11, &tcharacter::faith},
               {12, &tcharacter::love},      {13, &tcharacter::morality}, {14, &tcharacter::stress},
               {15, &tcharacter::soul},      {16, &tcharacter::justice}, {19, &tcharacter::max_hp},
               {20, &tcharacter::max_mp}};
  // Addresses are compared, not values: all fields of c are 0, so equal values would prove
  // nothing.
  for (const Case& k : cases) EXPECT_EQ(stat_field(c, k.index), &(c.*k.field)) << k.index;
  // 17 and 18 are gaps within the range and name no field, just like the indexes beyond 20 and
  // below 0.
  for (int index : {17, 18, 21, 22, 100, 255, -1}) EXPECT_EQ(stat_field(c, index), nullptr) << index;
}

}  // namespace
}  // namespace tuvane
