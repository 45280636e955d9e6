#pragma once
// Loading maps, their companions and the shared tables into the game state.
#include <string>

#include "game/data/binfiles.h"
#include "game/state.h"

namespace tuvane {

// The three picture names of the current map's "da2" file.
extern bytes tile_sheet_file;
extern bytes sprite_sheet_file;
extern bytes face_sheet_file;

// The game's own tables as file images.
MapImage current_map_image();
StateImage current_state_image();

// The whole of a file of the program folder; throws the framework's error naming it when it cannot
// be opened.
std::string read_program_file(const std::string& name);
// A text file of the program folder; an input/output error when it cannot be opened.
std::string read_text_file(const std::string& name);
// The player's sprite at its start: the centre of the view, facing down, one cell a step.
void reset_player_sprite(tactor& player);

// The companion of a map file: its path with the last three characters replaced.
std::string companion_path(const std::string& map_path, const char* extension);

}  // namespace tuvane
