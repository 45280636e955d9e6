/*
 * Compiles a text score into a Standard MIDI File, and reads such files back to describe them.
 * ParsePiece cuts the text into sections of tokens; CompileMidi then runs one TrackBuilder for
 * each track, which plays the tokens, follows pattern calls and repeats, and turns them into timed
 * events. Tempo changes from any track meet in one shared map and end up in a conductor track
 * written ahead of the others. Each track is closed at the tick where the longest one ends.
 * ReadMidi goes the other way and feeds DescribeMidi; both directions share SecondsFromTempos for
 * lengths in seconds.
 */
#include "tools/midi_compiler.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "tools/source_text.h"

namespace content {

namespace {

constexpr std::uint32_t kWhole = 4 * kTicksPerQuarter;
// Bounds the nesting of pattern calls, which is how a pattern that plays itself is caught: 32
// nested calls pass, the next one throws.
constexpr int kMaxPatternDepth = 32;
constexpr int kMaxRepeat = 256;

struct DrumName {
  std::string_view name;
  int note;
};

constexpr std::array<DrumName, 21> kDrums{{
    {"kick", 36},       {"rim", 37},    {"snare", 38},     {"clap", 39},    {"snare2", 40},
    {"floor_tom", 41},  {"hat", 42},    {"pedal_hat", 44}, {"low_tom", 45}, {"open_hat", 46},
    {"mid_tom", 47},    {"crash", 49},  {"high_tom", 50},  {"ride", 51},    {"ride_bell", 53},
    {"tambourine", 54}, {"splash", 55}, {"cowbell", 56},   {"crash2", 57},  {"shaker", 70},
    {"triangle", 81},
}};

enum class TokenKind { kWord, kOpenChord, kCloseChord, kOpenBlock, kCloseBlock, kBar };

struct Token {
  TokenKind kind = TokenKind::kWord;
  std::string text;
  int line = 0;
};

// A pattern uses just the name, line and body; its channel and mix fields keep their defaults and
// are not read, since a pattern sounds on the track that calls it. Channel 0 means that the track
// gave none, which ParsePiece refuses.
struct Section {
  bool is_pattern = false;
  std::string name;
  int line = 0;
  int channel = 0;  // 1..16
  int program = 1;  // 1..128
  int volume = 100;
  int pan = 64;
  std::vector<Token> body;
};

struct Piece {
  std::string file;
  std::string title;
  double tempo = 120;
  int numerator = 4;
  int denominator = 4;
  std::vector<Section> sections;
  // Points into `sections`, so that vector must not grow or be replaced once the map is filled. A
  // copied Piece would still point into the original.
  std::map<std::string, const Section*> patterns;
  std::uint32_t bar_ticks() const { return kWhole * static_cast<std::uint32_t>(numerator) / denominator; }
};

// One event of a track: its bytes without the delta time, sorted by (tick, order, sequence).
struct Event {
  std::uint32_t tick = 0;
  int order = 1;  // 0 note-off, 1 other, 2 note-on
  std::size_t sequence = 0;
  Bytes data;
};

// 120 beats a minute give 500000. The callers' range of 10..1000 gives 6000000 down to 60000,
// which fits the three bytes of the tempo event.
std::uint32_t TempoMicroseconds(double bpm) {
  return static_cast<std::uint32_t>(std::lround(60000000.0 / bpm));
}

std::string Fraction(std::uint32_t ticks) {
  const std::uint32_t g = std::gcd(ticks, kWhole);
  return std::to_string(ticks / g) + "/" + std::to_string(kWhole / g);
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The set leaves out '+' and '-', so PatternCall can take the first sign in a call as the start of
// its transposition.
bool IsName(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), IsNameChar);
}

// Brackets, braces and bars need no blanks around them: "[c4 e4]/8|" becomes '[', c4, e4, ']', /8
// and '|'. A chord's duration thus arrives as a word of its own, which Chord relies on. Empty
// words are not emitted, so Play may look at a word's first character.
void AppendTokens(const SourceLine& line, std::size_t first_word, std::vector<Token>& out) {
  for (std::size_t w = first_word; w < line.words.size(); ++w) {
    const std::string& word = line.words[w];
    std::string current;
    auto flush = [&] {
      if (!current.empty()) out.push_back({TokenKind::kWord, current, line.number});
      current.clear();
    };
    for (const char c : word) {
      TokenKind kind;
      switch (c) {
        case '[':
          kind = TokenKind::kOpenChord;
          break;
        case ']':
          kind = TokenKind::kCloseChord;
          break;
        case '{':
          kind = TokenKind::kOpenBlock;
          break;
        case '}':
          kind = TokenKind::kCloseBlock;
          break;
        case '|':
          kind = TokenKind::kBar;
          break;
        default:
          current += c;
          continue;
      }
      flush();
      out.push_back({kind, std::string(1, c), line.number});
    }
    flush();
  }
}

std::pair<std::string, std::string> SplitSetting(const std::string& word) {
  const std::size_t eq = word.find('=');
  return {word.substr(0, eq), word.substr(eq + 1)};
}

// Head lines are accepted until the first track or pattern line; from then on a line that does not
// start a section goes to the latest section as tokens. Notes are not checked here but when a
// TrackBuilder plays them.
Piece ParsePiece(const std::string& text, const std::string& file) {
  Piece piece;
  piece.file = file;
  bool head = true;
  for (const SourceLine& line : SplitWords(text)) {
    const auto& w = line.words;
    const int n = line.number;
    if (w[0] == "track" || w[0] == "pattern") {
      head = false;
      Section s;
      s.is_pattern = w[0] == "pattern";
      s.line = n;
      // An '=' in the second word shows a forgotten name: in "track channel=1" the setting would
      // otherwise be taken as the name.
      if (w.size() < 2 || w[1].find('=') != std::string::npos)
        throw SourceError(file, n, w[0] + " needs a name");
      s.name = w[1];
      if (s.is_pattern) {
        if (!IsName(s.name)) throw SourceError(file, n, "a pattern name is made of letters, digits and '_'");
        if (w.size() > 2) throw SourceError(file, n, "a pattern line holds only its name");
      } else {
        for (std::size_t i = 2; i < w.size(); ++i) {
          if (w[i].find('=') == std::string::npos) {
            throw SourceError(file, n, "track settings are written key=value, not '" + w[i] + "'");
          }
          const auto [key, value] = SplitSetting(w[i]);
          if (key == "channel") {
            s.channel = ParseInteger(value, file, n, key, 1, 16);
          } else if (key == "program") {
            s.program = ParseInteger(value, file, n, key, 1, 128);
          } else if (key == "volume") {
            s.volume = ParseInteger(value, file, n, key, 0, 127);
          } else if (key == "pan") {
            s.pan = ParseInteger(value, file, n, key, 0, 127);
          } else {
            throw SourceError(file, n, "unknown track setting '" + key + "' (channel, program, volume, pan)");
          }
        }
        if (s.channel == 0) throw SourceError(file, n, "the track needs a channel=1..16");
      }
      piece.sections.push_back(std::move(s));
      continue;
    }
    if (w[0] == "title" || w[0] == "tempo" || w[0] == "time") {
      if (!head) {
        throw SourceError(file, n,
                          "'" + w[0] + "' belongs to the head of the file, before the first track" +
                              (w[0] == "tempo" ? "; inside a track write tempo=N" : ""));
      }
      if (w.size() < 2) throw SourceError(file, n, "'" + w[0] + "' needs a value");
      if (w[0] == "title") {
        piece.title = w[1];
        for (std::size_t i = 2; i < w.size(); ++i) piece.title += " " + w[i];
      } else if (w.size() != 2) {
        throw SourceError(file, n, "'" + w[0] + "' takes one value");
      } else if (w[0] == "tempo") {
        piece.tempo = ParseNumber(w[1], file, n, "tempo", 10, 1000);
      } else {
        const std::size_t slash = w[1].find('/');
        if (slash == std::string::npos)
          throw SourceError(file, n, "write the time signature as N/D, e.g. 3/4");
        piece.numerator = ParseInteger(w[1].substr(0, slash), file, n, "beats a bar", 1, 32);
        piece.denominator = ParseInteger(w[1].substr(slash + 1), file, n, "beat note", 1, 16);
        const int d = piece.denominator;
        // The file stores the beat note as a power of two, so other values could not be written.
        if (d != 1 && d != 2 && d != 4 && d != 8 && d != 16) {
          throw SourceError(file, n, "the beat note of a time signature is 1, 2, 4, 8 or 16");
        }
      }
      continue;
    }
    if (head)
      throw SourceError(file, n, "unknown line '" + w[0] + "' (title, tempo, time, track or pattern)");
    AppendTokens(line, 0, piece.sections.back().body);
  }
  // Done after the whole text is read, for two reasons: a track may call a pattern written further
  // down, and the vector no longer grows, so the pointers stay valid.
  for (const Section& s : piece.sections) {
    if (!s.is_pattern) continue;
    if (!piece.patterns.emplace(s.name, &s).second) {
      throw SourceError(file, s.line, "pattern '" + s.name + "' is defined twice");
    }
  }
  if (std::none_of(piece.sections.begin(), piece.sections.end(),
                   [](const Section& s) { return !s.is_pattern; })) {
    throw SourceError(file, 1, "the piece has no track");
  }
  return piece;
}

// Sums the terms between '+' signs. "4." is a quarter plus an eighth, "2.." is 1/2 + 1/4 + 1/8 =
// 7/8 of a whole note, and "8t" is two thirds of an eighth, so three of them fill a quarter. Each
// term is a number, then dots, then a 't'; anything left over throws, as does an empty term.
std::uint32_t ParseDuration(const std::string& text, const std::string& file, int line) {
  std::uint32_t total = 0;
  std::size_t pos = 0;
  while (true) {
    std::size_t end = text.find('+', pos);
    if (end == std::string::npos) end = text.size();
    const std::string term = text.substr(pos, end - pos);
    std::size_t digits = 0;
    while (digits < term.size() && term[digits] >= '0' && term[digits] <= '9') ++digits;
    const std::string number = term.substr(0, digits);
    std::uint32_t base = 0;
    for (std::uint32_t v = 1, ticks = kWhole; v <= 64; v *= 2, ticks /= 2) {
      if (number == std::to_string(v)) base = ticks;
    }
    if (base == 0)
      throw SourceError(file, line, "unknown duration '/" + text + "' (1, 2, 4, 8, 16, 32 or 64)");
    std::uint32_t value = base;
    std::uint32_t add = base;
    std::size_t i = digits;
    for (; i < term.size() && term[i] == '.'; ++i) {
      // An odd number of ticks cannot be halved exactly; throwing keeps durations exact instead of
      // letting bars drift by rounding. The triplet test below does the same for thirds.
      if (add % 2 != 0) throw SourceError(file, line, "too many dots in '/" + text + "'");
      add /= 2;
      value += add;
    }
    if (i < term.size() && term[i] == 't') {
      if ((value * 2) % 3 != 0) throw SourceError(file, line, "this triplet is too short: '/" + text + "'");
      value = value * 2 / 3;
      ++i;
    }
    if (i != term.size()) throw SourceError(file, line, "unknown duration '/" + text + "'");
    total += value;
    if (end == text.size()) break;
    pos = end + 1;
  }
  return total;
}

// The MIDI number of a note name or drum name, or nothing when the word is neither.
std::optional<int> ParsePitch(const std::string& name, const std::string& file, int line) {
  for (const DrumName& d : kDrums) {
    if (name == d.name) return d.note;
  }
  if (name.size() >= 2 && name[0] == 'n' && name[1] >= '0' && name[1] <= '9') {
    return ParseInteger(name.substr(1), file, line, "note number", 0, 127);
  }
  static constexpr std::array<int, 7> kSteps{9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
  // A word that does not have the shape of a note gives nothing, and the caller words the error;
  // one with the right shape but an impossible octave or number throws here.
  if (name.empty() || name[0] < 'a' || name[0] > 'g') return std::nullopt;
  int pitch_class = kSteps[static_cast<std::size_t>(name[0] - 'a')];
  std::size_t i = 1;
  if (i < name.size() && (name[i] == '#' || name[i] == 'b')) {
    // 'b' after the letter is a flat only when an octave follows it.
    if (name[i] == '#' || (i + 1 < name.size() &&
                           (name[i + 1] == '-' || std::isdigit(static_cast<unsigned char>(name[i + 1]))))) {
      pitch_class += name[i] == '#' ? 1 : -1;
      ++i;
    }
  }
  const std::string octave = name.substr(i);
  if (octave.empty() || !(std::isdigit(static_cast<unsigned char>(octave.back())))) return std::nullopt;
  for (std::size_t k = 0; k < octave.size(); ++k) {
    if (!(std::isdigit(static_cast<unsigned char>(octave[k])) || (k == 0 && octave[k] == '-')))
      return std::nullopt;
  }
  const int oct = ParseInteger(octave, file, line, "octave", -1, 9);
  // Octave -1 begins at note 0, so c4 is 5 * 12 + 0 = 60. A class outside 0..11 carries over by
  // itself: cb4 is 60 - 1 = 59. The ends need the check that follows, as cb-1 gives -1.
  const int pitch = (oct + 1) * 12 + pitch_class;
  if (pitch < 0 || pitch > 127)
    throw SourceError(file, line, "note '" + name + "' is outside MIDI notes 0..127");
  return pitch;
}

// Plays one track from tick 0 and collects its events. Position, duration, velocity, gate and an
// open tie are members, so they carry on through patterns and repeats: a /8 or vel= inside a
// pattern still holds after it. The piece and the tempo map are held by reference and have to
// outlive the builder. Run is to be called once, before length() and events() are used.
class TrackBuilder {
 public:
  TrackBuilder(const Piece& piece, const Section& track, std::map<std::uint32_t, std::uint32_t>& tempos)
      : piece_(piece), track_(track), tempos_(tempos), last_line_(track.line) {}

  void Run() {
    const int ch = track_.channel - 1;
    AddMeta(0, 0x03, Bytes(track_.name.begin(), track_.name.end()));
    AddChannel(0, 1, {static_cast<std::uint8_t>(0xC0 | ch), static_cast<std::uint8_t>(track_.program - 1)});
    AddChannel(0, 1, {static_cast<std::uint8_t>(0xB0 | ch), 7, static_cast<std::uint8_t>(track_.volume)});
    AddChannel(0, 1, {static_cast<std::uint8_t>(0xB0 | ch), 10, static_cast<std::uint8_t>(track_.pan)});
    std::size_t i = 0;
    Play(track_.body, i, 0, 0, false);
    if (open_tie_) throw Error(last_line_, "the track ends on a tie ('~') with no note to join");
    if (tick_ == 0) throw Error(track_.line, "the track plays nothing");
    if (tick_ % piece_.bar_ticks() != 0) {
      throw Error(last_line_, "the track ends " + Fraction(tick_ % piece_.bar_ticks()) + " into bar " +
                                  std::to_string(tick_ / piece_.bar_ticks() + 1) +
                                  "; a track must be a whole number of bars");
    }
    // Note events are made at this late point because a tie may lengthen a note after it was
    // added. They join the list out of time order; WriteTrack sorts them.
    for (const Note& note : notes_) {
      // A gate of 50 sounds a quarter for an eighth. The product is taken in 64 bits so that it
      // cannot overflow, and at least one tick is kept: with none, the note-off would sort ahead
      // of its own note-on at the same tick and the note would keep sounding.
      const std::uint32_t sounding = std::max<std::uint32_t>(
          1, static_cast<std::uint32_t>(std::uint64_t{note.length} * note.gate / 100));
      AddChannel(note.start, 2,
                 {static_cast<std::uint8_t>(0x90 | ch), static_cast<std::uint8_t>(note.pitch),
                  static_cast<std::uint8_t>(note.velocity)});
      AddChannel(note.start + sounding, 0,
                 {static_cast<std::uint8_t>(0x80 | ch), static_cast<std::uint8_t>(note.pitch), 64});
    }
  }

  std::uint32_t length() const { return tick_; }
  int last_line() const { return last_line_; }
  std::vector<Event>& events() { return events_; }

 private:
  struct Note {
    int pitch;
    std::uint32_t start;
    std::uint32_t length;
    int velocity;
    int gate;
  };

  SourceError Error(int line, const std::string& message) const {
    return SourceError(piece_.file, line, message);
  }

  void AddMeta(std::uint32_t tick, std::uint8_t type, const Bytes& data) {
    Event e;
    e.tick = tick;
    e.sequence = events_.size();
    e.data = {0xFF, type};
    const Bytes len = EncodeVlq(static_cast<std::uint32_t>(data.size()));
    e.data.insert(e.data.end(), len.begin(), len.end());
    e.data.insert(e.data.end(), data.begin(), data.end());
    events_.push_back(std::move(e));
  }

  void AddChannel(std::uint32_t tick, int order, Bytes data) {
    Event e;
    e.tick = tick;
    e.order = order;
    e.sequence = events_.size();
    e.data = std::move(data);
    events_.push_back(std::move(e));
  }

  void NoTieOpen(int line) const {
    if (open_tie_) throw Error(line, "a tied note ('~') must be followed by a note of the same pitch");
  }

  int Transposed(int pitch, int transpose, int line) const {
    const int p = pitch + transpose;
    if (p < 0 || p > 127) throw Error(line, "note transposed outside MIDI notes 0..127");
    return p;
  }

  // Does not move the time on; the callers do that, which lets the notes of a chord share one
  // start. With a tie open no new note is made: "c4/4~ c4/8" stays one note of 3/8, and a '~' on
  // the second part keeps it open for a third.
  void AddNote(int pitch, std::uint32_t length, bool tie_after, int line) {
    if (open_tie_) {
      Note& held = notes_[*open_tie_];
      if (held.pitch != pitch) throw Error(line, "a tie ('~') joins two notes of the same pitch");
      held.length += length;
      if (!tie_after) open_tie_.reset();
    } else {
      notes_.push_back({pitch, tick_, length, velocity_, gate_});
      if (tie_after) open_tie_ = notes_.size() - 1;
    }
  }

  void Setting(const Token& t) {
    const auto [key, value] = SplitSetting(t.text);
    const std::string& file = piece_.file;
    const std::uint8_t ch = static_cast<std::uint8_t>(track_.channel - 1);
    if (key == "vel") {
      // The range starts at 1 because a note-on with velocity 0 counts as a note-off in MIDI.
      velocity_ = ParseInteger(value, file, t.line, key, 1, 127);
    } else if (key == "gate") {
      gate_ = ParseInteger(value, file, t.line, key, 1, 100);
    } else if (key == "tempo") {
      // Written to the map shared by all tracks, so it changes the whole piece. The last write for
      // a tick wins; at tick 0 it replaces the tempo from the head.
      tempos_[tick_] = TempoMicroseconds(ParseNumber(value, file, t.line, key, 10, 1000));
    } else if (key == "volume") {
      AddChannel(tick_, 1,
                 {static_cast<std::uint8_t>(0xB0 | ch), 7,
                  static_cast<std::uint8_t>(ParseInteger(value, file, t.line, key, 0, 127))});
    } else if (key == "pan") {
      AddChannel(tick_, 1,
                 {static_cast<std::uint8_t>(0xB0 | ch), 10,
                  static_cast<std::uint8_t>(ParseInteger(value, file, t.line, key, 0, 127))});
    } else if (key == "program") {
      AddChannel(tick_, 1,
                 {static_cast<std::uint8_t>(0xC0 | ch),
                  static_cast<std::uint8_t>(ParseInteger(value, file, t.line, key, 1, 128) - 1)});
    } else {
      throw Error(t.line, "unknown setting '" + key + "' (vel, gate, tempo, volume, pan, program)");
    }
  }

  // A note or rest word: NAME[/DURATION][~].
  void NoteWord(const Token& t, int transpose) {
    std::string word = t.text;
    bool tie = false;
    if (!word.empty() && word.back() == '~') {
      tie = true;
      word.pop_back();
    }
    const std::size_t slash = word.find('/');
    const std::string name = word.substr(0, slash);
    // The new duration stays for later notes, rests and chords until another is given, so in "c4/8
    // d4" both are eighths.
    if (slash != std::string::npos) duration_ = ParseDuration(word.substr(slash + 1), piece_.file, t.line);
    if (name == "r") {
      if (tie) throw Error(t.line, "a rest cannot be tied");
      NoTieOpen(t.line);
      tick_ += duration_;
      return;
    }
    const std::optional<int> pitch = ParsePitch(name, piece_.file, t.line);
    if (!pitch) throw Error(t.line, "unknown note or item '" + t.text + "'");
    AddNote(Transposed(*pitch, transpose, t.line), duration_, tie, t.line);
    tick_ += duration_;
  }

  // Enters with i on '[' and leaves it behind ']' and the duration, if one follows. The notes are
  // gathered first and added once the duration is known, which then stays in force as after a
  // single note.
  void Chord(const std::vector<Token>& toks, std::size_t& i, int transpose) {
    const int line = toks[i].line;
    NoTieOpen(line);
    ++i;
    std::vector<int> pitches;
    while (true) {
      if (i >= toks.size()) throw Error(line, "'[' without ']'");
      const Token& t = toks[i];
      if (t.kind == TokenKind::kCloseChord) break;
      if (t.kind != TokenKind::kWord) throw Error(t.line, "a chord holds only notes");
      if (t.text.find('/') != std::string::npos || t.text.find('~') != std::string::npos) {
        throw Error(t.line, "write the chord's duration after ']' (notes in a chord have none of their own)");
      }
      const std::optional<int> pitch = ParsePitch(t.text, piece_.file, t.line);
      if (!pitch) throw Error(t.line, "unknown note '" + t.text + "' in a chord");
      const int p = Transposed(*pitch, transpose, t.line);
      // Compared by number after transposing, so c#4 and db4, both 61, count as the same note. Two
      // equal notes on one channel could not be switched off separately.
      if (std::find(pitches.begin(), pitches.end(), p) != pitches.end()) {
        throw Error(t.line, "the same note twice in a chord");
      }
      pitches.push_back(p);
      ++i;
    }
    ++i;
    if (pitches.empty()) throw Error(line, "an empty chord");
    if (i < toks.size() && toks[i].kind == TokenKind::kWord && !toks[i].text.empty() &&
        toks[i].text[0] == '/') {
      if (toks[i].text.back() == '~') throw Error(toks[i].line, "chords cannot be tied");
      duration_ = ParseDuration(toks[i].text.substr(1), piece_.file, toks[i].line);
      ++i;
    }
    for (const int p : pitches) AddNote(p, duration_, false, line);
    tick_ += duration_;
  }

  // Measured from the start of the track, not from the last bar line. In 3/4, a bar line after
  // five eighths is reported as 5/8 into bar 1. Inside a pattern it checks the place where the
  // pattern is being played.
  void BarCheck(const Token& t) {
    const std::uint32_t bar = piece_.bar_ticks();
    if (tick_ % bar != 0) {
      throw Error(t.line, "bar line " + Fraction(tick_ % bar) + " into bar " +
                              std::to_string(tick_ / bar + 1) + " (a bar is " +
                              std::to_string(piece_.numerator) + "/" + std::to_string(piece_.denominator) +
                              ")");
    }
  }

  // "@riff-12" plays riff an octave lower. The shift is added to the one already in force, so
  // nested calls add up.
  void PatternCall(const Token& t, int transpose, int depth) {
    std::string name = t.text.substr(1);
    int shift = 0;
    const std::size_t sign = name.find_first_of("+-");
    if (sign != std::string::npos) {
      shift = ParseInteger(name.substr(sign), piece_.file, t.line, "transposition", -127, 127);
      name = name.substr(0, sign);
    }
    const auto it = piece_.patterns.find(name);
    if (it == piece_.patterns.end()) throw Error(t.line, "unknown pattern '" + name + "'");
    if (depth >= kMaxPatternDepth) throw Error(t.line, "patterns play each other without end");
    std::size_t j = 0;
    // Not in a block, even when the call itself stands inside a repeat: a pattern cannot close its
    // caller's braces.
    Play(it->second->body, j, transpose + shift, depth + 1, false);
  }

  // Plays tokens from i on. In a block it returns with i on the closing '}', otherwise when the
  // tokens run out; running out inside a block throws. Chord moves i itself, while for the other
  // items it is moved here.
  void Play(const std::vector<Token>& toks, std::size_t& i, int transpose, int depth, bool in_block) {
    while (i < toks.size()) {
      const Token& t = toks[i];
      last_line_ = t.line;
      switch (t.kind) {
        case TokenKind::kCloseBlock:
          if (in_block) return;
          throw Error(t.line, "'}' without 'repeat N {'");
        case TokenKind::kOpenBlock:
          throw Error(t.line, "'{' must follow 'repeat N'");
        case TokenKind::kCloseChord:
          throw Error(t.line, "']' without '['");
        case TokenKind::kOpenChord:
          Chord(toks, i, transpose);
          continue;
        case TokenKind::kBar:
          BarCheck(t);
          ++i;
          continue;
        case TokenKind::kWord:
          break;
      }
      if (t.text == "repeat") {
        if (i + 2 >= toks.size() || toks[i + 1].kind != TokenKind::kWord ||
            toks[i + 2].kind != TokenKind::kOpenBlock) {
          throw Error(t.line, "write a repeat as 'repeat N { ... }'");
        }
        const int count =
            ParseInteger(toks[i + 1].text, piece_.file, toks[i + 1].line, "repeat count", 1, kMaxRepeat);
        // The body is played anew for each pass rather than copied, so settings and a duration set
        // late in one pass hold at the start of the next. Each pass leaves j on the same '}'.
        const std::size_t body = i + 3;
        std::size_t j = body;
        for (int k = 0; k < count; ++k) {
          j = body;
          Play(toks, j, transpose, depth, true);
          if (j >= toks.size()) throw Error(t.line, "'{' without '}'");
        }
        i = j + 1;
      } else if (t.text[0] == '@') {
        PatternCall(t, transpose, depth);
        ++i;
      } else if (t.text.find('=') != std::string::npos) {
        Setting(t);
        ++i;
      } else if (t.text[0] == '/') {
        throw Error(t.line, "a duration '" + t.text + "' belongs right after a note or ']'");
      } else {
        NoteWord(t, transpose);
        ++i;
      }
    }
    if (in_block) throw Error(last_line_, "'{' without '}'");
  }

  const Piece& piece_;
  const Section& track_;
  std::map<std::uint32_t, std::uint32_t>& tempos_;
  std::vector<Event> events_;
  std::vector<Note> notes_;
  std::optional<std::size_t> open_tie_;
  std::uint32_t tick_ = 0;
  std::uint32_t duration_ = kTicksPerQuarter;
  int velocity_ = 100;
  int gate_ = 100;
  int last_line_;
};

void WriteTrack(Bytes& out, std::vector<Event> events, std::uint32_t end_tick) {
  // At the same tick note-offs come first and note-ons last: a repeated pitch is switched off
  // before it starts again, and a program change takes hold before the note that follows it. The
  // sequence number keeps the order of adding among equals.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    if (a.order != b.order) return a.order < b.order;
    return a.sequence < b.sequence;
  });
  Bytes body;
  std::uint32_t now = 0;
  for (const Event& e : events) {
    const Bytes delta = EncodeVlq(e.tick - now);
    body.insert(body.end(), delta.begin(), delta.end());
    body.insert(body.end(), e.data.begin(), e.data.end());
    now = e.tick;
  }
  // end_tick must not lie before the last event, because the unsigned difference would wrap.
  const Bytes delta = EncodeVlq(end_tick - now);
  body.insert(body.end(), delta.begin(), delta.end());
  body.insert(body.end(), {0xFF, 0x2F, 0x00});
  PutText(out, "MTrk");
  PutU32BE(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
}

// Adds up the stretches between tempo changes; `tempos` must be sorted by tick. Until the first
// change the MIDI default of 500000 holds. With that for two quarters and 1000000 from then on,
// three quarters last 1 + 1 = 2 seconds. A change at or after `tick` has no effect.
double SecondsFromTempos(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& tempos, int division,
                         std::uint32_t tick) {
  double seconds = 0;
  std::uint32_t at = 0;
  std::uint32_t usec = 500000;
  for (const auto& [t, u] : tempos) {
    if (t >= tick) break;
    seconds += static_cast<double>(t - at) * usec / 1e6 / division;
    at = t;
    usec = u;
  }
  return seconds + static_cast<double>(tick - at) * usec / 1e6 / division;
}

// Takes seven bits a byte, highest first, and goes on while the top bit is set: 0x81 0x48 is 1 *
// 128 + 72 = 200.
std::uint32_t ReadVlq(ByteReader& in) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t b = in.u8();
    value = (value << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) return value;
  }
  throw std::runtime_error("variable-length number longer than 4 bytes");
}

