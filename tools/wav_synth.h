#pragma once
// Sound effects: 16-bit mono PCM WAV files, synthesised from a small text description.
//
// A sound source (content/sounds/NAME.txt, compiled to NAME.wav) is a list of lines; '#' begins a
// comment. Times are in milliseconds, frequencies in hertz.
//
//   rate 22050          samples a second (8000..96000; default 22050)
//   length 200          length of the whole sound (required)
//   peak 0.8            the loudest sample after mixing, as a share of full scale (default 0.8)
//   fade 1 5            fade-in and fade-out of the whole sound (default 1 and 5), against clicks
//
//   layer square        starts a layer: sine, square, triangle, saw or noise; the layers are summed
//     start 0           when the layer begins (default 0)
//     length 120        how long it lasts (default: to the end of the sound)
//     freq 330 70       pitch, gliding exponentially from the first to the second value (not for noise)
//     glide 60          time the glide takes (default: the layer's length); the pitch then holds
//     duty 0.3          share of a square period that is high (default 0.5)
//     level 0.6         loudness of the layer (default 1)
//     attack 1          linear rise at the start (default 1)
//     decay 60          exponential fall after the attack: the level drops to 1/e in this time
//                       (default 0: no fall)
//     release 10        linear fall to silence at the layer's end (default 10)
//     lowpass 2500      one-pole low-pass filter at this corner (default off)
//     highpass 800      one-pole high-pass filter at this corner (default off)
//     seed 7            start value of the noise generator (default: the layer's number); noise is
//                       a fixed xorshift sequence, so a build always writes the same file
#include <cstdint>
#include <string>
#include <vector>

#include "tools/bytes.h"

namespace content {

struct PcmSound {
  int sample_rate = 22050;
  std::vector<std::int16_t> samples;  // mono
};

// The RIFF/WAVE bytes of a sound: a 16-byte PCM "fmt " chunk (1 channel, 16 bits) and a "data" chunk.
Bytes EncodeWav(const PcmSound& sound);

// Samples in a sound of that many milliseconds (rounded to the nearest sample).
std::size_t SampleCount(double milliseconds, int sample_rate);

struct WavInfo {
  int format = 0;  // 1 = PCM
  int channels = 0;
  int sample_rate = 0;
  int bits = 0;
  std::uint32_t byte_rate = 0;
  int block_align = 0;
  std::uint32_t riff_size = 0;
  std::uint32_t data_size = 0;
  std::size_t frames = 0;
  std::vector<std::int16_t> samples;  // 16-bit PCM only, channels interleaved
};

// Reads a RIFF/WAVE file (any chunk order, unknown chunks skipped). Throws std::runtime_error on a
// file that is no WAVE file or is cut short.
WavInfo DecodeWav(const Bytes& bytes);

// A readable summary of a WAV file: format, length, loudness, the level at both ends.
std::string DescribeWav(const Bytes& bytes);

enum class Waveform { kSine, kSquare, kTriangle, kSaw, kNoise };

struct SoundLayer {
  Waveform wave = Waveform::kSine;
  double start_ms = 0;
  double length_ms = -1;  // -1: to the end of the sound
  double freq_from = 0;
  double freq_to = 0;
  double glide_ms = -1;  // -1: the layer's length
  double duty = 0.5;
  double level = 1;
  double attack_ms = 1;
  double decay_ms = 0;
  double release_ms = 10;
  double lowpass_hz = 0;
  double highpass_hz = 0;
  std::uint32_t seed = 0;
  int line = 0;
};

struct SoundSpec {
  int sample_rate = 22050;
  double length_ms = 0;
  double peak = 0.8;
  double fade_in_ms = 1;
  double fade_out_ms = 5;
  std::vector<SoundLayer> layers;
};

// Parses a sound source; faults throw SourceError naming `file` and the line.
SoundSpec ParseSoundSpec(const std::string& text, const std::string& file);

// Renders the sound. The same description always gives the same samples.
PcmSound Synthesize(const SoundSpec& recipe);

}  // namespace content
