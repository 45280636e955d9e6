// The field view: tiles, actors at their marks, the black borders, the player, the animation, the
// copy to the form and the wait for a free player cell.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/random.h"
#include "tests/field_fixture.h"

namespace fieldtest {
namespace {

using vcl::TBitmap;

class FieldViewTest : public FieldTest {
 protected:
  // Top-left pixel of view cell (i, j).
  static int px(int i) { return 32 * i; }
  static int py(int j) { return 32 * j; }
  uint32_t at(int x, int y) { return view()->Pixel(x, y); }
  // The frame shown in view cell (i, j) for the given sheet row, or -1.
  int frame_in(int i, int j, int row) { return frame_of(row, at(px(i) + kBodyX, py(j) + kBodyY)); }
  bool cell_all(int i, int j, uint32_t pixel) {
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        if (at(px(i) + x, py(j) + y) != pixel) return false;
    return true;
  }
  // Whether view cell (i, j) shows exactly the tile picture of tile t and nothing over it.
  bool shows_tile(int i, int j, int t) {
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const uint32_t want = (x < kUnit || y < kUnit) ? tile_frame_colour(t) : tile_colour(t);
        if (at(px(i) + x, py(j) + y) != want) return false;
      }
    return true;
  }
};

// ---- pictures of the view near the edges of the map ----

struct EdgeCase {
  const char* golden;
  int x, y;
  // Pixel columns from black_from_x on are black (640: none); likewise rows from black_from_y.
  int black_from_x, black_from_y;
  // Pixel columns before black_before_x are black (0: none); likewise rows before black_before_y.
  int black_before_x, black_before_y;
};

TEST_F(FieldViewTest, ViewNearTheEdgesMatchesItsGoldenAndIsBlackOffTheMap) {
  const EdgeCase cases[] = {
      {"field_origin", 0, 0, 640, 448, 320, 224},  // view columns 0..9 and rows 0..6 black
      {"field_far_corner", 98, 98, 352, 256, 0, 0},
      {"field_x89", 89, 50, 640, 448, 0, 0},  // map column 99 falls on the unseen view column 20
      {"field_x90", 90, 50, 608, 448, 0, 0},  // view column 19 is map column 99
      {"field_y92", 50, 92, 640, 448, 0, 0},  // map row 99 falls on the unseen view row 14
      {"field_y93", 50, 93, 640, 416, 0, 0},  // view row 13 is map row 99
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.golden);
    reload();
    place_player(c.x, c.y);
    form->draw_field();
    form->draw_player(0);
    expect_golden(*back_buffer, c.golden);

    for (int y = 0; y < 448; y += 4) {
      for (int x = 0; x < 640; x += 4) {
        const bool off_map =
            x >= c.black_from_x || y >= c.black_from_y || x < c.black_before_x || y < c.black_before_y;
        if (off_map) {
          ASSERT_EQ(at(x, y), 0u) << x << "," << y;
        }
      }
    }
    // Just inside the map the tiles show.
    if (c.black_from_x < 640) {
      EXPECT_NE(at(c.black_from_x - 4, 100), 0u);
    }
    if (c.black_from_y < 448) {
      EXPECT_NE(at(100, c.black_from_y - 4), 0u);
    }
    if (c.black_before_x > 0) {
      EXPECT_NE(at(c.black_before_x, 300), 0u);
    }
    if (c.black_before_y > 0) {
      EXPECT_NE(at(400, c.black_before_y), 0u);
    }
    // The map's column and row 99 never show.
    for (int y = 0; y < 448; ++y)
      for (int x = 0; x < 640; ++x) ASSERT_NE(at(x, y), tile_colour(kTileEdge)) << x << "," << y;
  }
}

TEST_F(FieldViewTest, PlayerCellShowsThePlayersMapCell) {
  place_player(0, 0);
  form->draw_field();
  form->draw_player(0);
  // Map (0, 0) is wall; the player stands on it at (320, 224), its transparent corner shows the tile.
  EXPECT_EQ(at(320 + kTileBaseX, 224 + kTileBaseY), tile_colour(kTileWall));
  EXPECT_EQ(at(320 + kClearX, 224 + kClearY), tile_frame_colour(kTileWall));
  EXPECT_EQ(frame_of(0, at(320 + kBodyX, 224 + kBodyY)), 1);  // facing down after the map load
  // View cell (i, j) shows map cell (i - 10, j - 7).
  EXPECT_TRUE(shows_tile(16, 8, designed_tile(6, 1)));
  EXPECT_TRUE(shows_tile(19, 13, designed_tile(9, 6)));
}