std::string NoteName(int pitch) {
  static constexpr std::array<const char*, 12> kNames{"c",  "c#", "d",  "d#", "e",  "f",
                                                      "f#", "g",  "g#", "a",  "a#", "b"};
  return kNames[static_cast<std::size_t>(pitch % 12)] + std::to_string(pitch / 12 - 1);
}

}  // namespace

// Built from the low end, each further group going in front with its top bit set: 200 gives 0x81
// 0x48. Zero still gives one byte, since the first is pushed before the loop. The limit is what
// four bytes of seven bits hold.
Bytes EncodeVlq(std::uint32_t value) {
  if (value > 0x0FFFFFFF) throw std::out_of_range("MIDI variable-length number above 0x0FFFFFFF");
  Bytes out;
  out.push_back(static_cast<std::uint8_t>(value & 0x7F));
  while ((value >>= 7) != 0) out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
  return out;
}

CompiledMidi CompileMidi(const std::string& text, const std::string& file) {
  const Piece piece = ParsePiece(text, file);
  std::map<std::uint32_t, std::uint32_t> tempos;
  // Set before the tracks run, so that a tempo= at tick 0 can replace it.
  tempos[0] = TempoMicroseconds(piece.tempo);
  std::vector<TrackBuilder> tracks;
  for (const Section& s : piece.sections) {
    if (s.is_pattern) continue;
    tracks.emplace_back(piece, s, tempos);
    tracks.back().Run();
  }
  std::uint32_t end = 0;
  for (const TrackBuilder& t : tracks) end = std::max(end, t.length());

  std::vector<Event> conductor;
  auto meta = [&](std::uint32_t tick, Bytes data) {
    Event e;
    e.tick = tick;
    e.sequence = conductor.size();
    e.data = std::move(data);
    conductor.push_back(std::move(e));
  };
  if (!piece.title.empty()) {
    Bytes data{0xFF, 0x03};
    const Bytes len = EncodeVlq(static_cast<std::uint32_t>(piece.title.size()));
    data.insert(data.end(), len.begin(), len.end());
    PutText(data, piece.title);
    meta(0, std::move(data));
  }
  // The format stores the beat note as an exponent: 4 has two trailing zero bits, giving 2. In the
  // event below, 96 / 4 = 24 MIDI clocks make one click for a quarter beat.
  const std::uint8_t log2_denominator =
      static_cast<std::uint8_t>(std::countr_zero(static_cast<unsigned>(piece.denominator)));
  meta(0, {0xFF, 0x58, 0x04, static_cast<std::uint8_t>(piece.numerator), log2_denominator,
           static_cast<std::uint8_t>(96 / piece.denominator), 8});
  for (const auto& [tick, usec] : tempos) {
    if (tick > end) continue;
    meta(tick, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(usec >> 16), static_cast<std::uint8_t>(usec >> 8),
                static_cast<std::uint8_t>(usec)});
  }

  CompiledMidi result;
  PutText(result.bytes, "MThd");
  PutU32BE(result.bytes, 6);
  PutU16BE(result.bytes, 1);
  PutU16BE(result.bytes, static_cast<std::uint32_t>(tracks.size() + 1));
  PutU16BE(result.bytes, kTicksPerQuarter);
  WriteTrack(result.bytes, conductor, end);
  // Passing the common end pads shorter tracks with silence up to the longest.
  for (TrackBuilder& t : tracks) WriteTrack(result.bytes, t.events(), end);
  result.end_tick = end;
  result.bars = static_cast<int>(end / piece.bar_ticks());
  result.seconds =
      SecondsFromTempos(std::vector<std::pair<std::uint32_t, std::uint32_t>>(tempos.begin(), tempos.end()),
                        kTicksPerQuarter, end);
  return result;
}

