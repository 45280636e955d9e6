// The command menu of the field, the item window and the member and status windows.
#include <initializer_list>
#include <string>

#include "game/tuvane_u1.h"
#include "vcl/application.h"
#include "vcl/sjis.h"

namespace tuvane {

using namespace vcl;

namespace {

constexpr uint8_t kCancelSound = 0;
constexpr uint8_t kConfirmSound = 1;

// Item categories: the line of item_box is the item kind; the last line closes the window.
constexpr int kUse = 0, kWeapon = 1, kArmour = 2, kOther = 3, kCategoryCancel = 4;

void font_of(TControl& c, const char* face_utf8, int pixels, TColor color) {
  c.Font.Name = Utf8ToCp932(face_utf8);
  c.Font.SetHeight(pixels);
  c.Font.Color = color;
}

// The highlighted line of a list; nullptr when none is highlighted.
const AnsiString* highlighted_line(const TListBox& list) {
  // The result points into the list's own lines, so it must be used before those lines change.
  const int i = list.ItemIndex;
  if (i < 0 || i >= list.Items().Count()) return nullptr;
  return &list.Items()[i];
}

// The index of the last entry whose name equals the highlighted line; `target` keeps its value
// when no line is highlighted or no entry has that name.
template <class Table, class Name>
void look_up_name(const TListBox& list, const Table& table, Name name_of, uint8_t& target) {
  const AnsiString* line = highlighted_line(list);
  if (!line) return;
  // The loop does not stop at a match: if entries 3 and 8 share the highlighted name, the target
  // becomes 8.
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (name_of(table[i]) == *line) target = static_cast<uint8_t>(i);
  }
}

// The lowest character index that is in the party; `member` keeps its value when there is none.
void first_party_member(uint8_t& member) {
  for (int c = 0; c < kCharacterCount; ++c) {
    if (characters[c].in_party == 1) {
      member = static_cast<uint8_t>(c);
      return;
    }
  }
}

// Both item lists hold the held items (count not 0) of one kind, in index order.
void list_held_items(TListBox& names, TListBox& counts, int kind) {
  names.Items().Clear();
  counts.Items().Clear();
  for (const titem& it : items) {
    if (it.count == 0 || it.kind != kind) continue;
    names.Items().Add(it.name);
    counts.Items().Add(std::to_string(it.count));
  }
  // Names and counts are two separate lists, so the counts must be scrolled to the same top line
  // to stay beside their names.
  counts.SetTopIndex(names.TopIndex());
}

}  // namespace

// Both special-attack lists hold what the character knows, with the MP costs.
void list_known_magics(TListBox& names, TListBox& costs, uint8_t member) {
  // Cleared before the member is looked up, so a member outside the table leaves both lists empty.
  names.Items().Clear();
  costs.Items().Clear();
  const tcharacter* c = character_at(member);
  if (!c) return;
  for (int m = 0; m < 256; ++m) {
    if (c->knows_magic[m] != 1) continue;
    names.Items().Add(magics[m].name);
    // The cost is five times the level, so level 12 shows 60. The product is made unsigned so that
    // an extreme level wraps instead of overflowing.
    costs.Items().Add(std::to_string(static_cast<int32_t>(static_cast<uint32_t>(magics[m].level) * 5u)));
  }
  names.ItemIndex = 0;
}

