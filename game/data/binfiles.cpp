/*
 * Converts map and state images to and from raw bytes, block after block, with no header or check.
 * The reader tolerates short data, and the writers append the same blocks in the same order.
 * Blocks are copied as they lie in memory, so the layout of the stored types is the file format.
 */
#include "game/data/binfiles.h"

#include <algorithm>
#include <cstring>

namespace tuvane {

namespace {

// Copies the next block of `size` bytes (or what is left of the data) into dst.
class BlockReader {
 public:
  explicit BlockReader(const std::string& data) : data_(data) {}
  void read(void* dst, std::size_t size) {
    // The inner min keeps the unsigned subtraction from wrapping once pos_ has passed the end.
    const std::size_t n = std::min(size, data_.size() - std::min(pos_, data_.size()));
    if (n > 0) std::memcpy(dst, data_.data() + pos_, n);
    // Moves on by the full size even after a partial copy. With 80,100 bytes of map data, cells
    // take 80,000, passable gets 100 of its 256, and actors find nothing left.
    pos_ += size;
  }

 private:
  const std::string& data_;
  std::size_t pos_ = 0;
};

void append(std::string& out, const void* src, std::size_t size) {
  out.append(static_cast<const char*>(src), size);
}

}  // namespace

void read_map_image(const std::string& data, const MapImage& map) {
  BlockReader in(data);
  in.read(map.cells->data(), sizeof(*map.cells));
  in.read(map.passable->data(), sizeof(*map.passable));
  in.read(map.actors->data(), sizeof(*map.actors));
}

std::string write_map_image(const MapImage& map) {
  std::string out;
  out.reserve(kMapFileSize);
  append(out, map.cells->data(), sizeof(*map.cells));
  append(out, map.passable->data(), sizeof(*map.passable));
  append(out, map.actors->data(), sizeof(*map.actors));
  return out;
}

void read_state_image(const std::string& data, const StateImage& state) {
  BlockReader in(data);
  in.read(state.flags->data(), sizeof(*state.flags));
  in.read(state.characters->data(), sizeof(*state.characters));
  in.read(state.party_slot2, 1);
  in.read(state.party_slot3, 1);
  in.read(state.saved_x, 1);
  in.read(state.saved_y, 1);
  // presence points to the whole two-dimensional array, so sizeof gives all its bytes, not one
  // row.
  in.read(state.presence, sizeof(*state.presence));
}

std::string write_state_image(const StateImage& state) {
  std::string out;
  out.reserve(kStateFileSize);
  append(out, state.flags->data(), sizeof(*state.flags));
  append(out, state.characters->data(), sizeof(*state.characters));
  append(out, state.party_slot2, 1);
  append(out, state.party_slot3, 1);
  append(out, state.saved_x, 1);
  append(out, state.saved_y, 1);
  append(out, state.presence, sizeof(*state.presence));
  return out;
}

}  // namespace tuvane
