// Fuzz target: the save slot's files over arbitrary bytes.
//
// The input is a state file ("mystate.sta", or "mystate_master.sta" of a new game); after a separator
// may follow the text of "midi.dat". Checks:
//  - the state reader fills its seven blocks in order from the bytes there are and leaves the rest
//    of memory as it was; bytes past the last block are ignored;
//  - the writer gives exactly 4,318 bytes, which read back into the same tables;
//  - the music line read from "midi.dat" is written as one line that reads back unchanged.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "game/data/binfiles.h"
#include "game/data/textfile.h"
#include "game/state.h"

namespace tuvane {
namespace {

constexpr std::string_view kSeparator = "\xFF\xFE\xFD\xFC";

struct Tables {
  std::array<uint8_t, 256> flags;
  std::array<tcharacter, kCharacterCount> characters;
  uint8_t slot2, slot3, x, y;
  uint8_t presence[kPresenceMaps][kActorCount];
  StateImage image() { return StateImage{&flags, &characters, &slot2, &slot3, &x, &y, &presence}; }
};

// Memory before the read: a pattern that no block of a file is likely to repeat by chance.
void fill_marks(Tables& t) {
  auto* p = reinterpret_cast<unsigned char*>(&t);
  for (std::size_t i = 0; i < sizeof t; ++i) p[i] = static_cast<unsigned char>(0xA5 ^ (i * 7));
}

}  // namespace
}  // namespace tuvane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tuvane;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t at = in.find(kSeparator);
  const std::string state(in.substr(0, at));
  const std::string music = at == std::string_view::npos ? std::string() : std::string(in.substr(at + 4));

  static Tables before, t, again;
  fill_marks(before);
  fill_marks(t);
  const std::string old_image = write_state_image(before.image());
  FUZZ_CHECK(old_image.size() == kStateFileSize);
  read_state_image(state, t.image());
  const std::string image = write_state_image(t.image());
  FUZZ_CHECK(image.size() == kStateFileSize);
  // The file's bytes where it has them, memory's where it ends.
  const std::size_t n = std::min(state.size(), kStateFileSize);
  FUZZ_CHECK(image.compare(0, n, state, 0, n) == 0);
  FUZZ_CHECK(image.compare(n, std::string::npos, old_image, n, std::string::npos) == 0);
  // What is written reads back into the same tables.
  fill_marks(again);
  read_state_image(image, again.image());
  FUZZ_CHECK(std::memcmp(&again, &t, sizeof t) == 0);

  TextReader reader(music);
  const bytes line = reader.read_string();
  FUZZ_CHECK(line.find('\r') == bytes::npos);
  TextWriter writer;
  writer.write_string(line);
  FUZZ_CHECK(writer.text() == line + "\r\n");
  TextReader back(writer.text());
  FUZZ_CHECK(back.read_string() == line);
  return 0;
}
