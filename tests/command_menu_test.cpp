// The command menu, the item window and the member and status windows: every transition with the
// focus, the boxes and the timers after it, and the item and member rules.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/state.h"
#include "game/tuvane_u1.h"
#include "tests/support/environment.h"
#include "tests/support/media_files.h"
#include "vcl/application.h"
#include "vcl/sjis.h"

namespace tuvane {
namespace {

using vcl::WORD;

constexpr WORD kEnter = vcl::VK_RETURN, kEsc = vcl::VK_ESCAPE, kUp = vcl::VK_UP, kDown = vcl::VK_DOWN;
// WaveMix1 queues sounds per channel. The queue lengths of these two are how the tests hear a
// confirm or a cancel.
constexpr int kCancelChannel = 2, kConfirmChannel = 3;

// Drives a real TForm1 through its key and timer handlers, with no event loop between the calls.
// Much of what is checked sits in globals (items, characters, selected_item, current_member) that
// outlive the form, so every test starts by resetting them.
class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the form is made, since the globals still hold what the previous test left.
    reset_game_state();
    // Sounds long enough to stay queued for the whole test: each queued play is one sound made.
    world.write("button0.wav", testenv::ConstantWav(44100 * 20, 100));
    world.write("button1.wav", testenv::ConstantWav(44100 * 20, 100));
    form = std::make_unique<TForm1>();
    form->start_new_game();
    // A message box at the start fails the test here. A fatal failure in SetUp keeps the test body
    // from running on a half-prepared game.
    ASSERT_TRUE(world.dialogs.shown.empty());
    give_party_and_items();
  }
  void TearDown() override { form.reset(); }

  // Gives kinds 0 to 2 one item each and kind 3 two, so the expected listings stay short. For
  // kinds 0 and 3 the value is the number of the event started on use, and the old key's 0 means
  // it has none. Called again inside tests to restore used-up counts, it leaves selected_item,
  // current_member and the running flags alone.
  void give_party_and_items() {
    // Clears the whole table first, because a leftover entry would show up in a listing or win the
    // lookup by name.
    for (titem& it : items) it = titem{};
    set_item(10, "薬草", 0, 3, 5);
    set_item(11, "杖", 1, 1, 7);
    set_item(12, "ローブ", 2, 1, 4);
    set_item(13, "古い鍵", 3, 1, 0);
    set_item(14, "笛", 3, 2, 9);
    characters[1].in_party = 1;
    party_slot2 = 1;
    // Both members start with the same weapon, so equipping one shows up as a difference from the
    // other.
    characters[0].weapon = 3;
    characters[1].weapon = 3;
    characters[1].knows_magic[40] = 1;
    magics[40].name = SJ("火球");
    magics[40].level = 3;
  }
  // Texts are stored in CP932 as the game keeps them, and lines() turns them back. The description
  // is built from the name, so item 11 must show 杖の説明.
  void set_item(int i, const char* name, uint8_t kind, uint8_t count, int32_t value) {
    items[i].name = vcl::Utf8ToCp932(name);
    items[i].description = vcl::Utf8ToCp932(std::string(name) + "の説明");
    items[i].kind = kind;
    items[i].count = count;
    items[i].value = value;
  }
  // KeyDown takes the key by reference and may change it, hence the copy.
  void key(WORD k) {
    WORD copy = k;
    form->KeyDown(copy, 0);
  }
  // Runs one refresh by calling the handler directly. The clock is not advanced, so a test can
  // look at the state between a key and the refresh that follows it.
  void tick() { form->Timer5Timer(nullptr); }
  int confirms() { return form->WaveMix1.QueuedOn(kConfirmChannel); }
  int cancels() { return form->WaveMix1.QueuedOn(kCancelChannel); }
  // With no active control the form itself takes the keys. An unexpected control gives "other",
  // which fails the comparison instead of passing for the form.
  std::string focus() {
    vcl::TWinControl* a = form->ActiveControl();
    if (!a) return "form";
    if (a == &form->item_box) return "item_box";
    if (a == &form->itemlist) return "itemlist";
    if (a == &form->state_name) return "state_name";
    if (a == &form->tokusyu_menu) return "tokusyu_menu";
    return "other";
  }
  // The boxes shown: C command, I items, S members, T special attacks.
  std::string shown() {
    std::string s;
    if (form->command_on_l.Visible) s += "C";
    if (form->item_l_on.Visible) s += "I";
    if (form->state_box.Visible) s += "S";
    if (form->tokusyu_box.Visible) s += "T";
    return s;
  }
  std::vector<std::string> lines(const vcl::TListBox& l) {
    std::vector<std::string> out;
    for (int i = 0; i < l.Items().Count(); ++i) out.push_back(vcl::Cp932ToUtf8(l.Items()[i]));
    return out;
  }
  // The menu entry under the bar: 0 items .. 5 cancel.
  int bar_entry() { return (form->sel_command.Top - form->item_l.Top) / 30; }

