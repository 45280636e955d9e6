#include "vcl/midi_synth.h"

#include <dlfcn.h>
#include <fluidsynth.h>

#include <algorithm>
#include <cstdio>

namespace vcl::audio {

namespace {

// Frames rendered at a time at the synthesiser's rate (a multiple of its own 64-frame block), and
// the size of the blocks a rendering is kept in: about 190 ms of music.
constexpr std::size_t kBlockFrames = 4096;
constexpr std::size_t kMaxBlocks = (std::size_t{MidiSynth::kMaxSeconds} * MidiSynth::kSynthRate + kBlockFrames - 1) / kBlockFrames;
constexpr std::size_t kTailBlocks = (std::size_t{MidiSynth::kTailSeconds} * MidiSynth::kSynthRate + kBlockFrames - 1) / kBlockFrames;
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

  ~Fluid() {
    if (synth) delete_fluid_synth(synth);
    if (settings) delete_fluid_settings(settings);
  }
};

// One piece's sound: blocks of kBlockFrames interleaved stereo frames at the synthesiser's rate.
// The worker fills the blocks in turn and then publishes the count of frames; the audio thread
// reads only the frames published. The table of blocks never moves (it has room for kMaxBlocks).
struct MidiSynth::Rendering {
  explicit Rendering(const std::string& m) : midi(m), blocks(kMaxBlocks) {}

  const std::int16_t* Frame(std::size_t k) const { return blocks[k / kBlockFrames].get() + 2 * (k % kBlockFrames); }

  const std::string midi;
  std::vector<std::unique_ptr<std::int16_t[]>> blocks;
  std::atomic<std::size_t> frames{0};    // frames rendered and published
  std::atomic<bool> complete{false};     // rendered to its end (not cancelled)
  std::atomic<bool> finished{false};     // the worker is done with it; set after the two above
  std::mutex mutex;                      // with done, for WaitRendered
  std::condition_variable done;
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
  return made;
}

MidiSynth::~MidiSynth() {
  StopWorker();
}

void MidiSynth::StopWorker() {
  if (!worker_.joinable()) return;
  cancel_ = true;
  worker_.join();
  cancel_ = false;
}

void MidiSynth::Render(Fluid& fluid, Rendering& rendering, const std::atomic<bool>& cancel) {
  OneOpenMpThread one;  // should the library want a team of threads here, it gets none
  // Nothing of a piece rendered before (and cancelled) rings into this one: the reset releases what
  // still sounds, and its last notes are rendered to their end (kTailSeconds at most) and dropped.
  std::vector<float> left(kBlockFrames), right(kBlockFrames);
  fluid_synth_system_reset(fluid.synth);
  for (std::size_t b = 0; b < kTailBlocks && fluid_synth_get_active_voice_count(fluid.synth) > 0; ++b) {
    if (cancel.load(std::memory_order_relaxed)) break;
    fluid_synth_write_float(fluid.synth, static_cast<int>(kBlockFrames), left.data(), 0, 1, right.data(), 0, 1);
  }
  fluid_player_t* player = new_fluid_player(fluid.synth);
  bool complete = true;  // a piece the player cannot take is rendered as silence
  if (player && fluid_player_add_mem(player, rendering.midi.data(), rendering.midi.size()) == FLUID_OK &&
      fluid_player_play(player) == FLUID_OK) {
    std::size_t tail = 0;  // blocks rendered after the piece's last event
    for (std::size_t b = 0;; ++b) {
      if (cancel.load(std::memory_order_relaxed)) {
        complete = false;
        break;
      }
      if (fluid_player_get_status(player) != FLUID_PLAYER_PLAYING) {
        if (fluid_synth_get_active_voice_count(fluid.synth) == 0 || tail == kTailBlocks) break;
        ++tail;
      }
      if (b == kMaxBlocks) break;  // kMaxSeconds of sound: the piece ends there
      fluid_synth_write_float(fluid.synth, static_cast<int>(kBlockFrames), left.data(), 0, 1, right.data(), 0, 1);
      auto block = std::make_unique<std::int16_t[]>(2 * kBlockFrames);
      for (std::size_t k = 0; k < kBlockFrames; ++k) {
        block[2 * k] = ToSample(left[k]);
        block[2 * k + 1] = ToSample(right[k]);
      }
      rendering.blocks[b] = std::move(block);
      rendering.frames.store((b + 1) * kBlockFrames, std::memory_order_release);
    }
  }
  if (player) delete_fluid_player(player);
  {
    std::lock_guard<std::mutex> lock(rendering.mutex);
    rendering.complete = complete;
    rendering.finished = true;
  }
  rendering.done.notify_all();
}

void MidiSynth::Load(const std::string& midi) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = State::kHalted;
    position_ = 0;
    if (piece_ && piece_->midi == midi) return;  // rendered, or being rendered
  }
  StopWorker();
  std::shared_ptr<Rendering> kept = previous_ && previous_->midi == midi ? previous_ : nullptr;
  std::shared_ptr<Rendering> next = kept ? kept : std::make_shared<Rendering>(midi);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    previous_ = piece_ && piece_->complete ? piece_ : nullptr;  // a cancelled rendering is dropped
    piece_ = next;
  }
  if (!kept) worker_ = std::thread([this, next] { Render(*fluid_, *next, cancel_); });
}

void MidiSynth::Restart() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!piece_) return;
  position_ = 0;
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
  state_ = State::kHalted;
}

bool MidiSynth::WaitRendered(std::chrono::milliseconds timeout) {
  std::shared_ptr<Rendering> r;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    r = piece_;
  }
  if (!r) return false;
  std::unique_lock<std::mutex> lock(r->mutex);
  return r->done.wait_for(lock, timeout, [&] { return r->finished.load(); }) && r->complete;
}

bool MidiSynth::MixInto(std::int16_t* samples, std::size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ == State::kPaused) return true;  // as paused music does, it keeps the device awake
  if (state_ != State::kPlaying || !piece_) return false;
  const Rendering& r = *piece_;
  const bool finished = r.finished.load(std::memory_order_acquire);  // then frames is the last count
  const std::size_t frames = r.frames.load(std::memory_order_acquire);
  if (finished && position_ / 2 >= frames) return false;  // the piece has ended and nothing rings
  // Each rendered frame k gives two output frames: the midpoint from the frame before, then k. What
  // is not rendered yet is mixed from the next buffer on.
  const std::size_t n = std::min(count / kOutputChannels, 2 * frames - position_);
  static const std::int16_t kSilence[2] = {0, 0};
  for (std::size_t i = 0; i < n; ++i, ++position_) {
    const std::size_t k = position_ / 2;
    const std::int16_t* at = r.Frame(k);
    int left = at[0], right = at[1];
    if (position_ % 2 == 0) {
      const std::int16_t* before = k > 0 ? r.Frame(k - 1) : kSilence;
      left = (before[0] + left) / 2;
      right = (before[1] + right) / 2;
    }
    std::int16_t* out = samples + kOutputChannels * i;
    out[0] = static_cast<std::int16_t>(std::clamp(out[0] + left, -32768, 32767));
    out[1] = static_cast<std::int16_t>(std::clamp(out[1] + right, -32768, 32767));
  }
  return true;
}

}  // namespace vcl::audio
