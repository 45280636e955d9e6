// The sample game played from the launcher to the ending, as a player plays it: key presses on the
// fake key state and key events to the focused control, the forms' own timers in virtual time, one
// seeded generator. The route is the readable script tests/playthrough/walkthrough.txt; at its
// milestones it checks the story (flags, party, items, map, level), and a step that does not happen
// fails with its milestone, its line and a dump of the game. Nothing here writes a game table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <sstream>
#include <string>
#include <vector>

#include "game/random.h"
#include "game/state.h"
#include "game/tuvane_u1.h"
#include "game/tuvane_u2.h"
#include "game/tuvane_u3.h"
#include "tests/support/environment.h"
#include "tests/support/watched_clock.h"
#include "vcl/application.h"
#include "vcl/display.h"
#include "vcl/joystick.h"
#include "vcl/keystate.h"
#include "vcl/sjis.h"

namespace tuvane {
namespace {

namespace fs = std::filesystem;
using vcl::WORD;

// ---- the names the script uses, read from the sample game's sources ----

struct Names {
  // Each table maps a script name to its number in the game: a line "flag 12 met_elder" gives
  // flags["met_elder"] = 12. When a name occurs twice in a file, the later line wins.
  std::map<std::string, int> flags, characters, items, magics, enemies;
  std::map<int, std::map<std::string, int>> actors;  // per map

  // Splits a file into lines of words. Blank lines and lines whose first word begins with '#' are
  // dropped, but a '#' further along a line stays a word here, unlike in read_script(). A file
  // that cannot be opened gives an empty list.
  static std::vector<std::vector<std::string>> lines_of(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::vector<std::string>> out;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string s; words >> s;) w.push_back(s);
      if (!w.empty() && w[0][0] != '#') out.push_back(w);
    }
    return out;
  }
  static Names read(const fs::path& content) {
    Names n;
    for (const auto& w : lines_of(content / "game.txt")) {
      if (w.size() >= 3 && w[0] == "flag") n.flags[w[2]] = std::stoi(w[1]);
      if (w.size() >= 3 && w[0] == "character") n.characters[w[2]] = std::stoi(w[1]);
    }
    for (const auto& w : lines_of(content / "tables" / "items.txt"))
      if (w.size() >= 3 && w[0] == "item") n.items[w[2]] = std::stoi(w[1]);
    for (const auto& w : lines_of(content / "tables" / "enemies.txt"))
      if (w.size() >= 3 && w[0] == "enemy") n.enemies[w[2]] = std::stoi(w[1]);
    for (const auto& w : lines_of(content / "tables" / "magics.txt"))
      if (w.size() >= 3 && w[0] == "magic") n.magics[w[2]] = std::stoi(w[1]);
    // Actor names are kept per map, because the same name may stand for different actors on
    // different maps. The bound 5 covers map0.txt to map4.txt; actors of a map with a higher
    // number are not found by actor_named() until the bound is raised.
    for (int m = 0; m < 5; ++m)
      for (const auto& w : lines_of(content / "maps" / ("map" + std::to_string(m) + ".txt")))
        if (w.size() >= 3 && w[0] == "actor") n.actors[m][w[2]] = std::stoi(w[1]);
    return n;
  }
};

// ---- one line of the script ----

struct Step {
  int line = 0;
  std::vector<std::string> words;
  // A missing word reads as an empty string instead of going out of range, so optional words need
  // no length test: expect() takes an empty fourth word of "item" as a count of 1. The string is
  // static, so the returned reference stays valid.
  const std::string& at(size_t i) const {
    static const std::string none;
    return i < words.size() ? words[i] : none;
  }
};

std::vector<Step> read_script(const fs::path& file) {
  std::ifstream in(file);
  std::vector<Step> steps;
  std::string text;
  // Every line of the file is counted, blank and comment lines too, so that Step::line matches
  // what an editor shows for the script.
  for (int n = 1; std::getline(in, text); ++n) {
    const auto hash = text.find('#');
    // A '#' anywhere cuts off the rest of the line, even inside a word, so no name used in the
    // script can contain one.
    if (hash != std::string::npos) text.resize(hash);
    std::istringstream words(text);
    Step s;
    s.line = n;
    for (std::string w; words >> w;) s.words.push_back(w);
    if (!s.words.empty()) steps.push_back(s);
  }
  return steps;
}

// A failed step: its milestone, its line and what did not happen.
struct StepFailed {
  // Thrown by fail() from any depth of a step and caught in run(), which adds the milestone, the
  // script line and the dump.
  std::string what;
};

// The values index kDx, kDy and kArrow together, so the orders must agree; y grows downwards.
// Opposite directions lie two apart, which lets (dir + 2) % 4 turn round: right is 1, and (1 + 2)
// % 4 = 3 is left.
constexpr int kDirUp = 0, kDirRight = 1, kDirDown = 2, kDirLeft = 3;
constexpr int kDx[] = {0, 1, 0, -1}, kDy[] = {-1, 0, 1, 0};
const WORD kArrow[] = {vcl::VK_UP, vcl::VK_RIGHT, vcl::VK_DOWN, vcl::VK_LEFT};

// ---- the player ----

