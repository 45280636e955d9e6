/*
 * Turns text drawing scripts into bitmap pictures and writes them to files. build_pictures calls
 * DrawPictures, which runs the shared palette and then the sorted sources through one Painter, and
 * compares the results with an optional size list before writing. The Painter splits a source into
 * lines, expands macros and includes, and draws into a layer of packed colours that covers the
 * current region. The layer is merged into the picture on request, when the region changes, before
 * a copy and at the end of the picture. Finished pictures are checked for unpainted or enclosed
 * transparent pixels. Errors travel as SourceError with a file and line.
 */
#include "tools/picture_art.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "tools/source_text.h"

namespace content {

namespace fs = std::filesystem;

namespace {

// Tiles are addressed by number, kTilesPerRow to a row: tile 23 starts at x = 32 * 3 = 96, y = 32
// * 2 = 64.
constexpr int kTileSize = 32;
constexpr int kTilesPerRow = 10;
constexpr int kFaceSize = 64;
constexpr int kMaxSide = 4096;
// A use line is refused once this many uses are open, so a macro that uses itself ends with an
// error instead of exhausting the stack.
constexpr int kMaxUseDepth = 16;
// Marks a layer pixel that holds no colour. Pack yields 0..0xFFFFFF, so no colour can collide with
// it.
constexpr std::int32_t kEmpty = -1;

// Red goes to bits 16..23, green to 8..15 and blue to 0..7, the digit order of RRGGBB.
// DefineColour relies on this when it compares a parsed value with the packed transparent colour.
std::int32_t Pack(Rgb c) {
  return (std::int32_t{c.r} << 16) | (std::int32_t{c.g} << 8) | c.b;
}
// Undoes Pack; the casts drop the higher channels. kEmpty would come out as 255, 255, 255, so
// PutLayer skips it first.
Rgb Unpack(std::int32_t v) {
  return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
             static_cast<std::uint8_t>(v)};
}

// A fixed-seed generator for textures: the same seed always gives the same picture.
class Dice {
 public:
  explicit Dice(std::uint32_t seed) : state_(seed * 2654435761u + 0x9E3779B9u) {}
  std::uint32_t next() {
    // The state advances modulo 2^32; the shifts and the second multiply then stir high bits into
    // the low ones, which below() needs because it takes a remainder. Changing a constant changes
    // the textures drawn from existing seeds.
    state_ = state_ * 1664525u + 1013904223u;
    std::uint32_t x = state_;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return x;
  }
  // 0 .. n-1
  int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint32_t>(n)); }

 private:
  std::uint32_t state_;
};

// The 4 x 4 ordered-dither threshold of a pixel, 0..15.
int Bayer(int x, int y) {
  static constexpr int kMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  // The extra + 4 keeps the index in 0..3 for negative coordinates: for y = -1, -1 % 4 is -1 and
  // (-1 + 4) % 4 is 3.
  return kMatrix[((y % 4) + 4) % 4][((x % 4) + 4) % 4];
}

// A source line with the place it came from. Macro and glyph bodies keep these values, so an error
// inside a body names the line where it was written.
struct Line {
  std::string file;
  int number = 0;
  std::string text;
};

// Counts lines from 1 and drops a carriage return at the end of a line. Text that ends in a line
// feed gives one more, empty line, and empty text gives one empty line.
std::vector<Line> SplitLines(const std::string& text, const std::string& file) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  int number = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string row = text.substr(pos, end - pos);
    if (!row.empty() && row.back() == '\r') row.pop_back();
    lines.push_back(Line{file, ++number, row});
    if (end == text.size()) break;
    pos = end + 1;
  }
  return lines;
}

// Expects a single line, so the first entry of SplitWords is enough. An empty result tells callers
// to skip the line.
std::vector<std::string> Words(const std::string& text) {
  const auto split = SplitWords(text);
  return split.empty() ? std::vector<std::string>{} : split.front().words;
}

// Integer and decimal expressions: + - * / and parentheses.
class Expression {
 public:
  // Keeps a reference to the text, so the string must outlive the object. Use an object for one
  // call of value(), because pos_ is not reset.
  explicit Expression(const std::string& text) : text_(text) {}
  // The text must be used up to its last character and give a finite number. "2+3*4" is read as 2,
  // then + with the product 12, which gives 14; "2+" and "4px" give nullopt.
  std::optional<double> value() {
    const auto v = sum();
    if (!v || pos_ != text_.size() || !std::isfinite(*v)) return std::nullopt;
    return v;
  }

 private:
  // Works from left to right, so 8-3-2 is (8-3)-2 = 3. Each operand is a whole product, which
  // makes * and / bind tighter.
  std::optional<double> sum() {
    auto v = product();
    while (v && pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
      const char op = text_[pos_++];
      const auto r = product();
      if (!r) return std::nullopt;
      v = op == '+' ? *v + *r : *v - *r;
    }
    return v;
  }
  std::optional<double> product() {
    auto v = unary();
    while (v && pos_ < text_.size() && (text_[pos_] == '*' || text_[pos_] == '/')) {
      const char op = text_[pos_++];
      const auto r = unary();
      if (!r || (op == '/' && *r == 0)) return std::nullopt;
      v = op == '*' ? *v * *r : *v / *r;
    }
    return v;
  }
  // Reads signs, a bracketed sum or a plain number. A sign calls unary again, so 3*-2 and --4 are
  // accepted; a bracket goes back to sum, which must stop at the closing one.
  std::optional<double> unary() {
    if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) {
      const bool negative = text_[pos_++] == '-';
      const auto v = unary();
      if (!v) return std::nullopt;
      return negative ? -*v : *v;
    }
    if (pos_ < text_.size() && text_[pos_] == '(') {
      ++pos_;
      const auto v = sum();
      if (!v || pos_ >= text_.size() || text_[pos_] != ')') return std::nullopt;
      ++pos_;
      return v;
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size() &&
           (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.')) {
      ++pos_;
    }
    if (start == pos_) return std::nullopt;
    const std::string digits = text_.substr(start, pos_ - start);
    // Makes sure that stod gets at least one digit and at most one point: .5 and 5. pass, a lone
    // point and 1.2.3 do not.
    if (std::count(digits.begin(), digits.end(), '.') > 1 || digits == ".") return std::nullopt;
    return std::stod(digits);
  }

  const std::string& text_;
  std::size_t pos_ = 0;
};

// Rows hold palette characters, not colour values, so a stamp can swap characters before they are
// looked up. DefineGlyph makes the rows equally long, and Stamp indexes them on that basis.
struct Glyph {
  int width = 0;
  int height = 0;
  std::vector<std::string> rows;
};

// The body stays raw text until a use line puts its arguments in and runs it, so its commands are
// checked at use, not at definition.
struct Macro {
  std::vector<Line> body;
};

// A drawing region: a rectangle of the picture, its pixel scale and the layer being drawn.
struct Region {
  // x, y, w and h are in picture pixels; lw() and lh() give the size in layer pixels. A 32 x 32
  // region at scale 2 has a 16 x 16 layer.
  int x = 0, y = 0, w = 0, h = 0, scale = 1;
  int lw() const { return w / scale; }
  int lh() const { return h / scale; }
};

// Interprets sources and collects the finished pictures. The picture, the region and the layer
// belong together: layer_ must have lw() * lh() entries for the current region_. Run the palette
// first, then the sources, and call take() last.
class Painter {
 public:
  explicit Painter(fs::path folder) : folder_(std::move(folder)) {}

  // Runs one source. Glyphs, macros, swap sets and includes belong to the source that defines or
  // includes them; only the palette is shared by all.
  void RunFile(const fs::path& path, bool allow_pictures) {
    glyphs_.clear();
    macros_.clear();
    swap_sets_.clear();
    included_.clear();
    const std::string text = ReadTextFile(path);
    const std::vector<Line> lines = SplitLines(text, Display(path));
    allow_pictures_ = allow_pictures;
    Run(lines, 0);
    // The last picture has no following picture line to close it, so it is checked and stored
    // here.
    FinishPicture();
  }

  std::vector<DrawnPicture> take() { return std::move(done_); }