double MidiFileInfo::SecondsAt(std::uint32_t tick) const {
  return SecondsFromTempos(tempos, division, tick);
}

// Moves on by chunk sizes, not by content: unknown chunks are jumped over, and after a track the
// reader goes to the chunk's end even if End-of-Track came early. Reading stops at the announced
// number of tracks, and a file with fewer throws. Times are counted in parts of a quarter, so
// SMPTE divisions, marked by the top bit, are refused.
MidiFileInfo ReadMidi(const Bytes& bytes) {
  ByteReader in(bytes);
  if (in.text(4) != "MThd") throw std::runtime_error("not a MIDI file (no MThd chunk)");
  const std::uint32_t header_size = in.u32be();
  if (header_size < 6) throw std::runtime_error("MThd chunk too short");
  MidiFileInfo info;
  info.format = static_cast<int>(in.u16be());
  const std::uint32_t track_count = in.u16be();
  info.division = static_cast<int>(in.u16be());
  if (info.division == 0 || (info.division & 0x8000) != 0)
    throw std::runtime_error("SMPTE or zero time division");
  in.skip(header_size - 6);
  bool have_time = false;
  while (!in.done() && info.tracks.size() < track_count) {
    const std::string id = in.text(4);
    const std::uint32_t size = in.u32be();
    if (size > in.left()) throw std::runtime_error("chunk '" + id + "' runs past the end of the file");
    const std::size_t end = in.pos() + size;
    if (id != "MTrk") {
      in.seek(end);
      continue;
    }
    ByteReader t(bytes, in.pos(), end);
    MidiTrackInfo track;
    std::map<int, int> sounding;  // channel * 128 + pitch -> count
    std::uint32_t tick = 0;
    std::uint8_t running = 0;
    while (!t.done()) {
      tick += ReadVlq(t);
      std::uint8_t status = t.u8();
      ++track.events;
      // Cleared at each event, so it ends up true only when End-of-Track is the last thing in the
      // chunk.
      track.ends_with_end_of_track = false;
      if (status == 0xFF) {
        const std::uint8_t type = t.u8();
        const std::uint32_t len = ReadVlq(t);
        const std::string data = t.text(len);
        running = 0;
        if (type == 0x03 && track.name.empty()) track.name = data;
        if (type == 0x51 && len == 3) {
          // The three bytes are joined highest first: 07 A1 20 is 500000. The casts to unsigned
          // keep a char above 0x7F from being sign-extended.
          info.tempos.emplace_back(tick,
                                   (static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[0])) << 16) |
                                       (static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[1])) << 8) |
                                       static_cast<std::uint8_t>(data[2]));
        }
        if (type == 0x58 && len >= 2 && !have_time) {
          have_time = true;
          info.time_numerator = static_cast<std::uint8_t>(data[0]);
          info.time_denominator = 1 << std::min(static_cast<int>(static_cast<std::uint8_t>(data[1])), 6);
        }
        if (type == 0x2F) {
          track.end_tick = tick;
          track.ends_with_end_of_track = t.done();
          break;
        }
        continue;
      }
      if (status == 0xF0 || status == 0xF7) {
        t.skip(ReadVlq(t));
        running = 0;
        continue;
      }
      std::uint8_t first;
      // A byte below 0x80 is no status but the first data byte of an event that reuses the last
      // channel status. Meta and system exclusive events above clear that status, so the next
      // event must bring its own.
      if (status & 0x80) {
        running = status;
        first = t.u8();
      } else {
        if (running == 0) throw std::runtime_error("running status without a status byte");
        first = status;
        status = running;
      }
      const int kind = status >> 4;
      const int channel = (status & 0x0F) + 1;
      std::uint8_t second = 0;
      if (kind != 0xC && kind != 0xD) second = t.u8();
      if (std::find(track.channels.begin(), track.channels.end(), channel) == track.channels.end()) {
        track.channels.push_back(channel);
      }
      const int key = (channel - 1) * 128 + first;
      // A note-on with velocity 0 goes to the branch below as a note-off. Counts are kept per
      // channel and pitch; an off without an open note does not push one below zero, so what
      // remains at the end is notes left on.
      if (kind == 0x9 && second > 0) {
        ++track.notes;
        ++sounding[key];
        track.lowest = track.lowest < 0 ? first : std::min<int>(track.lowest, first);
        track.highest = std::max<int>(track.highest, first);
      } else if (kind == 0x8 || kind == 0x9) {
        if (sounding[key] > 0) --sounding[key];
        track.last_note_off_tick = std::max(track.last_note_off_tick, tick);
      } else if (kind == 0xC) {
        track.programs.push_back(first + 1);
      }
    }
    for (const auto& [key, count] : sounding) track.unmatched_note_ons += static_cast<std::size_t>(count);
    info.end_tick = std::max(info.end_tick, track.end_tick);
    info.tracks.push_back(std::move(track));
    in.seek(end);
  }
  if (info.tracks.size() != track_count) throw std::runtime_error("fewer tracks than MThd announces");
  // Tempo events may come from more than one track, while SecondsFromTempos needs them by tick. A
  // stable sort keeps file order at equal ticks, so the last one read takes effect.
  std::stable_sort(info.tempos.begin(), info.tempos.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return info;
}

