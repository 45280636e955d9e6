/*
 * Turns a text description of a sound into 16-bit mono samples and WAV bytes, and reads WAV bytes
 * back to summarise them. ParseSoundSpec checks the text and fills a SoundSpec; Synthesize has
 * RenderLayer add each layer into one shared buffer of doubles, then fades, scales and rounds it;
 * EncodeWav wraps the result. DecodeWav is the separate reading path and feeds DescribeWav. The
 * rendering code does not repeat the parser's checks, so a SoundSpec built by hand must keep the
 * same rules, such as positive frequencies for tonal layers.
 */
#include "tools/wav_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <stdexcept>

#include "tools/source_text.h"

namespace content {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// xorshift32: a small fixed noise sequence.
class Noise {
 public:
  // Zero is replaced because xorshift maps a zero state to zero for ever, which would give a
  // constant instead of noise.
  explicit Noise(std::uint32_t seed) : state_(seed == 0 ? 0x9E3779B9u : seed) {}
  double next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // The state runs from 1 to 4294967295, so the result lies between just above -1 and exactly 1.
    return static_cast<double>(state_) / 2147483647.5 - 1.0;
  }

 private:
  std::uint32_t state_;
};

// One-pole smoother: each output moves a fixed share of the way from the previous output to the
// input. It keeps state between calls, so each filter of each layer needs its own object, fed in
// sample order.
class OnePole {
 public:
  // The share follows from the corner and the rate: 1000 Hz at 22050 gives 1 - exp(-0.285), about
  // 0.248. A corner of 0 gives 1, which passes the input through unchanged.
  OnePole(double corner_hz, int rate)
      : alpha_(corner_hz > 0 ? 1.0 - std::exp(-kTwoPi * corner_hz / rate) : 1.0) {}
  double lowpass(double x) {
    y_ += alpha_ * (x - y_);
    return y_;
  }

 private:
  double alpha_;
  double y_ = 0;
};

// One sample of a waveform, from -1 to 1. The phase counts whole cycles, not radians, and only its
// fraction matters. The triangle starts at -1, reaches 1 at half a cycle and falls back. Noise
// gives 0 here because RenderLayer draws it from its own generator.
double Oscillator(Waveform wave, double phase, double duty) {
  const double f = phase - std::floor(phase);
  switch (wave) {
    case Waveform::kSine:
      return std::sin(kTwoPi * f);
    case Waveform::kSquare:
      return f < duty ? 1.0 : -1.0;
    case Waveform::kTriangle:
      return f < 0.5 ? 4 * f - 1 : 3 - 4 * f;
    case Waveform::kSaw:
      return 2 * f - 1;
    case Waveform::kNoise:
      break;
  }
  return 0;
}

// Adds one layer to the mix without clearing what earlier layers left there. The order per sample
// is source, low-pass, high-pass, envelope, so the envelope also shapes the filters' output.
void RenderLayer(const SoundSpec& recipe, const SoundLayer& layer, std::vector<double>& mix) {
  const int rate = recipe.sample_rate;
  const std::size_t total = mix.size();
  const std::size_t first = std::min(SampleCount(layer.start_ms, rate), total);
  const double length_ms = layer.length_ms < 0 ? recipe.length_ms - layer.start_ms : layer.length_ms;
  // Start and length are rounded separately and may reach past the sound, so the count is cut to
  // what is left of the buffer. The release is timed from this cut count and therefore still ends
  // with the sound.
  const std::size_t count = std::min(SampleCount(length_ms, rate), total - first);
  const double glide_ms = layer.glide_ms < 0 ? length_ms : layer.glide_ms;
  Noise noise(layer.seed);
  OnePole low(layer.lowpass_hz, rate);
  OnePole high_part(layer.highpass_hz, rate);
  double phase = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double t_ms = 1000.0 * static_cast<double>(i) / rate;
    double x;
    if (layer.wave == Waveform::kNoise) {
      x = noise.next();
    } else {
      // A glide time of 0 puts the pitch at its second value from the first sample.
      const double g = glide_ms > 0 ? std::min(t_ms / glide_ms, 1.0) : 1.0;
      // Equal times give equal pitch ratios: halfway from 330 to 70 Hz the pitch is 330 * sqrt(70
      // / 330), about 152 Hz, not the mean of 200.
      const double freq = layer.freq_from * std::pow(layer.freq_to / layer.freq_from, g);
      x = Oscillator(layer.wave, phase, layer.duty);
      // The phase is summed step by step, so the wave stays continuous while the pitch changes;
      // computing it as time times the current frequency would distort the glide.
      phase += freq / rate;
    }
    if (layer.lowpass_hz > 0) x = low.lowpass(x);
    // The high-pass is the signal minus its own low-passed part.
    if (layer.highpass_hz > 0) x -= high_part.lowpass(x);
    double env = 1;
    if (layer.attack_ms > 0) env *= std::min(t_ms / layer.attack_ms, 1.0);
    if (layer.decay_ms > 0 && t_ms > layer.attack_ms)
      env *= std::exp(-(t_ms - layer.attack_ms) / layer.decay_ms);
    // Counts the current sample too, so the last one has one sample period left and the release
    // ends close to zero, not at it.
    const double left_ms = 1000.0 * static_cast<double>(count - i) / rate;
    if (layer.release_ms > 0) env *= std::min(left_ms / layer.release_ms, 1.0);
    mix[first + i] += layer.level * env * x;
  }
}