 private:
  static std::string Display(const fs::path& path) { return path.lexically_normal().string(); }

  // Takes the position from at_, so at_ must be set before anything that can fail. The open macro
  // uses are added from the innermost outwards, which shows how a line in a macro body was
  // reached.
  [[noreturn]] void Fail(const std::string& message) const {
    std::string where;
    for (auto it = uses_.rbegin(); it != uses_.rend(); ++it) where += " (in " + *it + ")";
    throw SourceError(at_.file, at_.number, message + where);
  }

  // ---- words and numbers ----

  double Number(const std::string& word, const std::string& what) const {
    const auto v = Expression(word).value();
    if (!v) Fail(what + ": '" + word + "' is no number");
    return *v;
  }
  int Int(const std::string& word, const std::string& what) const {
    const double v = Number(word, what);
    // Checked before lround so that the result fits an int and the sum of two such values cannot
    // overflow. Halves round away from zero: 2.5 gives 3.
    if (v < -100000 || v > 100000) Fail(what + " " + word + " is out of range");
    return static_cast<int>(std::lround(v));
  }
  // The limits apply to the rounded value, so 0.6 passes a lower limit of 1.
  int IntIn(const std::string& word, const std::string& what, int low, int high) const {
    const int v = Int(word, what);
    if (v < low || v > high) {
      Fail(what + " " + word + " is out of range " + std::to_string(low) + ".." + std::to_string(high));
    }
    return v;
  }
  // A colour word; '.' erases what the layer holds there.
  std::int32_t Colour(const std::string& word) const {
    if (word == ".") return kEmpty;
    if (word.size() != 1) Fail("colour '" + word + "' is not one character");
    const auto it = palette_.find(word[0]);
    if (it == palette_.end()) Fail("unknown colour '" + word + "'");
    return it->second;
  }
  // Unlike Colour, this treats '.' as unknown, so callers deal with '.' before they call.
  std::int32_t ColourChar(char c) const {
    const auto it = palette_.find(c);
    if (it == palette_.end()) Fail(std::string("unknown colour '") + c + "'");
    return it->second;
  }
  // The count includes the command word itself: rect with its five arguments needs 6.
  void Need(const std::vector<std::string>& w, std::size_t n, const std::string& usage) const {
    if (w.size() != n) Fail("usage: " + usage);
  }
  void NeedAtLeast(const std::vector<std::string>& w, std::size_t n, const std::string& usage) const {
    if (w.size() < n) Fail("usage: " + usage);
  }
  // Colour swaps written a=b.
  std::map<char, char> Swaps(const std::vector<std::string>& w, std::size_t from) const {
    // Later entries replace earlier ones for the same character, so a single swap written after an
    // @ set overrides what the set says.
    std::map<char, char> swaps;
    for (std::size_t i = from; i < w.size(); ++i) {
      if (!w[i].empty() && w[i][0] == '@') {
        const auto set = swap_sets_.find(w[i].substr(1));
        if (set == swap_sets_.end()) Fail("unknown swap set '" + w[i] + "'");
        for (const auto& [a, b] : set->second) swaps[a] = b;
        continue;
      }
      if (w[i].size() != 3 || w[i][1] != '=') Fail("colour swap '" + w[i] + "' is not written a=b");
      // Both sides must be known colours or '.', so a stamp cannot meet an unknown character
      // through a swap.
      if (w[i][0] != '.') ColourChar(w[i][0]);
      if (w[i][2] != '.') ColourChar(w[i][2]);
      swaps[w[i][0]] = w[i][2];
    }
    return swaps;
  }

  // ---- running lines ----

  static bool OpensBlock(const std::string& word) {
    // Block needs the openers to count nesting, so a new command with a body has to be added here
    // as well as in Run.
    return word == "glyph" || word == "macro" || word == "grid";
  }

  // The lines of the block that starts at lines[i], up to its `end`; i is left on the `end`.
  std::vector<Line> Block(const std::vector<Line>& lines, std::size_t& i) {
    const Line opener = lines[i];
    std::vector<Line> body;
    // Nested blocks stay in the body with their own end: a glyph inside a macro raises depth to 2,
    // its end lowers it to 1, and the macro's end returns.
    int depth = 1;
    for (++i; i < lines.size(); ++i) {
      const auto w = Words(lines[i].text);
      if (!w.empty() && OpensBlock(w[0])) ++depth;
      if (!w.empty() && w[0] == "end" && --depth == 0) return body;
      body.push_back(lines[i]);
    }
    at_ = opener;
    Fail("no 'end' for this block");
  }

