// The side panel of the party, the level-up, fall and limit rules of every refresh, the enemy panel
// of battles and the hidden editing controls.
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <string>

#include "game/random.h"
#include "game/tuvane_u1.h"
#include "vcl/sjis.h"

namespace tuvane {

using namespace vcl;

namespace {

// The refresh runs every 60 ms for the whole game: a control is written only when what it shows
// changes, so that an idle field costs next to nothing. (Gauges ignore writes that change nothing.)
template <class T, class V>
void put(Property<T>& p, const V& v) {
  if (!(p.get() == v)) p = v;
}

void put_number(TLabel& l, int64_t n) {
  // The longest 64-bit number takes 20 characters with its sign. to_chars writes no closing zero,
  // so the length comes from r.ptr.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  if (l.Caption.get() != text) l.Caption = AnsiString(text);
}

// A product as the 32-bit arithmetic of the tables gives it (wrapping, never undefined).
int32_t wrapping_product(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// A number's text for a message: one half-width blank in front when its length is odd.
bytes message_number(int32_t n) {
  // type_message cuts its text into pieces of two bytes. A number of odd length would shift the
  // text behind it by one byte and split its two-byte characters.
  std::string s = std::to_string(n);
  if (s.size() % 2 == 1) s.insert(s.begin(), ' ');
  return s;
}

// The item that an equipment field names; an index outside the table names an empty item.
const titem& equipped(int32_t index) {
  // Static, so that the reference stays valid after the return. Its value of 0 and its blank name
  // are what the panel then shows.
  static const titem none;
  if (index < 0 || index >= static_cast<int32_t>(items.size())) return none;
  return items[static_cast<std::size_t>(index)];
}

// HP and MP of a party-slot character held at its maxima.
void hold_to_maxima(tcharacter& c) {
  // Only the upper limit is kept here; values below zero are dealt with later in Timer5Timer.
  if (c.hp > c.max_hp) c.hp = c.max_hp;
  if (c.mp > c.max_mp) c.mp = c.max_mp;
}

// A message of the refresh: typed into the message window, waiting for a button.
void announce(TForm1& form, const bytes& text) {
  // The recorder, when one is set, gets the text first, because type_message does not return until
  // a button is pressed or, during the ending, its hold has run out.
  if (form.panel_message_recorder) form.panel_message_recorder(text);
  form.type_message(text);
}

void font_of(TControl& c, const char* face_utf8, int pixels, unsigned style = 0) {
  c.Font.Name = Utf8ToCp932(face_utf8);
  c.Font.SetHeight(pixels);
  c.Font.Color = clWhite;
  c.Font.Style = style;
}

// A label sized to its text, at (left, top).
void place_at(TLabel& l, int left, int top) {
  l.Left = left;
  l.Top = top;
}

void number_box(TLabel& l, int left, int top, int width, int height, int pixels) {
  font_of(l, "Matura MT Script Capitals", pixels, fsBold);
  // With a fixed box and right alignment the last digit stays at left + width, however many digits
  // the number has.
  l.AutoSize = false;
  l.Alignment = TAlignment::taRightJustify;
  l.Transparent = true;
  l.SetBounds(left, top, width, height);
}

void gauge_at(TGauge& g, int left, int top, int width, int height, TColor fore, TColor back, int max) {
  g.SetBounds(left, top, width, height);
  g.ForeColor = fore;
  g.BackColor = back;
  // Only a first scale for the HP and MP gauges, whose maximum Timer5Timer replaces at refresh;
  // the other gauges keep it.
  g.MaxValue = max;
}

}  // namespace

namespace {

// The controls of one party slot.
struct SlotControls {
  // The members are references, so a SlotControls returned by value still writes to the form's own
  // controls.
  TLabel& name;
  TLabel& level_caption;
  TLabel& level;
  TLabel& hp_caption;
  TGauge& hp;
  TLabel& hp_number;
  TLabel& mp_caption;
  TGauge& mp;
  TLabel& mp_number;
  TLabel& exp_caption;
  TGauge& exp;
  void show(bool on) {
    for (TControl* c : std::initializer_list<TControl*>{&name, &level_caption, &level, &hp_caption, &hp,
                                                        &hp_number, &mp_caption, &mp, &mp_number, &exp_caption,
                                                        &exp})
      put(c->Visible, on);
  }
  // Sets values but no gauge maxima: the caller sets MaxValue for HP and MP beforehand. The
  // experience gauge stays on its scale of 100, the amount at which a level is gained.
  void show_character(const tcharacter& c, const bytes& character_name) {
    put(name.Caption, character_name);
    hp.Progress = c.hp;
    put_number(hp_number, c.hp);
    mp.Progress = c.mp;
    put_number(mp_number, c.mp);
    exp.Progress = c.exp;
    put_number(level, c.level);
  }
};

// The controls are matched to the members of SlotControls by position alone. Most are labels, so
// two swapped names would still compile and show a value in the wrong place. A k other than 2 or 3
// gives the first slot.
SlotControls slot_controls(TForm1& f, int k) {
  if (k == 2)
    return {f.name_l2, f.level_ln2, f.level_l2, f.hp_ln2, f.hp_l2, f.hp_n2, f.mp_ln2, f.mp_l2, f.mp_n2, f.exp_ln2, f.exp_l2};
  if (k == 3)
    return {f.name_l3, f.level_ln3, f.level_l3, f.hp_ln3, f.hp_l3, f.hp_n3, f.mp_ln3, f.mp_l3, f.mp_n3, f.exp_ln3, f.exp_l3};
  return {f.name_l, f.Label1, f.level_l, f.Label2, f.hp_l, f.hp_n, f.Label3, f.mp_l, f.mp_n, f.Label4, f.exp_l};
}

}  // namespace

// Gives the panel its layout, fixed captions, first gauge scales and event handlers. What changes
// during play is left to Timer5Timer, which is attached at the end.
void TForm1::build_panel_design() {
  for (int k = 1; k <= 3; ++k) {
    SlotControls s = slot_controls(*this, k);
    // The coordinates below are those of slot 1; the other slots repeat them 100 pixels further
    // down. The name of slot 3 thus stands at 8 + 200 = 208.
    const int dy = 100 * (k - 1);
    font_of(s.name, "ＦＡ Ｐ 明朝", 19);
    place_at(s.name, 648, 8 + dy);
    struct Caption {
      TLabel* label;
      const char* text;
      int left, top;
    };
    for (const Caption& c : {Caption{&s.level_caption, "LEVEL", 652, 32}, Caption{&s.hp_caption, "HP", 652, 51},
                             Caption{&s.mp_caption, "MP", 652, 67}, Caption{&s.exp_caption, "EXP", 652, 82}}) {
      font_of(*c.label, "Footlight MT Light", 16, fsItalic);
      c.label->Caption = c.text;
      place_at(*c.label, c.left, c.top + dy);
    }
    number_box(s.level, 696, 30 + dy, 48, 22, 16);
    number_box(s.hp_number, 746, 40 + dy, 48, 16, 16);
    number_box(s.mp_number, 746, 56 + dy, 48, 16, 16);
    gauge_at(s.hp, 684, 52 + dy, 109, 12, clRed, clMaroon, 100);
    gauge_at(s.mp, 684, 68 + dy, 109, 12, clBlue, clNavy, 100);
    gauge_at(s.exp, 684, 84 + dy, 109, 12, clLime, clGreen, 100);
    // Slots 2 and 3 stay hidden until a refresh finds a character in them; slot 1 is visible from
    // the start.
    if (k > 1) s.show(false);
  }

  font_of(select_state, "ＦＡ Ｐ 明朝", 19);
  place_at(select_state, 652, 332);
  struct Stat {
    const char* caption;
    int caption_top;
    TGauge* gauge;
    int gauge_top;
  };
  // Row i belongs to stat_captions[i]. The tops are listed one by one because captions and gauges
  // do not keep an even distance.
  const Stat stats[12] = {{"攻", 354, &att_l, 354},       {"防", 366, &bougyo_l, 366},  {"知", 378, &int_l, 378},
                          {"魔防", 389, &m_bougyo_l, 390}, {"運", 401, &luck_l, 402},    {"勇気", 413, &brave_l, 414},
                          {"信仰", 425, &faith_l, 426},    {"愛", 437, &love_l, 438},    {"モラル", 449, &moral_l, 450},
                          {"負荷", 460, &stress_l, 462},   {"魂", 472, &soul_l, 474},    {"正義", 484, &justice_l, 486}};
  for (int i = 0; i < 12; ++i) {
    font_of(stat_captions[i], "ＭＳ Ｐ明朝", 13);
    stat_captions[i].Caption = Utf8ToCp932(stats[i].caption);
    place_at(stat_captions[i], 651, stats[i].caption_top);
    gauge_at(*stats[i].gauge, 687, stats[i].gauge_top, 109, 10, clAqua, clTeal, 100);
  }
  // The load gauge is not refreshed: it shows the design's half.
  stress_l.Progress = 50;

  struct Equipment {
    TLabel* caption;
    const char* text;
    int top;
    TGauge* gauge;
    int gauge_top;
    TLabel* name;
    int name_top;
  };
  for (const Equipment& e : {Equipment{&buki_caption, "武器", 504, &buki_l, 504, &buki_name, 521},
                             Equipment{&bougu_caption, "防具", 539, &bougu_l, 540, &bougu_name, 556}}) {
    font_of(*e.caption, "ＭＳ Ｐ明朝", 13);
    e.caption->Caption = Utf8ToCp932(e.text);
    place_at(*e.caption, 651, e.top);
    // Equipment is measured on a scale of 25, not 100: an item of value 5 fills a fifth of the
    // gauge.
    gauge_at(*e.gauge, 686, e.gauge_top, 109, 10, clYellow, clOlive, 25);
    font_of(*e.name, "ＭＳ Ｐ明朝", 13);
    place_at(*e.name, 667, e.name_top);
  }
  font_of(gold_caption, "Footlight MT Light", 19, fsBold | fsItalic);
  gold_caption.Caption = "GOLD";
  place_at(gold_caption, 648, 578);
  number_box(gold_l, 724, 578, 63, 22, 16);

  // The enemy panel, hidden outside battles.
  font_of(enemy_name, "ＦＡ Ｐ 明朝", 16);
  place_at(enemy_name, 4, 460);
  font_of(enemy_hp_l, "Footlight MT Light", 16, fsItalic);
  enemy_hp_l.Caption = "HP";
  place_at(enemy_hp_l, 4, 484);
  number_box(enemy_hp1, 69, 472, 71, 22, 21);
  gauge_at(enemy_hp2, 28, 488, 109, 12, clRed, clMaroon, 100);
  font_of(enemy_att_l, "HG正楷書体-PRO", 16, fsItalic);
  enemy_att_l.Caption = SJ("攻");
  place_at(enemy_att_l, 4, 504);
  gauge_at(enemy_att, 28, 508, 109, 12, clLime, clGreen, 100);
  number_box(enemy_att2, 69, 493, 71, 22, 21);
  font_of(enemy_about, "ＦＡ Ｐ 明朝", 15);
  enemy_about.AutoSize = false;
  enemy_about.WordWrap = true;
  enemy_about.SetBounds(4, 532, 141, 73);
  for (TControl* c : std::initializer_list<TControl*>{&enemy_name, &enemy_hp_l, &enemy_hp1, &enemy_hp2,
                                                      &enemy_att_l, &enemy_att, &enemy_att2, &enemy_about})
    c->Visible = false;

  // The editing controls of the position and the flags: never shown.
  for (TControl* c : std::initializer_list<TControl*>{&x, &y, &flug_n, &flug_b, &flug_b2}) c->Visible = false;
  x.OnChange = [this](TObject* s) { xChange(s); };
  y.OnChange = [this](TObject* s) { yChange(s); };
  x.OnKeyPress = [this](TObject* s, char& k) { xKeyPress(s, k); };
  // y shares the key handler of x, which uses neither the sender nor the text of the box.
  y.OnKeyPress = [this](TObject* s, char& k) { xKeyPress(s, k); };
  flug_n.MinValue = 0;
  // flug_nChange and flug_bClick use the value as an index into flags without a check, so this
  // range must stay within its 256 entries.
  flug_n.MaxValue = 255;
  flug_n.OnChange = [this](TObject* s) { flug_nChange(s); };
  flug_b.Caption = SJ("オン");
  flug_b2.Caption = SJ("オフ");
  flug_b.GroupIndex = 1;
  // The shared group index makes the two buttons exclusive: setting one down releases the other,
  // which flug_nChange relies on.
  flug_b2.GroupIndex = 1;
  flug_b2.Down = true;
  flug_b.OnClick = [this](TObject* s) { flug_bClick(s); };
  flug_b2.OnClick = [this](TObject* s) { flug_bClick(s); };

  Timer5.OnTimer = [this](TObject* s) { Timer5Timer(s); };
}

// One refresh: menu lists, party slots, member panel, rules, enemy panel, position. The slots and
// the member panel are written before the rules run, so a level or a fall shows there only at the
// next refresh. A message from a rule holds up the rest of the pass until type_message returns.
void TForm1::Timer5Timer(TObject*) {
  track_menu_lists();

  // The party slots: maxima, the characters of slots 2 and 3, then slot 1 and the gold.
  tcharacter* first = character_at(party_slot1);
  // Null when party_slot1 lies outside the character table; the controls of slot 1 then keep what
  // they last showed.
  if (first) {
    hp_l.MaxValue = first->max_hp;
    mp_l.MaxValue = first->max_mp;
    hold_to_maxima(*first);
  }
  for (int k = 2; k <= 3; ++k) {
    const uint8_t slot = k == 2 ? party_slot2 : party_slot3;
    SlotControls s = slot_controls(*this, k);
    // In slots 2 and 3 a 0 means an empty slot, although 0 is also a valid character index; slot 1
    // takes 0 as character 0.
    tcharacter* c = slot != 0 ? character_at(slot) : nullptr;
    if (!c) {
      s.show(false);
      continue;
    }
    s.hp.MaxValue = c->max_hp;
    s.mp.MaxValue = c->max_mp;
    s.show(true);
    // The name needs no check of its own: c is not null, so slot is a valid index of
    // character_names too.
    s.show_character(*c, character_names[slot]);
    hold_to_maxima(*c);
  }
  if (first) {
    SlotControls s = slot_controls(*this, 1);
    s.show_character(*first, character_names[party_slot1]);
    put_number(level_l, characters[0].level);
  }
  // The gold comes from the record of character 0, whoever is in the slots.
  put_number(gold_l, characters[0].gold);

  // The member panel.
  if (tcharacter* m = character_at(current_member)) {
    const std::pair<TGauge*, int32_t> shown[] = {
        {&att_l, m->attack},   {&bougyo_l, m->defence}, {&int_l, m->intelligence}, {&m_bougyo_l, m->magic_defence},
        {&luck_l, m->luck},    {&brave_l, m->courage},  {&faith_l, m->faith},      {&love_l, m->love},
        {&moral_l, m->morality}, {&soul_l, m->soul},    {&justice_l, m->justice}};
    for (const auto& [gauge, value] : shown) gauge->Progress = value;
    put(select_state.Caption, character_names[current_member]);
    const titem& weapon = equipped(m->weapon);
    const titem& armour = equipped(m->armour);
    buki_l.Progress = weapon.value;
    bougu_l.Progress = armour.value;
    put(buki_name.Caption, weapon.name);
    put(bougu_name.Caption, armour.name);
    // The gauges above have already been given the old value. An HP of 0 left here goes on to the
    // rules below, which treat it as a fall in battle and raise it to 1 outside battle.
    if (m->hp < 0) m->hp = 0;
    if (m->mp < 0) m->mp = 0;
  }

  // The rules, character by character.
  for (int i = 0; i < kCharacterCount; ++i) {
    tcharacter& c = characters[i];
    // Experience beyond 100 is not carried over: 250 points give one level and leave 0.
    if (c.in_party == 1 && c.exp >= 100) {
      c.level = c.level + 1;
      announce(*this, character_names[i] + SJ("がレベルアップした！"));
      clear_message_window();
      // Must come before apply_level_up_gains, which raises the stats of current_member. The
      // member panel therefore stays on this character afterwards.
      current_member = static_cast<uint8_t>(i);
      c.exp = 0;
      apply_level_up_gains();
    }
    // fallen[i] lets a fall count once. HP stays at 0 after it, so without the mark each refresh
    // of the battle would take 3 more from soul and show the message again.
    if (c.hp < 1 && in_battle && fallen[i] == 0) {
      c.soul = c.soul - 3;
      fallen[i] = 1;
      c.hp = 0;
      announce(*this, character_names[i] + SJ("は死んでしまった"));
      clear_message_window();
    }
    // Outside battle nobody stays at 0: a character who fell gets 1 HP back at the first refresh
    // after the battle.
    if (c.hp < 1 && !in_battle) c.hp = 1;
    // Comes after the line above, so that the restored 1 HP clears the mark in the same pass and a
    // fall in the next battle is reported again. Healing during a battle clears it too.
    if (c.hp > 0) fallen[i] = 0;
  }

  // The enemy panel, while the enemy's picture is shown.
  TControl* const enemy_controls[] = {&enemy_name, &enemy_hp_l, &enemy_att_l, &enemy_hp1,
                                      &enemy_hp2,  &enemy_att,  &enemy_att2,  &enemy_about};
  if (enemy_box.Visible) {
    for (TControl* c : enemy_controls) put(c->Visible, true);
    // current_enemy is an 8-bit number and the table has 256 entries, so it cannot point outside.
    const tenemy& e = enemies[current_enemy];
    put_number(enemy_att2, wrapping_product(e.attack_base, 8));
    put(enemy_about.Caption, e.description);
    put(enemy_name.Caption, e.name);
    put_number(enemy_hp1, enemy_hp);
    // The full length of the gauge is worked out from the table at each refresh: an hp_base of 10
    // gives 360, so an enemy_hp of 90 fills a quarter.
    enemy_hp2.MaxValue = wrapping_product(e.hp_base, 36);
    enemy_hp2.Progress = enemy_hp;
    // The scale stays at the 100 set in the design: an attack_base of 10 gives 80, the same figure
    // as the number beside it.
    enemy_att.Progress = wrapping_product(e.attack_base, 8);
  } else {
    for (TControl* c : enemy_controls) put(c->Visible, false);
    // This panel only hides enemy_com_box; the branch above does not bring it back with the other
    // controls.
    put(enemy_com_box.Visible, false);
  }

  // The position mirror.
  x.Text = std::to_string(actors[0].x);
  y.Text = std::to_string(actors[0].y);
}

// Raises six stats of current_member, each by its own draw, and reports each in a message that
// waits for a button. Current HP and MP are left as they are; only their maxima grow.
void TForm1::apply_level_up_gains() {
  tcharacter* m = character_at(current_member);
  if (!m) return;
  // The table holds pointers to the fields, so the loop changes the character itself. Its order is
  // the order of the messages.
  const std::pair<int32_t*, const char*> gains[] = {{&m->attack, "攻撃力が"},     {&m->defence, "防御力が"},
                                                     {&m->intelligence, "知力が"}, {&m->magic_defence, "魔法防御力が"},
                                                     {&m->max_hp, "最大ＨＰが"},   {&m->max_mp, "最大ＭＰが"}};
  for (const auto& [stat, caption] : gains) {
    // Random(6) gives 0 to 5, so each stat gains 1 to 6: an attack of 5 with a draw of 2 becomes
    // 8.
    const int32_t n = Random(6) + 1;
    *stat = *stat + n;
    announce(*this, Utf8ToCp932(caption) + message_number(n) + SJ("あがった"));
  }
}

namespace {
// The number an edit box holds; false for a text that is none.
bool edit_number(const TEdit& e, int32_t& out) {
  const AnsiString& t = e.Text.get();
  const auto r = std::from_chars(t.data(), t.data() + t.size(), out);
  // The whole text has to be a number: an empty box, \"12a\" and a value beyond 32 bits are all
  // refused. For \"12a\" out has already been set to 12, so a caller must not use it after false.
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}
}  // namespace

void TForm1::xChange(TObject*) {
  int32_t v;
  // A half-typed text that is no number, such as a lone minus sign, leaves the player where he is.
  if (edit_number(x, v)) actors[0].x = v;
}

void TForm1::yChange(TObject*) {
  int32_t v;
  if (edit_number(y, v)) actors[0].y = v;
}

void TForm1::xKeyPress(TObject*, char& Key) {
  if (Key != '\r') return;
  // Clearing the key keeps the edit box from handling Enter itself; the focus then goes back to
  // the form.
  Key = 0;
  SetFocus();
}

void TForm1::flug_nChange(TObject*) {
  // Only the value 1 counts as on; any other value of the flag shows the second button down.
  if (flags[static_cast<std::size_t>(flug_n.Value())] == 1) {
    flug_b.Down = true;
  } else {
    flug_b2.Down = true;
  }
}

void TForm1::flug_bClick(TObject*) {
  const auto f = static_cast<std::size_t>(flug_n.Value());
  // Flips the lowest bit, whichever button raised the click: 0 becomes 1 and 1 becomes 0.
  flags[f] = static_cast<uint8_t>(flags[f] ^ 1);
}

}  // namespace tuvane