Waveform ParseWave(const std::string& word, const std::string& file, int line) {
  if (word == "sine") return Waveform::kSine;
  if (word == "square") return Waveform::kSquare;
  if (word == "triangle") return Waveform::kTriangle;
  if (word == "saw") return Waveform::kSaw;
  if (word == "noise") return Waveform::kNoise;
  throw SourceError(file, line, "unknown waveform '" + word + "' (sine, square, triangle, saw or noise)");
}

}  // namespace

// 5 ms at 22050 is 110.25 and gives 110 samples; negative times give 0, so the cast never sees a
// negative value.
std::size_t SampleCount(double milliseconds, int sample_rate) {
  if (milliseconds <= 0 || sample_rate <= 0) return 0;
  return static_cast<std::size_t>(std::llround(milliseconds * sample_rate / 1000.0));
}

Bytes EncodeWav(const PcmSound& sound) {
  const std::uint32_t data_size = static_cast<std::uint32_t>(sound.samples.size() * 2);
  Bytes out;
  out.reserve(44 + data_size);
  PutText(out, "RIFF");
  // The RIFF size leaves out its own 8-byte header: 4410 samples make 8820 data bytes, a RIFF size
  // of 8856 and a file of 8864 bytes. Two bytes a sample keep the data even, so no pad byte is
  // needed.
  PutU32LE(out, 36 + data_size);
  PutText(out, "WAVE");
  PutText(out, "fmt ");
  PutU32LE(out, 16);
  PutU16LE(out, 1);  // PCM
  PutU16LE(out, 1);  // mono
  PutU32LE(out, static_cast<std::uint32_t>(sound.sample_rate));
  PutU32LE(out, static_cast<std::uint32_t>(sound.sample_rate) * 2);  // bytes a second
  PutU16LE(out, 2);                                                  // block align
  PutU16LE(out, 16);                                                 // bits a sample
  PutText(out, "data");
  PutU32LE(out, data_size);
  for (const std::int16_t s : sound.samples) PutU16LE(out, static_cast<std::uint16_t>(s));
  return out;
}

// Walks the chunks and notes where the data lies. If a fmt or data chunk is repeated, the last one
// counts. The RIFF size is recorded but not compared with the file, and fewer than 8 trailing
// bytes are ignored.
WavInfo DecodeWav(const Bytes& bytes) {
  ByteReader in(bytes);
  WavInfo info;
  if (in.text(4) != "RIFF") throw std::runtime_error("not a WAV file (no RIFF header)");
  info.riff_size = in.u32le();
  if (in.text(4) != "WAVE") throw std::runtime_error("not a WAV file (RIFF form is not WAVE)");
  bool have_fmt = false, have_data = false;
  std::size_t data_at = 0;
  while (in.left() >= 8) {
    const std::string id = in.text(4);
    const std::uint32_t size = in.u32le();
    const std::size_t body = in.pos();
    if (size > in.left()) throw std::runtime_error("chunk '" + id + "' runs past the end of the file");
    if (id == "fmt ") {
      if (size < 16) throw std::runtime_error("fmt chunk too short");
      info.format = static_cast<int>(in.u16le());
      info.channels = static_cast<int>(in.u16le());
      info.sample_rate = static_cast<int>(in.u32le());
      info.byte_rate = in.u32le();
      info.block_align = static_cast<int>(in.u16le());
      info.bits = static_cast<int>(in.u16le());
      have_fmt = true;
    } else if (id == "data") {
      info.data_size = size;
      data_at = body;
      have_data = true;
    }
    // Seeking from the chunk's start skips unknown chunks and any extra fmt bytes. Odd-sized
    // chunks are followed by a pad byte, which may be absent at the end of the file.
    in.seek(body + size + (((size & 1) != 0 && body + size < bytes.size()) ? 1 : 0));
  }
  if (!have_fmt) throw std::runtime_error("no fmt chunk");
  if (!have_data) throw std::runtime_error("no data chunk");
  if (info.block_align > 0) info.frames = info.data_size / static_cast<std::uint32_t>(info.block_align);
  // Samples are read only after the walk, since the data chunk may come before the fmt chunk that
  // says how to read it.
  if (info.format == 1 && info.bits == 16) {
    ByteReader data(bytes, data_at, data_at + info.data_size);
    while (data.left() >= 2) info.samples.push_back(static_cast<std::int16_t>(data.u16le()));
  }
  return info;
}