void TForm1::build_menu_design() {
  OnKeyDown = [this](TObject* s, WORD& k, TShiftState sh) { FormKeyDown(s, k, sh); };

  struct Entry {
    TLabel* label;
    const char* caption;
    int left, top;
  };
  // The tops must stay evenly spaced, here by 30, and in menu order. FormKeyDown moves the bar by
  // the distance between the first two and finds the chosen line by comparing tops for equality.
  for (const Entry& e : {Entry{&item_l, "アイテム", 31, 32}, Entry{&state_l, "ステータス", 22, 62},
                         Entry{&save_l, "セーブ", 37, 92}, Entry{&load_l, "ロード", 41, 122},
                         Entry{&gameend_l, "ゲーム終了", 17, 152}, Entry{&cancel_l, "キャンセル", 21, 182}}) {
    e.label->Caption = Utf8ToCp932(e.caption);
    font_of(*e.label, "ＭＳ Ｐ明朝", 21, clWhite);
    // Sized to its text (the design's width is that of its face).
    e.label->Left = e.left;
    e.label->Top = e.top;
  }
  // The bar leaves the white text white: each pixel becomes the one below OR the inverted olive.
  sel_command.SetBounds(8, 32, 117, 25);
  sel_command.Brush.Color = clOlive;
  sel_command.Pen.Color = clOlive;
  // Over black the bar shows the inverse of olive (128, 128, 0), which is (127, 127, 255).
  sel_command.Pen.Mode = TPenMode::pmMergeNotPen;

  struct Heading {
    TLabel* label;
    const char* caption;
    int left, top;
  };
  for (const Heading& h : {Heading{&Label12, "名前", 140, 16}, Heading{&Label13, "数", 360, 16},
                           Heading{&Label11, "名前", 8, 20}, Heading{&Label10, "必要ＭＰ", 192, 20}}) {
    h.label->Caption = Utf8ToCp932(h.caption);
    font_of(*h.label, "ＭＳ Ｐ明朝", 13, clWhite);
    h.label->Left = h.left;
    h.label->Top = h.top;
  }

  struct List {
    TListBox* list;
    int left, top, width, height, text, line;
    bool border;
  };
  // Lists shown side by side share top, height and line height, so that each count or cost stands
  // level with its name: 32, 361 and 24 for the items, 32, 353 and 30 for the special attacks.
  for (const List& l : {List{&item_box, 8, 28, 129, 361, 19, 30, false}, List{&itemlist, 140, 32, 221, 361, 19, 24, true},
                        List{&itemlist2, 360, 32, 49, 361, 19, 24, true},
                        List{&state_name, 8, 24, 101, 397, 21, 30, false},
                        List{&tokusyu_menu, 8, 32, 197, 353, 21, 30, false},
                        List{&tokusyu_mp, 208, 32, 33, 353, 21, 30, false}}) {
    l.list->Color = clBlack;
    font_of(*l.list, "ＭＳ Ｐ明朝", l.text, clWhite);
    l.list->ItemHeight = l.line;
    l.list->BorderStyle = l.border ? TBorderStyle::bsSingle : TBorderStyle::bsNone;
    l.list->SetBounds(l.left, l.top, l.width, l.height);
  }
  // The order must match the category constants, since the line index is also used as the item
  // kind.
  for (const char* c : {"使う", "武器", "防具", "その他", "キャンセル"}) item_box.Items().Add(Utf8ToCp932(c));
  item_box.OnKeyDown = [this](TObject* s, WORD& k, TShiftState sh) { item_boxKeyDown(s, k, sh); };
  itemlist.OnKeyDown = [this](TObject* s, WORD& k, TShiftState sh) { itemlistKeyDown(s, k, sh); };
  state_name.OnKeyDown = [this](TObject* s, WORD& k, TShiftState sh) { state_nameKeyDown(s, k, sh); };

  struct About {
    TLabel* label;
    int left, top, width, height;
  };
  for (const About& a : {About{&item_about, 5, 396, 412, 37}, About{&magic_about, 5, 388, 412, 41},
                         About{&magic_about2, 249, 36, 164, 45}}) {
    // Automatic sizing is switched off so that the label keeps the bounds set below and long
    // descriptions wrap inside them.
    a.label->AutoSize = false;
    a.label->WordWrap = true;
    font_of(*a.label, "ＭＳ Ｐ明朝", 16, clWhite);
    a.label->SetBounds(a.left, a.top, a.width, a.height);
    a.label->Caption = AnsiString();
  }
}

// Keys of the form itself: while the menu is closed only Return has an effect, and it opens the
// menu. Running events, battles and the moji_wait timer block both uses.
void TForm1::FormKeyDown(TObject*, WORD& Key, TShiftState) {
  if (item_event_running || in_battle || moji_wait.Enabled || map_event_running) return;
  if (!command_on_l.Visible) {
    if (Key == VK_RETURN) {
      play_sound_effect(kConfirmSound);
      open_command_menu();
    }
    return;
  }
  const int step = state_l.Top - item_l.Top;
  switch (Key) {
    case VK_RETURN: {
      // Copied before any action runs, so an action that moves the bar cannot make a second
      // comparison below succeed as well.
      const int chosen = sel_command.Top;
      play_sound_effect(kConfirmSound);
      if (chosen == item_l.Top) open_item_window();
      if (chosen == state_l.Top) open_status_window();
      if (chosen == save_l.Top) save_game();
      if (chosen == load_l.Top) load_game();
      if (chosen == gameend_l.Top) confirm_quit();
      if (chosen == cancel_l.Top) {
        Timer1.Enabled = true;
        Timer2.Enabled = true;
        command_on_l.Visible = false;
      }
      break;
    }
    case VK_ESCAPE:
      play_sound_effect(kCancelSound);
      close_command_menu();
      break;
    case VK_UP:
      // The bar stops at the first and last labels instead of wrapping round.
      if (sel_command.Top != item_l.Top) sel_command.Top = sel_command.Top - step;
      break;
    case VK_DOWN:
      if (sel_command.Top != cancel_l.Top) sel_command.Top = sel_command.Top + step;
      break;
    default:
      break;
  }
}

