#include "vcl/mediaplayer.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include "vcl/audio_device.h"
#include "vcl/clock.h"
#include "vcl/files.h"
#include "vcl/midi_synth.h"
#include "vcl/music_length.h"
#include "vcl/timers.h"

namespace vcl {

namespace {

// A piece never restarts sooner than this after its start, however short its file says it is.
constexpr std::int64_t kShortestPieceMs = 100;

std::string ReadFileBytes(const std::string& path) {
  return ReadRegularFile(path, std::size_t{64} << 20);
}

Mix_MusicType MixerType(MusicKind kind) {
  switch (kind) {
    case MusicKind::kWave:
      return MUS_WAV;
    case MusicKind::kOggVorbis:
      return MUS_OGG;
    case MusicKind::kOggOpus:
      return MUS_OPUS;
    case MusicKind::kMidi:
      break;
  }
  return MUS_MID;
}

[[noreturn]] void NotOpen() {
  throw Exception("The media player has no file open");
}

}  // namespace

struct TMediaPlayer::Impl {
  // What the sound is doing (SDL_mixer's for WAV and Ogg, the synthesiser's for MIDI): the sound
  // may ring on after the piece's last event.
  enum class Sound { kHalted, kPlaying, kPaused };

  TMediaPlayer* owner;
  std::shared_ptr<audio::Device> device = audio::Device::Acquire();
  std::optional<bool> wait;
  std::optional<bool> notify;

  bool open = false;
  std::string bytes;  // the open file, which the synthesiser plays from memory
  std::int64_t length = 0;
  Mix_Music* music = nullptr;
  bool midi = false;  // the open piece is MIDI, played by synth
  Sound sound = Sound::kHalted;
  // Made at the first MIDI piece opened with a device, and kept; null without a soundfont.
  std::unique_ptr<audio::MidiSynth> synth;
  bool synth_made = false;

  bool playing = false;
  std::int64_t started_at = 0;    // clock time of the play's start
  std::int64_t started_from = 0;  // position it started from
  std::int64_t position = 0;      // position while not playing
  bool notify_pending = false;    // the play runs with a notification asked for

  TTimer end_timer;
  TTimer post_timer;
  std::deque<TMPNotifyValues> posted;
  TMPNotifyValues value = TMPNotifyValues::nvSuccessful;

  explicit Impl(TMediaPlayer* o) : owner(o) {
    for (TTimer* t : {&end_timer, &post_timer}) t->Enabled = false;
    end_timer.OnTimer = [this](TObject*) { EndOfPiece(); };
    post_timer.OnTimer = [this](TObject*) { DeliverPosted(); };
  }

  ~Impl() {
    end_timer.Enabled = false;
    post_timer.Enabled = false;
    posted.clear();
    device->Wake();  // before every call into the mixer: a sleeping device holds its lock
    if (music) Mix_FreeMusic(music);
    if (synth) device->RemoveSource(synth.get());
  }

  bool live() const { return !device->silent(); }

  // The flags of this command, the defaults where none was set; they are used up.
  std::pair<bool, bool> TakeFlags(bool default_wait, bool default_notify) {
    const std::pair<bool, bool> flags{wait.value_or(default_wait), notify.value_or(default_notify)};
    wait.reset();
    notify.reset();
    return flags;
  }

  std::int64_t Position() const {
    if (!playing) return position;
    return std::min(length, started_from + (CurrentClock().Milliseconds() - started_at));
  }

  void Deliver(TMPNotifyValues v) {
    value = v;
    if (owner->OnNotify) owner->OnNotify(owner);
  }

  void Post(TMPNotifyValues v) {
    posted.push_back(v);
    if (!post_timer.Enabled) {
      post_timer.Interval = 1;
      post_timer.Enabled = true;
    }
  }

  void DeliverPosted() {
    post_timer.Enabled = false;
    while (!posted.empty()) {
      const TMPNotifyValues v = posted.front();
      posted.pop_front();
      Deliver(v);
    }
  }

  void ArmEnd(std::int64_t remaining) {
    end_timer.Enabled = false;
    end_timer.Interval = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(remaining, 1, std::numeric_limits<std::uint32_t>::max()));
    end_timer.Enabled = true;
  }

  // The piece has reached its last event: it has played to its end. direct delivers the
  // notification now (from the end timer), otherwise it is posted (at the end of a waiting play).
  void Finish(bool direct) {
    end_timer.Enabled = false;
    if (!playing) return;
    playing = false;
    position = length;
    if (!notify_pending) return;
    notify_pending = false;
    if (!direct) return Post(TMPNotifyValues::nvSuccessful);
    DeliverPosted();  // reports posted before this one come first
    Deliver(TMPNotifyValues::nvSuccessful);
  }

  void EndOfPiece() { Finish(true); }

  // Cuts the play short at its current position; a notification it asked for reports nvAborted.
  void Interrupt() {
    if (!playing) return;
    position = Position();
    playing = false;
    end_timer.Enabled = false;
    if (notify_pending) {
      notify_pending = false;
      Post(TMPNotifyValues::nvAborted);
    }
  }

  void CloseFile() {
    Interrupt();
    if (music) {
      device->Wake();
      Mix_FreeMusic(music);  // halts it when it is sounding
      music = nullptr;
    }
    if (midi && synth) synth->Halt();
    midi = false;
    sound = Sound::kHalted;
    open = false;
    bytes.clear();
    length = 0;
    position = 0;
  }