std::string DescribeWav(const Bytes& bytes) {
  const WavInfo w = DecodeWav(bytes);
  std::ostringstream s;
  s << "WAV format " << w.format << (w.format == 1 ? " (PCM)" : "") << ", " << w.channels << " channel(s), "
    << w.sample_rate << " Hz, " << w.bits << " bits\n";
  s << "  RIFF size " << w.riff_size << " (file " << bytes.size() << "), data " << w.data_size << " bytes, "
    << w.frames << " frames";
  if (w.sample_rate > 0) s << " = " << 1000.0 * static_cast<double>(w.frames) / w.sample_rate << " ms";
  s << "\n";
  if (!w.samples.empty()) {
    int peak = 0;
    double sum = 0;
    for (const std::int16_t v : w.samples) {
      // Widened to int first, because the magnitude of -32768 does not fit in 16 bits.
      peak = std::max(peak, std::abs(static_cast<int>(v)));
      sum += static_cast<double>(v) * v;
    }
    const double rms = std::sqrt(sum / static_cast<double>(w.samples.size()));
    s << "  peak " << peak << " (" << 100.0 * peak / 32767 << " %), rms " << static_cast<int>(rms)
      << ", first sample " << w.samples.front() << ", last sample " << w.samples.back() << "\n";
  }
  return s.str();
}

