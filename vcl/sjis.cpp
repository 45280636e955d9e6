// CP932 <-> UTF-8 through iconv. Nothing here throws: unconvertible input is replaced.
#include "vcl/sjis.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace vcl {

namespace {

// One conversion direction; the descriptor is opened once per thread and reset before each use.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts in; at an input sequence that cannot be converted, appends `replacement` and skips
  // skip(position) bytes.
  template <class Skip>
  std::string run(const std::string& in, const char* replacement, Skip skip) {
    std::string out;
    if (in.empty()) return out;
    if (!ok()) {
      // No converter: ASCII passes, everything else is replaced.
      for (const char c : in) {
        if (static_cast<unsigned char>(c) < 0x80) {
          out += c;
        } else {
          out += replacement;
        }
      }
      return out;
    }
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    char buffer[1024];
    while (src_left > 0) {
      char* dst = buffer;
      std::size_t dst_left = sizeof buffer;
      const std::size_t r = iconv(cd_, &src, &src_left, &dst, &dst_left);
      out.append(buffer, static_cast<std::size_t>(dst - buffer));
      if (r != static_cast<std::size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      // EILSEQ (a sequence that does not convert) or EINVAL (cut off at the end).
      out += replacement;
      const std::size_t n = std::min(src_left, skip(reinterpret_cast<const unsigned char*>(src), src_left));
      src += n;
      src_left -= n;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush any shift state (none for these encodings, but harmless).
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    iconv(cd_, nullptr, nullptr, &dst, &dst_left);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    return out;
  }

 private:
  iconv_t cd_;
};

// Length of the UTF-8 sequence starting at p (1 for a byte that starts none).
std::size_t Utf8Length(const unsigned char* p, std::size_t left) {
  std::size_t n = 1;
  if (p[0] >= 0xC2 && p[0] <= 0xDF)
    n = 2;
  else if (p[0] >= 0xE0 && p[0] <= 0xEF)
    n = 3;
  else if (p[0] >= 0xF0 && p[0] <= 0xF4)
    n = 4;
  if (n > left) return 1;
  for (std::size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 1;
  }
  return n;
}

}  // namespace

std::string Cp932ToUtf8(const std::string& cp932) {
  thread_local Converter decoder("UTF-8", "CP932");
  return decoder.run(cp932, "\xEF\xBF\xBD", [](const unsigned char*, std::size_t) { return std::size_t{1}; });
}

std::string Utf8ToCp932(const std::string& utf8) {
  thread_local Converter encoder("CP932", "UTF-8");
  return encoder.run(utf8, "?", Utf8Length);
}

}  // namespace vcl