class Player {
 public:
  Player() : names_(Names::read(fs::path(TUVANE_SOURCE_DIR) / "content")) {
    // The services are installed before any form exists. The forms run on clock_, which wraps
    // world_.clock, while the player reads and advances the world's own clock.
    vcl::SetClock(&clock_);
    vcl::SetKeyState(&keys_);
    vcl::SetJoysticks(&sticks_);
    display_.screen = &world_.screen;
    vcl::SetDisplaySettings(&display_);
    // The player's hands inside a routine that holds the thread: only the key state reaches it.
    clock_.on_sleep = [this](int, std::uint32_t) { hands_on_message(); };
  }
  ~Player() {
    // The forms go first, while the clock, keys and display they were created with are still
    // installed. Then the global pointers to this object's members are withdrawn; the clock
    // returns to world_.clock, which outlives clock_ because members are destroyed in reverse
    // order.
    close_forms();
    vcl::SetDisplaySettings(nullptr);
    vcl::SetJoysticks(nullptr);
    vcl::SetKeyState(nullptr);
    vcl::SetClock(&world_.clock);
  }

  testenv::World& world() { return world_; }
  std::int64_t now() { return world_.clock.Milliseconds(); }
  int battles_fought() const { return battles_; }
  int saves_made() const { return saves_; }
  int casts() const { return casts_; }

  // The program starts: the game form with the launcher over it.
  void start_program() {
    // The game's state lives in globals that survive the forms, so it is reset before new forms
    // are made. Without this a restart would carry over the old flags and items, and the
    // comparison with the save would prove nothing.
    reset_game_state();
    display_in_desktop_mode = true;
    display_mode_known = false;
    game_ = std::make_unique<TForm1>();
    Form1 = game_.get();
    launcher_ = std::make_unique<TForm2>();
    Form2 = launcher_.get();
    credits_ = std::make_unique<TForm3>();
    Form3 = credits_.get();
    // Every start sets the same seed before the game form is shown, so the random numbers follow
    // the same sequence in each run, and again from the beginning after a "restart" step.
    set_random_seed(seed_);
    game_->Show();
    game_->Activate();
    if (!launcher_->Visible) fail("the launcher is not shown at the start");
  }
  void close_forms() {
    // The global pointers are cleared before the forms they name are destroyed, and the forms go
    // in the reverse order of their creation. Calling this twice does no harm: the second time the
    // pointers are already null.
    Form3 = nullptr;
    Form2 = nullptr;
    Form1 = nullptr;
    credits_.reset();
    launcher_.reset();
    game_.reset();
  }

  void run(const std::vector<Step>& steps) {
    bool in_rest = false;
    for (const Step& s : steps) {
      // The steps between "rest begin" and "rest end" are kept for "train", not played now.
      if (s.at(0) == "rest") {
        // A new "rest begin" replaces the steps kept before. Lines marked "rest" are handled here
        // and never reach do_step(), nor the milestone count at the end of the loop, so the script
        // has to end with a step that is played.
        in_rest = s.at(1) == "begin";
        if (in_rest) rest_steps_.clear();
        continue;
      }
      if (in_rest) {
        rest_steps_.push_back(s);
        continue;
      }
      try {
        do_step(s);
      } catch (const StepFailed& f) {
        // FAIL() records a fatal failure and returns from run() only. The test body goes on after
        // it, and the milestone in progress stays out of milestones_passed.
        FAIL() << "milestone \"" << milestone_ << "\", line " << s.line << " (" << join(s.words)
               << "): " << f.what << "\n"
               << dump();
        return;
      }
      if (::testing::Test::HasFatalFailure()) return;
      // A milestone counts as passed when the next one begins, which do_step() handles. The last
      // one has no successor, so it is added here once the final step has succeeded.
      if (&s == &steps.back() && !milestone_.empty()) milestones_passed.push_back(milestone_);
      // TUVANE_PLAYTHROUGH_TRACE=1 prints the game after every step.
      if (std::getenv("TUVANE_PLAYTHROUGH_TRACE")) std::printf("line %d done\n%s", s.line, dump().c_str());
    }
  }

  std::vector<std::string> milestones_passed;

 private:
  static std::string join(const std::vector<std::string>& w) {
    std::string s;
    for (const auto& x : w) s += (s.empty() ? "" : " ") + x;
    return s;
  }
  // Never returns, so callers may use a looked-up value or a checked state right after the test
  // that guards it.
  [[noreturn]] void fail(const std::string& what) { throw StepFailed{what}; }

  int lookup(const std::map<std::string, int>& table, const std::string& name, const char* kind) {
    const auto it = table.find(name);
    if (it == table.end()) fail(std::string("no ") + kind + " named " + name);
    return it->second;
  }
  // The party's map is kept in character 0's record, whoever walks in the first slot.
  int map_no() const { return characters[0].map_no; }
  int actor_named(const std::string& name) {
    return lookup(names_.actors[map_no()], name, "actor on this map");
  }
  int member_named(const std::string& name) { return lookup(names_.characters, name, "character"); }

  // ---- what the player sees ----
  bool game_open() const { return game_ && game_->Visible; }
  bool event_running() const { return map_event_running || item_event_running; }
  // The box must be visible and its list focused, because the answer is given by keys and has to
  // reach that list.
  bool question_shown() const { return game_->yesorno_box.Visible && game_->yesorno.Focused(); }
  bool battle_command_waits() const {
    return in_battle && game_->enemy_com_box.Visible && !game_->Timer7.Enabled &&
           game_->enemy_com_menu.Focused();
  }
  bool party_wiped() const {
    // Slot 1 always holds somebody, and character 0 is a valid member there. In slots 2 and 3 the
    // number 0 means an empty place, so only nonzero numbers are looked up.
    if (characters[party_slot1].hp > 0) return false;
    for (uint8_t m : {party_slot2, party_slot3})
      if (m != 0 && characters[m].hp > 0) return false;
    return true;
  }
  bool field_free() const {
    // The common resting state that walks, menus and settle() wait for: the game form is open with
    // no event, battle, command menu or launcher in the way.
    return game_open() && !event_running() && !in_battle && !game_->command_on_l.Visible &&
           !launcher_->Visible;
  }