  // Runs lines in order and calls itself through Use and Include. depth is the number of open
  // macro uses, the same as uses_.size(). After Block, i sits on the end line and the loop's ++i
  // steps past it.
  void Run(const std::vector<Line>& lines, int depth) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      at_ = lines[i];
      const auto w = Words(lines[i].text);
      if (w.empty()) continue;
      const std::string& cmd = w[0];
      if (cmd == "glyph") {
        Need(w, 2, "glyph NAME ... end");
        const std::string name = w[1];
        const Line start = lines[i];
        const auto body = Block(lines, i);
        at_ = start;
        DefineGlyph(name, body);
      } else if (cmd == "macro") {
        Need(w, 2, "macro NAME ... end");
        const std::string name = w[1];
        const Line start = lines[i];
        auto body = Block(lines, i);
        at_ = start;
        if (macros_.count(name)) Fail("macro '" + name + "' is defined twice");
        macros_[name] = Macro{std::move(body)};
      } else if (cmd == "grid") {
        const Line start = lines[i];
        const auto body = Block(lines, i);
        at_ = start;
        Grid(w, body);
      } else if (cmd == "end") {
        // Block consumes the end that belongs to it, so one that arrives here has no opener.
        Fail("'end' without a block");
      } else if (cmd == "use") {
        NeedAtLeast(w, 2, "use NAME [A1 A2 ...]");
        Use(w, depth);
      } else if (cmd == "include") {
        Need(w, 2, "include FILE");
        Include(w[1]);
      } else {
        Command(w);
      }
    }
  }

  void Use(const std::vector<std::string>& w, int depth) {
    const auto it = macros_.find(w[1]);
    if (it == macros_.end()) Fail("unknown macro '" + w[1] + "'");
    if (depth >= kMaxUseDepth) Fail("macros used " + std::to_string(kMaxUseDepth) + " deep");
    if (w.size() > 11) Fail("a macro takes at most 9 words");
    // Works on a copy, because the stored body must keep its $ marks for the next use.
    std::vector<Line> body = it->second.body;
    for (Line& l : body) {
      std::string out;
      for (std::size_t k = 0; k < l.text.size(); ++k) {
        // $1 is w[2], after the command and the name, hence digit + 1. One digit is taken, so $12
        // is argument 1 followed by a 2. An argument that was not given leaves nothing, and other
        // $ signs stay. Replacement is plain text: $1+4 with 8 becomes 8+4.
        if (l.text[k] == '$' && k + 1 < l.text.size() && l.text[k + 1] >= '1' && l.text[k + 1] <= '9') {
          const std::size_t arg = static_cast<std::size_t>(l.text[k + 1] - '0') + 1;
          if (arg < w.size()) out += w[arg];
          ++k;
        } else {
          out += l.text[k];
        }
      }
      l.text = out;
    }
    // Recorded before the body runs, while at_ still points at the use line.
    uses_.push_back(w[1] + " used at " + at_.file + ":" + std::to_string(at_.number));
    Run(body, depth + 1);
    uses_.pop_back();
  }

  void Include(const std::string& name) {
    // Names are relative to the art folder, even when the including source lies elsewhere. The
    // check works on normalised paths, so sub/../a.inc is accepted and ../a.inc is refused.
    const fs::path path = (folder_ / name).lexically_normal();
    const fs::path base = folder_.lexically_normal();
    const auto rel = path.lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..") Fail("include '" + name + "' lies outside the art folder");
    if (!fs::is_regular_file(path)) Fail("cannot open include '" + name + "'");
    // The path is recorded before the file runs, so files that include themselves or each other
    // stop here. A repeated include within one source does nothing.
    if (!included_.insert(path.string()).second) return;
    const Line here = at_;
    const std::vector<Line> lines = SplitLines(ReadTextFile(path), Display(path));
    // Passes on the number of open uses, so going through an include does not restart the nesting
    // limit.
    Run(lines, static_cast<int>(uses_.size()));
    at_ = here;
  }

  // The first word of a line is a pixel row; further words and blank lines are ignored. The
  // colours must be known by now, although they are looked up again when the glyph is stamped.
  void DefineGlyph(const std::string& name, const std::vector<Line>& body) {
    if (glyphs_.count(name)) Fail("glyph '" + name + "' is defined twice");
    Glyph g;
    for (const Line& l : body) {
      const auto w = Words(l.text);
      if (w.empty()) continue;
      at_ = l;
      for (char c : w[0]) {
        if (c != '.') ColourChar(c);
      }
      if (!g.rows.empty() && static_cast<int>(w[0].size()) != g.width) {
        Fail("glyph row of " + std::to_string(w[0].size()) + " pixels, the first row has " +
             std::to_string(g.width));
      }
      g.width = static_cast<int>(w[0].size());
      g.rows.push_back(w[0]);
    }
    if (g.rows.empty()) Fail("glyph '" + name + "' has no rows");
    g.height = static_cast<int>(g.rows.size());
    glyphs_[name] = std::move(g);
  }

  // ---- the picture, the region and its layer ----

  void StartPicture(const std::vector<std::string>& w) {
    // The earlier picture is closed first, so its errors are reported before those of the new one.
    FinishPicture();
    if (!allow_pictures_) Fail("pictures are drawn in the art folder's own sources, not in palette.txt");
    if (w.size() != 5 && w.size() != 7)
      Fail("usage: picture FILE W H opaque | picture FILE W H sprite [CW CH]");
    const std::string& name = w[1];
    // The name is later joined to the output folder, so separators, a colon and a leading dot are
    // refused. The shortest name has five characters, such as a.bmp.
    if (name.size() < 5 || name.substr(name.size() - 4) != ".bmp" ||
        name.find_first_of("/\\:") != std::string::npos || name[0] == '.') {
      Fail("picture file '" + name + "' is not a plain name ending in .bmp");
    }
    // names_ lasts as long as the Painter, so two sources cannot draw the same file either.
    if (names_.count(name)) Fail("picture '" + name + "' is drawn twice (first at " + names_[name] + ")");
    names_[name] = at_.file + ":" + std::to_string(at_.number);
    DrawnPicture p;
    p.name = name;
    p.source = at_.file;
    p.line = at_.number;
    const int width = IntIn(w[2], "width", 1, kMaxSide);
    const int height = IntIn(w[3], "height", 1, kMaxSide);
    if (w[4] == "opaque") {
      if (w.size() != 5) Fail("an opaque picture has no check cells");
    } else if (w[4] == "sprite") {
      p.sprite = true;
      // Without CW and CH the whole picture is one cell. A 96 x 64 sprite with cells of 32 x 32
      // has 3 x 2 cells, which are checked one by one when the picture is finished.
      p.cell_width = w.size() == 7 ? IntIn(w[5], "cell width", 1, width) : width;
      p.cell_height = w.size() == 7 ? IntIn(w[6], "cell height", 1, height) : height;
      if (width % p.cell_width || height % p.cell_height) Fail("the cells do not divide the picture");
    } else {
      Fail("picture kind '" + w[4] + "' is neither opaque nor sprite");
    }
    p.image = Image(width, height, kTransparent);
    picture_ = std::move(p);
    // Covers the whole picture, so drawing may start without a region line. The layer is already
    // empty here, so the PutLayer in SetRegion adds nothing to the new picture.
    SetRegion(Region{0, 0, width, height, 1});
  }

  DrawnPicture& Pic() {
    if (!picture_) Fail("no picture started");
    return *picture_;
  }

  void SetRegion(const Region& r) {
    // Must come before region_ changes: the layer is laid out for the old region, and a new size
    // or origin would put its pixels in the wrong place.
    PutLayer();
    region_ = r;
    layer_.assign(static_cast<std::size_t>(r.lw()) * static_cast<std::size_t>(r.lh()), kEmpty);
  }

  void NewRegion(int x, int y, int w, int h, int scale) {
    const Image& img = Pic().image;
    if (x < 0 || y < 0 || w < 1 || h < 1 || x + w > img.width() || y + h > img.height()) {
      Fail("region (" + std::to_string(x) + ", " + std::to_string(y) + ")-(" + std::to_string(x + w) + ", " +
           std::to_string(y + h) + ") lies outside the " + std::to_string(img.width()) + " x " +
           std::to_string(img.height()) + " picture");
    }
    // Otherwise the last columns or rows would have no layer pixel: 32 at scale 3 is refused, at
    // scale 4 it gives 8.
    if (w % scale || h % scale)
      Fail("the region is no whole number of " + std::to_string(scale) + "-pixel steps");
    SetRegion(Region{x, y, w, h, scale});
  }

  // Merges the layer into the picture and empties it, so a second call changes nothing. Empty
  // pixels leave the picture as it was, which means that '.' cannot take back anything already
  // merged.
  void PutLayer() {
    if (!picture_) return;
    Image& img = picture_->image;
    const Region& r = region_;
    for (int ly = 0; ly < r.lh(); ++ly) {
      for (int lx = 0; lx < r.lw(); ++lx) {
        const std::int32_t v = layer_[Index(lx, ly)];
        if (v == kEmpty) continue;
        // One layer pixel becomes a block of scale x scale. At scale 2 in a region at (32, 0),
        // layer pixel (3, 1) fills x 38..39 and y 2..3.
        for (int dy = 0; dy < r.scale; ++dy) {
          for (int dx = 0; dx < r.scale; ++dx)
            img.set(r.x + lx * r.scale + dx, r.y + ly * r.scale + dy, Unpack(v));
        }
      }
    }
    std::fill(layer_.begin(), layer_.end(), kEmpty);
  }

  // Has no range check; callers test Inside or stay within lw() and lh().
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(region_.lw()) + static_cast<std::size_t>(x);
  }
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < region_.lw() && y < region_.lh(); }
  // Drops pixels outside the layer, so shapes may hang over the edge of the region.
  void Set(int x, int y, std::int32_t c) {
    if (Inside(x, y)) layer_[Index(x, y)] = c;
  }
  // Outside counts as empty, which Outline and Rim use at the region's edge.
  std::int32_t Get(int x, int y) const { return Inside(x, y) ? layer_[Index(x, y)] : kEmpty; }

  // Does nothing when no picture is open. Errors name the picture's own line instead of at_,
  // because they concern the result as a whole and not the last command.
  void FinishPicture() {
    if (!picture_) return;
    PutLayer();
    DrawnPicture& p = *picture_;
    const Image& img = p.image;
    if (!p.sprite) {
      for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
          // The palette refuses the transparent colour, so a pixel of this value was not painted,
          // or was copied from one that was not.
          if (img.at(x, y) == kTransparent) {
            throw SourceError(p.source, p.line,
                              "opaque picture '" + p.name + "' leaves pixel (" + std::to_string(x) + ", " +
                                  std::to_string(y) + ") unpainted");
          }
        }
      }
    } else {
      // StartPicture made sure that the cells divide the picture, so the last cell ends exactly at
      // the edge.
      for (int cy = 0; cy < img.height(); cy += p.cell_height) {
        for (int cx = 0; cx < img.width(); cx += p.cell_width) {
          int hx = 0, hy = 0;
          const long holes = EnclosedWhitePixels(img, cx, cy, p.cell_width, p.cell_height, &hx, &hy);
          if (holes > 0) {
            throw SourceError(p.source, p.line,
                              "sprite picture '" + p.name + "': the figure in the cell at (" +
                                  std::to_string(cx) + ", " + std::to_string(cy) + ") encloses " +
                                  std::to_string(holes) + " transparent pixels, the first at (" +
                                  std::to_string(hx) + ", " + std::to_string(hy) + ")");
          }
        }
      }
    }
    done_.push_back(std::move(p));
    // The optional still holds a moved-from picture and has to be emptied before Pic or PutLayer
    // look at it.
    picture_.reset();
  }

  // ---- commands ----

  void Command(const std::vector<std::string>& w) {
    const std::string& cmd = w[0];
    // These three come before the Pic() check because they need no open picture: the palette can
    // define colours, and swaps may stand above the first picture.
    if (cmd == "colour") return DefineColour(w);
    if (cmd == "picture") return StartPicture(w);
    if (cmd == "swaps") {
      NeedAtLeast(w, 2, "swaps NAME [a=b ...]");
      if (swap_sets_.count(w[1])) Fail("swap set '" + w[1] + "' is defined twice");
      swap_sets_[w[1]] = Swaps(w, 2);
      return;
    }
    // From here on a picture must be open. Shapes use layer pixels counted from the region's
    // corner, while region and the copy commands use picture pixels.
    Pic();
    if (cmd == "region") {
      if (w.size() != 5 && w.size() != 6) Fail("usage: region X Y W H [S]");
      const int scale = w.size() == 6 ? IntIn(w[5], "scale", 1, 16) : 1;
      return NewRegion(Int(w[1], "x"), Int(w[2], "y"), Int(w[3], "width"), Int(w[4], "height"), scale);
    }
    if (cmd == "tile") {
      if (w.size() != 2 && w.size() != 3) Fail("usage: tile N [S]");
      const int n = IntIn(w[1], "tile", 0, 9999);
      const int scale = w.size() == 3 ? IntIn(w[2], "scale", 1, 32) : 1;
      return NewRegion(kTileSize * (n % kTilesPerRow), kTileSize * (n / kTilesPerRow), kTileSize, kTileSize,
                       scale);
    }
    // The row picks y and the frame picks x: cell 2 3 starts at (96, 64).
    if (cmd == "cell") {
      Need(w, 3, "cell ROW FRAME");
      const int row = IntIn(w[1], "row", 0, 999);
      const int frame = IntIn(w[2], "frame", 0, 999);
      return NewRegion(kTileSize * frame, kTileSize * row, kTileSize, kTileSize, 1);
    }
    // Faces stand below each other and count from 1, so face 3 starts at y = 64 * 2 = 128.
    if (cmd == "face") {
      if (w.size() != 2 && w.size() != 3) Fail("usage: face N [S]");
      const int n = IntIn(w[1], "face", 1, 999);
      const int scale = w.size() == 3 ? IntIn(w[2], "scale", 1, 64) : 1;
      return NewRegion(0, kFaceSize * (n - 1), kFaceSize, kFaceSize, scale);
    }
    if (cmd == "layer") {
      Need(w, 1, "layer");
      return PutLayer();
    }
    if (cmd == "fill") {
      Need(w, 2, "fill C");
      std::fill(layer_.begin(), layer_.end(), Colour(w[1]));
      return;
    }
    if (cmd == "rect" || cmd == "border") {
      Need(w, 6, cmd + " C X Y W H");
      const std::int32_t c = Colour(w[1]);
      const int x = Int(w[2], "x"), y = Int(w[3], "y"), wd = Int(w[4], "width"), ht = Int(w[5], "height");
      for (int py = y; py < y + ht; ++py) {
        for (int px = x; px < x + wd; ++px) {
          // A border is the first and last row and column of the same rectangle. Zero or negative
          // sizes draw nothing.
          if (cmd == "rect" || px == x || py == y || px == x + wd - 1 || py == y + ht - 1) Set(px, py, c);
        }
      }
      return;
    }
    if (cmd == "dot") {
      if (w.size() < 4 || w.size() % 2 != 0) Fail("usage: dot C X Y [X Y ...]");
      const std::int32_t c = Colour(w[1]);
      for (std::size_t i = 2; i + 1 < w.size(); i += 2) Set(Int(w[i], "x"), Int(w[i + 1], "y"), c);
      return;
    }
    if (cmd == "line") return DrawLine(w);
    if (cmd == "poly") return DrawPoly(w);
    if (cmd == "disc") {
      Need(w, 5, "disc C X Y R");
      const double r = Number(w[4], "radius");
      return Ellipse(Colour(w[1]), Number(w[2], "x"), Number(w[3], "y"), r, r);
    }
    if (cmd == "oval") {
      Need(w, 6, "oval C X Y RX RY");
      return Ellipse(Colour(w[1]), Number(w[2], "x"), Number(w[3], "y"), Number(w[4], "rx"),
                     Number(w[5], "ry"));
    }
    if (cmd == "ball") return Ball(w);
    if (cmd == "vgrad" || cmd == "hgrad") return Gradient(w, cmd == "vgrad");
    if (cmd == "dither") return Dither(w);
    if (cmd == "glow") return Glow(w);
    if (cmd == "noise") return Noise(w);
    if (cmd == "speckle") return Speckle(w);
    if (cmd == "bricks") return Bricks(w);
    if (cmd == "stamp") return StampCommand(w);
    if (cmd == "scatter") return Scatter(w);
    if (cmd == "outline") return Outline(w);
    if (cmd == "rim") return Rim(w);
    if (cmd == "recolour") {
      NeedAtLeast(w, 2, "recolour a=b ...");
      const auto swaps = Swaps(w, 1);
      // Keyed by value, because the layer holds no characters. A pixel is looked up once by its
      // old value, so a=b b=a exchanges two colours. A '.' on the left fills empty pixels, on the
      // right it erases. Pixels already merged into the picture are not touched.
      std::map<std::int32_t, std::int32_t> by_value;
      for (const auto& [from, to] : swaps) {
        by_value[from == '.' ? kEmpty : ColourChar(from)] = to == '.' ? kEmpty : ColourChar(to);
      }
      for (auto& v : layer_) {
        const auto it = by_value.find(v);
        if (it != by_value.end()) v = it->second;
      }
      return;
    }
    if (cmd == "copy") {
      NeedAtLeast(w, 7, "copy SX SY W H DX DY [h] [v]");
      return Copy(Int(w[1], "x"), Int(w[2], "y"), Int(w[3], "width"), Int(w[4], "height"), Int(w[5], "x"),
                  Int(w[6], "y"), w, 7);
    }
    if (cmd == "copytile") {
      NeedAtLeast(w, 3, "copytile FROM TO [h] [v]");
      const int from = IntIn(w[1], "tile", 0, 9999), to = IntIn(w[2], "tile", 0, 9999);
      return Copy(kTileSize * (from % kTilesPerRow), kTileSize * (from / kTilesPerRow), kTileSize, kTileSize,
                  kTileSize * (to % kTilesPerRow), kTileSize * (to / kTilesPerRow), w, 3);
    }
    if (cmd == "copycell") {
      NeedAtLeast(w, 5, "copycell R F R2 F2 [h] [v]");
      const int r1 = IntIn(w[1], "row", 0, 999), f1 = IntIn(w[2], "frame", 0, 999);
      const int r2 = IntIn(w[3], "row", 0, 999), f2 = IntIn(w[4], "frame", 0, 999);
      return Copy(kTileSize * f1, kTileSize * r1, kTileSize, kTileSize, kTileSize * f2, kTileSize * r2, w, 5);
    }
    Fail("unknown command '" + cmd + "'");
  }

  // Colours stay for the sources that follow. Repeating a definition with the same value is
  // allowed, but a different value is an error, so a character means one colour throughout a run.
  void DefineColour(const std::vector<std::string>& w) {
    NeedAtLeast(w, 3, "colour C RRGGBB [words]");
    if (w[1].size() != 1 || std::isspace(static_cast<unsigned char>(w[1][0])) ||
        static_cast<unsigned char>(w[1][0]) > 0x7E) {
      Fail("colour name '" + w[1] + "' is not one printable character");
    }
    const char name = w[1][0];
    // Among these, '.' is an empty pixel, = divides a swap and $ marks a macro argument.
    if (name == '.' || name == '#' || name == '$' || name == '=') {
      Fail(std::string("colour name '") + name + "' is reserved");
    }
    if (w[2].size() != 6 || w[2].find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      Fail("colour value '" + w[2] + "' is not RRGGBB");
    }
    const std::int32_t value = static_cast<std::int32_t>(std::stoul(w[2], nullptr, 16));
    // A painted FFFFFF could not be told from an unpainted pixel in the checks of FinishPicture.
    if (value == Pack(kTransparent)) Fail("FFFFFF is the transparent colour; use F8F8F8 for white");
    const auto it = palette_.find(name);
    if (it != palette_.end() && it->second != value)
      Fail(std::string("colour '") + name + "' is defined twice");
    palette_[name] = value;
  }

  void Grid(const std::vector<std::string>& w, const std::vector<Line>& body) {
    if (w.size() != 1 && w.size() != 3) Fail("usage: grid [X Y] ... end");
    // Run calls Grid directly and not through Command, so the check for an open picture is made
    // here.
    Pic();
    const int x = w.size() == 3 ? Int(w[1], "x") : 0;
    const int y = w.size() == 3 ? Int(w[2], "y") : 0;
    int row = 0;
    for (const Line& l : body) {
      const auto words = Words(l.text);
      if (words.empty()) continue;
      at_ = l;
      for (std::size_t i = 0; i < words[0].size(); ++i) {
        const char c = words[0][i];
        // Here '.' leaves the pixel as it is, while as the colour of rect or dot it erases. Blank
        // lines in the body are skipped and do not move the row on.
        if (c == '.') continue;
        Set(x + static_cast<int>(i), y + row, ColourChar(c));
      }
      ++row;
    }
  }

  // Paints a pixel when its centre, at + 0.5, lies within the ellipse. A disc at 4 4 with radius 2
  // covers x and y 2..5 without the corners: at pixel (2, 2) both offsets are -0.75, and 0.5625 +
  // 0.5625 is more than 1.
  void Ellipse(std::int32_t c, double cx, double cy, double rx, double ry) {
    if (rx <= 0 || ry <= 0) Fail("radius must be positive");
    for (int py = static_cast<int>(std::floor(cy - ry)) - 1; py <= static_cast<int>(std::ceil(cy + ry));
         ++py) {
      for (int px = static_cast<int>(std::floor(cx - rx)) - 1; px <= static_cast<int>(std::ceil(cx + rx));
           ++px) {
        const double dx = (px + 0.5 - cx) / rx, dy = (py + 0.5 - cy) / ry;
        if (dx * dx + dy * dy <= 1.0) Set(px, py, c);
      }
    }
  }

  void Ball(const std::vector<std::string>& w) {
    NeedAtLeast(w, 6, "ball X Y RX RY C1 ... Cn");
    const double cx = Number(w[1], "x"), cy = Number(w[2], "y");
    const double rx = Number(w[3], "rx"), ry = Number(w[4], "ry");
    if (rx <= 0 || ry <= 0) Fail("radius must be positive");
    std::vector<std::int32_t> colours;
    for (std::size_t i = 5; i < w.size(); ++i) colours.push_back(Colour(w[i]));
    const int n = static_cast<int>(colours.size());
    // Light falls from the top left: the brightest point sits up and left of the centre.
    const double hx = -0.4, hy = -0.45;
    // About 1.43. The far edge is about 1.60 from the brightest point, so d passes 1 there and the
    // clamp below is needed.
    const double reach = std::sqrt((1 - hx) * (1 - hx) * 0.5 + (1 - hy) * (1 - hy) * 0.5);
    for (int py = static_cast<int>(std::floor(cy - ry)) - 1; py <= static_cast<int>(std::ceil(cy + ry));
         ++py) {
      for (int px = static_cast<int>(std::floor(cx - rx)) - 1; px <= static_cast<int>(std::ceil(cx + rx));
           ++px) {
        const double dx = (px + 0.5 - cx) / rx, dy = (py + 0.5 - cy) / ry;
        if (dx * dx + dy * dy > 1.0) continue;
        const double d = std::sqrt((dx - hx) * (dx - hx) + (dy - hy) * (dy - hy)) / reach;
        // The last colour lies at the brightest point and the first on the far side. With four
        // colours, d = 0.5 gives 4 - 1 - 2 = 1, the second colour; d = 1.1 gives 3 - 4 = -1, which
        // is raised to 0.
        int band = n - 1 - static_cast<int>(d * n);
        band = std::clamp(band, 0, n - 1);
        Set(px, py, colours[static_cast<std::size_t>(band)]);
      }
    }
  }

  void DrawLine(const std::vector<std::string>& w) {
    if (w.size() < 7 || w.size() % 2 != 1) Fail("usage: line C W X1 Y1 X2 Y2 ...");
    const std::int32_t c = Colour(w[1]);
    const double width = Number(w[2], "width");
    if (width < 1) Fail("line width must be at least 1");
    // Steps by one point, so three points give two segments that share the middle one.
    for (std::size_t i = 3; i + 3 < w.size(); i += 2) {
      const double x1 = Number(w[i], "x"), y1 = Number(w[i + 1], "y");
      const double x2 = Number(w[i + 2], "x"), y2 = Number(w[i + 3], "y");
      // Width 1 steps from pixel to pixel in whole numbers, which leaves no gaps. From (0, 0) to
      // (4, 2) it sets (0, 0), (1, 1), (2, 1), (3, 2) and (4, 2).
      if (width == 1) {
        int ax = static_cast<int>(std::lround(std::floor(x1))),
            ay = static_cast<int>(std::lround(std::floor(y1)));
        const int bx = static_cast<int>(std::lround(std::floor(x2))),
                  by = static_cast<int>(std::lround(std::floor(y2)));
        const int dx = std::abs(bx - ax), dy = -std::abs(by - ay);
        const int sx = ax < bx ? 1 : -1, sy = ay < by ? 1 : -1;
        int err = dx + dy;
        while (true) {
          Set(ax, ay, c);
          if (ax == bx && ay == by) break;
          // Taken once before both tests, so x and y are judged by the same error. dy is zero or
          // negative here.
          const int e2 = 2 * err;
          if (e2 >= dy) {
            err += dy;
            ax += sx;
          }
          if (e2 <= dx) {
            err += dx;
            ay += sy;
          }
        }
      } else {
        // A wider line paints the pixels whose centre is within half the width of the segment. The
        // + 0.5 below moves whole-number points to the centre of the pixel they name, in step with
        // width 1.
        const double r = width / 2;
        const double ox1 = x1 + 0.5, oy1 = y1 + 0.5, ox2 = x2 + 0.5, oy2 = y2 + 0.5;
        const int left = static_cast<int>(std::floor(std::min(ox1, ox2) - r)) - 1;
        const int right = static_cast<int>(std::ceil(std::max(ox1, ox2) + r)) + 1;
        const int top = static_cast<int>(std::floor(std::min(oy1, oy2) - r)) - 1;
        const int bottom = static_cast<int>(std::ceil(std::max(oy1, oy2) + r)) + 1;
        const double vx = ox2 - ox1, vy = oy2 - oy1, len2 = vx * vx + vy * vy;
        for (int py = top; py <= bottom; ++py) {
          for (int px = left; px <= right; ++px) {
            const double qx = px + 0.5 - ox1, qy = py + 0.5 - oy1;
            // t is the nearest place on the segment, 0 at its start and 1 at its end. The clamp
            // makes the ends round, and a segment of length zero becomes a disc instead of a
            // division by zero.
            const double t = len2 == 0 ? 0 : std::clamp((qx * vx + qy * vy) / len2, 0.0, 1.0);
            const double ex = qx - t * vx, ey = qy - t * vy;
            if (ex * ex + ey * ey <= r * r) Set(px, py, c);
          }
        }
      }
    }
  }

  void DrawPoly(const std::vector<std::string>& w) {
    if (w.size() < 8 || w.size() % 2 != 0) Fail("usage: poly C X1 Y1 X2 Y2 X3 Y3 ...");
    const std::int32_t c = Colour(w[1]);
    std::vector<std::pair<double, double>> pts;
    for (std::size_t i = 2; i + 1 < w.size(); i += 2)
      pts.emplace_back(Number(w[i], "x"), Number(w[i + 1], "y"));
    double top = pts[0].second, bottom = top;
    for (const auto& p : pts) {
      top = std::min(top, p.second);
      bottom = std::max(bottom, p.second);
    }
    // Finds where the edges cross the line through the centres of a pixel row, sorts the crossings
    // and fills between them in pairs. Where a shape covers itself twice, the overlap stays open.
    for (int py = static_cast<int>(std::floor(top)); py <= static_cast<int>(std::ceil(bottom)); ++py) {
      const double sy = py + 0.5;
      std::vector<double> xs;
      for (std::size_t i = 0; i < pts.size(); ++i) {
        const auto [ax, ay] = pts[i];
        const auto [bx, by] = pts[(i + 1) % pts.size()];
        // An end exactly on the line belongs to one side, so two edges that meet there do not
        // count one crossing twice and the number of crossings stays even. Level edges fail both
        // tests, which keeps by - ay from being zero.
        if ((ay <= sy && by > sy) || (by <= sy && ay > sy))
          xs.push_back(ax + (sy - ay) * (bx - ax) / (by - ay));
      }
      std::sort(xs.begin(), xs.end());
      for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
        // A span takes the centres from its left edge up to, but not including, its right edge: 1
        // to 5 fills pixels 1..4. Shapes that share an edge neither overlap nor leave a gap.
        for (int px = static_cast<int>(std::ceil(xs[i] - 0.5)); px + 0.5 < xs[i + 1]; ++px) Set(px, py, c);
      }
    }
  }

  void Gradient(const std::vector<std::string>& w, bool vertical) {
    NeedAtLeast(w, 7, w[0] + " X Y W H C1 C2 ...");
    const int x = Int(w[1], "x"), y = Int(w[2], "y"), wd = Int(w[3], "width"), ht = Int(w[4], "height");
    std::vector<std::int32_t> colours;
    for (std::size_t i = 5; i < w.size(); ++i) colours.push_back(Colour(w[i]));
    const int span = std::max(1, vertical ? ht : wd);
    const int steps = static_cast<int>(colours.size()) - 1;
    for (int py = y; py < y + ht; ++py) {
      for (int px = x; px < x + wd; ++px) {
        const int along = vertical ? py - y : px - x;
        // Seven words guarantee two colours, so steps is at least 1. With two colours over 4 rows,
        // row 0 has t = 0.125, and 0.125 * 16 = 2 beats just the thresholds 0 and 1, so the second
        // colour is still thin there.
        const double t = (along + 0.5) / span * steps;
        int k = std::min(static_cast<int>(t), steps - 1);
        const double frac = t - k;
        const bool next = frac * 16 > Bayer(px, py) + 0.5;
        Set(px, py, colours[static_cast<std::size_t>(next ? k + 1 : k)]);
      }
    }
  }

  void Dither(const std::vector<std::string>& w) {
    Need(w, 7, "dither C X Y W H N");
    const std::int32_t c = Colour(w[1]);
    const int x = Int(w[2], "x"), y = Int(w[3], "y"), wd = Int(w[4], "width"), ht = Int(w[5], "height");
    const int level = IntIn(w[6], "level", 0, 16);
    for (int py = y; py < y + ht; ++py) {
      for (int px = x; px < x + wd; ++px) {
        // Level N paints N pixels of a full 4 x 4 block: 0 paints none and 16 all of them. The
        // pattern follows layer coordinates, so neighbouring dithers in one region fit together.
        if (Bayer(px, py) < level) Set(px, py, c);
      }
    }
  }

  // An ordered-dither halo: full at the centre, thinning out to nothing at radius R.
  void Glow(const std::vector<std::string>& w) {
    if (w.size() != 5 && w.size() != 6) Fail("usage: glow C X Y R [RY]");
    const std::int32_t c = Colour(w[1]);
    const double cx = Number(w[2], "x"), cy = Number(w[3], "y");
    const double rx = Number(w[4], "radius"), ry = w.size() == 6 ? Number(w[5], "radius") : rx;
    if (rx <= 0 || ry <= 0) Fail("radius must be positive");
    for (int py = static_cast<int>(std::floor(cy - ry)); py <= static_cast<int>(std::ceil(cy + ry)); ++py) {
      for (int px = static_cast<int>(std::floor(cx - rx)); px <= static_cast<int>(std::ceil(cx + rx)); ++px) {
        const double dx = (px + 0.5 - cx) / rx, dy = (py + 0.5 - cy) / ry;
        const double d = std::sqrt(dx * dx + dy * dy);
        // At half the radius, 0.5 * 16 = 8 beats the thresholds 0..7, so about half the pixels are
        // painted.
        if (d < 1 && (1 - d) * 16 > Bayer(px, py) + 0.5) Set(px, py, c);
      }
    }
  }

  void Noise(const std::vector<std::string>& w) {
    if (w.size() < 8 || w.size() % 2 != 0) Fail("usage: noise X Y W H SEED C P [C P ...]");
    const int x = Int(w[1], "x"), y = Int(w[2], "y"), wd = Int(w[3], "width"), ht = Int(w[4], "height");
    Dice dice(static_cast<std::uint32_t>(IntIn(w[5], "seed", 0, 100000)));
    std::vector<std::pair<std::int32_t, double>> choices;
    // Chances are stored as running totals, so one roll picks at most one colour. With chances 10
    // and 20 the limits are 10 and 30: a roll of 25 takes the second, and 30 or more leaves the
    // pixel alone.
    double total = 0;
    for (std::size_t i = 6; i + 1 < w.size(); i += 2) {
      total += Number(w[i + 1], "chance");
      choices.emplace_back(Colour(w[i]), total);
    }
    if (total > 100.0001) Fail("the chances add up to more than 100 per cent");
    for (int py = y; py < y + ht; ++py) {
      for (int px = x; px < x + wd; ++px) {
        // Rolls 0.00 to 99.99 for each pixel, even one that Set will drop, so the pattern of a
        // rectangle stays the same when part of it hangs over the edge.
        const double roll = dice.below(10000) / 100.0;
        for (const auto& [c, upto] : choices) {
          if (roll < upto) {
            Set(px, py, c);
            break;
          }
        }
      }
    }
  }

  void Speckle(const std::vector<std::string>& w) {
    if (w.size() < 4 || w.size() % 2 != 0) Fail("usage: speckle SEED C P [C P ...]");
    Dice dice(static_cast<std::uint32_t>(IntIn(w[1], "seed", 0, 100000)));
    std::vector<std::pair<std::int32_t, double>> choices;
    double total = 0;
    for (std::size_t i = 2; i + 1 < w.size(); i += 2) {
      total += Number(w[i + 1], "chance");
      choices.emplace_back(Colour(w[i]), total);
    }
    if (total > 100.0001) Fail("the chances add up to more than 100 per cent");
    for (auto& v : layer_) {
      // Rolled before the empty test, so a pixel's roll depends on its place in the layer and not
      // on what else is painted.
      const double roll = dice.below(10000) / 100.0;
      if (v == kEmpty) continue;
      for (const auto& [c, upto] : choices) {
        if (roll < upto) {
          v = c;
          break;
        }
      }
    }
  }

  void Bricks(const std::vector<std::string>& w) {
    if (w.size() != 9 && w.size() != 11 && w.size() != 12)
      Fail("usage: bricks X Y W H BW BH M F [L D [SEED]]");
    const int x = Int(w[1], "x"), y = Int(w[2], "y"), wd = Int(w[3], "width"), ht = Int(w[4], "height");
    const int bw = IntIn(w[5], "stone width", 2, 256), bh = IntIn(w[6], "stone height", 2, 256);
    const std::int32_t mortar = Colour(w[7]), face = Colour(w[8]);
    const bool edged = w.size() >= 11;
    const std::int32_t light = edged ? Colour(w[9]) : face, dark = edged ? Colour(w[10]) : face;
    const bool worn = w.size() == 12;
    const std::uint32_t seed = worn ? static_cast<std::uint32_t>(IntIn(w[11], "seed", 0, 100000)) : 0;
    for (int py = y; py < y + ht; ++py) {
      for (int px = x; px < x + wd; ++px) {
        const int ry = py - y;
        const int course = ry / bh;
        // Odd courses are offset by half a stone: for width 8 the shift is 4, and the first stone
        // shows its last four columns.
        const int shift = (course % 2) * (bw / 2);
        const int rx = px - x + shift;
        const int stone = rx / bw;
        const int sx = rx % bw, sy = ry % bh;
        std::int32_t c = face;
        if (worn) {
          // A fresh generator made from the seed, course and stone gives the pixels of one stone
          // the same roll, with no table to keep. About one stone in eight turns light and one in
          // eight dark.
          Dice d(seed * 7919u + static_cast<std::uint32_t>(course * 131 + stone));
          const int roll = d.below(8);
          if (roll == 0) c = light;
          if (roll == 1) c = dark;
        }
        // Mortar takes the last column and row of a stone, light the first ones, and dark those
        // next to the mortar. The order of the tests decides the corners, and these colours cover
        // that of a worn stone.
        if (sx == bw - 1 || sy == bh - 1) {
          c = mortar;
        } else if (edged && (sy == 0 || sx == 0)) {
          c = light;
        } else if (edged && (sy == bh - 2 || sx == bw - 2)) {
          c = dark;
        }
        Set(px, py, c);
      }
    }
  }

  const Glyph& FindGlyph(const std::string& name) const {
    const auto it = glyphs_.find(name);
    if (it == glyphs_.end()) Fail("unknown glyph '" + name + "'");
    return it->second;
  }

  // Draws a glyph turned `turns` quarter turns clockwise, then mirrored and flipped as asked.
  void Stamp(const Glyph& g, int x, int y, bool mirror, bool flip, int turns,
             const std::map<char, char>& swaps) {
    // The loops walk over the output and work back to the glyph, so turning leaves no holes. A
    // quarter turn exchanges width and height.
    const bool sideways = turns % 2 == 1;
    const int w = sideways ? g.height : g.width, h = sideways ? g.width : g.height;
    for (int oy = 0; oy < h; ++oy) {
      for (int ox = 0; ox < w; ++ox) {
        // Mirror and flip are applied last to the output, so they are undone first here.
        const int tx = mirror ? w - 1 - ox : ox, ty = flip ? h - 1 - oy : oy;
        int gx = tx, gy = ty;
        switch (turns % 4) {
          case 1:
            // A glyph 3 wide and 2 high becomes 2 x 3. Output (0, 0) takes gx = 0 and gy = 2 - 1 -
            // 0 = 1, so the lower left corner moves to the upper left.
            gx = ty, gy = g.height - 1 - tx;
            break;
          case 2:
            gx = g.width - 1 - tx, gy = g.height - 1 - ty;
            break;
          case 3:
            gx = g.width - 1 - ty, gy = tx;
            break;
          default:
            break;
        }
        char c = g.rows[static_cast<std::size_t>(gy)][static_cast<std::size_t>(gx)];
        const auto it = swaps.find(c);
        // Swaps act before the '.' test, so a swap to '.' leaves a hole and a swap from '.' fills
        // the background.
        if (it != swaps.end()) c = it->second;
        if (c == '.') continue;
        Set(x + ox, y + oy, ColourChar(c));
      }
    }
  }

  void StampCommand(const std::vector<std::string>& w) {
    NeedAtLeast(w, 4, "stamp NAME X Y [h] [v] [r1|r2|r3] [a=b ...]");
    const Glyph& g = FindGlyph(w[1]);
    bool mirror = false, flip = false;
    int turns = 0;
    std::size_t i = 4;
    // Mirrors and turns must stand before the swaps: the first other word ends the loop, and the
    // rest goes to Swaps. Of several turns the last one counts.
    for (; i < w.size(); ++i) {
      if (w[i] == "h") {
        mirror = true;
      } else if (w[i] == "v") {
        flip = true;
      } else if (w[i] == "r1" || w[i] == "r2" || w[i] == "r3") {
        turns = w[i][1] - '0';
      } else {
        break;
      }
    }
    Stamp(g, Int(w[2], "x"), Int(w[3], "y"), mirror, flip, turns, Swaps(w, i));
  }

  void Scatter(const std::vector<std::string>& w) {
    if (w.size() != 8 && w.size() != 9) Fail("usage: scatter NAME X Y W H SEED N [h]");
    const Glyph& g = FindGlyph(w[1]);
    const int x = Int(w[2], "x"), y = Int(w[3], "y"), wd = Int(w[4], "width"), ht = Int(w[5], "height");
    Dice dice(static_cast<std::uint32_t>(IntIn(w[6], "seed", 0, 100000)));
    const int n = IntIn(w[7], "count", 0, 10000);
    if (w.size() == 9 && w[8] != "h") Fail("scatter takes only 'h' after its count");
    for (int k = 0; k < n; ++k) {
      // Keeps the glyph within the rectangle: width 32 and a glyph 5 wide give offsets 0..27. One
      // that is too large starts at x itself. Copies take their rolls in turn, so raising N adds
      // copies and leaves the earlier ones in place.
      const int px = x + dice.below(std::max(1, wd - g.width + 1));
      const int py = y + dice.below(std::max(1, ht - g.height + 1));
      Stamp(g, px, py, w.size() == 9 && k % 2 == 1, false, 0, {});
    }
  }

  void Outline(const std::vector<std::string>& w) {
    if (w.size() != 2 && !(w.size() == 3 && w[2] == "8")) Fail("usage: outline C [8]");
    const std::int32_t c = Colour(w[1]);
    const bool diagonal = w.size() == 3;
    // Reads layer_ and writes to a copy, so new outline pixels do not count as figure and the
    // outline stays one pixel wide.
    std::vector<std::int32_t> out = layer_;
    for (int y = 0; y < region_.lh(); ++y) {
      for (int x = 0; x < region_.lw(); ++x) {
        if (Get(x, y) != kEmpty) continue;
        bool edge = false;
        for (int dy = -1; dy <= 1 && !edge; ++dy) {
          for (int dx = -1; dx <= 1 && !edge; ++dx) {
            // Without 8 the diagonal neighbours are passed over, which leaves the outer corners of
            // the outline open.
            if ((dx == 0 && dy == 0) || (!diagonal && dx != 0 && dy != 0)) continue;
            edge = Get(x + dx, y + dy) != kEmpty;
          }
        }
        if (edge) out[Index(x, y)] = c;
      }
    }
    layer_ = std::move(out);
  }

  void Rim(const std::vector<std::string>& w) {
    Need(w, 4, "rim C DX DY");
    const std::int32_t c = Colour(w[1]);
    const int dx = IntIn(w[2], "dx", -4, 4), dy = IntIn(w[3], "dy", -4, 4);
    std::vector<std::int32_t> out = layer_;
    for (int y = 0; y < region_.lh(); ++y) {
      for (int x = 0; x < region_.lw(); ++x) {
        // Recolours a painted pixel whose neighbour at (dx, dy) is empty: rim C 0 -1 marks the
        // upper edge. With 0 0 a pixel is its own neighbour and nothing changes.
        if (Get(x, y) != kEmpty && Get(x + dx, y + dy) == kEmpty) out[Index(x, y)] = c;
      }
    }
    layer_ = std::move(out);
  }

  // Copies picture pixels, whatever the region is. Transparent pixels are copied too, so the
  // target is replaced and not covered.
  void Copy(int sx, int sy, int wd, int ht, int dx, int dy, const std::vector<std::string>& w,
            std::size_t from) {
    bool mirror = false, flip = false;
    for (std::size_t i = from; i < w.size(); ++i) {
      if (w[i] == "h") {
        mirror = true;
      } else if (w[i] == "v") {
        flip = true;
      } else {
        Fail("a copy takes only 'h' and 'v' after its places");
      }
    }
    // Drawing still in the layer has to be part of the source, and must not land on top of the
    // copy later.
    PutLayer();
    Image& img = Pic().image;
    if (sx < 0 || sy < 0 || wd < 1 || ht < 1 || sx + wd > img.width() || sy + ht > img.height() || dx < 0 ||
        dy < 0 || dx + wd > img.width() || dy + ht > img.height()) {
      Fail("the copy reaches outside the picture");
    }
    // A full snapshot, so overlapping places and mirroring in place read the old pixels.
    const Image source = img;
    for (int y = 0; y < ht; ++y) {
      for (int x = 0; x < wd; ++x) {
        img.set(dx + x, dy + y, source.at(sx + (mirror ? wd - 1 - x : x), sy + (flip ? ht - 1 - y : y)));
      }
    }
  }

  fs::path folder_;
  bool allow_pictures_ = false;
  // The line that Fail reports. Run sets it for each line, and DefineGlyph and Grid move it on to
  // their rows.
  Line at_;
  std::vector<std::string> uses_;
  std::map<char, std::int32_t> palette_;
  std::map<std::string, Glyph> glyphs_;
  std::map<std::string, Macro> macros_;
  std::map<std::string, std::map<char, char>> swap_sets_;
  std::set<std::string> included_;
  // Maps a picture name to the place where it was first drawn.
  std::map<std::string, std::string> names_;
  std::optional<DrawnPicture> picture_;
  Region region_;
  std::vector<std::int32_t> layer_;
  std::vector<DrawnPicture> done_;
};

}  // namespace

