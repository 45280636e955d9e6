// Fuzz target: the MIDI length reader over arbitrary bytes.
//
// Checks: a file is either refused with a reason or timed; a timed piece has a positive time
// division, no more tracks than its header names, and takes at least a microsecond a quarter note
// (a tempo of 0 counts as the default tempo), so its length never falls below that bound.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "vcl/midi_length.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const vcl::MidiTiming t = vcl::ReadMidiTiming(bytes);
    FUZZ_CHECK(t.format >= 0 && t.format <= 2);
    FUZZ_CHECK(t.ticks_per_quarter > 0 && t.ticks_per_quarter < 0x8000);
    FUZZ_CHECK(size >= 14);
    const int header_tracks = (static_cast<std::uint8_t>(bytes[10]) << 8) | static_cast<std::uint8_t>(bytes[11]);
    FUZZ_CHECK(t.tracks == header_tracks);
    FUZZ_CHECK(t.last_tick >= 0);
    FUZZ_CHECK(t.last_event_us >= t.last_tick / t.ticks_per_quarter);
    FUZZ_CHECK(t.LastEventMs() >= 0);
  } catch (const vcl::Exception& e) {
    FUZZ_CHECK(std::string(e.what()).rfind("Not a valid MIDI file: ", 0) == 0);
  }
  return 0;
}
