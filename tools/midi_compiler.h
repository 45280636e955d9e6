#pragma once
// Music: pieces written as notes in text (content/music/NAME.notes) compiled to Standard MIDI Files
// (format 1, 480 ticks a quarter note).
//
// The language. A '#' that begins a word starts a comment to the end of the line.
//
// Head of the file, before the first section:
//   title Battle at the Gate     the piece's name (track name of the first track); optional
//   tempo 152                    quarter notes a minute at the start (default 120; decimals allowed)
//   time 4/4                     time signature for the whole piece (default 4/4)
//
// Sections: each runs from its header line to the next header line.
//   track NAME channel=C program=P volume=V pan=N
//       a track of the piece. C is the MIDI channel 1..16 (10 = General MIDI drums); P the General
//       MIDI program 1..128 as numbered in the GM list (1 = Acoustic Grand Piano; default 1);
//       volume 0..127 (default 100) and pan 0..127 (64 = centre, the default) are optional.
//   pattern NAME
//       a sequence of items that tracks (and other patterns) play with @NAME.
//
// Items of a track or pattern body, separated by white space, over as many lines as you like:
//   c4  f#3  bb2  n36      a note: letter a-g, optional '#' (sharp) or 'b' (flat), octave -1..9
//                          (c4 = middle C = MIDI 60, a4 = 69), or n and a MIDI note number 0..127
//   kick snare hat ...     General MIDI drum names for channel 10: kick 36, rim 37, snare 38,
//                          clap 39, snare2 40, floor_tom 41, hat 42, low_tom 45, pedal_hat 44,
//                          open_hat 46, mid_tom 47, high_tom 50, crash 49, ride 51, ride_bell 53,
//                          tambourine 54, splash 55, cowbell 56, crash2 57, shaker 70, triangle 81
//   c4/8  e4/4.  g4/2+8    a duration after '/': 1 2 4 8 16 32 64 (whole, half, quarter, ...), a
//                          '.' for each dot, 't' for a triplet (two thirds), '+' adds lengths.
//                          A note without a duration takes the last duration written in this track
//                          (a quarter at the start)
//   c5/2~ c5/8             '~' ties a note to the next one, which must have the same pitch
//   r  r/2                 a rest
//   [c4 e4 g4]/2           a chord: the notes start together and share the duration after ']'
//   |                      a bar line: a check that the track stands exactly at the start of a bar
//   repeat 4 { ... }       plays the items in braces 4 times
//   @groove  @riff+5  @riff-12   plays a pattern, transposed by that many semitones
//   vel=90                 velocity 1..127 of the following notes (default 100)
//   gate=80                following notes sound for this share (per cent) of their length
//                          (default 100: until the next note)
//   tempo=140              a tempo change at this point of the piece
//   volume=90  pan=40  program=49   controller and program changes at this point
//
// Every track must be a whole number of bars long. Every track ends at the end of the piece (the
// longest track), which is therefore a bar line: the last note-offs and every End-of-Track event
// lie exactly there, so a piece played again from the top loops without a gap.
//
// The file written: MThd (format 1, tracks, 480); track 1 holds the title, the time signature and
// the tempo changes; then one track a section "track", in order of the file, with its name, program
// change, volume (controller 7) and pan (controller 10) at tick 0, then its notes (note-on 9n,
// note-off 8n with velocity 64; no running status). At the same tick note-offs come before other
// events and note-ons come last.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/bytes.h"

namespace content {

inline constexpr int kTicksPerQuarter = 480;

// A variable-length quantity of a MIDI file: 7 bits a byte, most significant first, the high bit
// set on every byte but the last. Values above 0x0FFFFFFF throw std::out_of_range.
Bytes EncodeVlq(std::uint32_t value);

struct CompiledMidi {
  Bytes bytes;
  std::uint32_t end_tick = 0;
  int bars = 0;
  double seconds = 0;
};

// Compiles a piece; faults throw SourceError naming `file` and the line.
CompiledMidi CompileMidi(const std::string& text, const std::string& file);

struct MidiTrackInfo {
  std::string name;
  std::size_t events = 0;
  std::size_t notes = 0;
  std::size_t unmatched_note_ons = 0;  // note-ons never switched off before the track's end
  int lowest = -1;
  int highest = -1;
  std::vector<int> channels;   // 1..16, in order of first use
  std::vector<int> programs;   // 1..128, in order
  std::uint32_t end_tick = 0;  // tick of its End-of-Track
  std::uint32_t last_note_off_tick = 0;
  bool ends_with_end_of_track = false;
};

struct MidiFileInfo {
  int format = 0;
  int division = 0;
  std::vector<MidiTrackInfo> tracks;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> tempos;  // (tick, microseconds a quarter)
  int time_numerator = 4;
  int time_denominator = 4;
  std::uint32_t end_tick = 0;  // the latest End-of-Track
  // Seconds from the start to a tick, by the tempo map.
  double SecondsAt(std::uint32_t tick) const;
};

// Reads a Standard MIDI File (running status understood). Throws std::runtime_error on a damaged file.
MidiFileInfo ReadMidi(const Bytes& bytes);

// A readable summary of a MIDI file: header, tempo map, length, and each track.
std::string DescribeMidi(const Bytes& bytes);

}  // namespace content