  // Declared before the form, so it is built first and destroyed last.
  testenv::World world;
  std::unique_ptr<TForm1> form;
};

// The steps form one chain: each starts from the state the one before left, so moving or removing
// a step changes what the later ones must expect.
TEST_F(MenuTest, EveryTransitionLeavesTheFocusTheBoxesAndTheTimersOfItsState) {
  struct Step {
    const char* what;
    std::vector<WORD> keys;
    std::string focus, shown;
    bool field_timers;
    int confirm, cancel;  // sounds made by the keys
    // Runs after the last refresh but before the common expectations, so keys pressed here count
    // towards the step's focus, boxes and sounds. May be empty.
    std::function<void()> check;
  };
  const std::vector<Step> steps = {
      {"Esc on the field does nothing", {kEsc}, "form", "", true, 0, 0, {}},
      {"Enter opens the menu", {kEnter}, "form", "C", false, 1, 0, [&] { EXPECT_EQ(bar_entry(), 0); }},
      {"Up on the first entry stays", {kUp}, "form", "C", false, 0, 0, [&] { EXPECT_EQ(bar_entry(), 0); }},
      {"Enter on items: the categories", {kEnter}, "item_box", "CI", false, 1, 0,
       [&] {
         EXPECT_EQ(form->item_box.ItemIndex, 0);
         EXPECT_EQ(lines(form->itemlist), std::vector<std::string>{"薬草"});
         EXPECT_EQ(lines(form->itemlist2), std::vector<std::string>{"3"});
       }},
      {"Down lists the weapons", {kDown}, "item_box", "CI", false, 0, 0,
       [&] {
         EXPECT_EQ(form->item_box.ItemIndex, 1);
         EXPECT_EQ(lines(form->itemlist), std::vector<std::string>{"杖"});
       }},
      {"Enter enters the item list", {kEnter}, "itemlist", "CI", false, 1, 0, {}},
      {"the refresh follows the highlight", {}, "itemlist", "CI", false, 0, 0,
       [&] {
         // The list holds only text; the refresh turns the highlighted name into this index into
         // items.
         EXPECT_EQ(selected_item, 11);
         EXPECT_EQ(vcl::Cp932ToUtf8(form->item_about.Caption), "杖の説明");
       }},
      {"Esc back to the categories", {kEsc}, "item_box", "CI", false, 0, 1, {}},
      {"the refresh empties the description", {}, "item_box", "CI", false, 0, 0,
       [&] { EXPECT_TRUE(form->item_about.Caption.get().empty()); }},
      {"Enter again, Enter: the member list", {kEnter, kEnter}, "state_name", "CIS", false, 2, 0,
       [&] { EXPECT_EQ(lines(form->state_name), (std::vector<std::string>{"コンラ", "ミー・ロウ"})); }},
      {"Esc back to the item list", {kEsc}, "itemlist", "CI", false, 0, 1, {}},
      {"Enter, Down, refresh: the second member", {kEnter, kDown}, "state_name", "CIS", false, 1, 0,
       [&] { EXPECT_EQ(current_member, 1); }},
      {"Enter equips the second member", {kEnter}, "form", "C", false, 1, 0,
       [&] {
         // The weapon field takes the item's index. Equipping uses nothing up, so the count stays
         // 1, and closing the window sets current_member back to 0.
         EXPECT_EQ(characters[1].weapon, 11);
         EXPECT_EQ(characters[0].weapon, 3);
         EXPECT_EQ(items[11].count, 1);
         EXPECT_EQ(current_member, 0);
       }},
      {"Enter, Down x4, Enter: Cancel closes the item window", {kEnter, kDown, kDown, kDown, kDown, kEnter},
       "form", "C", false, 2, 0, [&] { EXPECT_TRUE(lines(form->itemlist).empty()); }},
      {"Enter, Esc: the item window closes", {kEnter, kEsc}, "form", "C", false, 1, 1, {}},
      {"Down, Enter: the status window", {kDown, kEnter}, "state_name", "CST", false, 1, 0,
       [&] { EXPECT_TRUE(lines(form->tokusyu_menu).empty()); }},
      {"Down: the second member and what it knows", {kDown}, "state_name", "CST", false, 0, 0,
       [&] {
         EXPECT_EQ(current_member, 1);
         EXPECT_EQ(lines(form->tokusyu_menu), std::vector<std::string>{"火球"});
         EXPECT_EQ(lines(form->tokusyu_mp), std::vector<std::string>{"15"});
       }},
      {"Enter: the special-attack list", {kEnter}, "tokusyu_menu", "CST", false, 1, 0, {}},
      {"Esc in the status window: two cancel sounds", {}, "form", "C", false, 0, 2,
       [&] {
         // The step before left the focus in tokusyu_menu. It is moved by hand so that Esc is
         // tested from the member list.
         form->state_name.SetFocus();
         key(kEsc);
         EXPECT_EQ(current_member, 0);
       }},
      {"Down x5 and one more: the bar stays on Cancel", {kDown, kDown, kDown, kDown, kDown}, "form", "C", false,
       0, 0, [&] { EXPECT_EQ(bar_entry(), 5); }},
      {"Enter on Cancel: the field", {kEnter}, "form", "", true, 1, 0, {}},
      {"Enter, Esc: the field", {kEnter, kEsc}, "form", "", true, 1, 1, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const int c0 = confirms(), k0 = cancels();
    for (WORD k : s.keys) {
      key(k);
      // Refreshing after each key lets the selection catch up with the highlight before the next
      // key acts on it.
      tick();
    }
    // Gives the steps without keys their one refresh.
    tick();
    if (s.check) s.check();
    EXPECT_EQ(focus(), s.focus);
    EXPECT_EQ(shown(), s.shown);
    EXPECT_EQ(form->Timer1.Enabled, s.field_timers);
    EXPECT_EQ(form->Timer2.Enabled, s.field_timers);
    EXPECT_TRUE(form->Timer5.Enabled);
    // Timer6 starts when an item is used for its event, which no step here does.
    EXPECT_FALSE(form->Timer6.Enabled);
    EXPECT_EQ(confirms() - c0, s.confirm);
    EXPECT_EQ(cancels() - k0, s.cancel);
  }
}

TEST_F(MenuTest, KeysDoNothingWhileAnEventABattleOrTheTextWaitRuns) {
  // Each setter switches one blocker. The last one reaches the form through the fixture, so it
  // still works after the loop below has replaced the form.
  const std::vector<std::pair<const char*, std::function<void(bool)>>> blockers = {
      {"map event", [](bool on) { map_event_running = on; }},
      {"item event", [](bool on) { item_event_running = on; }},
      {"battle", [](bool on) { in_battle = on; }},
      {"text wait", [&](bool on) { form->moji_wait.Enabled = on; }},
  };
  for (const auto& [what, set] : blockers) {
    SCOPED_TRACE(what);
    set(true);
    key(kEnter);
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(confirms(), 0);
    set(false);
    key(kEnter);  // the menu opens; then the blocker stops its keys
    set(true);
    key(kEsc);
    key(kDown);
    EXPECT_EQ(shown(), "C");
    EXPECT_EQ(bar_entry(), 0);
    set(false);
    key(kEsc);
    EXPECT_EQ(shown(), "");
    // The queues belong to the form, so a new one starts at zero. The old form is destroyed first
    // because plain assignment would build the second while the first still exists, both working
    // on the same globals.
    while (confirms() + cancels() > 0) {  // count again from nothing for the next blocker
      form.reset();
      form = std::make_unique<TForm1>();
      form->start_new_game();
      give_party_and_items();
    }
  }
}

// There is no tick until the end, because the refresh is what moves the focus out of the empty
// list.
TEST_F(MenuTest, AnEmptyCategoryHoldsTheFocusForOneRefreshAndEnterThereOnlySounds) {
  items[12].count = 0;  // no armour held
  key(kEnter);
  key(kEnter);
  key(kDown);
  key(kDown);
  EXPECT_EQ(form->item_box.ItemIndex, 2);
  EXPECT_TRUE(lines(form->itemlist).empty());
  key(kEnter);
  EXPECT_EQ(focus(), "itemlist");
  const int c0 = confirms();
  key(kEnter);
  EXPECT_EQ(confirms() - c0, 1);
  EXPECT_EQ(shown(), "CI");
  tick();
  EXPECT_EQ(focus(), "item_box");
}

TEST_F(MenuTest, UsingAnItemCountsItDownStartsItsEventAndClosesTheBoxes) {
  struct Case {
    int item;
    uint8_t count;
    // 251 becomes 250 and is kept, while 252 becomes 251, which is over the limit, and ends as 0.
    uint8_t after;
  };
  // Kind 0 loses one (a result above 250 is taken as 0); kind 3 keeps its count.
  for (const Case& c : {Case{10, 1, 0}, Case{10, 2, 1}, Case{10, 251, 250}, Case{10, 252, 0}, Case{10, 255, 0},
                        Case{14, 2, 2}}) {
    SCOPED_TRACE("item " + std::to_string(c.item) + " count " + std::to_string(c.count));
    give_party_and_items();
    items[c.item].count = c.count;
    item_event_running = false;
    // The previous case left this timer running; switched off, it can only be on later if this
    // case started it.
    form->Timer6.Enabled = false;
    key(kEnter);
    key(kEnter);
    if (c.item == 14)
      for (int i = 0; i < 3; ++i) key(kDown);
    key(kEnter);
    if (c.item == 14) key(kDown);  // past the old key
    tick();
    key(kEnter);
    tick();
    key(kEnter);
    EXPECT_EQ(items[c.item].count, c.after);
    EXPECT_TRUE(item_event_running);
    EXPECT_EQ(item_event_no, items[c.item].value);
    EXPECT_EQ(item_event_step, 0);
    EXPECT_TRUE(form->Timer6.Enabled);
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(focus(), "form");
    // Ends the event by hand, as a running one blocks the menu keys that follow.
    item_event_running = false;
    // The last one used: the next listing no longer shows it.
    key(kEnter);
    key(kEnter);
    // The window opens on kind 0, so in the flute's case the one line is the herb's.
    EXPECT_EQ(lines(form->itemlist).size(), c.after == 0 ? 0u : 1u);
    // Closes the item window, then the menu, so the next case starts on the field.
    key(kEsc);
    key(kEsc);
  }
}

// With value 0, Enter makes its sound but opens no member list.
TEST_F(MenuTest, AnOtherItemWithoutAnEventCannotBeUsed) {
  items[14].count = 0;  // only the old key (value 0) is listed
  key(kEnter);
  key(kEnter);
  for (int i = 0; i < 3; ++i) key(kDown);
  key(kEnter);
  tick();
  EXPECT_EQ(selected_item, 13);
  const int c0 = confirms();
  key(kEnter);
  EXPECT_EQ(confirms() - c0, 1);
  EXPECT_EQ(shown(), "CI");
  EXPECT_EQ(focus(), "itemlist");
}

// Lines are matched by name alone, whatever the kind: the list shows item 10, yet item 20 is
// selected.
TEST_F(MenuTest, NamesResolveToTheLastEntryOfThatName) {
  set_item(20, "薬草", 2, 1, 1);  // an armour of the same name as the herb
  key(kEnter);
  key(kEnter);
  key(kEnter);
  tick();
  EXPECT_EQ(selected_item, 20);  // the herb's line selects the higher index

  // A member without a name is character 10, the last empty name.
  key(kEsc);
  key(kEsc);
  party_slot2 = 7;
  characters[7].in_party = 1;
  key(kDown);
  key(kEnter);
  key(kDown);
  tick();
  EXPECT_EQ(current_member, 10);
  // A line that names nothing leaves the member as it was.
  current_member = 4;
  // 4 is neither member on show, so finding it afterwards proves the lookup wrote nothing.
  form->state_name.Items().Clear();
  form->state_name.Items().Add("nobody");
  form->state_name.ItemIndex = 0;
  tick();
  EXPECT_EQ(current_member, 4);
}

TEST_F(MenuTest, TheCountsScrollWithTheNames) {
  for (int i = 30; i < 60; ++i) set_item(i, ("草" + std::to_string(i)).c_str(), 0, static_cast<uint8_t>(i), 1);
  key(kEnter);
  key(kEnter);
  key(kEnter);
  for (int i = 0; i < 25; ++i) key(kDown);
  tick();
  // With both lists at the top, the comparison below would hold without any scrolling.
  ASSERT_GT(form->itemlist.TopIndex(), 0);
  EXPECT_EQ(form->itemlist2.TopIndex(), form->itemlist.TopIndex());
  const int line = form->itemlist.ItemIndex;
  EXPECT_EQ(vcl::Cp932ToUtf8(form->itemlist.Items()[line]), "草" + std::to_string(29 + line));
  EXPECT_EQ(form->itemlist2.Items()[line], std::to_string(29 + line));
}

TEST_F(MenuTest, WithoutOtherMembersDownInTheStatusWindowChangesNothing) {
  party_slot2 = 0;
  characters[1].in_party = 0;
  // Gives the first member an attack, so the list after Down shows whose attacks are still listed.
  characters[0].knows_magic[40] = 1;
  key(kEnter);
  key(kDown);
  key(kEnter);
  EXPECT_EQ(lines(form->state_name), std::vector<std::string>{"コンラ"});
  key(kDown);
  tick();
  EXPECT_EQ(current_member, 0);
  EXPECT_EQ(form->state_name.ItemIndex, 0);
  EXPECT_EQ(lines(form->tokusyu_menu), std::vector<std::string>{"火球"});
}

TEST_F(MenuTest, SaveLoadAndQuitAskFirst) {
  // Save: Cancel leaves the menu on the field timers; OK writes and closes it.
  world.dialogs.answers = {vcl::mrCancel, vcl::mrOk};
  key(kEnter);
  key(kDown);
  key(kDown);
  key(kEnter);
  EXPECT_FALSE(std::filesystem::exists(world.file("mystate.sta")));
  EXPECT_TRUE(form->Timer1.Enabled);
  key(kEnter);
  EXPECT_TRUE(std::filesystem::exists(world.file("mystate.sta")));
  EXPECT_EQ(shown(), "");

  // Load after a change: the saved count comes back.
  items[10].count = 9;
  world.dialogs.answers = {vcl::mrOk};
  key(kEnter);
  // Reopening the menu puts the bar back on the first entry, so the Downs are counted from there.
  for (int i = 0; i < 3; ++i) key(kDown);
  key(kEnter);
  EXPECT_EQ(items[10].count, 3);
  EXPECT_EQ(shown(), "");

  // Quit: Cancel keeps the menu, OK closes the game form.
  world.dialogs.answers = {vcl::mrCancel, vcl::mrOk};
  key(kEnter);
  for (int i = 0; i < 4; ++i) key(kDown);
  key(kEnter);
  EXPECT_EQ(shown(), "C");
  EXPECT_NE(back_buffer, nullptr);
  // Taken after the cancelled question, so the second Enter must add exactly one.
  const std::size_t asked = world.dialogs.shown.size();
  key(kEnter);
  EXPECT_EQ(vcl::Cp932ToUtf8(world.dialogs.shown.back()), "終了しますか？");
  EXPECT_EQ(world.dialogs.shown.size(), asked + 1);
  EXPECT_EQ(back_buffer, nullptr);  // the form was closed
}

}  // namespace
}  // namespace tuvane
