// New game, continue, save and load. The game has one save slot of three files in the program
// folder: the state "mystate.sta", the items "youritem.dat" and the music to resume "midi.dat".
#include <algorithm>
#include <iterator>
#include <string>

#include "game/data/binfiles.h"
#include "game/data/tables.h"
#include "game/data/textfile.h"
#include "game/data_files.h"
#include "game/tuvane_u1.h"
#include "vcl/application.h"
#include "vcl/files.h"
#include "vcl/sjis.h"
#include "vcl/types.h"

namespace tuvane {

using namespace vcl;

namespace {

constexpr char kStateFile[] = "mystate.sta";
constexpr char kItemsFile[] = "youritem.dat";
constexpr char kMusicFile[] = "midi.dat";

// Reads a text file of the save; a number that is not one is the framework's input/output error.
template <class Fn>
void read_save_text(const char* name, Fn&& fn) {
  TextReader in(read_text_file(name));
  try {
    fn(in);
  } catch (const TextInputError& e) {
    throw EInOutError(std::string(e.what()) + " (" + name + ")");
  }
}

// All seven blocks of the state file over the tables; a short file fills what it holds.
void read_saved_state() {
  read_state_image(read_program_file(kStateFile), current_state_image());
}

// The presence row of the map just loaded, by the name of its file; 0 for any other name.
int presence_row_of_loaded_map() {
  const std::size_t slash = map_file_path.find_last_of('/');
  const std::string name = slash == std::string::npos ? map_file_path : map_file_path.substr(slash + 1);
  for (int r = 0; r < 5; ++r) {
    if (name == "map" + std::to_string(r) + ".dat") return r;
  }
  return 0;
}

// The steps that load and continue share: everything after the question.
void load_saved_game(TForm1& form) {
  // A save that the program could not finish is finished first: the load never takes a mix.
  CompleteProgramFileReplacement();
  read_saved_state();
  form.load_map(static_cast<uint8_t>(characters[0].map_no));
  const int row = presence_row_of_loaded_map();
  // The load of the new-game map has read the new-game state over the saved one.
  read_saved_state();
  for (int a = 1; a < kActorCount; ++a) actors[a].present = actor_presence[row][a];

  read_save_text(kMusicFile, [](TextReader& in) { current_music = in.read_string(); });
  form.play_music_file(current_music);

  actors[0].x = saved_x;
  actors[0].y = saved_y;

  characters[0].in_party = 1;
  // A slot that names no character marks nobody.
  for (const uint8_t slot : {party_slot2, party_slot3}) {
    if (slot == 0) continue;
    if (tcharacter* c = character_at(slot)) c->in_party = 1;
  }

  read_save_text(kItemsFile, [](TextReader& in) { read_items(in, items.data(), items.size()); });

  form.close_command_menu();

  for (int c = 0; c < kCharacterCount; ++c) {
    if (characters[c].in_party == 1) {
      current_member = static_cast<uint8_t>(c);
      break;
    }
  }
}

}  // namespace

void TForm1::set_new_game_defaults() {
  tactor& player = actors[0];
  player.x = 24;
  player.y = 46;
  reset_player_sprite(player);

  for (int a = 1; a < kActorCount; ++a) {
    actors[a].first_frame = 0;
    actors[a].last_frame = 0;
    actors[a].frame = 0;
    actors[a].anim_delay = 2;
  }

  flags.fill(0);

  // The encounter area and the two unused bytes of each record stay as the new-game state has them.
  for (tcharacter& c : characters) {
    c.spare_stat = 0;
    c.hp = 100;
    c.mp = 100;
    c.exp = 0;
    c.gold = 0;
    c.attack = 5;
    c.intelligence = 5;
    c.defence = 5;
    c.magic_defence = 5;
    c.luck = 5;
    c.courage = 50;
    c.faith = 50;
    c.love = 50;
    c.morality = 50;
    c.stress = 0;
    c.soul = 50;
    c.justice = 50;
    c.map_no = 0;
    c.level = 1;
    c.weapon = 3;
    c.armour = 4;
    c.max_hp = 100;
    c.max_mp = 100;
    c.in_party = 0;
    std::fill(std::begin(c.knows_magic), std::end(c.knows_magic), uint8_t{0});
  }
  characters[0].in_party = 1;

  character_names = {SJ("コンラ"), SJ("ミー・ロウ"), SJ("オグマ"), SJ("クラ"), SJ("インプ"), SJ("ダグザ"),
                     SJ("トァン"), bytes{},          bytes{},      bytes{},    bytes{}};

  party_slot1 = 0;
  party_slot2 = 0;
  party_slot3 = 0;
}

void TForm1::start_new_game() {
  Timer1.Enabled = true;
  Timer2.Enabled = true;
  Timer4.Enabled = true;
  Timer5.Enabled = true;
  load_map(99);
  set_new_game_defaults();
}

void TForm1::continue_game() {
  start_new_game();
  load_saved_game(*this);
}

void TForm1::load_game() {
  if (CurrentDialogs().Confirm(SJ("ロードしますか？")) != mrOk) {
    Timer1.Enabled = true;
    Timer2.Enabled = true;
    return;
  }
  load_saved_game(*this);
}

// The three files are written under temporary names and replace the old ones only when all of
// them are on disk: a failed or interrupted save leaves the previous one whole.
void TForm1::save_game() {
  if (CurrentDialogs().Confirm(SJ("セーブしますか？")) != mrOk) {
    Timer1.Enabled = true;
    Timer2.Enabled = true;
    return;
  }
  saved_x = static_cast<uint8_t>(actors[0].x);
  saved_y = static_cast<uint8_t>(actors[0].y);

  // A map number without a presence row (a map change to a number past the table) saves no row.
  const int32_t map_no = characters[0].map_no;
  if (map_no >= 0 && map_no < kPresenceMaps) {
    for (int a = 1; a < kActorCount; ++a) actor_presence[map_no][a] = actors[a].present;
  }

  TextWriter item_text;
  write_items(item_text, items.data(), items.size());
  TextWriter music_text;
  music_text.write_string(current_music);
  ReplaceProgramFiles({{kStateFile, write_state_image(current_state_image())},
                       {kItemsFile, item_text.text()},
                       {kMusicFile, music_text.text()}});

  close_command_menu();
}

}  // namespace tuvane