// Counts transparent pixels in the rectangle that cannot be reached from its border through
// transparent neighbours beside, above or below. A gap that touches just at a corner is no way
// out. first_x and first_y may be null; they are written when the result is above 0, in image
// coordinates.
long EnclosedWhitePixels(const Image& image, int x0, int y0, int w, int h, int* first_x, int* first_y) {
  std::vector<char> reached(
      static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0)), 0);
  auto white = [&](int x, int y) {
    // Pixels outside the image count as not white, so a rectangle that reaches beyond it is walled
    // off there.
    return image.contains(x0 + x, y0 + y) && image.at(x0 + x, y0 + y) == kTransparent;
  };
  // A stack of its own instead of recursion, since a cell may be a whole picture. Corners are
  // entered twice, and a size of zero gives places such as -1; the checks in the loop drop both.
  std::vector<std::pair<int, int>> todo;
  for (int x = 0; x < w; ++x) {
    todo.emplace_back(x, 0);
    todo.emplace_back(x, h - 1);
  }
  for (int y = 0; y < h; ++y) {
    todo.emplace_back(0, y);
    todo.emplace_back(w - 1, y);
  }
  while (!todo.empty()) {
    const auto [x, y] = todo.back();
    todo.pop_back();
    if (x < 0 || y < 0 || x >= w || y >= h) continue;
    char& seen =
        reached[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
    if (seen || !white(x, y)) continue;
    seen = 1;
    todo.emplace_back(x + 1, y);
    todo.emplace_back(x - 1, y);
    todo.emplace_back(x, y + 1);
    todo.emplace_back(x, y - 1);
  }
  long enclosed = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (white(x, y) &&
          !reached[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)]) {
        if (enclosed++ == 0) {
          if (first_x) *first_x = x0 + x;
          if (first_y) *first_y = y0 + y;
        }
      }
    }
  }
  return enclosed;
}

