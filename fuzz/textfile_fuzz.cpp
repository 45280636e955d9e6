// Fuzz target: the text reader over arbitrary bytes.
//
// The whole input is the text. It is read several ways (all strings, all integers, and a mix chosen
// by the first byte), each compared with a small model of the reading rules written independently
// of the reader (integers parsed with std::from_chars). The values of each way are then written with
// the text writer and read back the same way: they must come back unchanged and without an error.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "game/data/textfile.h"

namespace {

constexpr std::size_t kMaxReads = 1 << 16;

// A number token as the files write them: "+" or "-", then decimal digits, or "$" and hex digits;
// decimal within 32 signed bits, hexadecimal any 32-bit pattern (negated when "-" comes first).
bool model_number(std::string_view t, std::int32_t& out) {
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  const bool hex = !t.empty() && t.front() == '$';
  if (hex) t.remove_prefix(1);
  if (t.empty()) return false;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, hex ? 16 : 10);
  if (ec != std::errc{} || end != t.data() + t.size()) return false;  // also rejects a sign here
  if (hex) {
    if (v > 0xFFFFFFFFull) return false;
    std::uint32_t bits = static_cast<std::uint32_t>(v);
    if (negative) bits = ~bits + 1u;
    out = static_cast<std::int32_t>(bits);
    return true;
  }
  if (v > (negative ? 2147483648ull : 2147483647ull)) return false;
  out = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(v)) : static_cast<std::int32_t>(v);
  return true;
}

// The reading rules over a plain string.
class ModelReader {
 public:
  explicit ModelReader(std::string_view text) : t_(text.substr(0, text.find('\x1A'))) {}

  std::string read_string() {
    const std::size_t cr = t_.find('\r', pos_);
    const std::size_t stop = cr == std::string_view::npos ? t_.size() : cr;
    std::string s(t_.substr(pos_, stop - pos_));
    pos_ = stop;
    next_line();
    return s;
  }

  // False for a token that is no number.
  bool read_int(std::int32_t& v) {
    while (pos_ < t_.size() && static_cast<unsigned char>(t_[pos_]) <= 0x20) ++pos_;
    v = 0;
    if (pos_ >= t_.size()) return true;
    std::size_t n = 0;
    while (pos_ + n < t_.size() && n < 32 && static_cast<unsigned char>(t_[pos_ + n]) > 0x20) ++n;
    if (!model_number(t_.substr(pos_, n), v)) return false;
    const std::size_t cr = t_.find('\r', pos_);
    pos_ = cr == std::string_view::npos ? t_.size() : cr;
    next_line();
    return true;
  }

  bool at_end() const { return pos_ >= t_.size(); }

 private:
  void next_line() {
    if (pos_ < t_.size()) ++pos_;  // the CR
    if (pos_ < t_.size() && t_[pos_] == '\n') ++pos_;
  }

  std::string_view t_;
  std::size_t pos_ = 0;
};

struct Value {
  bool is_string;
  std::string s;
  std::int32_t i;
};

// Reads with the reader and the model side by side, op k a string when pick(k) says so; stops at the
// first input error or a few reads past the end. Returns the values read before any error.
template <class Pick>
std::vector<Value> read_both(std::string_view text, Pick pick) {
  tuvane::TextReader reader{std::string(text)};
  ModelReader model(text);
  std::vector<Value> values;
  int past_end = 0;
  for (std::size_t k = 0; k < kMaxReads && past_end < 3; ++k) {
    FUZZ_CHECK(reader.at_end() == model.at_end());
    if (reader.at_end()) ++past_end;
    if (pick(k)) {
      const std::string s = reader.read_string();
      FUZZ_CHECK(s == model.read_string());
      FUZZ_CHECK(s.find('\r') == std::string::npos && s.find('\x1A') == std::string::npos);
      if (past_end > 0) FUZZ_CHECK(s.empty());
      values.push_back({true, s, 0});
    } else {
      std::int32_t expected = 0;
      const bool ok = model.read_int(expected);
      std::int32_t v = 0;
      try {
        v = reader.read_int();
      } catch (const tuvane::TextInputError&) {
        FUZZ_CHECK(!ok);
        return values;
      }
      FUZZ_CHECK(ok);
      FUZZ_CHECK(v == expected);
      if (past_end > 0) FUZZ_CHECK(v == 0);
      values.push_back({false, {}, v});
    }
  }
  return values;
}

// Writes the values and reads them back the same way.
void round_trip(const std::vector<Value>& values) {
  tuvane::TextWriter out;
  for (const Value& v : values) {
    if (v.is_string) {
      out.write_string(v.s);
    } else {
      out.write_int(v.i);
    }
  }
  FUZZ_CHECK(out.lines() == values.size());
  tuvane::TextReader in(out.text());
  for (const Value& v : values) {
    if (v.is_string) {
      FUZZ_CHECK(in.read_string() == v.s);
    } else {
      FUZZ_CHECK(in.read_int() == v.i);  // a written number never fails to read
    }
  }
  FUZZ_CHECK(in.at_end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const unsigned mix = size > 0 ? data[0] : 0;

  round_trip(read_both(text, [](std::size_t) { return true; }));
  round_trip(read_both(text, [](std::size_t) { return false; }));
  round_trip(read_both(text, [mix](std::size_t k) { return ((mix >> (k % 8)) & 1u) != 0; }));

  // The number parser on its own, over the first token of the text (up to 32 bytes above 0x20).
  std::size_t start = 0;
  while (start < size && data[start] <= 0x20) ++start;
  std::size_t n = 0;
  while (start + n < size && n < 32 && data[start + n] > 0x20) ++n;
  const std::string token(text.substr(start, n));
  std::int32_t got = 0, expected = 0;
  FUZZ_CHECK(tuvane::parse_int_token(token, got) == model_number(token, expected));
  FUZZ_CHECK(got == expected);
  return 0;
}
