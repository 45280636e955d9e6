#include "vcl/midi_synth.h"

#include <dlfcn.h>
#include <fluidsynth.h>

#include <algorithm>
#include <cstdio>

namespace vcl::audio {

namespace {

// Frames rendered at a time at the synthesiser's rate (a multiple of its own 64-frame block): about
// 190 ms of music rendered at every 8th output buffer costs much less than a little at each one,
// the synthesiser's data being fetched into the caches once for all of it. Nothing waits for it:
// a piece starts, pauses, goes on and halts at the buffer of the call.
constexpr std::size_t kAheadFrames = 4096;
// The synthesiser's output level: a piece sounds as loud as through SDL_mixer's MIDI player.
constexpr double kGain = 1.2;

// The library loads a soundfont's samples on a team of OpenMP threads, one a core, which then stay
// for the life of the process; with a team of one the loading thread does it alone.
class OneOpenMpThread {
 public:
  OneOpenMpThread() {
    get_ = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "omp_get_max_threads"));
    set_ = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
    if (!get_ || !set_) return;
    before_ = get_();
    set_(1);
  }
  ~OneOpenMpThread() {
    if (get_ && set_) set_(before_);
  }
  OneOpenMpThread(const OneOpenMpThread&) = delete;
  OneOpenMpThread& operator=(const OneOpenMpThread&) = delete;

 private:
  int (*get_)() = nullptr;
  void (*set_)(int) = nullptr;
  int before_ = 1;
};

// The library's own messages go nowhere; ours say what matters in one line.
void SilenceLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, nullptr, nullptr);
  });
}

void ReportNoSoundFont(const std::string& why) {
  std::fprintf(stderr, "tuvane: %s; MIDI music is silent\n", why.c_str());
}

std::int16_t ToSample(float value) {
  return static_cast<std::int16_t>(std::clamp(value * 32768.0f, -32768.0f, 32767.0f));
}

}  // namespace

struct MidiSynth::Fluid {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_player_t* player = nullptr;  // the piece, while it plays or is paused

  ~Fluid() {
    DropPlayer();
    if (synth) delete_fluid_synth(synth);
    if (settings) delete_fluid_settings(settings);
  }
  void DropPlayer() {
    if (player) delete_fluid_player(player);
    player = nullptr;
  }
};

std::unique_ptr<MidiSynth> MidiSynth::Make(const std::string& soundfont) {
  SilenceLibraryLog();
  if (soundfont.empty()) {
    ReportNoSoundFont("no soundfont found");
    return nullptr;
  }
  std::unique_ptr<MidiSynth> made(new MidiSynth());
  auto fluid = std::make_unique<Fluid>();
  fluid->settings = new_fluid_settings();
  if (!fluid->settings) {
    ReportNoSoundFont("the synthesiser cannot start");
    return nullptr;
  }
  fluid_settings_t* s = fluid->settings;
  fluid_settings_setnum(s, "synth.sample-rate", kSynthRate);
  fluid_settings_setnum(s, "synth.gain", kGain);
  // Reverb would add about a tenth to the work (and take the viewer idling with its music over 2 %
  // of a core), chorus a little more: both are left out.
  fluid_settings_setint(s, "synth.reverb.active", 0);
  fluid_settings_setint(s, "synth.chorus.active", 0);
  fluid_settings_setint(s, "synth.polyphony", 64);
  fluid_settings_setint(s, "synth.cpu-cores", 1);     // no worker threads
  fluid_settings_setint(s, "synth.threadsafe-api", 0);  // our own lock guards every call
  fluid_settings_setint(s, "synth.lock-memory", 0);
  fluid_settings_setstr(s, "player.timing-source", "sample");  // no timer thread
  fluid->synth = new_fluid_synth(s);
  if (!fluid->synth) {
    ReportNoSoundFont("the synthesiser cannot start");
    return nullptr;
  }
  int loaded;
  {
    OneOpenMpThread one;
    loaded = fluid_synth_sfload(fluid->synth, soundfont.c_str(), 1);
  }
  if (loaded == FLUID_FAILED) {
    ReportNoSoundFont("cannot load the soundfont \"" + soundfont + "\"");
    return nullptr;
  }
  fluid_synth_set_interp_method(fluid->synth, -1, FLUID_INTERP_LINEAR);
  made->fluid_ = std::move(fluid);
  made->left_.resize(kAheadFrames);
  made->right_.resize(kAheadFrames);
  made->ready_.resize(kAheadFrames * 2 * kOutputChannels);
  made->read_ = made->ready_.size();
  return made;
}

MidiSynth::~MidiSynth() = default;

void MidiSynth::Drain() {
  read_ = ready_.size();
  last_left_ = last_right_ = 0;
}

void MidiSynth::Load(const std::string& midi) {
  std::lock_guard<std::mutex> lock(mutex_);
  fluid_->DropPlayer();
  Drain();
  midi_ = midi;
  state_ = State::kHalted;
}

void MidiSynth::Restart() {
  std::lock_guard<std::mutex> lock(mutex_);
  fluid_->DropPlayer();
  fluid_synth_system_reset(fluid_->synth);  // what rang of the play before ends now
  fluid_->player = new_fluid_player(fluid_->synth);
  if (!fluid_->player) {
    state_ = State::kHalted;
    return;
  }
  fluid_player_add_mem(fluid_->player, midi_.data(), midi_.size());
  fluid_player_play(fluid_->player);
  Drain();
  state_ = State::kPlaying;
}

void MidiSynth::Pause() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ == State::kPlaying) state_ = State::kPaused;
}

void MidiSynth::Resume() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ == State::kPaused) state_ = State::kPlaying;
}

void MidiSynth::Halt() {
  std::lock_guard<std::mutex> lock(mutex_);
  fluid_->DropPlayer();
  Drain();
  state_ = State::kHalted;
}

void MidiSynth::RenderAhead() {
  fluid_synth_write_float(fluid_->synth, static_cast<int>(kAheadFrames), left_.data(), 0, 1, right_.data(), 0, 1);
  // Each rendered frame x gives two output frames: the midpoint from the frame before, then x.
  for (std::size_t k = 0; k < kAheadFrames; ++k) {
    const float l = left_[k], r = right_[k];
    std::int16_t* out = ready_.data() + 4 * k;
    out[0] = ToSample(0.5f * (last_left_ + l));
    out[1] = ToSample(0.5f * (last_right_ + r));
    out[2] = ToSample(l);
    out[3] = ToSample(r);
    last_left_ = l;
    last_right_ = r;
  }
  read_ = 0;
}

bool MidiSynth::MixInto(std::int16_t* samples, std::size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ == State::kPaused) return true;  // as paused music does, it keeps the device awake
  if (state_ != State::kPlaying) return false;
  if (read_ == ready_.size() && fluid_player_get_status(fluid_->player) != FLUID_PLAYER_PLAYING &&
      fluid_synth_get_active_voice_count(fluid_->synth) == 0) {
    return false;  // the piece has ended and nothing rings any more
  }
  std::size_t done = 0;
  while (done < count) {
    if (read_ == ready_.size()) RenderAhead();
    const std::size_t n = std::min(count - done, ready_.size() - read_);
    const std::int16_t* in = ready_.data() + read_;
    std::int16_t* out = samples + done;
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int16_t>(std::clamp(out[i] + in[i], -32768, 32767));
    done += n;
    read_ += n;
  }
  return true;
}

}  // namespace vcl::audio