  // ---- the hands ----

  // A message waiting for a button gets one: Z pressed for 80 ms, released for 80 ms.
  void hands_on_message() {
    if (!game_) return;
    // Noted while the ending runs and never cleared, because once the game form has closed this is
    // what tells a finished story from a lost game.
    if (ending_running) saw_ending_ = true;
    const bool message = game_->moji.Visible;
    // The phase comes from the virtual clock, not from the moment the message appears: Z is down
    // from 0 to 79 ms, up from 80 to 159, down again from 160. A message that appears at 70 ms
    // gets a short first press. Without a message Z is released.
    keys_.SetDown('Z', message && (world_.clock.Milliseconds() / 80) % 2 == 0);
  }
  void key_event(WORD key, vcl::TForm& form) {
    // VCL key handlers take the key by reference and may change it, for example to 0 to swallow
    // it. The release therefore gets a fresh copy.
    WORD k = key;
    form.KeyDown(k, 0);
    WORD u = key;
    form.KeyUp(u, 0);
    observe();
  }
  // A key to the game form, then the time a player takes before the next one (the refresh timer
  // follows the highlight meanwhile).
  void press(WORD key) {
    key_event(key, *game_);
    pause(kKeyPauseMs);
  }
  void pause(std::int64_t ms) {
    // 100 ms pass as ten steps of 10. tick() is not used here, because it calls play_battle(),
    // which itself presses keys through this function.
    for (std::int64_t t = 0; t < ms; t += 10) {
      hands_on_message();
      advance10();
    }
  }
  // 10 ms of virtual time.
  void advance10() {
    world_.scheduler.Advance(10);
    observe();
  }
  // After each key and each step of time: the end of a battle is counted with its enemy.
  void observe() {
    // A battle is counted when in_battle falls from true to false, whether it was won or fled.
    // current_enemy is read at that moment, so fought_ gains one entry for each battle counted.
    if (was_in_battle_ && !in_battle) {
      ++battles_;
      fought_.push_back(current_enemy);
    }
    was_in_battle_ = in_battle;
  }
  static constexpr std::int64_t kKeyPauseMs = 100;
  void hold_arrow(int dir) {
    // Exactly one arrow is down afterwards. A direction outside 0 to 3 releases all four, so the
    // -1 of a search that found no way makes the player stand still.
    for (int d = 0; d < 4; ++d) keys_.SetDown(kArrow[d], d == dir);
  }
  void release_arrows() { hold_arrow(-1); }

  // Virtual time passes in steps of 10 ms, the player reacting between them.
  void tick() {
    hands_on_message();
    play_battle();
    // Only the game's own three confirmations (save, load, quit) are expected. Any other box, such
    // as an error message, fails the step. The text is converted first, since the game speaks
    // CP932 and the literals here are UTF-8.
    if (!world_.dialogs.shown.empty()) {
      const std::string m = vcl::Cp932ToUtf8(world_.dialogs.shown.front());
      world_.dialogs.shown.clear();
      if (m != "セーブしますか？" && m != "ロードしますか？" && m != "終了しますか？")
        fail("the game showed the box \"" + m + "\"");
    }
    advance10();
  }
  template <class Pred>
  void until(Pred done, std::int64_t budget_ms, const std::string& what) {
    // The budget is virtual time, so a slow machine does not make a step fail. The condition is
    // tested before any time passes: if it already holds, no tick is spent. Each tick moves the
    // clock on by at least 10 ms, so the loop must end.
    const std::int64_t end = now() + budget_ms;
    while (!done()) {
      if (now() > end)
        fail(what + " did not happen within " + std::to_string(budget_ms / 1000) + " s of play");
      tick();
    }
  }
  // Until nothing runs: texts confirmed, battles fought; stops early at a question.
  void settle(std::int64_t budget_ms = 120000) {
    // Arrows still held from a walk or a step would move the player on as soon as the event ends,
    // so they are released before waiting.
    release_arrows();
    until([&] { return !game_open() || question_shown() || field_free(); }, budget_ms,
          "the end of the event");
    // A closed game form is a failure unless the ending has been seen.
    if (!game_open() && !saw_ending_)
      fail(party_wiped() ? "the party was wiped out and the game closed" : "the game closed");
  }

