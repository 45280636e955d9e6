#pragma once
// The binary files: maps (82,984 bytes) and game states (4,318 bytes), raw little-endian images.
#include <array>
#include <cstddef>
#include <string>

#include "game/state.h"

namespace tuvane {

constexpr std::size_t kMapFileSize = 80000 + 256 + 2728;
constexpr std::size_t kStateFileSize = 256 + 3872 + 4 + 186;

// What a map file holds.
struct MapImage {
  std::array<tmapcell, kMapSize * kMapSize>* cells;
  std::array<uint8_t, 256>* passable;
  std::array<tactor, kActorCount>* actors;
};

// What a state file holds.
struct StateImage {
  std::array<uint8_t, 256>* flags;
  std::array<tcharacter, kCharacterCount>* characters;
  uint8_t* party_slot2;
  uint8_t* party_slot3;
  uint8_t* saved_x;
  uint8_t* saved_y;
  uint8_t (*presence)[kPresenceMaps][kActorCount];
};

// Fills the blocks in order from the bytes there are: a short file fills what it can and the rest
// keeps its contents; bytes past the last block are ignored.
void read_map_image(const std::string& data, const MapImage& map);
std::string write_map_image(const MapImage& map);
void read_state_image(const std::string& data, const StateImage& state);
std::string write_state_image(const StateImage& state);

}  // namespace tuvane
