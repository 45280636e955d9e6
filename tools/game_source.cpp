/*
 * Provides the groundwork for parsing the text sources: cutting them into words, turning names
 * into numbers, converting text for the game and matching words to settings. SplitSource yields
 * the lines that CollectArguments then sorts into a table by setting. Names holds a separate set
 * of names for each kind and has to be filled through define or merge before resolve can find a
 * name. Faults are thrown as SourceError with the file and line.
 */
#include "tools/game_source.h"

#include <algorithm>
#include <cctype>

#include "tools/cp932.h"

namespace content {

namespace {

// Counting the carriage return as a blank lets files with CRLF line ends parse like those with LF.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// Reads a quoted text starting at text[i] == '"'; returns the index after the closing quote.
std::size_t ReadQuoted(const std::string& text, std::size_t i, std::size_t end, std::string& out,
                       const std::string& file, int line) {
  ++i;
  while (i < end) {
    const char c = text[i];
    if (c == '"') return i + 1;
    // A backslash that ends the line is taken literally here, and the missing closing quote is
    // then reported below. A quoted text cannot run past its line.
    if (c == '\\' && i + 1 < end) {
      const char n = text[i + 1];
      if (n == '"' || n == '\\') {
        out += n;
      } else if (n == 'n') {
        out += '\n';
      } else {
        throw SourceError(file, line, std::string("unknown escape \\") + n + " in a quoted text");
      }
      i += 2;
      continue;
    }
    out += c;
    ++i;
  }
  throw SourceError(file, line, "quoted text without its closing quote");
}

}  // namespace

// Lines without words are left out but still counted, so number is the real line in the file,
// starting at 1. raw runs from the line start to the end of the last word, without a trailing
// comment.
std::vector<WordLine> SplitSource(const std::string& text, const std::string& file) {
  std::vector<WordLine> lines;
  int number = 0;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    ++number;
    WordLine line;
    line.number = number;
    std::size_t i = pos;
    std::size_t raw_end = pos;
    while (i < end) {
      while (i < end && IsBlank(text[i])) ++i;
      // A # opens a comment only where a word could start, so a#b is a single word.
      if (i >= end || text[i] == '#') break;
      Word word;
      if (text[i] == '"') {
        word.quoted = true;
        i = ReadQuoted(text, i, end, word.text, file, number);
      } else {
        std::size_t j = i;
        while (j < end && !IsBlank(text[j]) && text[j] != '"') ++j;
        std::string plain = text.substr(i, j - i);
        const auto eq = plain.find('=');
        // The first = splits the word: a=b=c gives key a and text b=c. A word that starts with =
        // has no key and stays whole.
        if (eq != std::string::npos && eq > 0) {
          word.key = plain.substr(0, eq);
          word.text = plain.substr(eq + 1);
          // For name="Old man" the plain part stops at the quote as name=, so the value is still
          // empty and is read as a quoted text.
          if (j < end && text[j] == '"' && word.text.empty()) {
            word.quoted = true;
            j = ReadQuoted(text, j, end, word.text, file, number);
          }
        } else {
          word.text = plain;
        }
        if (j < end && text[j] == '"') throw SourceError(file, number, "a quote inside a word");
        i = j;
      }
      if (i < end && !IsBlank(text[i]) && text[i] != '#')
        throw SourceError(file, number, "no blank after a quoted text");
      raw_end = i;
      line.words.push_back(std::move(word));
    }
    if (!line.words.empty()) {
      line.raw = text.substr(pos, raw_end - pos);
      lines.push_back(std::move(line));
    }
    if (end == text.size()) break;
    pos = end + 1;
  }
  return lines;
}