  // A special attack the member knows and has the MP for, of the given kinds; -1 when none.
  int known_magic(uint8_t member, std::initializer_list<int32_t> kinds, int only = -1) const {
    const tcharacter& c = characters[member];
    // The search runs from the highest number down, so of several fitting attacks the one with the
    // highest number is taken, whatever its level. An attack costs five times its level: level 3
    // needs 15 MP.
    for (int m = 255; m >= 0; --m) {
      if (c.knows_magic[m] != 1 || c.mp < magics[m].level * 5 || (only >= 0 && m != only)) continue;
      for (int32_t k : kinds)
        if (magics[m].kind == k) return m;
    }
    return -1;
  }
  // The costliest damaging special attack the member has the MP for, keeping what its cheapest
  // healing costs; -1 when none.
  int strongest_attack(uint8_t member) const {
    const tcharacter& c = characters[member];
    // The reserve is the cost of the cheapest healing known. With healing of levels 2 and 4 it is
    // 10 MP; a member with 30 MP may then cast an attack of level 4 (30 - 20 = 10) but not one of
    // level 5 (30 - 25 = 5). A member without healing keeps nothing back.
    int32_t reserve = 0;
    for (int m = 0; m < 256; ++m)
      if (c.knows_magic[m] == 1 &&
          (magics[m].kind == 8 || magics[m].kind == 12 || magics[m].kind == 9 || magics[m].kind == 13))
        reserve = reserve == 0 ? magics[m].level * 5 : std::min(reserve, magics[m].level * 5);
    int best = -1;
    for (int m = 0; m < 256; ++m) {
      const int32_t k = magics[m].kind;
      if (c.knows_magic[m] != 1 || k == 8 || k == 9 || k == 10 || k == 12 || k == 13 || k == 18 || k == 20)
        continue;
      if (c.mp - magics[m].level * 5 < reserve) continue;
      // Only a strictly higher level replaces the choice, so among equals the lowest number stays.
      if (best < 0 || magics[m].level > magics[best].level) best = m;
    }
    return best;
  }
  // The battle plan: what the player chooses at the battle's command menu. A member below 40 % of
  // its HP heals itself or the party when it can; otherwise it casts the chosen attack when it
  // knows it and has the MP, or fights; or the party flees.
  void play_battle() {
    // Called on every tick, and acts only when the command menu takes keys. The order of
    // preference is: flee, heal, the attack named by "cast", the strongest attack for "cast best",
    // plain fighting. A member who lacks the MP for one falls through to the next.
    if (!game_ || !battle_command_waits() || in_plan_) return;
    in_plan_ = true;
    const uint8_t member = current_member;
    const tcharacter& c = characters[member];
    int magic = -1;
    // Whole-number form of "below 40 %": 39 of 100 HP gives 3900 < 4000 and heals, 40 of 100 does
    // not.
    if (!flee_next_ && c.hp * 100 < c.max_hp * 40) magic = known_magic(member, {8, 12, 9, 13});
    if (!flee_next_ && magic < 0 && attack_magic_ >= 0)
      magic = known_magic(member, {magics[attack_magic_].kind}, attack_magic_);
    if (!flee_next_ && magic < 0 && cast_best_) magic = strongest_attack(member);
    // The menu lines are 0 fight, 1 special attack, 2 flee. Only Down is pressed below, so the
    // highlight has to start at or above the wanted line.
    const int choice = flee_next_ ? 2 : magic >= 0 ? 1 : 0;
    for (int i = game_->enemy_com_menu.ItemIndex; i < choice; ++i) press(vcl::VK_DOWN);
    press(vcl::VK_RETURN);
    if (magic >= 0) {
      if (!game_->tokusyu_menu.Focused()) fail("the special-attack list did not open");
      choose_line(game_->tokusyu_menu, magics[magic].name, "the special attack");
      ++casts_;
    }
    in_plan_ = false;
  }

  // ---- walking ----

  bool enterable(int x, int y) const {
    // The tile number is checked against the 256 entries before it indexes tile_passable, and a
    // position without a cell counts as closed.
    const tmapcell* c = map_cell(x, y);
    return c && c->tile >= 0 && c->tile < 256 && tile_passable[c->tile] != 0;
  }
  // The first direction of the cheapest walk from the player to a cell of goals (cells with events
  // cost more than plain ground, so that the walk crosses one only where it must); -1 when none.
  int first_direction(const std::function<bool(int, int)>& goal) const {
    // Dijkstra's search over the map, with a cell numbered x * kMapSize + y. Only the first
    // direction is kept for each cell, since walk() searches again after every step and needs no
    // full path.
    const int sx = actors[0].x, sy = actors[0].y;
    std::vector<int> cost(kMapSize * kMapSize, 1 << 30), first(kMapSize * kMapSize, -1);
    using Entry = std::pair<int, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    cost[sx * kMapSize + sy] = 0;
    open.push({0, sx * kMapSize + sy});
    while (!open.empty()) {
      const auto [c, at] = open.top();
      open.pop();
      // The queue cannot lower the cost of an entry, so a cheaper way pushes a second one. The
      // older, dearer entry is recognised here by its outdated cost and skipped.
      if (c != cost[at]) continue;
      const int x = at / kMapSize, y = at % kMapSize;
      // The starting cell is no answer even when it satisfies the goal, because no direction leads
      // to it. The first goal taken from the queue is the cheapest one.
      if (goal(x, y) && at != sx * kMapSize + sy) return first[at];
      for (int d = 0; d < 4; ++d) {
        const int nx = x + kDx[d], ny = y + kDy[d];
        if (nx < 0 || ny < 0 || nx > 98 || ny > 98) continue;
        const tmapcell& cell = *map_cell(nx, ny);
        const tactor* other = cell.occupant != 0 ? actor_at(cell.occupant) : nullptr;
        // An actor blocks its cell only while present is 1. Occupant 0 means nobody.
        if (!enterable(nx, ny) || (other != nullptr && other->present == 1)) continue;
        const int k = nx * kMapSize + ny;
        // A plain cell costs 1 and a cell with an event 41, unless it is a goal. A straight way of
        // 5 cells across one event costs 45, so a detour of 43 plain cells is preferred to it and
        // one of 46 is not.
        const int nc = c + 1 + (cell.event != 0 && !goal(nx, ny) ? 40 : 0);
        if (nc < cost[k]) {
          cost[k] = nc;
          // Neighbours of the start record the direction just taken, and cells farther out inherit
          // it from the cell they were reached from.
          first[k] = at == sx * kMapSize + sy ? d : first[at];
          open.push({nc, k});
        }
      }
    }
    return -1;
  }
  // Walks until arrived() holds; events on the way run to their end; battles are fought.
  void walk(const std::function<bool(int, int)>& goal, const std::string& what,
            std::int64_t budget = 120000) {
    const std::int64_t end = now() + budget;
    const int start_map = map_no();
    int dir = -1, planned_x = -1, planned_y = -1;
    std::int64_t planned_at = -1000;
    // Reaching the goal is not enough: an event or battle that starts on the last cell is played
    // to its end before the walk counts as done.
    while (!goal(actors[0].x, actors[0].y) || !field_free()) {
      if (now() > end) fail(what + ": not reached within " + std::to_string(budget / 1000) + " s of play");
      if (!game_open()) fail(what + ": the game closed on the way");
      // The goal's coordinates belong to the map the walk began on. Changing maps is therefore
      // left to "step" or "touch", and happening upon an exit during a walk is a failure.
      if (map_no() != start_map) fail(what + ": the way left the map");
      if (field_free()) {
        // The way is looked for again after each step, and every 100 ms while blocked.
        if (actors[0].x != planned_x || actors[0].y != planned_y || now() >= planned_at + 100) {
          dir = first_direction(goal);
          planned_x = actors[0].x;
          planned_y = actors[0].y;
          planned_at = now();
        }
        hold_arrow(dir);
      } else {
        // Makes the plan stale: now() >= -1000 + 100 always holds, so the way is searched again at
        // once when the field is free, even if an event left the player on the same cell.
        planned_at = -1000;
        release_arrows();
      }
      tick();
    }
    release_arrows();
  }
  void walk_to(int x, int y) {
    walk([=](int ax, int ay) { return ax == x && ay == y; },
         "the walk to " + std::to_string(x) + "," + std::to_string(y));
  }
  // Next to the cell where() names (a character's, which may wander), then a push into it: starts
  // its event (a character's talk, a cell's event).
  void push_into(const std::function<std::pair<int, int>()>& where, const std::string& what) {
    for (int tries = 0; tries < 20; ++tries) {
      // The target is asked for again on every try, since a character may have moved. A distance
      // sum of 1 admits the four direct neighbours only: (6,5) is next to (5,5), while the
      // diagonal (6,6) gives 2.
      const auto [tx, ty] = where();
      walk([tx = tx, ty = ty](int ax, int ay) { return std::abs(ax - tx) + std::abs(ay - ty) == 1; }, what);
      const int ax = actors[0].x, ay = actors[0].y;
      int dir = -1;
      for (int d = 0; d < 4; ++d)
        if (ax + kDx[d] == tx && ay + kDy[d] == ty) dir = d;
      hold_arrow(dir);
      // The push lasts 300 ms at most. If a battle breaks in, the loop ends too, and the walk of
      // the next try fights it out before pushing again.
      const std::int64_t end = now() + 300;
      while (now() < end && !event_running() && !in_battle) tick();
      release_arrows();
      if (event_running()) return;
      // A wandering character stepped away: go after it.
    }
    fail(what + ": no event started");
  }

