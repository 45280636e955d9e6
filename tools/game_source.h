#pragma once
// Reading the sample game's sources (maps, events, tables): lines of words and quoted texts, names
// for numbers, and texts for the game's files.
//
// A source line is split into words at blanks. A word in double quotes may hold blanks; inside it
// \" is a quote, \\ a backslash and \n a line break of a message. A word written key=value is one
// word with a key (the value may be quoted: file="a b.bmp"). '#' outside quotes begins a comment.
//
// Names: most numbers of the game (flags, items, enemies, special attacks, characters, faces, maps,
// events, actors) can be written as a name that a source has defined for them. A name starts with a
// letter or '_' and holds letters, digits and '_'.
#include <map>
#include <string>
#include <vector>

#include "tools/source_text.h"

namespace content {

struct Word {
  std::string key;   // empty, or the part before '=' of key=value
  std::string text;  // the word, the value of key=value, or the contents of a quoted text
  bool quoted = false;
};

struct WordLine {
  int number = 0;
  std::vector<Word> words;
  std::string raw;  // the line as written, without its comment
};

// The lines of a source that hold at least one word. An unterminated quote throws SourceError.
std::vector<WordLine> SplitSource(const std::string& text, const std::string& file);

bool IsName(const std::string& word);
bool IsInteger(const std::string& word);

// Names of numbers, by kind ("flag", "item", "event", ...).
class Names {
 public:
  // Defines `name` as `value` for `kind`; a name given twice throws SourceError.
  void define(const std::string& kind, const std::string& name, int value, const std::string& file, int line);
  // The number a word stands for: a whole number, or a name defined for `kind`. A word that is
  // neither, and a number outside low..high, throw SourceError naming `what`.
  int resolve(const std::string& kind, const std::string& word, const std::string& file, int line,
              const std::string& what, int low, int high) const;
  bool has(const std::string& kind, const std::string& name) const;
  // The name given to a number, or "" (for readable output).
  std::string name_of(const std::string& kind, int value) const;
  // Adds every name of `other` (a name given twice throws SourceError).
  void merge(const Names& other, const std::string& file);

 private:
  std::map<std::string, std::map<std::string, int>> table_;
};

// UTF-8 source text as the CP932 bytes of the game's files; text that CP932 cannot write throws
// SourceError.
std::string GameText(const std::string& utf8, const std::string& file, int line);

// "name=value" pairs of a line after its first `skip` words; plain words are matched in order to
// the positional names. Unknown keys and too many words throw SourceError.
struct Arguments {
  std::map<std::string, Word> values;
  std::map<std::string, int> lines;
  bool has(const std::string& key) const { return values.count(key) != 0; }
  const Word* get(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? nullptr : &it->second;
  }
};
Arguments CollectArguments(const WordLine& line, std::size_t skip, const std::vector<std::string>& positional,
                           const std::vector<std::string>& keys_only, const std::string& file);

}  // namespace content