TEST_F(FieldViewTest, TileOffTheSheetIsBlack) {
  place_player(0, 0);
  form->draw_field();
  EXPECT_TRUE(cell_all(11, 8, 0)) << "tile 35 lies below the sheet";
  EXPECT_TRUE(cell_all(12, 8, 0)) << "tile -3";
  // A sheet cut through its last row: the part that is on it shows, the rest is black.
  TBitmap cut;
  cut.SetSize(320, 80);
  cut.Canvas()->CopyRect(vcl::Rect(0, 0, 320, 80), tile_sheet->Canvas(), vcl::Rect(0, 0, 320, 80));
  tile_sheet->Assign(cut);
  map_cell(21, 20)->tile = 25;  // row 2: y 64..96 on a sheet 80 high
  place_player(20, 20);
  form->draw_field();
  EXPECT_EQ(at(px(11) + kTileBaseX, py(7) + 10), tile_colour(25));
  EXPECT_EQ(at(px(11) + kTileBaseX, py(7) + 15), tile_colour(25));
  EXPECT_EQ(at(px(11) + kTileBaseX, py(7) + 16), 0u);
  EXPECT_EQ(at(px(11) + kTileBaseX, py(7) + 31), 0u);
}

TEST_F(FieldViewTest, ActorsAreDrawnAtTheirMarksOnly) {
  place_player(0, 0);
  form->draw_field();
  // Actor 1 at its mark (3, 2): view cell (13, 9), frame 0 of row 1, transparent around it.
  EXPECT_EQ(frame_in(13, 9, 1), 0);
  EXPECT_EQ(at(px(13) + kClearX, py(9) + kClearY), tile_frame_colour(designed_tile(3, 2)));
  // Actor 2 stands at (52, 50) but is marked at (5, 3): it shows there.
  EXPECT_EQ(frame_in(15, 10, 1), 2);
  // Hidden actor 3 at its mark, the marks 31 and 200, and actor 5 (present, marked nowhere, at (8, 5)).
  EXPECT_TRUE(shows_tile(16, 10, designed_tile(6, 3)));
  EXPECT_TRUE(shows_tile(17, 10, designed_tile(7, 3)));
  EXPECT_TRUE(shows_tile(18, 10, designed_tile(8, 3)));
  EXPECT_TRUE(shows_tile(18, 12, designed_tile(8, 5)));
  EXPECT_EQ(actors[5].anim_tick, 0) << "an actor that is not drawn does not animate";

  // Around actor 2's own position nothing is drawn.
  place_player(50, 50);
  form->draw_field();
  EXPECT_TRUE(shows_tile(12, 7, designed_tile(52, 50)));
}

TEST_F(FieldViewTest, MarkInTheUnseenColumnOrRowAnimatesWithoutShowing) {
  place_player(50, 50);
  struct Case {
    int mark_x, mark_y;
    int ticks_after;
  } cases[] = {
      {60, 50, 1},  // view column 20
      {50, 57, 1},  // view row 14
      {61, 50, 0},  // outside the painted grid
      {39, 50, 0},
  };
  for (const Case& c : cases) {
    reload();
    place_player(50, 50);
    map_cell(3, 2)->occupant = 0;
    map_cell(c.mark_x, c.mark_y)->occupant = 1;
    actors[1].anim_tick = 0;
    form->draw_field();
    EXPECT_EQ(actors[1].anim_tick, c.ticks_after) << c.mark_x << "," << c.mark_y;
  }
}

// ---- animation ----

TEST_F(FieldViewTest, ActorFrameSequenceClimbsIntoItsCycle) {
  place_player(0, 0);
  actors[1].frame = 0;
  actors[1].first_frame = 4;
  actors[1].last_frame = 5;
  actors[1].anim_delay = 2;
  actors[1].anim_tick = 0;
  std::vector<int> shown;
  for (int k = 0; k < 24; ++k) {
    form->draw_field();
    shown.push_back(frame_in(13, 9, 1));
  }
  const std::vector<int> want = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 4, 4, 4, 5, 5, 5};
  EXPECT_EQ(shown, want);
}