  // ---- the command menu ----

  void open_menu() {
    until([&] { return field_free(); }, 60000, "a free field for the menu");
    press(vcl::VK_RETURN);
    if (!game_->command_on_l.Visible) fail("the command menu did not open");
  }
  // The highlight moves to entry n (0 items, 1 status, 2 save, 3 load, 4 end, 5 cancel), then Enter.
  void menu_entry(int n) {
    // Counts from the top entry, so it belongs directly after open_menu().
    for (int i = 0; i < n; ++i) press(vcl::VK_DOWN);
    press(vcl::VK_RETURN);
  }
  void choose_line(vcl::TListBox& list, const bytes& name, const std::string& what) {
    int line = -1;
    // Names are compared in the game's own encoding, without conversion. If two lines read the
    // same, the last one is taken.
    for (int i = 0; i < list.Items().Count(); ++i)
      if (list.Items()[i] == name) line = i;
    if (line < 0) fail(what + " is not in the list");
    for (int i = list.ItemIndex; i < line; ++i) press(vcl::VK_DOWN);
    for (int i = list.ItemIndex; i > line; --i) press(vcl::VK_UP);
    // The list's real highlight is checked before Enter, so that a lost key fails here instead of
    // choosing a wrong line.
    if (list.ItemIndex != line) fail(what + ": the highlight did not reach it");
    press(vcl::VK_RETURN);
  }
  // Items window: category of the item, the item, the member; then the item event runs (use) or
  // the member wears it (equip).
  void use_item(const std::string& item, const std::string& member) {
    const int i = lookup(names_.items, item, "item");
    const int m = member_named(member);
    if (items[i].count == 0) fail("the party holds no " + item);
    open_menu();
    menu_entry(0);
    // The category number of an item is also its line in the category list.
    for (int k = game_->item_box.ItemIndex; k < items[i].kind; ++k) press(vcl::VK_DOWN);
    if (game_->item_box.ItemIndex != items[i].kind) fail("the item window did not show the category");
    press(vcl::VK_RETURN);
    choose_line(game_->itemlist, items[i].name, item);
    choose_line(game_->state_name, character_names[m], member);
    // A worn item leaves the command box open: Escape closes it.
    if (game_->command_on_l.Visible && !event_running()) press(vcl::VK_ESCAPE);
    settle();
  }
  void save() {
    open_menu();
    // The answer has to be queued before the menu entry is chosen, because the box asks for it
    // while that key is being handled.
    world_.dialogs.answers.push_back(vcl::mrOk);
    menu_entry(2);
    until([&] { return field_free(); }, 10000, "the field after the save");
    if (!fs::exists(world_.file("mystate.sta"))) fail("the save wrote no state file");
    ++saves_;
  }

  // ---- the story's checks ----