// A name cannot start with a digit or a sign, so resolve, which tests for integers first, cannot
// mistake one for a number.
bool IsName(const std::string& word) {
  if (word.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(word[0]);
  if (!std::isalpha(first) && first != '_') return false;
  return std::all_of(word.begin(), word.end(), [](char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || u == '_';
  });
}

bool IsInteger(const std::string& word) {
  std::size_t i = 0;
  if (i < word.size() && (word[i] == '-' || word[i] == '+')) ++i;
  if (i >= word.size()) return false;
  return std::all_of(word.begin() + static_cast<std::ptrdiff_t>(i), word.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// A name must be unique within its kind, but may appear again under another kind, and several
// names may share one value.
void Names::define(const std::string& kind, const std::string& name, int value, const std::string& file,
                   int line) {
  if (!IsName(name)) throw SourceError(file, line, "'" + name + "' is no name (letters, digits and _)");
  auto& names = table_[kind];
  if (names.count(name)) throw SourceError(file, line, kind + " name '" + name + "' is given twice");
  names[name] = value;
}

// Accepts a number or a defined name and holds both to low..high: a name with value 7 is refused
// where 0..4 is allowed.
int Names::resolve(const std::string& kind, const std::string& word, const std::string& file, int line,
                   const std::string& what, int low, int high) const {
  if (IsInteger(word)) return ParseInteger(word, file, line, what, low, high);
  const auto k = table_.find(kind);
  if (k != table_.end()) {
    const auto it = k->second.find(word);
    if (it != k->second.end()) {
      if (it->second < low || it->second > high) {
        throw SourceError(file, line,
                          what + " " + word + " (" + std::to_string(it->second) + ") is out of range " +
                              std::to_string(low) + ".." + std::to_string(high));
      }
      return it->second;
    }
  }
  throw SourceError(file, line, what + ": unknown " + kind + " '" + word + "'");
}

bool Names::has(const std::string& kind, const std::string& name) const {
  const auto k = table_.find(kind);
  return k != table_.end() && k->second.count(name) != 0;
}

// Searches by value and returns the first match, or an empty string if there is none.
std::string Names::name_of(const std::string& kind, int value) const {
  const auto k = table_.find(kind);
  if (k == table_.end()) return "";
  for (const auto& [name, v] : k->second) {
    if (v == value) return name;
  }
  return "";
}

void Names::merge(const Names& other, const std::string& file) {
  for (const auto& [kind, names] : other.table_) {
    for (const auto& [name, value] : names) define(kind, name, value, file, 0);
  }
}

std::string GameText(const std::string& utf8, const std::string& file, int line) {
  std::string out;
  if (!Utf8ToCp932(utf8, out)) {
    throw SourceError(file, line,
                      "text \"" + utf8 + "\" is not UTF-8 or cannot be written in Shift-JIS (CP932)");
  }
  return out;
}

Arguments CollectArguments(const WordLine& line, std::size_t skip, const std::vector<std::string>& positional,
                           const std::vector<std::string>& keys_only, const std::string& file) {
  Arguments args;
  std::size_t next = 0;
  auto known = [&](const std::string& key) {
    return std::find(positional.begin(), positional.end(), key) != positional.end() ||
           std::find(keys_only.begin(), keys_only.end(), key) != keys_only.end();
  };
  for (std::size_t i = skip; i < line.words.size(); ++i) {
    const Word& w = line.words[i];
    std::string key = w.key;
    if (key.empty()) {
      if (next >= positional.size()) {
        throw SourceError(file, line.number, "too many values: '" + w.text + "'");
      }
      key = positional[next++];
    } else if (!known(key)) {
      throw SourceError(file, line.number, "unknown setting '" + key + "='");
    } else {
      // A named value also uses up its place in the positional order.
      const auto at = std::find(positional.begin(), positional.end(), key);
      if (at != positional.end()) {
        // With the order x, y, row, the words "y=4 2" put 4 in y and move next to 2, so the bare 2
        // becomes row. Taking the maximum keeps a later x= from moving the position back.
        next = std::max(next, static_cast<std::size_t>(at - positional.begin()) + 1);
      }
    }
    if (args.values.count(key)) throw SourceError(file, line.number, "'" + key + "' is given twice");
    Word value = w;
    // Values given by position get their key filled in too, so the caller sees both forms alike.
    // Settings that were not given are simply absent from the table.
    value.key = key;
    args.values[key] = value;
    args.lines[key] = line.number;
  }
  return args;
}

}  // namespace content
