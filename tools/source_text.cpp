/*
 * Turns the text of a source into numbered lines of words and those words into checked numbers,
 * and reads and writes whole files. Faults leave as SourceError, so the parsing functions take the
 * file and line along just for its message. Nothing is kept between calls.
 */
#include "tools/source_text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

namespace content {

namespace {

std::string Where(const std::string& file, int line) {
  return line > 0 ? file + ":" + std::to_string(line) : file;
}

// Stream output keeps a limit short in the message: 0.5 stays 0.5, where std::to_string would give
// 0.500000.
std::string FormatNumber(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

}  // namespace

SourceError::SourceError(const std::string& file, int line, const std::string& message)
    : std::runtime_error(Where(file, line) + ": " + message), file_(file), line_(line), message_(message) {}

std::vector<SourceLine> SplitWords(const std::string& text) {
  std::vector<SourceLine> lines;
  int number = 0;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    ++number;
    SourceLine line;
    line.number = number;
    std::size_t i = pos;
    while (i < end) {
      while (i < end && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
      // '#' counts just at the start of a word, so a#b stays one word. The carriage return of a
      // CRLF file is white space here and stays out of the words.
      if (i >= end || text[i] == '#') break;
      std::size_t j = i;
      while (j < end && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
      line.words.push_back(text.substr(i, j - i));
      i = j;
    }
    if (!line.words.empty()) lines.push_back(std::move(line));
    if (end == text.size()) break;
    pos = end + 1;
  }
  return lines;
}

double ParseNumber(const std::string& word, const std::string& file, int line, const std::string& what,
                   double low, double high) {
  double value = 0;
  const char* first = word.data();
  const char* last = word.data() + word.size();
  if (first != last && *first == '+') ++first;
  const auto [ptr, ec] = std::from_chars(first, last, value);
  // ptr != last rejects leftovers, as in 12x. from_chars also accepts inf and nan, and nan has to
  // stop here because it would pass both range comparisons below.
  if (ec != std::errc() || ptr != last || !std::isfinite(value)) {
    throw SourceError(file, line, what + ": '" + word + "' is no number");
  }
  if (value < low || value > high) {
    throw SourceError(
        file, line, what + " " + word + " is out of range " + FormatNumber(low) + ".." + FormatNumber(high));
  }
  return value;
}

int ParseInteger(const std::string& word, const std::string& file, int line, const std::string& what, int low,
                 int high) {
  int value = 0;
  const char* first = word.data();
  const char* last = word.data() + word.size();
  if (first != last && *first == '+') ++first;
  const auto [ptr, ec] = std::from_chars(first, last, value);
  // 2.5 stops at the point and fails on ptr; a number too large for int fails on ec and so gets
  // this message, not the range one.
  if (ec != std::errc() || ptr != last) {
    throw SourceError(file, line, what + ": '" + word + "' is no whole number");
  }
  if (value < low || value > high) {
    throw SourceError(
        file, line,
        what + " " + word + " is out of range " + std::to_string(low) + ".." + std::to_string(high));
  }
  return value;
}

std::string ReadTextFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SourceError(path.string(), 0, "cannot open file");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw SourceError(path.string(), 0, "cannot read file");
  return text;
}

Bytes ReadBinaryFile(const std::filesystem::path& path) {
  const std::string text = ReadTextFile(path);
  return Bytes(text.begin(), text.end());
}

void WriteBinaryFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a full disk still shows in the test below. If opening failed,
  // the stream is already bad and the same test reports it.
  out.close();
  if (!out) throw SourceError(path.string(), 0, "cannot write file");
}

}  // namespace content