  void OpenFile(const std::string& path) {
    std::string data = ReadFileBytes(path);
    MusicInfo info;
    try {
      info = ReadMusicInfo(data);
    } catch (const Exception& e) {
      throw Exception("Cannot open \"" + path + "\": " + e.Message());
    }
    bytes = std::move(data);
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
      bytes.clear();
      throw Exception("Cannot open \"" + path + "\": the file is too large");
    }
    if (live() && info.kind == MusicKind::kMidi) {
      if (audio::MidiSynth* s = Synth()) s->Load(bytes);
    } else if (live()) {
      device->Wake();
      SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
      music = rw ? Mix_LoadMUSType_RW(rw, MixerType(info.kind), 1) : nullptr;
      if (!music) {
        const std::string why = Mix_GetError();
        bytes.clear();
        throw Exception("Cannot open \"" + path + "\": " + why);
      }
    }
    open = true;
    midi = info.kind == MusicKind::kMidi;
    length = std::max(info.length_ms, kShortestPieceMs);
    position = 0;
    sound = Sound::kHalted;
  }

  // The synthesiser, made now if it has not been.
  audio::MidiSynth* Synth() {
    if (!synth_made) {
      synth_made = true;
      synth = audio::MidiSynth::Make(audio::ChooseSoundFont());
      if (synth) device->AddSource(synth.get(), true);
    }
    return synth.get();
  }

  void StartSound(std::int64_t from) {
    if (!live()) return;
    device->Wake();
    if (midi) {
      if (!synth) return;
      if (from == 0 || sound == Sound::kHalted) {
        synth->Restart();
      } else {
        synth->Resume();
      }
    } else {
      if (from == 0 || sound == Sound::kHalted) {
        if (Mix_PlayMusic(music, 1) < 0)
          throw Exception(std::string("Cannot play the piece: ") + Mix_GetError());
      }
      Mix_ResumeMusic();
    }
    sound = Sound::kPlaying;
  }
};

TMediaPlayer::TMediaPlayer() : impl_(std::make_unique<Impl>(this)) {}

TMediaPlayer::~TMediaPlayer() = default;

void TMediaPlayer::SetWait(bool wait) {
  impl_->wait = wait;
}
void TMediaPlayer::SetNotify(bool notify) {
  impl_->notify = notify;
}

void TMediaPlayer::Open() {
  const auto [wait, notify] = impl_->TakeFlags(true, false);
  if (impl_->open) impl_->CloseFile();
  impl_->OpenFile(FileName);
  if (notify) impl_->Post(TMPNotifyValues::nvSuccessful);
}

void TMediaPlayer::Close() {
  const auto [wait, notify] = impl_->TakeFlags(true, false);
  if (!impl_->open) return;
  impl_->CloseFile();
  if (notify) impl_->Post(TMPNotifyValues::nvSuccessful);
}

void TMediaPlayer::Play() {
  const auto [wait, notify] = impl_->TakeFlags(false, true);
  Impl& p = *impl_;
  if (!p.open) NotOpen();
  if (p.playing) {
    // Goes on playing; a new notification takes the place of the one asked for before.
    if (notify) {
      if (p.notify_pending) p.Post(TMPNotifyValues::nvSuperseded);
      p.notify_pending = true;
    }
  } else {
    std::int64_t from = p.position;
    if (from >= p.length) {
      if (!AutoRewind) {
        if (notify) p.Post(TMPNotifyValues::nvSuccessful);  // nothing is left to play
        return;
      }
      from = 0;
    }
    p.StartSound(from);
    p.playing = true;
    p.started_at = CurrentClock().Milliseconds();
    p.started_from = from;
    p.position = from;
    p.notify_pending = notify;
    p.ArmEnd(p.length - from);
  }
  if (wait) {
    const std::int64_t remaining = p.length - p.Position();
    if (remaining > 0) CurrentClock().Sleep(static_cast<std::uint32_t>(remaining));
    p.Finish(false);
  }
}

void TMediaPlayer::Stop() {
  const auto [wait, notify] = impl_->TakeFlags(true, false);
  Impl& p = *impl_;
  if (!p.open) NotOpen();
  if (p.playing) {
    p.Interrupt();
    p.device->Wake();
    if (p.midi) {
      if (p.synth) p.synth->Pause();
    } else if (p.live()) {
      Mix_PauseMusic();
    }
    p.sound = Impl::Sound::kPaused;
  } else if (p.sound == Impl::Sound::kPlaying) {
    // The piece has ended and its last notes still ring: silence them.
    p.device->Wake();
    if (p.midi) {
      if (p.synth) p.synth->Halt();
    } else if (p.live()) {
      Mix_HaltMusic();
    }
    p.sound = Impl::Sound::kHalted;
  }
  if (notify) p.Post(TMPNotifyValues::nvSuccessful);
}

TMPNotifyValues TMediaPlayer::NotifyValue() const {
  return impl_->value;
}
bool TMediaPlayer::Playing() const {
  return impl_->playing;
}
long TMediaPlayer::LengthMs() const {
  return static_cast<long>(impl_->length);
}
long TMediaPlayer::PositionMs() const {
  return static_cast<long>(impl_->Position());
}
bool TMediaPlayer::Silent() const {
  return !impl_->live();
}

void PlayLoopedFromProgramFolder(TMediaPlayer& player, const std::string& name) {
  const auto path = FindInProgramFolder(name);
  if (!path) {
    player.Close();
    throw EFOpenError("Cannot open file \"" + name + "\".");
  }
  player.FileName = *path;
  player.Open();
  player.SetWait(false);
  player.SetNotify(true);
  player.AutoRewind = true;
  player.Play();
}

}  // namespace vcl
