#pragma once
// Private to vcl/: the synthesiser that plays the media player's MIDI pieces into the audio device.
//
// A software synthesiser (FluidSynth) with the General MIDI soundfont of ChooseSoundFont, rendering
// at 22,050 Hz without effects (straight-line interpolation, 64 voices) and doubled to the output's
// 44.1 kHz, some 190 ms ahead: well under half the work of its default set-up at the output rate.
// The piece's player runs on the rendered samples' own clock, so no timer thread runs: the piece
// advances only as it is rendered, and a paused piece stands still.
//
// The soundfont is loaded once, when the synthesiser is made (never on the audio thread). Every
// control call may come from the GUI thread while the audio thread mixes: both take the
// synthesiser's own lock.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vcl/audio_device.h"

namespace vcl::audio {

class MidiSynth : public Source {
 public:
  static constexpr int kSynthRate = kRate / 2;

  // A synthesiser with the soundfont at path; nullptr, with one line on standard error, when there
  // is none (path empty) or it cannot be loaded.
  static std::unique_ptr<MidiSynth> Make(const std::string& soundfont);
  ~MidiSynth() override;
  MidiSynth(const MidiSynth&) = delete;
  MidiSynth& operator=(const MidiSynth&) = delete;

  // Takes the piece (a Standard MIDI File, copied) in place of the one before, halted at its start.
  void Load(const std::string& midi);
  // Plays the piece from its start, silencing whatever still sounds.
  void Restart();
  // Pauses the piece where it is (nothing sounds) and goes on from there.
  void Pause();
  void Resume();
  // Silences the piece and what still rings of it; a later Restart plays it again.
  void Halt();

  // Adds the piece's sound, saturating; returns whether it sounds (playing, or notes still ring).
  bool MixInto(std::int16_t* samples, std::size_t count) override;

 private:
  struct Fluid;
  enum class State { kHalted, kPlaying, kPaused };
  MidiSynth() = default;
  void Drain();        // drops what is rendered and not yet mixed; under mutex_
  void RenderAhead();  // renders the next samples into ready_ once all of it is mixed; under mutex_

  std::mutex mutex_;
  std::unique_ptr<Fluid> fluid_;
  std::string midi_;
  State state_ = State::kHalted;
  // Rendered at the synthesiser's rate, then ready_ in the output's format (interleaved stereo at
  // 44.1 kHz), of which read_ values have been mixed; the last frame rendered.
  std::vector<float> left_, right_;
  std::vector<std::int16_t> ready_;
  std::size_t read_ = 0;
  float last_left_ = 0, last_right_ = 0;
};

}  // namespace vcl::audio