std::vector<DrawnPicture> DrawPictures(const fs::path& art_folder) { return DrawPictures(art_folder, art_folder); }

// art_folder supplies the palette and the includes, source_folder the sources. Pictures come back
// in the order of the sources, and within a source in the order drawn.
std::vector<DrawnPicture> DrawPictures(const fs::path& art_folder, const fs::path& source_folder) {
  if (!fs::is_directory(art_folder)) throw SourceError(art_folder.string(), 0, "no such art folder");
  if (!fs::is_directory(source_folder)) throw SourceError(source_folder.string(), 0, "no such art folder");
  Painter painter(art_folder);
  const fs::path palette = art_folder / "palette.txt";
  if (!fs::is_regular_file(palette)) throw SourceError(palette.string(), 0, "the shared palette is missing");
  // Runs first so that the sources find their colours; false makes a picture line in the palette
  // an error.
  painter.RunFile(palette, false);
  std::vector<fs::path> sources;
  for (const auto& entry : fs::directory_iterator(source_folder)) {
    // Subfolders are not searched. A .txt file meant for including also runs as a source of its
    // own if it lies in source_folder.
    if (entry.is_regular_file() && entry.path().extension() == ".txt" &&
        entry.path().filename() != "palette.txt") {
      sources.push_back(entry.path());
    }
  }
  // Directory order is unspecified. Sorting fixes the order of the pictures, of colour definitions
  // and of the first error.
  std::sort(sources.begin(), sources.end());
  for (const fs::path& source : sources) painter.RunFile(source, true);
  return painter.take();
}

