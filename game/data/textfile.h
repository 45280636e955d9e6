#pragma once
// The text files of the game: one value a line, CR LF line ends, Shift-JIS strings.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tuvane {

// An input error of a text file: a number that cannot be read.
class TextInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the values of a text file one after another.
//  - A string is the bytes of its line up to its CR; the reader then moves past the CR and one LF
//    directly after it. A bare LF does not end a line.
//  - An integer skips every byte up to 0x20, takes at most 32 bytes above 0x20 as its token
//    ("+" or "-", then decimal digits, or "$" and hexadecimal digits) and ignores the rest of its line.
//  - A Ctrl-Z byte ends the text; past the end strings read empty and integers 0.
class TextReader {
 public:
  explicit TextReader(std::string text);
  std::string read_string();
  // Throws TextInputError for a token that is no number or lies outside 32 bits.
  std::int32_t read_int();
  std::uint8_t read_byte() { return static_cast<std::uint8_t>(read_int()); }
  bool at_end() const { return pos_ >= text_.size(); }

 private:
  void skip_line();
  std::string text_;
  std::size_t pos_ = 0;
};

// Writes values one a line, each followed by CR LF.
class TextWriter {
 public:
  void write_string(const std::string& s);
  void write_int(std::int32_t v);
  const std::string& text() const { return text_; }
  std::size_t lines() const { return lines_; }

 private:
  std::string text_;
  std::size_t lines_ = 0;
};

// Parses one integer token as the reader does; false when it is no number.
bool parse_int_token(const std::string& token, std::int32_t& out);

}  // namespace tuvane