TEST_F(FieldViewTest, PlayerFrameBelowItsCycleJumpsToTheFirstFrame) {
  place_player(20, 20);
  actors[0].frame = 0;
  actors[0].first_frame = 4;
  actors[0].last_frame = 5;
  actors[0].anim_delay = 2;
  actors[0].anim_tick = 0;
  walk_anim_started = true;
  std::vector<int> shown;
  for (int k = 0; k < 12; ++k) {
    form->draw_field();
    form->draw_player(0);
    shown.push_back(frame_in(10, 7, 0));
    if (k == 0) {
      EXPECT_FALSE(walk_anim_started) << "the wrap ends the walk cycle";
    }
  }
  const std::vector<int> want = {0, 4, 4, 5, 5, 5, 4, 4, 4, 5, 5, 5};
  EXPECT_EQ(shown, want);
}

TEST_F(FieldViewTest, HoldLastKeepsTheLastFrame) {
  struct Case {
    bool player;
    int frame;
    std::vector<int> want;
  } cases[] = {
      {false, 4, {4, 5, 5, 5, 5, 5}},
      {true, 4, {4, 5, 5, 5, 5, 5}},
      {true, 0, {0, 5, 5, 5, 5, 5}},  // below the cycle: straight to the last frame
  };
  for (const Case& c : cases) {
    reload();
    place_player(0, 0);
    tactor& a = actors[c.player ? 0 : 1];
    a.frame = c.frame;
    a.first_frame = 4;
    a.last_frame = 5;
    a.anim_delay = 0;
    a.anim_tick = 0;
    a.hold_last = 1;
    std::vector<int> shown;
    for (size_t k = 0; k < c.want.size(); ++k) {
      form->draw_field();
      form->draw_player(0);
      shown.push_back(c.player ? frame_in(10, 7, 0) : frame_in(13, 9, 1));
    }
    EXPECT_EQ(shown, c.want) << (c.player ? "player" : "actor") << " from frame " << c.frame;
  }
}

// ---- the player ----

TEST_F(FieldViewTest, PlayerNotPresentIsNotDrawnButTheWaitStillRuns) {
  place_player(20, 20);
  actors[0].present = 0;
  // Actor 1 stands on the player's cell with room all around.
  map_cell(3, 2)->occupant = 0;
  actors[1].x = 20;
  actors[1].y = 20;
  map_cell(20, 20)->occupant = 1;
  form->draw_field();
  form->draw_player(0);
  EXPECT_EQ(map_cell(20, 20)->occupant, 0) << "actor 1 wandered off the player's cell";
  EXPECT_EQ(std::abs(actors[1].x - 20) + std::abs(actors[1].y - 20), 1);
  EXPECT_EQ(map_cell(actors[1].x, actors[1].y)->occupant, 1);
  // The player's cell shows the actor drawn there by draw_field, no player over it.
  EXPECT_EQ(frame_in(10, 7, 0), -1);
  EXPECT_EQ(actors[0].anim_tick, 0) << "an absent player does not animate";
}

TEST_F(FieldViewTest, WaitForAFreeCellGivesUpAndDrawsThePlayer) {
  // The player's cell is marked by hidden actor 3, which never wanders; actor 1 alone wanders
  // meanwhile, one random draw a round.
  place_player(20, 20);
  map_cell(20, 20)->occupant = 3;
  for (int a : {2, 4, 5}) actors[a].present = 0;
  map_cell(3, 2)->occupant = 0;
  actors[1].x = 30;
  actors[1].y = 30;
  map_cell(30, 30)->occupant = 1;
  form->draw_field();
  set_random_seed(99);
  form->draw_player(0);
  const uint32_t after = random_seed();
  EXPECT_EQ(map_cell(20, 20)->occupant, 3) << "the mark stays";
  EXPECT_EQ(frame_of(0, at(320 + kBodyX, 224 + kBodyY)), 1) << "the player is drawn all the same";
  EXPECT_NE(actors[1].x * 100 + actors[1].y, 30 * 100 + 30) << "actor 1 wandered during the wait";

  // The wait is bounded to a few hundred rounds.
  set_random_seed(99);
  int rounds = 0;
  while (random_seed() != after && rounds < 100000) {
    Random(4);
    ++rounds;
  }
  EXPECT_GE(rounds, 100);
  EXPECT_LE(rounds, 1000);
}