namespace {

// A word without the quotes, bullets and punctuation that a readable list puts around it.
std::string Bare(std::string word) {
  const std::string around = "`\"',:;|()*-";
  while (!word.empty() && around.find(word.back()) != std::string::npos) word.pop_back();
  while (!word.empty() && around.find(word.front()) != std::string::npos) word.erase(0, 1);
  return word;
}

// Accepts one to five digits, so stoi cannot overflow. value is left alone on failure.
bool WholeNumber(const std::string& s, int& value) {
  if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoi(s);
  return true;
}

}  // namespace

std::vector<ListedPicture> ReadPictureList(const std::string& text) {
  std::vector<ListedPicture> listed;
  for (const SourceLine& line : SplitWords(text)) {
    std::vector<std::string> w;
    for (const std::string& word : line.words) w.push_back(Bare(word));
    for (std::size_t i = 0; i < w.size(); ++i) {
      const std::string& name = w[i];
      // Names are found anywhere in a line. One without a size right after it is passed over, so
      // the text may mention pictures freely.
      if (name.size() < 5 || name.substr(name.size() - 4) != ".bmp") continue;
      // The size follows the name: "WxH" in one word, or "W x H".
      int width = 0, height = 0;
      if (i + 1 < w.size()) {
        const std::string& s = w[i + 1];
        const auto cross = s.find('x');
        // The conditions store the numbers themselves, so the branches are empty. For 32x48 the
        // first test succeeds; for 32 x 48 the word 32 holds no x, and the second test reads 32
        // and 48 from the words around it.
        if (cross != std::string::npos && WholeNumber(s.substr(0, cross), width) &&
            WholeNumber(s.substr(cross + 1), height)) {
        } else if (i + 3 < w.size() && w[i + 2] == "x" && WholeNumber(s, width) &&
                   WholeNumber(w[i + 3], height)) {
        } else {
          // A test may have stored the width before it failed on the height, so both are reset.
          width = height = 0;
        }
      }
      if (width > 0 && height > 0) listed.push_back(ListedPicture{name, width, height, line.number});
    }
  }
  return listed;
}

}  // namespace content