// Lines before the first layer set the whole sound; later ones set the latest layer, so 'length'
// means either, depending on its place.
SoundSpec ParseSoundSpec(const std::string& text, const std::string& file) {
  SoundSpec recipe;
  bool have_length = false;
  for (const SourceLine& line : SplitWords(text)) {
    const auto& w = line.words;
    const std::string& key = w[0];
    const int n = line.number;
    auto need = [&](std::size_t low, std::size_t high) {
      if (w.size() - 1 < low || w.size() - 1 > high) {
        throw SourceError(
            file, n,
            "'" + key + "' takes " +
                (low == high ? std::to_string(low) : std::to_string(low) + " or " + std::to_string(high)) +
                " value(s)");
      }
    };
    auto number = [&](std::size_t i, double low, double high) {
      return ParseNumber(w[i], file, n, key, low, high);
    };
    if (key == "layer") {
      need(1, 1);
      SoundLayer layer;
      layer.wave = ParseWave(w[1], file, n);
      // The layer is not in the list yet, so the first one gets seed 1; different defaults keep
      // noise layers from repeating each other.
      layer.seed = static_cast<std::uint32_t>(recipe.layers.size() + 1);
      layer.line = n;
      recipe.layers.push_back(layer);
      continue;
    }
    if (recipe.layers.empty()) {
      if (key == "rate") {
        need(1, 1);
        recipe.sample_rate = ParseInteger(w[1], file, n, key, 8000, 96000);
      } else if (key == "length") {
        need(1, 1);
        recipe.length_ms = number(1, 1, 60000);
        have_length = true;
      } else if (key == "peak") {
        need(1, 1);
        recipe.peak = number(1, 0.01, 1);
      } else if (key == "fade") {
        need(2, 2);
        recipe.fade_in_ms = number(1, 0, 1000);
        recipe.fade_out_ms = number(2, 0, 1000);
      } else {
        throw SourceError(file, n, "unknown setting '" + key + "' (rate, length, peak, fade or layer)");
      }
      continue;
    }
    SoundLayer& layer = recipe.layers.back();
    if (key == "start") {
      need(1, 1);
      layer.start_ms = number(1, 0, 60000);
    } else if (key == "length") {
      need(1, 1);
      layer.length_ms = number(1, 0.1, 60000);
    } else if (key == "freq") {
      need(1, 2);
      layer.freq_from = number(1, 1, 20000);
      layer.freq_to = w.size() > 2 ? number(2, 1, 20000) : layer.freq_from;
    } else if (key == "glide") {
      need(1, 1);
      layer.glide_ms = number(1, 0, 60000);
    } else if (key == "duty") {
      need(1, 1);
      layer.duty = number(1, 0.01, 0.99);
    } else if (key == "level") {
      need(1, 1);
      layer.level = number(1, 0, 10);
    } else if (key == "attack") {
      need(1, 1);
      layer.attack_ms = number(1, 0, 60000);
    } else if (key == "decay") {
      need(1, 1);
      layer.decay_ms = number(1, 0, 60000);
    } else if (key == "release") {
      need(1, 1);
      layer.release_ms = number(1, 0, 60000);
    } else if (key == "lowpass") {
      need(1, 1);
      layer.lowpass_hz = number(1, 1, 20000);
    } else if (key == "highpass") {
      need(1, 1);
      layer.highpass_hz = number(1, 1, 20000);
    } else if (key == "seed") {
      need(1, 1);
      layer.seed = static_cast<std::uint32_t>(ParseInteger(w[1], file, n, key, 1, 2147483647));
    } else if (key == "rate" || key == "peak" || key == "fade") {
      throw SourceError(file, n, "'" + key + "' belongs before the first layer");
    } else {
      throw SourceError(file, n, "unknown layer setting '" + key + "'");
    }
  }
  if (!have_length) throw SourceError(file, 1, "the sound needs a 'length'");
  if (recipe.layers.empty()) throw SourceError(file, 1, "the sound needs at least one 'layer'");
  // These checks wait until the whole text is read, because a layer's settings follow its opening
  // line. Errors name that opening line.
  for (const SoundLayer& layer : recipe.layers) {
    if (layer.wave != Waveform::kNoise && layer.freq_from <= 0) {
      throw SourceError(file, layer.line, "this layer needs a 'freq'");
    }
    if (layer.start_ms >= recipe.length_ms)
      throw SourceError(file, layer.line, "the layer starts after the sound ends");
    // Equality is refused too: at 22050 a corner of 11025 fails. A filter that is off has corner 0
    // and passes.
    if (layer.lowpass_hz * 2 >= recipe.sample_rate || layer.highpass_hz * 2 >= recipe.sample_rate) {
      throw SourceError(file, layer.line, "filter corner above half the sample rate");
    }
  }
  return recipe;
}

PcmSound Synthesize(const SoundSpec& recipe) {
  PcmSound sound;
  sound.sample_rate = recipe.sample_rate;
  std::vector<double> mix(SampleCount(recipe.length_ms, recipe.sample_rate), 0.0);
  for (const SoundLayer& layer : recipe.layers) RenderLayer(recipe, layer, mix);
  const std::size_t fade_in = SampleCount(recipe.fade_in_ms, recipe.sample_rate);
  const std::size_t fade_out = SampleCount(recipe.fade_out_ms, recipe.sample_rate);
  // The first and last samples become exactly 0 when their fades span at least one sample. A fade
  // of 0 samples is never entered, so nothing divides by zero. In a short sound the two fades may
  // overlap and multiply.
  for (std::size_t i = 0; i < mix.size(); ++i) {
    if (i < fade_in) mix[i] *= static_cast<double>(i) / static_cast<double>(fade_in);
    const std::size_t left = mix.size() - 1 - i;
    if (left < fade_out) mix[i] *= static_cast<double>(left) / static_cast<double>(fade_out);
  }
  // Measured after the fades, so the loudest sample lands on the requested peak: 0.8 gives 26214.
  // Layer levels thus matter only relative to each other. A silent mix gets scale 0 instead of a
  // division by zero.
  double peak = 0;
  for (const double v : mix) peak = std::max(peak, std::abs(v));
  const double scale = peak > 0 ? recipe.peak / peak : 0;
  sound.samples.reserve(mix.size());
  for (const double v : mix) {
    const long q = std::lround(v * scale * 32767.0);
    sound.samples.push_back(static_cast<std::int16_t>(std::clamp(q, -32767L, 32767L)));
  }
  return sound;
}

}  // namespace content