  struct Snapshot {
    // What must come back unchanged from a save. A value added here also needs a line in
    // snapshot() to be compared and one in diff() to be named in the failure message.
    std::array<uint8_t, 256> flags;
    std::array<uint8_t, 256> counts;
    uint8_t slot2, slot3;
    int map, x, y, level, gold;
    bytes music;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot snapshot() const {
    Snapshot s{};
    s.flags = flags;
    for (int i = 0; i < 256; ++i) s.counts[i] = items[i].count;
    s.slot2 = party_slot2;
    s.slot3 = party_slot3;
    s.map = map_no();
    s.x = actors[0].x;
    s.y = actors[0].y;
    s.level = characters[0].level;
    s.gold = characters[0].gold;
    s.music = current_music;
    return s;
  }
  std::string diff(const Snapshot& a, const Snapshot& b) const {
    std::ostringstream o;
    for (int i = 0; i < 256; ++i)
      if (a.flags[i] != b.flags[i])
        o << " flag " << i << ": " << int(a.flags[i]) << " -> " << int(b.flags[i]);
    for (int i = 0; i < 256; ++i)
      if (a.counts[i] != b.counts[i])
        o << " item " << i << ": " << int(a.counts[i]) << " -> " << int(b.counts[i]);
    if (a.slot2 != b.slot2 || a.slot3 != b.slot3) o << " party";
    if (a.map != b.map || a.x != b.x || a.y != b.y)
      o << " position " << a.map << ":" << a.x << "," << a.y << " -> " << b.map << ":" << b.x << "," << b.y;
    if (a.level != b.level) o << " level";
    if (a.gold != b.gold) o << " gold";
    if (a.music != b.music) o << " music " << a.music << " -> " << b.music;
    return o.str();
  }

  void expect(const Step& s) {
    const std::string& what = s.at(1);
    if (what == "flag" || what == "noflag") {
      const int f = lookup(names_.flags, s.at(2), "flag");
      // One test serves both words: "flag" wants a nonzero value and "noflag" wants zero.
      if ((flags[f] != 0) != (what == "flag"))
        fail("flag " + s.at(2) + (what == "flag" ? " is not set" : " is set"));
    } else if (what == "item") {
      const int i = lookup(names_.items, s.at(2), "item");
      const int want = s.at(3).empty() ? 1 : std::stoi(s.at(3));
      if (items[i].count < want) fail("the party holds " + std::to_string(items[i].count) + " " + s.at(2));
    } else if (what == "noitem") {
      const int i = lookup(names_.items, s.at(2), "item");
      if (items[i].count != 0) fail("the party still holds " + s.at(2));
    } else if (what == "party") {
      std::vector<int> want;
      for (size_t k = 2; k < s.words.size(); ++k) want.push_back(member_named(s.words[k]));
      // The party must match exactly and in slot order. Slot 1 is added without a test because 0
      // is a real member there.
      std::vector<int> have = {party_slot1};
      if (party_slot2 != 0) have.push_back(party_slot2);
      if (party_slot3 != 0) have.push_back(party_slot3);
      if (have != want) fail("the party is not " + join({s.words.begin() + 2, s.words.end()}));
    } else if (what == "map") {
      if (map_no() != std::stoi(s.at(2))) fail("the party is on map " + std::to_string(map_no()));
    } else if (what == "at") {
      if (actors[0].x != std::stoi(s.at(2)) || actors[0].y != std::stoi(s.at(3)))
        fail("the player is elsewhere");
    } else if (what == "level") {
      const int m = member_named(s.at(2));
      // The level is a lower bound, as are the counts of "item" and "battles", so a battle more or
      // less in the game's course does not break the script.
      if (characters[m].level < std::stoi(s.at(3)))
        fail(s.at(2) + " is level " + std::to_string(characters[m].level));
    } else if (what == "knows") {
      const int m = member_named(s.at(2));
      if (characters[m].knows_magic[lookup(names_.magics, s.at(3), "special attack")] != 1)
        fail(s.at(2) + " does not know " + s.at(3));
    } else if (what == "wears") {
      const tcharacter& ch = characters[member_named(s.at(2))];
      const int i = lookup(names_.items, s.at(3), "item");
      if (ch.weapon != i && ch.armour != i) fail(s.at(2) + " does not wear " + s.at(3));
    } else if (what == "music") {
      if (vcl::Cp932ToUtf8(current_music) != s.at(2)) fail("the music is " + current_music);
    } else if (what == "fought") {
      const int e = lookup(names_.enemies, s.at(2), "enemy");
      if (std::find(fought_.begin(), fought_.end(), e) == fought_.end()) fail("no battle against " + s.at(2));
    } else if (what == "battles") {
      if (battles_ < std::stoi(s.at(2))) fail("only " + std::to_string(battles_) + " battles fought");
    } else {
      fail("unknown check " + what);
    }
  }

