#pragma once
// What a music file holds, told from its contents (never from its name), and how long it plays:
// a Standard MIDI File (its last event, by its tempo map), a WAV file (its data at its byte rate),
// or an Ogg file of Vorbis or Opus audio (its last page's sample position at its rate).
#include <cstdint>
#include <string>

#include "vcl/types.h"

namespace vcl {

enum class MusicKind { kMidi, kWave, kOggVorbis, kOggOpus };

struct MusicInfo {
  MusicKind kind = MusicKind::kMidi;
  std::int64_t length_ms = 0;
};

// Throws Exception for a file of another kind, or one too damaged to time.
MusicInfo ReadMusicInfo(const std::string& bytes);

}  // namespace vcl