TEST_F(FieldViewTest, PlayerIsStretchedIntoItsScreenRectangle) {
  place_player(20, 20);
  actors[0].screen_left = 100;
  actors[0].screen_top = 40;
  actors[0].screen_right = 164;  // twice as wide and high
  actors[0].screen_bottom = 104;
  actors[0].frame = 3;
  form->draw_field();
  form->draw_player(0);
  EXPECT_EQ(frame_of(0, at(100 + 2 * kBodyX, 40 + 2 * kBodyY)), 3);
  EXPECT_EQ(at(100 + 2 * 4 * 3, 40 + 2 * 4 * 1), kHead);
}

// ---- the field tick and the copy to the form ----

TEST_F(FieldViewTest, FieldTickShowsTheViewOnTheForm) {
  place_player(20, 20);
  vcl::TCanvas* screen = form->Canvas();
  screen->Brush.Color = vcl::clRed;
  screen->FillRect(vcl::Rect(0, 0, 800, 600));
  form->Timer1.Enabled = true;
  world.scheduler.Advance(99);
  EXPECT_EQ(screen->Pixel(10, 10), vcl::ColorToPixel(vcl::clRed)) << "no tick before 100 ms";
  world.scheduler.Advance(1);
  for (int y = 0; y < 448; y += 3)
    for (int x = 0; x < 640; x += 3) ASSERT_EQ(screen->Pixel(x, y), at(x, y)) << x << "," << y;
  EXPECT_EQ(frame_of(0, screen->Pixel(320 + kBodyX, 224 + kBodyY)), 1);
  EXPECT_EQ(screen->Pixel(640, 10), vcl::ColorToPixel(vcl::clRed)) << "only the view is copied";
  EXPECT_EQ(screen->Pixel(10, 448), vcl::ColorToPixel(vcl::clRed));
}

// ---- views drawn over earlier ones ----

class FieldViewOverEarlierTest : public FieldViewTest {
 protected:
  // One field tick; then the same view drawn from nothing must equal it, and the form shows it.
  void tick_and_compare() {
    const auto saved = actors;
    form->Timer1Timer(form.get());
    TBitmap kept;
    kept.Assign(*back_buffer);
    for (int y = 0; y < 448; ++y)
      for (int x = 0; x < 640; ++x)
        ASSERT_EQ(form->Canvas()->Pixel(x, y), kept.surface().pixel(x, y)) << "form " << x << "," << y;
    actors = saved;
    form->forget_field_view();
    form->draw_field();
    form->draw_player(0);
    form->erase_player(0);
    for (int y = 0; y < 448; ++y)
      for (int x = 0; x < 640; ++x)
        ASSERT_EQ(kept.surface().pixel(x, y), back_buffer->surface().pixel(x, y)) << x << "," << y;
  }
};

