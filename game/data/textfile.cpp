/*
 * Reads and writes line-based text values. The reader cuts its text at Ctrl-Z once, then moves a
 * single position forward; strings take their line as it is, while integers skip blanks, cut out a
 * token and hand it to the parser, which decides what counts as a number. The writer produces
 * lines for the reader to take back in the same order.
 */
#include "game/data/textfile.h"

#include <cstdint>

namespace tuvane {

namespace {
constexpr char kCtrlZ = 0x1A;
constexpr std::size_t kMaxToken = 32;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// Sets out only on success; an empty token, a lone sign and a bare "$" all fail.
bool parse_int_token(const std::string& token, std::int32_t& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  if (i >= token.size()) return false;
  std::int64_t value = 0;
  if (token[i] == '$') {
    ++i;
    if (i >= token.size()) return false;
    // A hexadecimal number is a 32-bit pattern: up to $FFFFFFFF.
    for (; i < token.size(); ++i) {
      const int d = hex_digit(token[i]);
      if (d < 0) return false;
      value = value * 16 + d;
      // Tested at each digit, so value cannot overflow 64 bits, however long the token.
      if (value > 0xFFFFFFFFll) return false;
    }
    auto bits = static_cast<std::uint32_t>(value);
    // Negation wraps in 32 bits: "$FFFFFFFF" and "-$1" both give -1.
    if (negative) bits = 0u - bits;
    out = static_cast<std::int32_t>(bits);
    return true;
  }
  for (; i < token.size(); ++i) {
    if (token[i] < '0' || token[i] > '9') return false;
    value = value * 10 + (token[i] - '0');
    // Lets 2147483648 through because -2147483648 is valid; the range test below rejects the
    // positive one.
    if (value > 0x80000000ll) return false;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

TextReader::TextReader(std::string text) : text_(std::move(text)) {
  const auto eof = text_.find(kCtrlZ);
  if (eof != std::string::npos) text_.resize(eof);
}

void TextReader::skip_line() {
  while (pos_ < text_.size() && text_[pos_] != '\r') ++pos_;
  if (pos_ < text_.size()) {
    ++pos_;  // the CR
    if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  }
}

std::string TextReader::read_string() {
  const std::size_t start = pos_;
  while (pos_ < text_.size() && text_[pos_] != '\r') ++pos_;
  std::string s = text_.substr(start, pos_ - start);
  skip_line();
  return s;
}

// The unsigned casts keep bytes from 0x80 up from counting as blanks where char is signed.
std::int32_t TextReader::read_int() {
  while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) <= 0x20) ++pos_;
  if (pos_ >= text_.size()) return 0;
  const std::size_t start = pos_;
  while (pos_ < text_.size() && pos_ - start < kMaxToken && static_cast<unsigned char>(text_[pos_]) > 0x20) ++pos_;
  const std::string token = text_.substr(start, pos_ - start);
  std::int32_t v = 0;
  if (!parse_int_token(token, v)) throw TextInputError("Invalid numeric input");
  skip_line();
  return v;
}

void TextWriter::write_string(const std::string& s) {
  text_ += s;
  text_ += "\r\n";
  ++lines_;
}

void TextWriter::write_int(std::int32_t v) { write_string(std::to_string(v)); }

}  // namespace tuvane
