#pragma once
// Text of the game's data files: UTF-8 in the sources, CP932 (Shift-JIS) in the files the game reads.
#include <string>

namespace content {

// Converts UTF-8 text to CP932. Returns false (and leaves `out` unspecified) when the text is not
// valid UTF-8 or holds a character that CP932 cannot encode.
bool Utf8ToCp932(const std::string& utf8, std::string& out);

// Converts CP932 bytes to UTF-8 for display; a byte sequence that is not CP932 shows as U+FFFD.
std::string Cp932ToUtf8(const std::string& cp932);

// True when `c` is the first byte of a CP932 double-byte character.
inline bool IsCp932LeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

}  // namespace content