TEST_F(FieldViewOverEarlierTest, ViewDrawnOverAnEarlierOneEqualsTheViewDrawnWhole) {
  using vcl::Rect;
  vcl::TCanvas* screen = form->Canvas();
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const std::vector<Step> steps = {
      {"the first view", [] {}},
      {"nothing changed", [] {}},
      {"the player steps east", [&] { place_player(actors[0].x + 1, actors[0].y); }},
      {"the player steps south", [&] { place_player(actors[0].x, actors[0].y + 1); }},
      {"the player jumps far", [&] { place_player(60, 60); }},
      {"a box on the form alone, far from the player", [&] {
         screen->Brush.Color = vcl::clRed;
         screen->FillRect(Rect(0, 0, 50, 50));
       }},
      {"a box drawn while another listens to the back buffer", [&] {
         const auto ours = view()->OnChange;
         view()->OnChange = [](const vcl::TRect&) {};
         view()->Brush.Color = vcl::clNavy;
         view()->FillRect(Rect(400, 50, 450, 100));
         view()->OnChange = ours;
         view()->FillRect(Rect(100, 300, 120, 320));
       }},
      {"back among the actors", [&] { place_player(4, 3); }},
      {"actors animate", [] {}},
      {"a cell's tile changes", [] { map_cell(6, 5)->tile = 7; }},
      {"a tile off the sheet", [] { map_cell(7, 5)->tile = 95; }},
      {"an actor's mark moves", [] {
         map_cell(3, 2)->occupant = 0;
         map_cell(2, 4)->occupant = 1;
       }},
      {"a box over the back buffer", [&] {
         view()->Brush.Color = vcl::clBlue;
         view()->FillRect(Rect(100, 90, 300, 200));
       }},
      {"drawing on the back buffer told at once in a batch", [&] {
         vcl::TCanvasChangeBatch batch(view());
         view()->Brush.Color = vcl::clLime;
         view()->FillRect(Rect(500, 10, 520, 30));
         view()->FillRect(Rect(10, 400, 30, 420));
       }},
      {"the back buffer resized and back", [] {
         back_buffer->SetSize(8, 8);
         back_buffer->SetSize(640, 448);
       }},
      {"the tile sheet drawn on", [] {
         tile_sheet->Canvas()->Brush.Color = vcl::clYellow;
         tile_sheet->Canvas()->FillRect(Rect(0, 0, 320, 8));
       }},
      {"the map loaded again", [&] { reload(); }},
      {"near the far corner", [&] { place_player(98, 98); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    form->Timer1Timer(form.get());  // the view drawn whole before is the earlier view
    step.change();
    tick_and_compare();
    if (HasFatalFailure()) return;
  }
}

TEST_F(FieldViewOverEarlierTest, StillViewRedrawsOnlyWhatTheActorsCover) {
  place_player(20, 20);  // no other actor in view
  form->Timer1Timer(form.get());
  int buffer_changes = 0;
  const auto before = view()->OnChange;
  view()->OnChange = [&](const vcl::TRect& r) {
    ++buffer_changes;
    before(r);
  };
  std::vector<vcl::TRect> shown;
  const auto form_before = form->Canvas()->OnChange;
  form->Canvas()->OnChange = [&](const vcl::TRect& r) {
    shown.push_back(r);
    if (form_before) form_before(r);
  };
  for (int tick = 0; tick < 8; ++tick) {
    buffer_changes = 0;
    const std::size_t shown_before = shown.size();
    form->Timer1Timer(form.get());
    // The player's cell is drawn again under the player, who is drawn in two steps; the form is
    // repainted once at most.
    EXPECT_LE(buffer_changes, 3) << "tick " << tick;
    EXPECT_LE(shown.size() - shown_before, 1u) << "tick " << tick;
  }
  ASSERT_FALSE(shown.empty()) << "the player's steps show";
  for (const vcl::TRect& r : shown) {
    EXPECT_GE(r.Left, 320);
    EXPECT_GE(r.Top, 224);
    EXPECT_LE(r.Right, 352);
    EXPECT_LE(r.Bottom, 256);
  }
}

TEST_F(FieldViewTest, EraseWithTheEmptyBackgroundLeavesTheBackBuffer) {
  place_player(20, 20);
  actors[0].trail_on = 1;
  const int32_t trails[3][2] = {{288, 224}, {-40, 500}, {2000000000, -2000000000}};
  for (int k = 0; k < 3; ++k) {
    actors[0].trail_left[k] = trails[k][0];
    actors[0].trail_top[k] = trails[k][1];
  }
  form->draw_field();
  form->draw_player(0);
  TBitmap before;
  before.Assign(*back_buffer);
  form->erase_player(0);
  EXPECT_EQ(back_buffer->surface().data(), before.surface().data());
  // An actor index past the table erases nothing either.
  form->erase_player(200);
  form->draw_player(200);
  EXPECT_EQ(back_buffer->surface().data(), before.surface().data());
}

TEST_F(FieldViewTest, NothingIsDrawnOnceTheWorkBitmapsAreReleased) {
  int action = vcl::caHide;
  form->FormClose(form.get(), action);
  form->Timer1Timer(form.get());  // must not touch what is gone
  EXPECT_FALSE(back_buffer);
}

TEST_F(FieldViewTest, FarOffPlayerShowsOnlyBlack) {
  // An event may put the player anywhere: no cell outside the map is read.
  for (auto [x, y] : {std::pair{255, 255}, std::pair{-500, 40}, std::pair{2147483647, -2147483647 - 1}}) {
    place_player(x, y);
    form->draw_field();
    form->draw_player(0);
    for (int yy = 0; yy < 448; yy += 8)
      for (int xx = 0; xx < 640; xx += 8) {
        if (xx >= 320 && xx < 352 && yy >= 224 && yy < 256) continue;  // the player
        ASSERT_EQ(at(xx, yy), 0u) << x << "," << y << " at " << xx << "," << yy;
      }
  }
}

}  // namespace
}  // namespace fieldtest