// Timers 1 and 2 stay off while the menu is open. The bar, the description and the current member
// are reset, so nothing carries over from the last time it was open.
void TForm1::open_command_menu() {
  Timer2.Enabled = false;
  Timer1.Enabled = false;
  command_on_l.Visible = true;
  sel_command.Top = item_l.Top;
  item_about.Caption = AnsiString();
  state_name.ItemIndex = 0;
  first_party_member(current_member);
}

// Back to the field: the field timers run again and the view shows where the box was.
void TForm1::close_command_menu() {
  // Without this test a call with the menu closed would restart timers that something else may
  // have stopped.
  if (!command_on_l.Visible) return;
  Timer1.Enabled = true;
  Timer2.Enabled = true;
  Timer3.Enabled = false;
  Timer6.Enabled = false;
  command_on_l.Visible = false;
  present_back_buffer();
}

void TForm1::confirm_quit() {
  Repaint();
  if (CurrentDialogs().Confirm(SJ("終了しますか？")) == mrOk) {
    Close();
    return;
  }
  Repaint();
}

void TForm1::open_item_window() {
  // This flag also tells the member window, opened later from the item list, that a member is
  // being chosen for an item.
  item_l_on.Visible = true;
  item_box.SetFocus();
  list_held_items(itemlist, itemlist2, kUse);
  item_box.ItemIndex = kUse;
}

void TForm1::item_boxKeyDown(TObject*, WORD& Key, TShiftState) {
  if (!item_l_on.Visible) return;
  // The handler sees the highlight as it was before the arrow key moves it, so the cases below
  // list the kind of the neighbouring line.
  const int line = item_box.ItemIndex;
  switch (Key) {
    case VK_RETURN:
      play_sound_effect(kConfirmSound);
      if (line == kCategoryCancel) {
        item_l_on.Visible = false;
        present_back_buffer();
      } else {
        itemlist.SetFocus();
        itemlist.ItemIndex = 0;
      }
      break;
    case VK_ESCAPE:
      play_sound_effect(kCancelSound);
      SetFocus();
      item_l_on.Visible = false;
      present_back_buffer();
      break;
    case VK_UP:
      // From the closing line, 4, this lists kind 3. On the first line the highlight cannot move,
      // and the lists stay as they are.
      if (line != kUse) list_held_items(itemlist, itemlist2, line - 1);
      break;
    case VK_DOWN:
      itemlist.Items().Clear();
      itemlist2.Items().Clear();
      if (line != kOther && line != kCategoryCancel) list_held_items(itemlist, itemlist2, line + 1);
      break;
    default:
      break;
  }
}

void TForm1::itemlistKeyDown(TObject*, WORD& Key, TShiftState) {
  if (Key == VK_RETURN) {
    play_sound_effect(kConfirmSound);
    // For this category the value is the number of the event to run, and 0 means there is none, so
    // no member is asked for.
    if (item_box.ItemIndex == kOther && items[selected_item].value == 0) return;
    if (itemlist.Items().Count() > 0) {
      open_status_window();
      // Fixes the chosen item by its name, since the list holds only held items and its line
      // numbers are not item indices.
      look_up_name(itemlist, items, [](const titem& it) -> const bytes& { return it.name; }, selected_item);
    }
  } else if (Key == VK_ESCAPE) {
    item_box.SetFocus();
    play_sound_effect(kCancelSound);
  }
}

void TForm1::open_status_window() {
  state_box.Visible = true;
  state_name.SetFocus();
  state_name.Items().Clear();
  state_name.Items().Add(character_names[0]);
  if (party_slot2 != 0 && party_slot2 < kCharacterCount) {
    state_name.Items().Add(character_names[party_slot2]);
    if (party_slot3 != 0 && party_slot3 < kCharacterCount) state_name.Items().Add(character_names[party_slot3]);
  }
  state_name.ItemIndex = 0;
  // When a member is being chosen for an item the special attacks stay hidden, and that in turn
  // skips the first part of state_nameKeyDown.
  if (item_l_on.Visible) return;
  tokusyu_box.Visible = true;
  list_known_magics(tokusyu_menu, tokusyu_mp, party_slot1);
}