std::string DescribeMidi(const Bytes& bytes) {
  const MidiFileInfo m = ReadMidi(bytes);
  std::ostringstream s;
  s.setf(std::ios::fixed);
  s.precision(2);
  const std::uint32_t bar = static_cast<std::uint32_t>(m.division) * 4 *
                            static_cast<std::uint32_t>(m.time_numerator) /
                            static_cast<std::uint32_t>(m.time_denominator);
  s << "MIDI format " << m.format << ", " << m.tracks.size() << " tracks, " << m.division
    << " ticks a quarter, time " << m.time_numerator << "/" << m.time_denominator << "\n";
  for (const auto& [tick, usec] : m.tempos) {
    s << "  tempo " << 60e6 / usec << " a minute (" << usec << " us a quarter) at tick " << tick << "\n";
  }
  s << "  length " << m.end_tick << " ticks";
  // A time signature with 0 beats makes the bar 0, and the divisions below would then fail.
  if (bar > 0) {
    s << " = " << m.end_tick / bar << " bars";
    if (m.end_tick % bar != 0) s << " and " << m.end_tick % bar << " ticks";
  }
  s << " = " << m.SecondsAt(m.end_tick) << " s\n";
  for (std::size_t i = 0; i < m.tracks.size(); ++i) {
    const MidiTrackInfo& t = m.tracks[i];
    s << "  track " << i << " \"" << t.name << "\": " << t.events << " events";
    if (!t.channels.empty()) {
      s << ", channel";
      for (const int c : t.channels) s << " " << c;
    }
    for (const int p : t.programs) s << ", program " << p;
    // The count is tested first because lowest stays negative until a note is seen, and NoteName
    // needs a pitch of 0 or more.
    if (t.notes > 0) s << ", " << t.notes << " notes " << NoteName(t.lowest) << ".." << NoteName(t.highest);
    if (t.unmatched_note_ons > 0) s << ", " << t.unmatched_note_ons << " notes never switched off";
    s << ", ends at tick " << t.end_tick << (t.ends_with_end_of_track ? "" : " (no End-of-Track at its end)")
      << "\n";
  }
  return s.str();
}

}  // namespace content
