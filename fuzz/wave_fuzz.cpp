// Fuzz target: the mixer's WAVE decoder over arbitrary bytes.
//
// Checks: a file is either refused with the mixer's error, naming it, or decoded into whole frames
// of 16-bit stereo at the output rate, never more than five minutes of them; nothing allocates
// without bound (the fuzzer's memory limit catches that).
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "vcl/audio_device.h"
#include "vcl/types.h"
#include "vcl/wave_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const std::vector<std::int16_t> samples = vcl::DecodeWave(bytes, "fuzz.wav");
    FUZZ_CHECK(samples.size() % vcl::audio::kOutputChannels == 0);
    // Five minutes at the output rate, with room for the converter's rounding.
    FUZZ_CHECK(samples.size() / vcl::audio::kOutputChannels <= std::size_t{5} * 60 * vcl::audio::kRate + 4096);
  } catch (const vcl::Exception& e) {
    FUZZ_CHECK(e.Message().find("\"fuzz.wav\"") != std::string::npos);
  }
  return 0;
}
