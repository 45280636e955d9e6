#pragma once
// Reading the content sources: errors that name a file and line, words of a line, numbers, files.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/bytes.h"

namespace content {

// A fault in a source file. what() reads "file:line: message" ("file: message" when line is 0).
class SourceError : public std::runtime_error {
 public:
  SourceError(const std::string& file, int line, const std::string& message);
  const std::string& file() const { return file_; }
  int line() const { return line_; }
  const std::string& message() const { return message_; }

 private:
  std::string file_;
  int line_;
  std::string message_;
};

// One non-empty line of a source, split into words at white space. A word that begins with '#'
// starts a comment that runs to the end of the line.
struct SourceLine {
  int number = 0;
  std::vector<std::string> words;
};

// The lines of a text that hold at least one word, in order.
std::vector<SourceLine> SplitWords(const std::string& text);

// Numbers in sources; a word that is no number (or lies outside [low, high]) throws SourceError
// naming `what`.
double ParseNumber(const std::string& word, const std::string& file, int line, const std::string& what,
                   double low, double high);
int ParseInteger(const std::string& word, const std::string& file, int line, const std::string& what, int low,
                 int high);

std::string ReadTextFile(const std::filesystem::path& path);
Bytes ReadBinaryFile(const std::filesystem::path& path);
void WriteBinaryFile(const std::filesystem::path& path, const Bytes& bytes);

}  // namespace content