  void do_step(const Step& s) {
    const std::string& c = s.at(0);
    if (c == "milestone") {
      if (!milestone_.empty()) milestones_passed.push_back(milestone_);
      milestone_ = join({s.words.begin() + 1, s.words.end()});
    } else if (c == "launcher") {
      until([&] { return launcher_->Visible.get(); }, 5000, "the launcher");
      vcl::TButton& b = s.at(1) == "continue" ? launcher_->Button2 : launcher_->Button3;
      // The focus moves by Tab as for a real player, with at most eight presses, so a button
      // outside the tab order fails instead of looping.
      for (int i = 0; i < 8 && !b.Focused(); ++i) key_event(vcl::VK_TAB, *launcher_);
      if (!b.Focused()) fail("the launcher's button cannot be reached by Tab");
      key_event(vcl::VK_RETURN, *launcher_);
      until([&] { return field_free(); }, 10000, "the game on the field");
    } else if (c == "walk") {
      walk_to(std::stoi(s.at(1)), std::stoi(s.at(2)));
    } else if (c == "talk") {
      const int a = actor_named(s.at(1));
      // The lambda captures the actor's number, not its position, so push_into() sees where the
      // character stands now.
      push_into([a] { return std::pair{actors[a].x, actors[a].y}; }, "talking to " + s.at(1));
      settle();
    } else if (c == "touch") {
      const std::pair cell{std::stoi(s.at(1)), std::stoi(s.at(2))};
      push_into([cell] { return cell; }, "the event at " + s.at(1) + "," + s.at(2));
      settle();
    } else if (c == "step") {
      static const std::map<std::string, int> dirs = {
          {"up", kDirUp}, {"right", kDirRight}, {"down", kDirDown}, {"left", kDirLeft}};
      const int d = lookup(dirs, s.at(1), "direction");
      const int x = actors[0].x, y = actors[0].y, m = map_no();
      hold_arrow(d);
      // Any visible effect ends the step: a new position, another map, an event or a battle. The
      // arrow stays down until then, and settle() releases it.
      until(
          [&] {
            return actors[0].x != x || actors[0].y != y || map_no() != m || event_running() || in_battle;
          },
          2000, "the step " + s.at(1));
      settle();
    } else if (c == "answer") {
      until([&] { return question_shown(); }, 60000, "the question");
      if (s.at(1) == "no") press(vcl::VK_DOWN);
      if (game_->yesorno.ItemIndex != (s.at(1) == "no" ? 1 : 0)) fail("the answer's highlight did not move");
      press(vcl::VK_RETURN);
      settle();
    } else if (c == "wait") {
      settle();
    } else if (c == "battles") {
      // Back and forth where the player stands until n more battles have been fought.
      const int want = battles_ + std::stoi(s.at(1));
      const int x = actors[0].x, y = actors[0].y;
      int dir = -1;
      // The neighbouring cell must be passable, without an event and unoccupied, so that pacing
      // back and forth brings battles and nothing else.
      for (int d = 0; d < 4 && dir < 0; ++d)
        if (enterable(x + kDx[d], y + kDy[d]) && map_cell(x + kDx[d], y + kDy[d])->event == 0 &&
            map_cell(x + kDx[d], y + kDy[d])->occupant == 0)
          dir = d;
      if (dir < 0) fail("no room to walk back and forth");
      const std::int64_t end = now() + 60000 * std::stoi(s.at(1));
      while (battles_ < want) {
        if (now() > end) fail("the battles did not come");
        if (!game_open()) fail("the game closed during the battles");
        // On the starting cell the player walks out, anywhere else back. With dir 1 (right) the
        // way back is 3 (left).
        const bool out = actors[0].x == x && actors[0].y == y;
        if (field_free())
          hold_arrow(out ? dir : (dir + 2) % 4);
        else
          release_arrows();
        tick();
      }
      walk_to(x, y);
    } else if (c == "cast") {
      cast_best_ = s.at(1) == "best";
      // "best" and a named attack exclude each other, and "off" clears both. The setting holds for
      // all later battles until the next "cast".
      attack_magic_ = s.at(1) == "off" || cast_best_ ? -1 : lookup(names_.magics, s.at(1), "special attack");
    } else if (c == "train") {
      // Battles here until the member reaches the level; the rest steps whenever a member of the
      // party is below 70 % of its HP or 30 % of its MP, then back to this spot.
      const int m = member_named(s.at(1));
      const int level = std::stoi(s.at(2));
      const int x = actors[0].x, y = actors[0].y;
      const std::int64_t end = now() + 30 * 60000;
      while (characters[m].level < level) {
        if (now() > end) fail("the training did not reach the level");
        bool hurt = false;
        // An empty slot 2 or 3 must not be judged by character 0's values, so 0 is skipped unless
        // character 0 leads the party; in that case it is merely checked again.
        for (uint8_t k : {party_slot1, party_slot2, party_slot3})
          if ((k != 0 || party_slot1 == 0) && (characters[k].hp * 10 < characters[k].max_hp * 7 ||
                                               characters[k].mp * 10 < characters[k].max_mp * 3))
            hurt = true;
        if (hurt) {
          // The kept steps have to end on the map they started from, because walk_to() takes x and
          // y on whatever map the party is then on.
          for (const Step& r : rest_steps_) do_step(r);
          walk_to(x, y);
        }
        // One battle at a time, so that HP and MP are looked at again before the next.
        do_step(Step{s.line, {"battles", "1"}});
      }
    } else if (c == "flee") {
      flee_next_ = s.at(1) != "off";
    } else if (c == "use" || c == "equip") {
      // The third word of the line is not read; it only makes the script read as a sentence.
      use_item(s.at(1), s.at(3));
    } else if (c == "save") {
      save();
      // Taken right after saving, with no time passing in between, as the reference for a later
      // "restart".
      saved_ = snapshot();
    } else if (c == "restart") {
      // The program ends and starts again from nothing; the launcher's continue brings the save back.
      close_forms();
      start_program();
      do_step(Step{s.line, {"launcher", "continue"}});
      const Snapshot now_ = snapshot();
      if (!(now_ == saved_)) fail("the continued game differs from the save:" + diff(saved_, now_));
      if (current_music.empty()) fail("no music after continue");
      const std::string playing = game_->mid_p.FileName;
      // The player's file name may carry a folder, so only its end is compared. The length test
      // comes first because the subtraction is unsigned and would wrap round for a shorter name.
      if (playing.size() < current_music.size() ||
          playing.compare(playing.size() - current_music.size(), current_music.size(), current_music) != 0)
        fail("the media player holds " + playing + ", not the saved music");
    } else if (c == "expect") {
      expect(s);
    } else if (c == "ending") {
      until([&] { return !game_open(); }, 600000, "the ending and the closing of the game form");
      if (!saw_ending_) fail("the game form closed without the ending");
    } else {
      fail("unknown script command " + c);
    }
  }

