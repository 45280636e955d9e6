#pragma once
// Private to vcl/: the synthesiser that plays the media player's MIDI pieces into the audio device.
//
// A software synthesiser (FluidSynth) with the General MIDI soundfont of ChooseSoundFont, rendering
// at 22,050 Hz without effects (straight-line interpolation, 64 voices), doubled to the output's
// 44.1 kHz as it is mixed: well under half the work of its default set-up at the output rate.
//
// Each piece is rendered once and its sound kept: Load starts a worker thread that plays the whole
// piece through the synthesiser as fast as it can, from its start to its last event and on until no
// voice sounds (at most kTailSeconds more), into blocks of 16-bit stereo frames at 22,050 Hz, and then
// ends. The audio thread only mixes from those frames at the play position, so a looping piece
// costs nothing more to render once its first play is rendered: Restart goes back to its first
// frame, Pause and Resume keep the position, Halt silences it. While the first rendering is under
// way the audio thread never waits for it: where the frames it needs are not rendered yet (in the
// first milliseconds of a piece) it mixes nothing more in that buffer and goes on from the same
// frame in the next, so the piece starts those few milliseconds late but loses nothing. The
// renderings of the last two pieces are kept (the game alternates its field and battle music), and
// a piece that would sound longer than kMaxSeconds is rendered, and sounds, only that far: a
// rendering takes 88 KB a second of sound (10.6 MB for a piece of two minutes, 53 MB at most).
//
// The soundfont is loaded once, when the synthesiser is made (never on the audio thread); after
// that only the worker calls the synthesiser, one worker at a time: Load and the destructor cancel
// the running one (it looks between blocks) and join it. Control calls come from one thread (the
// GUI thread) while the audio thread mixes: both take the synthesiser's own lock, which the worker
// never takes (it publishes its frames with an atomic count).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vcl/audio_device.h"

namespace vcl::audio {

class MidiSynth : public Source {
 public:
  static constexpr int kSynthRate = kRate / 2;
  static constexpr int kMaxSeconds = 10 * 60;  // the longest sound a piece is rendered to
  static constexpr int kTailSeconds = 4;       // the longest its last notes ring after its end

  // A synthesiser with the soundfont at path; nullptr, with one line on standard error, when there
  // is none (path empty) or it cannot be loaded.
  static std::unique_ptr<MidiSynth> Make(const std::string& soundfont);
  ~MidiSynth() override;
  MidiSynth(const MidiSynth&) = delete;
  MidiSynth& operator=(const MidiSynth&) = delete;

  // Takes the piece (a Standard MIDI File, copied) in place of the one before, halted at its start,
  // and starts rendering it unless it is one of the last two pieces loaded.
  void Load(const std::string& midi);
  // Plays the piece from its start, silencing whatever still sounds.
  void Restart();
  // Pauses the piece where it is (nothing sounds) and goes on from there.
  void Pause();
  void Resume();
  // Silences the piece and what still rings of it; a later Restart plays it again.
  void Halt();
  // Waits at most timeout for the piece loaded last to be rendered to its end; whether it is.
  bool WaitRendered(std::chrono::milliseconds timeout);

  // Adds the piece's sound, saturating; returns whether it sounds (playing, or notes still ring).
  bool MixInto(std::int16_t* samples, std::size_t count) override;

 private:
  struct Fluid;
  struct Rendering;
  enum class State { kHalted, kPlaying, kPaused };
  MidiSynth() = default;
  void StopWorker();  // cancels the worker and joins it; not under mutex_
  static void Render(Fluid& fluid, Rendering& rendering, const std::atomic<bool>& cancel);

  std::unique_ptr<Fluid> fluid_;  // only the worker touches it, once there is one
  std::thread worker_;
  std::atomic<bool> cancel_{false};

  std::mutex mutex_;
  std::shared_ptr<Rendering> piece_;     // the piece loaded, rendered or being rendered
  std::shared_ptr<Rendering> previous_;  // the one before, rendered to its end, or null
  State state_ = State::kHalted;
  std::size_t position_ = 0;  // in output frames (44.1 kHz) from the piece's start
};

}  // namespace vcl::audio
