#pragma once
// The timing of a Standard MIDI File: when its last event falls, read from the file's tempo map.
#include <cstdint>
#include <string>

#include "vcl/types.h"

namespace vcl {

struct MidiTiming {
  int format = 0;              // 0, 1 or 2
  int tracks = 0;              // track chunks read
  int ticks_per_quarter = 0;   // the file's time division
  std::int64_t last_tick = 0;  // tick of the last event of any track (its end-of-track included)
  std::int64_t last_event_us = 0;
  // The time of the last event, rounded to the millisecond.
  std::int64_t LastEventMs() const { return (last_event_us + 500) / 1000; }
};

// Reads the header and every track of a Standard MIDI File held in bytes. Tempo changes in any track
// apply to all tracks (a tempo map as a sequencer plays it); without one the tempo is 120 beats a
// minute, and a tempo of 0 (no valid tempo) reads as that. Throws Exception for a file that is no MIDI file, is truncated or malformed, or uses SMPTE
// time division (the synthesiser does not play that at its true speed).
MidiTiming ReadMidiTiming(const std::string& bytes);

}  // namespace vcl
