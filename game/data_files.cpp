// The map loader and the readers of the shared tables.
#include "game/data_files.h"

#include "game/data/tables.h"
#include "game/data/textfile.h"
#include "game/tuvane_u1.h"
#include "mask/maskmake.h"
#include "vcl/files.h"
#include "vcl/types.h"

namespace tuvane {

using namespace vcl;

// Filled by load_events_and_tables, which load_map therefore calls before it loads the pictures.
bytes tile_sheet_file;
bytes sprite_sheet_file;
bytes face_sheet_file;

// Holds pointers to the live tables, not copies: reading through it overwrites the current game in
// place.
MapImage current_map_image() { return MapImage{&map_cells, &tile_passable, &actors}; }

StateImage current_state_image() {
  return StateImage{&flags, &characters, &party_slot2, &party_slot3, &saved_x, &saved_y, &actor_presence};
}

namespace {

// The file name part of a path inside the program folder.
std::string folder_relative(const std::string& path) {
  const std::string folder = ProgramFolder();
  if (path.compare(0, folder.size(), folder) == 0) return path.substr(folder.size());
  return path;
}

// Reads a text table, turning a bad number into the framework's input/output error.
template <class Fn>
void read_table(const std::string& name, Fn&& fn) {
  // Opened outside the try: only number errors raised by fn are converted, and fields already read
  // keep their new values.
  TextReader in(read_text_file(name));
  try {
    fn(in);
  } catch (const TextInputError& e) {
    throw EInOutError(std::string(e.what()) + " (" + name + ")");
  }
}

}  // namespace

std::string read_program_file(const std::string& name) {
  return ReadRegularFile(PathForReading(name));
}

std::string read_text_file(const std::string& name) {
  const auto path = FindInProgramFolder(name);
  if (!path) throw EInOutError("File not found (" + name + ")");
  // Turns an open failure into EInOutError, so a missing file and one that cannot be opened reach
  // the caller as the same type.
  try {
    return ReadRegularFile(*path);
  } catch (const EFOpenError& e) {
    throw EInOutError(e.Message());
  }
}

void reset_player_sprite(tactor& player) {
  player.screen_left = 320;
  player.screen_top = 224;
  player.screen_right = 352;
  player.screen_bottom = 256;
  player.sheet_row = 0;
  player.width = 32;
  player.height = 32;
  player.first_frame = 0;
  player.last_frame = 1;
  player.frame = 1;
  player.anim_delay = 2;
  player.step = 1;
  player.present = 1;
  player.trail_on = 0;
}

// The dot belongs to the kept part, so the extension comes without one: "map1.dat" with "da2"
// gives "map1.da2".
std::string companion_path(const std::string& map_path, const char* extension) {
  if (map_path.size() < 3) return extension;
  return map_path.substr(0, map_path.size() - 3) + extension;
}

void TForm1::load_map(uint8_t n) {
  // Numbers other than 0 to 4 and 99 match neither branch: map_file_path keeps its value and that
  // file is read.
  if (n == 0 || n == 99) {
    map_file_path = ProgramFolder() + "map0.dat";
  } else if (n >= 1 && n <= 4) {
    map_file_path = ProgramFolder() + "map" + std::to_string(n) + ".dat";
  }

  read_map_image(read_program_file(folder_relative(map_file_path)), current_map_image());

  load_events_and_tables();

  tile_sheet->LoadFromFile(PathForReading(tile_sheet_file));
  charmap.Picture()->LoadFromFile(PathForReading(sprite_sheet_file));
  mask.Picture()->LoadFromFile(PathForReading(sprite_sheet_file));
  make_mask(charmap.Picture(), mask.Picture());
  kaomap.Picture()->LoadFromFile(PathForReading(face_sheet_file));

  // Has to follow read_map_image, which refills the actors, slot 0 included.
  reset_player_sprite(actors[0]);

  // Only 99 reads the master state and item.dat; other calls leave flags, characters and items
  // alone, so these carry over from map to map.
  if (n == 99) {
    read_state_image(read_program_file("mystate_master.sta"), current_state_image());
    read_table("item.dat", [](TextReader& in) { read_items(in, items.data(), items.size()); });
    // Starts at 1 because the reset has already marked slot 0 present. Row 0 goes with map0, the
    // map chosen above for 99.
    for (int a = 1; a < kActorCount; ++a) actors[a].present = actor_presence[0][a];
    actors[0].x = saved_x;
    actors[0].y = saved_y;
  }
}

// Needs map_file_path to be set first. The da2 and eve files follow the map, while item.eve,
// enemy.dat and magic.dat have fixed names and are read again on each call.
void TForm1::load_events_and_tables() {
  const std::string map_name = folder_relative(map_file_path);
  read_table(companion_path(map_name, "da2"), [](TextReader& in) {
    tile_sheet_file = in.read_string();
    sprite_sheet_file = in.read_string();
    face_sheet_file = in.read_string();
  });
  read_table(companion_path(map_name, "eve"),
             [](TextReader& in) { read_events(in, map_events.data(), map_events.size()); });
  read_table("item.eve", [](TextReader& in) { read_events(in, item_events.data(), item_events.size()); });
  read_table("enemy.dat", [](TextReader& in) { read_enemies(in, enemies.data(), enemies.size()); });
  read_table("magic.dat", [](TextReader& in) { read_magics(in, magics.data(), magics.size()); });
}

}  // namespace tuvane
