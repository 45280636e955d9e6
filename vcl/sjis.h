#pragma once
// Shift-JIS (CP932) byte strings and their conversion to and from UTF-8.
#include <string>

namespace vcl {

// CP932 bytes to UTF-8. Bytes that do not convert become U+FFFD; never throws.
std::string Cp932ToUtf8(const std::string& cp932);
// UTF-8 to CP932 bytes. Characters without a CP932 form become '?'; never throws.
std::string Utf8ToCp932(const std::string& utf8);

}  // namespace vcl

// A literal written in UTF-8 in the source, converted once to the CP932 bytes the game works with.
#define SJ(literal)                                                           \
  ([]() -> const std::string& {                                               \
    static const std::string converted_ = ::vcl::Utf8ToCp932(literal); \
    return converted_;                                                        \
  }())
