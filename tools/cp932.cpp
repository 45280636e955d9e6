#include "tools/cp932.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace content {

namespace {

// One iconv conversion descriptor for the length of a call.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts as much as it can; `in` and `left` advance. Returns false on a bad sequence.
  bool step(char*& in, std::size_t& left, std::string& out) {
    std::vector<char> buffer(4 * left + 16);
    char* dst = buffer.data();
    std::size_t room = buffer.size();
    const std::size_t r = iconv(cd_, &in, &left, &dst, &room);
    out.append(buffer.data(), static_cast<std::size_t>(dst - buffer.data()));
    return r != static_cast<std::size_t>(-1);
  }
  void reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t cd_;
};

}  // namespace

bool Utf8ToCp932(const std::string& utf8, std::string& out) {
  out.clear();
  if (utf8.empty()) return true;
  Iconv cv("CP932", "UTF-8");
  if (!cv.ok()) return false;
  std::string copy = utf8;
  char* in = copy.data();
  std::size_t left = copy.size();
  return cv.step(in, left, out) && left == 0;
}

std::string Cp932ToUtf8(const std::string& cp932) {
  std::string out;
  if (cp932.empty()) return out;
  Iconv cv("UTF-8", "CP932");
  if (!cv.ok()) return cp932;
  std::string copy = cp932;
  char* in = copy.data();
  std::size_t left = copy.size();
  while (left > 0) {
    if (cv.step(in, left, out)) break;
    // A byte that does not convert: show a replacement character and go on after it.
    out += "\xEF\xBF\xBD";
    ++in;
    --left;
    cv.reset();
  }
  return out;
}

}  // namespace content