// Serves two uses of the member list: browsing members in the status window, and choosing the
// member for an item. The parts run one after another on the same key, so one Escape in the status
// window closes the special attacks and then the member window.
void TForm1::state_nameKeyDown(TObject*, WORD& Key, TShiftState) {
  // The status window: the member follows the highlight, with the special attacks it knows.
  if (state_name.Focused() && tokusyu_box.Visible) {
    tokusyu_menu.Items().Clear();
    tokusyu_mp.Items().Clear();
    // Again the line before the key moves it, so the member is worked out from the old line and
    // the direction.
    const int line = state_name.ItemIndex;
    const bool up = Key == VK_UP, down = Key == VK_DOWN;
    if (line == 0 && down) {
      if (const tcharacter* c = character_at(party_slot2); c && c->in_party == 1) current_member = party_slot2;
    }
    if (line == 1 && up) current_member = party_slot1;
    if (line == 1 && down) current_member = party_slot3;
    if (line == 2 && up) current_member = party_slot2;
    if (line == 2 && down) current_member = party_slot3;
    if (line == 1 && down && party_slot3 == 0) current_member = party_slot2;
    if (line == 0 && down && party_slot2 == 0) current_member = party_slot1;
    list_known_magics(tokusyu_menu, tokusyu_mp, current_member);
    if (Key == VK_RETURN) {
      play_sound_effect(kConfirmSound);
      tokusyu_menu.SetFocus();
    } else if (Key == VK_ESCAPE) {
      tokusyu_box.Visible = false;
      play_sound_effect(kCancelSound);
    }
  }

  if (state_box.Visible && Key == VK_ESCAPE) {
    play_sound_effect(kCancelSound);
    first_party_member(current_member);
    state_box.Visible = false;
    present_back_buffer();
    // Focus returns to where the window was opened from: the item list while choosing for an item,
    // otherwise the form.
    if (item_l_on.Visible) {
      itemlist.SetFocus();
    } else {
      SetFocus();
    }
  }

  // The member chosen for an item: use it on the member, or equip it.
  if (item_l_on.Visible && Key == VK_RETURN) {
    play_sound_effect(kConfirmSound);
    titem& it = items[selected_item];
    const int category = item_box.ItemIndex;
    if (category == kUse || category == kOther) {
      // Event numbers are one byte, so only the low eight bits count: a value of 300 would run
      // event 44.
      item_event_no = static_cast<uint8_t>(it.value & 0xFF);
      if (category == kUse) {
        // The count is a byte, so taking one from 0 wraps to 255; the next line turns any result
        // above 250 into 0. Items of the last category are not used up.
        it.count = static_cast<uint8_t>(it.count - 1);
        if (it.count > 250) it.count = 0;
      }
      // The step and its ticks are reset before the event is marked as running and Timer6 starts,
      // so the event begins at its first step.
      item_event_step = 0;
      item_step_ticks = 0;
      item_event_running = true;
      Timer6.Enabled = true;
      item_l_on.Visible = false;
      state_box.Visible = false;
      command_on_l.Visible = false;
      present_back_buffer();
    } else if (category == kWeapon || category == kArmour) {
      // Equipping stores the item's index, which item_power later looks up, and leaves the held
      // count unchanged.
      if (tcharacter* c = character_at(current_member)) (category == kWeapon ? c->weapon : c->armour) = selected_item;
      first_party_member(current_member);
      state_box.Visible = false;
      item_l_on.Visible = false;
      present_back_buffer();
    }
  }
}

// Brings the selections and descriptions in line with the list that has focus, so it has to be
// called repeatedly while the menu is open. The key handlers rely on selected_item and
// current_member being kept up to date here.
void TForm1::track_menu_lists() {
  if (itemlist.Focused()) {
    if (itemlist.Items().Count() == 0) {
      // An empty kind has nothing to choose, so focus goes straight back to the categories.
      item_box.SetFocus();
    } else {
      look_up_name(itemlist, items, [](const titem& it) -> const bytes& { return it.name; }, selected_item);
      // The caption is assigned only when it differs, so repeated calls leave an unchanged label
      // alone.
      if (item_about.Caption.get() != items[selected_item].description)
        item_about.Caption = items[selected_item].description;
      itemlist2.SetTopIndex(itemlist.TopIndex());
    }
  }
  if (item_box.Focused() && !item_about.Caption.get().empty()) item_about.Caption = AnsiString();
  // Members are matched by name, so of two characters with the same name the one with the higher
  // index is taken.
  if (state_box.Visible) look_up_name(state_name, character_names, [](const bytes& n) -> const bytes& { return n; }, current_member);
  if (tokusyu_menu.Focused() && tokusyu_menu.Items().Count() > 0) {
    look_up_name(tokusyu_menu, magics, [](const tmagic& m) -> const bytes& { return m.name; }, selected_magic);
    if (magic_about.Caption.get() != magics[selected_magic].description)
      magic_about.Caption = magics[selected_magic].description;
  }
  if (tokusyu_box.Focused() && !magic_about.Caption.get().empty()) magic_about.Caption = AnsiString();
}

}  // namespace tuvane
