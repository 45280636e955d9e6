#pragma once
// Decoding PCM WAVE files into the mixer's output format.
#include <cstdint>
#include <string>
#include <vector>

namespace vcl {

// Decodes the bytes of a PCM WAVE file (mono or stereo, 4 to 192 kHz, at most five minutes) into
// interleaved 16-bit stereo at the output rate. Throws Exception with the mixer's message naming
// path when they are no wave the mixer takes.
std::vector<std::int16_t> DecodeWave(const std::string& bytes, const std::string& path);

}  // namespace vcl