  std::string dump() {
    std::ostringstream o;
    if (!game_) return "(no game form)";
    o << "map " << map_no() << " at " << actors[0].x << "," << actors[0].y << "; virtual time "
      << world_.clock.Milliseconds() / 1000 << " s; battles " << battles_ << "\n";
    o << "event running: map " << map_event_running << " (" << int(map_event_no) << " step "
      << int(map_event_step) << "), item " << item_event_running << " (" << int(item_event_no) << "); battle "
      << in_battle << " phase " << battle_phase << " enemy " << int(current_enemy) << " hp " << enemy_hp
      << "\n";
    o << "windows: message " << game_->moji.Visible << " question " << game_->yesorno_box.Visible << " menu "
      << game_->command_on_l.Visible << " battle menu " << game_->enemy_com_box.Visible << " launcher "
      << launcher_->Visible << "\n";
    o << "timers on:";
    // The two arrays run in parallel; a timer added to one needs its name at the same place in the
    // other.
    const vcl::TTimer* timers[] = {&game_->Timer1, &game_->Timer2, &game_->Timer3, &game_->moji_wait,
                                   &game_->Timer4, &game_->Timer5, &game_->Timer6, &game_->Timer7};
    const char* timer_names[] = {"1", "2", "3", "moji_wait", "4", "5", "6", "7"};
    for (int t = 0; t < 8; ++t)
      if (timers[t]->Enabled) o << " " << timer_names[t];
    o << "; buttons " << button1_down << button2_down << "; step ticks " << map_step_ticks << "\n";
    o << "around the player (tile/passable/occupant/event):";
    // Prints the three rows around the player from top to bottom. Cells beyond the map's edge are
    // left out, so a shorter list means a border.
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (const tmapcell* c = map_cell(actors[0].x + dx, actors[0].y + dy))
          o << " " << c->tile << "/" << (c->tile >= 0 && c->tile < 256 ? int(tile_passable[c->tile]) : 0)
            << "/" << int(c->occupant) << "/" << int(c->event);
    o << "\n";
    o << "flags set:";
    for (const auto& [name, f] : names_.flags)
      if (flags[f]) o << " " << name;
    o << "\nparty:";
    const uint8_t slots[] = {party_slot1, party_slot2, party_slot3};
    for (int k = 0; k < 3; ++k) {
      const uint8_t m = slots[k];
      if (k > 0 && m == 0) continue;
      const tcharacter& ch = characters[m];
      o << " [" << vcl::Cp932ToUtf8(character_names[m]) << " L" << ch.level << " HP " << ch.hp << "/"
        << ch.max_hp << " MP " << ch.mp << "/" << ch.max_mp << " EXP " << ch.exp << "]";
    }
    o << " gold " << characters[0].gold << "\nitems:";
    for (const auto& [name, i] : names_.items)
      if (items[i].count) o << " " << name << "x" << int(items[i].count);
    o << "\nmusic " << vcl::Cp932ToUtf8(current_music) << "\n";
    return o.str();
  }

  Names names_;
  // The order of the members matters: clock_ takes the address of world_.clock, and the forms are
  // declared after the services they use, so they would also be destroyed before them.
  testenv::World world_;
  testenv::WatchedClock clock_{&world_.clock};
  vcl::FakeKeyState keys_;
  vcl::FakeJoysticks sticks_;
  vcl::FakeDisplaySettings display_{{vcl::DisplayMode{1024, 768, 60, 0}, vcl::DisplayMode{800, 600, 60, 1}},
                                    0};
  std::unique_ptr<TForm1> game_;
  std::unique_ptr<TForm2> launcher_;
  std::unique_ptr<TForm3> credits_;
  // Battles and wandering depend on this number. Another value gives another course of play, which
  // the script's levels and supplies may not fit.
  std::uint32_t seed_ = 20261219;
  std::string milestone_;
  bool flee_next_ = false;
  bool saw_ending_ = false;
  bool was_in_battle_ = false;
  std::vector<int> fought_;  // the enemy of each battle, in order
  bool in_plan_ = false;
  int attack_magic_ = -1;
  std::vector<Step> rest_steps_;
  bool cast_best_ = false;
  int casts_ = 0;
  int battles_ = 0;
  int saves_ = 0;
  Snapshot saved_{};
};

fs::path script_file() {
  // Lets another script be played without rebuilding.
  if (const char* s = std::getenv("TUVANE_WALKTHROUGH")) return s;
  return fs::path(TUVANE_SOURCE_DIR) / "tests" / "playthrough" / "walkthrough.txt";
}

TEST(Playthrough, TheSampleGameFromTheLauncherToTheEnding) {
  const auto steps = read_script(script_file());
  // A missing file reads as an empty script, which would otherwise pass without playing anything.
  ASSERT_FALSE(steps.empty()) << script_file();
  const auto t0 = std::chrono::steady_clock::now();
  Player player;
  player.start_program();
  player.run(steps);
  const auto milestones =
      std::count_if(steps.begin(), steps.end(), [](const Step& s) { return s.at(0) == "milestone"; });
  // Compares the milestones reached with those written in the script, so steps that were silently
  // left out are noticed even if none of them failed.
  EXPECT_EQ(player.milestones_passed.size(), static_cast<size_t>(milestones));
  const double real_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf(
      "playthrough: %zu milestones, %d battles, %d special attacks, %d saves, %.1f virtual minutes in %.1f "
      "s\n",
      player.milestones_passed.size(), player.battles_fought(), player.casts(), player.saves_made(),
      player.now() / 60000.0, real_s);
}

}  // namespace
}  // namespace tuvane