// Returns 0 on success and 1 after printing an error. Drawing and comparing finish before the
// first file is written, so an error there leaves the output folder untouched.
int build_pictures(const std::string& content_dir, const std::string& out_dir) {
  using namespace content;
  try {
    const fs::path source = content_dir;
    std::vector<DrawnPicture> pictures = DrawPictures(source / "art");
    const fs::path list = source / "pictures.txt";
    // The list is optional and checks one way: a listed picture must be drawn at the listed size,
    // but a drawn picture need not be listed.
    if (fs::is_regular_file(list)) {
      for (const ListedPicture& want : ReadPictureList(ReadTextFile(list))) {
        const auto it = std::find_if(pictures.begin(), pictures.end(),
                                     [&](const DrawnPicture& p) { return p.name == want.name; });
        if (it == pictures.end())
          throw SourceError(list.string(), want.line, want.name + " is listed but not drawn");
        if (it->image.width() != want.width || it->image.height() != want.height) {
          throw SourceError(it->source, it->line,
                            want.name + " is drawn " + std::to_string(it->image.width()) + " x " +
                                std::to_string(it->image.height()) + " but listed as " +
                                std::to_string(want.width) + " x " + std::to_string(want.height) + " (" +
                                list.string() + ":" + std::to_string(want.line) + ")");
        }
      }
    }
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    for (const DrawnPicture& p : pictures) WriteBinaryFile(fs::path(out_dir) / p.name, EncodeBmp24(p.image));
    return 0;
  } catch (const SourceError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << content_dir << ": " << e.what() << "\n";
    return 1;
  }
}
