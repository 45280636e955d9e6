/*
 * Turns small drawing scripts into animation frames and packs them into one picture.
 * ParseSheetLayout reads where each strip goes, and BuildEffectSheet runs each strip's script
 * through DrawStrip, compares the result with the layout and pastes the frames side by side.
 * Within a script, the drawer goes line by line and keeps the size, palette, glyphs and current
 * frame, so these must be set before the commands that use them. Shapes are tests of whether a
 * point lies inside; later shapes paint over earlier ones, with no blending.
 */
#include "tools/effect_sheet.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <optional>

#include "tools/source_text.h"

namespace content {

namespace {

constexpr int kMaxFrameSide = 512;
constexpr int kMaxFrames = 64;

struct Point {
  double x = 0, y = 0;
};

double Radians(double degrees) {
  return degrees * std::numbers::pi / 180.0;
}

// Since y grows downwards, angles turn clockwise on screen: 0 points right, 90 down and 225 up and
// to the left.
Point Polar(Point centre, double radius, double degrees) {
  return {centre.x + radius * std::cos(Radians(degrees)), centre.y + radius * std::sin(Radians(degrees))};
}

bool InDisc(Point p, Point c, double r) {
  const double dx = p.x - c.x, dy = p.y - c.y;
  return dx * dx + dy * dy <= r * r;
}

// Even-odd rule: counts the edges crossed by a ray running right from p. An area that the outline
// winds round twice therefore counts as outside.
bool InPolygon(const std::vector<Point>& poly, Point p) {
  bool inside = false;
  // j trails i by one and starts at the last vertex, which closes the outline without repeating
  // its first point.
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const Point a = poly[i], b = poly[j];
    // The two y tests differ only for an edge that spans p.y, so a horizontal edge is skipped
    // before the division by b.y - a.y. The strict comparison also counts a vertex shared by two
    // edges consistently.
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

double DistanceToSegment(Point p, Point a, Point b) {
  const double vx = b.x - a.x, vy = b.y - a.y;
  const double len2 = vx * vx + vy * vy;
  // t is how far along the segment p projects; a segment of zero length uses its single point. For
  // a = (0, 0), b = (10, 0), p = (13, 4), t is 1.3, clamped to 1, and the distance is 5.
  double t = len2 > 0 ? ((p.x - a.x) * vx + (p.y - a.y) * vy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  const double dx = p.x - (a.x + t * vx), dy = p.y - (a.y + t * vy);
  return std::sqrt(dx * dx + dy * dy);
}

// The convex hull of a circle and a point outside it.
bool InDrop(Point p, Point c, double r, Point tip) {
  if (InDisc(p, c, r)) return true;
  const double dx = tip.x - c.x, dy = tip.y - c.y;
  const double d = std::sqrt(dx * dx + dy * dy);
  // With the tip inside the circle the hull is just the disc, which has already been tested. This
  // also keeps r / d below 1 for the square root.
  if (d <= r) return false;
  const double ux = dx / d, uy = dy / d;
  // The tangent points lie at an angle from the tip's direction whose cosine is r / d. With the
  // centre at (0, 0), r = 3 and the tip at (5, 0), the cosine is 0.6, the sine 0.8, and the points
  // are (1.8, 2.4) and (1.8, -2.4). The disc plus the triangle from them to the tip makes the
  // hull.
  const double cos_a = r / d, sin_a = std::sqrt(1 - cos_a * cos_a);
  const Point t1{c.x + r * (cos_a * ux - sin_a * uy), c.y + r * (cos_a * uy + sin_a * ux)};
  const Point t2{c.x + r * (cos_a * ux + sin_a * uy), c.y + r * (cos_a * uy - sin_a * ux)};
  return InPolygon({tip, t1, t2}, p);
}

// Once stored, a glyph has at least one row, all rows are equally long, and each character is '.'
// or a palette colour. `line` is where its definition starts, for error messages.
struct Glyph {
  std::vector<std::string> rows;
  int line = 0;
};

// Interprets one strip's script. Run moves the finished art out, so an instance serves for a
// single run.
class StripDrawer {
 public:
  explicit StripDrawer(const std::string& file) : file_(file) {}

  StripArt Run(const std::string& text) {
    const std::vector<SourceLine> lines = SplitWords(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const SourceLine& line = lines[i];
      line_ = line.number;
      const auto& w = line.words;
      // The word 'glyph' defines a glyph before the first frame and stamps one afterwards, so
      // definitions cannot follow a frame.
      if (w[0] == "glyph" && !frame_) {
        // ReadGlyph returns the index of the 'end' line, and the loop's own increment then steps
        // past it.
        i = ReadGlyph(lines, i);
      } else {
        Command(w);
      }
    }
    // A width of 0 means that no size was given, which works because 'size' accepts nothing below
    // 1.
    if (art_.width == 0) throw Error(1, "the strip needs a 'size'");
    if (art_.frames.empty()) throw Error(1, "the strip draws no frame");
    return std::move(art_);
  }

 private:
  SourceError Error(int line, const std::string& message) const { return SourceError(file_, line, message); }
  SourceError Error(const std::string& message) const { return Error(line_, message); }

  double Num(const std::vector<std::string>& w, std::size_t i, const char* what) const {
    return ParseNumber(w[i], file_, line_, what, -4096, 4096);
  }

  // '.' yields the transparent colour, so drawing a shape in it erases. Other names must already
  // be in the palette.
  Rgb Colour(const std::string& word) const {
    if (word.size() != 1) throw Error("a colour is named by one character, not '" + word + "'");
    if (word == ".") return kTransparent;
    const auto it = palette_.find(word[0]);
    if (it == palette_.end()) throw Error("unknown colour '" + word + "'");
    return it->second;
  }

  // `count` leaves out the command word itself. Callers index w without further checks once this
  // has passed.
  void Need(const std::vector<std::string>& w, std::size_t count, const char* form) const {
    if (w.size() != count + 1) throw Error(std::string("write '") + form + "'");
  }

  // The reference points into art_.frames and goes stale when another frame is added, so each
  // command fetches it anew.
  Image& Frame() {
    if (!frame_) throw Error("'" + std::string("frame N") + "' must come before drawing");
    return art_.frames[*frame_];
  }

  // Points are tested at pixel centres, hence the 0.5. A disc at (8, 8) with radius 8 thus covers
  // columns 0 to 15 evenly: both outer centres are 7.5 away, while column 16 is 8.5 away.
  void Fill(const std::function<bool(Point)>& inside, Rgb colour) {
    Image& f = Frame();
    for (int y = 0; y < f.height(); ++y) {
      for (int x = 0; x < f.width(); ++x) {
        if (inside({x + 0.5, y + 0.5})) f.set(x, y, colour);
      }
    }
  }

  // Concentric bands of a shape: band i of n is the shape shrunk by (n - i) / n about `focus`.
  void Bands(const std::vector<std::string>& w, std::size_t first_colour, Point focus,
             const std::function<bool(Point, double)>& inside_scaled) {
    const std::size_t n = w.size() - first_colour;
    // Bands go from largest to smallest, each painting over the middle of the one before, so the
    // first colour ends up outermost. Three colours give scales 1, 2/3 and 1/3; s never reaches 0,
    // so the divisions by it hold.
    for (std::size_t i = 0; i < n; ++i) {
      const double s = static_cast<double>(n - i) / static_cast<double>(n);
      const Rgb c = Colour(w[first_colour + i]);
      Fill(
          [&](Point p) {
            // p lies in the shrunk shape when its preimage under the shrink lies in the shape.
            return inside_scaled({focus.x + (p.x - focus.x) / s, focus.y + (p.y - focus.y) / s}, s);
          },
          c);
    }
  }

  // Reads from the 'glyph' line to its 'end'. line_ advances with the rows so that an error names
  // the row at fault.
  std::size_t ReadGlyph(const std::vector<SourceLine>& lines, std::size_t i) {
    const auto& w = lines[i].words;
    Need(w, 1, "glyph NAME");
    if (glyphs_.count(w[1])) throw Error("glyph '" + w[1] + "' is defined twice");
    Glyph g;
    g.line = line_;
    for (++i; i < lines.size(); ++i) {
      line_ = lines[i].number;
      const auto& row = lines[i].words;
      // A lone 'end' closes the glyph even if e, n and d are all colour names, so it cannot serve
      // as a row.
      if (row[0] == "end" && row.size() == 1) break;
      if (row.size() != 1) throw Error("a glyph row is one word of colour characters");
      // Called for its check alone: an unknown colour fails here, at its row, and Stamp can then
      // look colours up without a test.
      for (const char c : row[0]) Colour(std::string(1, c));
      if (!g.rows.empty() && row[0].size() != g.rows[0].size()) throw Error("glyph rows differ in length");
      g.rows.push_back(row[0]);
    }
    // line_ has moved on to the last line by now, so the error points back to where the glyph
    // began.
    if (i >= lines.size()) throw Error(g.line, "glyph '" + w[1] + "' has no 'end'");
    if (g.rows.empty()) throw Error(g.line, "glyph '" + w[1] + "' is empty");
    glyphs_[w[1]] = std::move(g);
    return i;
  }

  void Command(const std::vector<std::string>& w) {
    const std::string& cmd = w[0];
    if (cmd == "size") {
      Need(w, 2, "size WIDTH HEIGHT");
      if (art_.width != 0) throw Error("the size is given twice");
      art_.width = ParseInteger(w[1], file_, line_, "width", 1, kMaxFrameSide);
      art_.height = ParseInteger(w[2], file_, line_, "height", 1, kMaxFrameSide);
    } else if (cmd == "colour") {
      Need(w, 2, "colour C RRGGBB");
      if (w[1].size() != 1 || w[1] == "." || w[1] == "#") {
        throw Error("a colour name is one character other than '.' and '#'");
      }
      // Checked before the conversion because std::stoul alone would also accept a sign or a
      // prefix, as in '+12345' or '0x12AB'.
      if (w[2].size() != 6 || w[2].find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        throw Error("write the colour as six hex digits RRGGBB, not '" + w[2] + "'");
      }
      const unsigned long v = std::stoul(w[2], nullptr, 16);
      if (v == 0xFFFFFF) throw Error("pure white FFFFFF is the transparent colour; use FEFEFE for white");
      if (palette_.count(w[1][0])) throw Error("colour '" + w[1] + "' is defined twice");
      // Each cast keeps the low byte: for FF8040 the shifts give FF, FF80 and FF8040, which become
      // FF, 80 and 40.
      palette_[w[1][0]] = Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                              static_cast<std::uint8_t>(v)};
    } else if (cmd == "frame" || cmd == "copy") {
      Need(w, 1, (cmd + " N").c_str());
      if (art_.width == 0) throw Error("'size' must come before the first frame");
      const int n = ParseInteger(w[1], file_, line_, "frame", 0, kMaxFrames - 1);
      if (cmd == "frame") {
        // A frame's number must equal its index in art_.frames, which lets 'copy N' use the number
        // directly.
        if (n != static_cast<int>(art_.frames.size())) {
          throw Error("frames are numbered in order: expected frame " + std::to_string(art_.frames.size()));
        }
        art_.frames.emplace_back(art_.width, art_.height);
        frame_ = art_.frames.size() - 1;
      } else {
        // Only frames before the current one can be copied. The copy replaces the whole frame, so
        // anything drawn in it earlier is lost.
        if (!frame_ || n >= static_cast<int>(*frame_))
          throw Error("'copy N' copies an earlier frame into this one");
        art_.frames[*frame_] = art_.frames[static_cast<std::size_t>(n)];
      }
    } else if (cmd == "glyph") {
      Stamp(w);
    } else if (cmd == "outline") {
      Need(w, 1, "outline C");
      Outline(Colour(w[1]));
    } else {
      Shape(w);
    }
  }

  void Shape(const std::vector<std::string>& w) {
    const std::string& cmd = w[0];
    if (cmd == "disc") {
      Need(w, 4, "disc X Y R C");
      const Point c{Num(w, 1, "x"), Num(w, 2, "y")};
      const double r = Num(w, 3, "radius");
      Fill([&](Point p) { return InDisc(p, c, r); }, Colour(w[4]));
    } else if (cmd == "ring") {
      Need(w, 5, "ring X Y R1 R2 C");
      const Point c{Num(w, 1, "x"), Num(w, 2, "y")};
      const double r1 = Num(w, 3, "inner radius"), r2 = Num(w, 4, "outer radius");
      Fill([&](Point p) { return InDisc(p, c, r2) && !InDisc(p, c, r1); }, Colour(w[5]));
    } else if (cmd == "oval") {
      if (w.size() != 6 && w.size() != 7) throw Error("write 'oval X Y RX RY C [T]'");
      const Point c{Num(w, 1, "x"), Num(w, 2, "y")};
      const double rx = Num(w, 3, "x radius"), ry = Num(w, 4, "y radius");
      // A thickness of 0, also used when T is left out, gives a solid oval.
      const double t = w.size() == 7 ? Num(w, 6, "thickness") : 0;
      if (rx <= 0 || ry <= 0) throw Error("an oval needs positive radii");
      auto in = [&](Point p, double ax, double ay) {
        // A thickness that uses up either radius leaves no hole: radii 10 and 4 with T = 4 make
        // the inner y radius 0, and the oval is drawn solid.
        if (ax <= 0 || ay <= 0) return false;
        const double dx = (p.x - c.x) / ax, dy = (p.y - c.y) / ay;
        return dx * dx + dy * dy <= 1;
      };
      Fill([&](Point p) { return in(p, rx, ry) && (t <= 0 || !in(p, rx - t, ry - t)); }, Colour(w[5]));
    } else if (cmd == "arc") {
      Need(w, 7, "arc X Y R1 R2 A1 A2 C");
      const Point c{Num(w, 1, "x"), Num(w, 2, "y")};
      const double r1 = Num(w, 3, "inner radius"), r2 = Num(w, 4, "outer radius");
      const double a1 = Num(w, 5, "start angle"), a2 = Num(w, 6, "end angle");
      if (a2 <= a1 || a2 - a1 > 360) throw Error("an arc runs from A1 to a greater A2, at most 360 further");
      Fill(
          [&](Point p) {
            if (!InDisc(p, c, r2) || InDisc(p, c, r1)) return false;
            const double a = std::atan2(p.y - c.y, p.x - c.x) * 180.0 / std::numbers::pi;
            // Folds the angle past A1 into 0 to 360. std::fmod keeps the sign of its first
            // argument, hence the added 360 and second call. For A1 = 350 and A2 = 380, a pixel at
            // 10 degrees gives -340, then 20, which is within the 30 degrees drawn.
            const double from_start = std::fmod(std::fmod(a - a1, 360.0) + 360.0, 360.0);
            return from_start <= a2 - a1;
          },
          Colour(w[7]));
    } else if (cmd == "crescent") {
      Need(w, 6, "crescent X Y R D A C");
      const Point c{Num(w, 1, "x"), Num(w, 2, "y")};
      const double r = Num(w, 3, "radius");
      // An equal disc, shifted by D towards A, is cut away, leaving the crescent on the opposite
      // side. With R = 10, D = 4 and A = 0 it covers 10 to 6 left of the centre on the axis.
      const Point cut = Polar(c, Num(w, 4, "shift"), Num(w, 5, "angle"));
      Fill([&](Point p) { return InDisc(p, c, r) && !InDisc(p, cut, r); }, Colour(w[6]));
    } else if (cmd == "ball") {
      if (w.size() < 5) throw Error("write 'ball X Y R C1 C2 ...'");
      const Point c{Num(w, 1, "x"), Num(w, 2, "y")};
      const double r = Num(w, 3, "radius");
      // The bands close in on a point up and to the left, 0.55 of the radius from the centre, so
      // the last colour looks like a highlight there.
      const Point focus = Polar(c, r * 0.55, 225);
      Bands(w, 4, focus, [&](Point p, double) { return InDisc(p, c, r); });
    } else if (cmd == "drop") {
      if (w.size() < 7) throw Error("write 'drop X Y R TX TY C1 C2 ...'");
      const Point c{Num(w, 1, "x"), Num(w, 2, "y")};
      const double r = Num(w, 3, "radius");
      const Point tip{Num(w, 4, "tip x"), Num(w, 5, "tip y")};
      const double dx = tip.x - c.x, dy = tip.y - c.y;
      // The lower limit prevents a division by zero when the tip is on the centre; dx and dy are
      // then 0 and the focus is the centre itself.
      const double d = std::max(std::sqrt(dx * dx + dy * dy), 1e-9);
      // The focus lies on the side away from the tip, so the last colour sits in the round end.
      const Point focus{c.x - dx / d * r * 0.45, c.y - dy / d * r * 0.45};
      Bands(w, 6, focus, [&](Point p, double) { return InDrop(p, c, r, tip); });
    } else if (cmd == "poly") {
      // After the command and the colour come x, y pairs, at least three of them, hence 8 words or
      // more and an even remainder.
      if (w.size() < 8 || (w.size() - 2) % 2 != 0) throw Error("write 'poly C X1 Y1 X2 Y2 X3 Y3 ...'");
      std::vector<Point> pts;
      for (std::size_t i = 2; i + 1 < w.size(); i += 2) pts.push_back({Num(w, i, "x"), Num(w, i + 1, "y")});
      Fill([&](Point p) { return InPolygon(pts, p); }, Colour(w[1]));
    } else if (cmd == "line") {
      if (w.size() < 7 || (w.size() - 3) % 2 != 0) throw Error("write 'line W C X1 Y1 X2 Y2 ...'");
      const double half = Num(w, 1, "width") / 2;
      std::vector<Point> pts;
      for (std::size_t i = 3; i + 1 < w.size(); i += 2) pts.push_back({Num(w, i, "x"), Num(w, i + 1, "y")});
      // Measuring the distance to each segment gives the line round ends and round joints.
      Fill(
          [&](Point p) {
            for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
              if (DistanceToSegment(p, pts[i], pts[i + 1]) <= half) return true;
            }
            return false;
          },
          Colour(w[2]));
    } else if (cmd == "star") {
      Need(w, 7, "star X Y R1 R2 N A C");
      const Point c{Num(w, 1, "x"), Num(w, 2, "y")};
      const double r1 = Num(w, 3, "tip radius"), r2 = Num(w, 4, "notch radius");
      const int n = ParseInteger(w[5], file_, line_, "points", 2, 64);
      const double a = Num(w, 6, "angle");
      std::vector<Point> pts;
      // Tips and notches alternate in steps of 180 / N degrees: with N = 5 a vertex comes every 36
      // degrees and a tip every 72, starting at A.
      for (int k = 0; k < 2 * n; ++k) pts.push_back(Polar(c, k % 2 == 0 ? r1 : r2, a + k * 180.0 / n));
      Fill([&](Point p) { return InPolygon(pts, p); }, Colour(w[7]));
    } else if (cmd == "rays") {
      Need(w, 8, "rays X Y R1 R2 N A W C");
      const Point c{Num(w, 1, "x"), Num(w, 2, "y")};
      const double r1 = Num(w, 3, "inner radius"), r2 = Num(w, 4, "outer radius");
      const int n = ParseInteger(w[5], file_, line_, "rays", 1, 64);
      const double a = Num(w, 6, "angle"), half = Num(w, 7, "width") / 2;
      std::vector<std::vector<Point>> spikes;
      for (int k = 0; k < n; ++k) {
        const double ak = a + k * 360.0 / n;
        const Point base = Polar(c, r1, ak);
        // Each ray is a triangle with a base of width W centred at R1 and its point at R2.
        spikes.push_back({Polar(base, half, ak - 90), Polar(c, r2, ak), Polar(base, half, ak + 90)});
      }
      Fill(
          [&](Point p) {
            // The spikes are tested one by one because in a single even-odd polygon overlapping
            // spikes would cancel out.
            return std::any_of(spikes.begin(), spikes.end(), [&](const auto& s) { return InPolygon(s, p); });
          },
          Colour(w[8]));
    } else if (cmd == "shard") {
      if (w.size() != 8 && w.size() != 9) throw Error("write 'shard X Y L1 L2 W A C1 [C2]'");
      const Point c{Num(w, 1, "x"), Num(w, 2, "y")};
      const double l1 = Num(w, 3, "front length"), l2 = Num(w, 4, "back length"), half = Num(w, 5, "width");
      const double a = Num(w, 6, "angle");
      const Rgb left = Colour(w[7]);
      const Rgb right = w.size() == 9 ? Colour(w[8]) : left;
      const std::vector<Point> kite{Polar(c, l1, a), Polar(c, half, a + 90), Polar(c, l2, a + 180),
                                    Polar(c, half, a - 90)};
      // This unit vector points across the kite's axis, and the sign of the dot product tells the
      // two halves apart. For A = 0 it points up the screen, so C1 colours the upper half. The
      // axis itself belongs to C1, so no pixel falls between the fills.
      const double sx = std::cos(Radians(a - 90)), sy = std::sin(Radians(a - 90));
      Fill([&](Point p) { return InPolygon(kite, p) && (p.x - c.x) * sx + (p.y - c.y) * sy >= 0; }, left);
      Fill([&](Point p) { return InPolygon(kite, p) && (p.x - c.x) * sx + (p.y - c.y) * sy < 0; }, right);
    } else {
      throw Error("unknown command '" + cmd + "'");
    }
  }

  void Stamp(const std::vector<std::string>& w) {
    if (w.size() < 4 || w.size() > 6) throw Error("write 'glyph NAME X Y [S [Q]]'");
    const auto it = glyphs_.find(w[1]);
    if (it == glyphs_.end()) throw Error("unknown glyph '" + w[1] + "'");
    const int x0 = ParseInteger(w[2], file_, line_, "x", -4096, 4096);
    const int y0 = ParseInteger(w[3], file_, line_, "y", -4096, 4096);
    const int scale = w.size() > 4 ? ParseInteger(w[4], file_, line_, "scale", 1, 16) : 1;
    const int turns = w.size() > 5 ? ParseInteger(w[5], file_, line_, "quarter turns", 0, 3) : 0;
    const Glyph& g = it->second;
    const int gw = static_cast<int>(g.rows[0].size()), gh = static_cast<int>(g.rows.size());
    Image& f = Frame();
    for (int gy = 0; gy < gh; ++gy) {
      for (int gx = 0; gx < gw; ++gx) {
        const char ch = g.rows[static_cast<std::size_t>(gy)][static_cast<std::size_t>(gx)];
        // Skipped rather than drawn as transparent, so what is already in the frame shows through.
        if (ch == '.') continue;
        // Turns the cell clockwise while the glyph's top-left corner stays at (x0, y0); odd turns
        // swap width and height. In a glyph 3 wide and 2 high, one turn takes cell (0, 0) to (1,
        // 0), the new top-right corner.
        int rx = gx, ry = gy;
        if (turns == 1) rx = gh - 1 - gy, ry = gx;
        if (turns == 2) rx = gw - 1 - gx, ry = gh - 1 - gy;
        if (turns == 3) rx = gy, ry = gw - 1 - gx;
        const Rgb c = palette_.at(ch);
        for (int sy = 0; sy < scale; ++sy) {
          for (int sx = 0; sx < scale; ++sx) f.set(x0 + rx * scale + sx, y0 + ry * scale + sy, c);
        }
      }
    }
  }

  void Outline(Rgb colour) {
    Image& f = Frame();
    // The rim is collected first and painted afterwards. Painted during the scan, its pixels would
    // count as drawing and the rim would spread across the frame.
    std::vector<std::pair<int, int>> rim;
    for (int y = 0; y < f.height(); ++y) {
      for (int x = 0; x < f.width(); ++x) {
        if (f.at(x, y) != kTransparent) continue;
        // Only the four direct neighbours count, so a pixel touching the drawing just at a corner
        // stays transparent.
        const bool edge = (f.contains(x - 1, y) && f.at(x - 1, y) != kTransparent) ||
                          (f.contains(x + 1, y) && f.at(x + 1, y) != kTransparent) ||
                          (f.contains(x, y - 1) && f.at(x, y - 1) != kTransparent) ||
                          (f.contains(x, y + 1) && f.at(x, y + 1) != kTransparent);
        if (edge) rim.emplace_back(x, y);
      }
    }
    for (const auto& [x, y] : rim) f.set(x, y, colour);
    // Runs after the rim is painted, since the rim itself can close off a speck.
    FillPinholes(f, colour);
  }

  // Transparent specks walled in by the drawing (up to kPinhole pixels, not reaching the frame's
  // edge) would let the background show through a sprite: they take the rim's colour.
  static void FillPinholes(Image& f, Rgb colour) {
    constexpr std::size_t kPinhole = 4;
    std::vector<char> seen(static_cast<std::size_t>(f.width() * f.height()), 0);
    auto index = [&](int x, int y) { return static_cast<std::size_t>(y * f.width() + x); };
    for (int y0 = 0; y0 < f.height(); ++y0) {
      for (int x0 = 0; x0 < f.width(); ++x0) {
        if (seen[index(x0, y0)] || f.at(x0, y0) != kTransparent) continue;
        std::vector<std::pair<int, int>> region{{x0, y0}}, stack{{x0, y0}};
        seen[index(x0, y0)] = 1;
        bool open = false;
        while (!stack.empty()) {
          const auto [x, y] = stack.back();
          stack.pop_back();
          // The fill goes on even when the region is open or already too large. Stopping early
          // would leave unseen pixels that a later start could mistake for a small hole.
          if (x == 0 || y == 0 || x == f.width() - 1 || y == f.height() - 1) open = true;
          for (const auto& [nx, ny] : {std::pair{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}}) {
            if (!f.contains(nx, ny) || seen[index(nx, ny)] || f.at(nx, ny) != kTransparent) continue;
            // Marked when pushed, not when popped, so a pixel reached from two sides enters the
            // region once.
            seen[index(nx, ny)] = 1;
            region.emplace_back(nx, ny);
            stack.emplace_back(nx, ny);
          }
        }
        if (!open && region.size() <= kPinhole) {
          for (const auto& [x, y] : region) f.set(x, y, colour);
        }
      }
    }
  }

  std::string file_;
  int line_ = 0;
  StripArt art_;
  std::map<char, Rgb> palette_;
  std::map<std::string, Glyph> glyphs_;
  // Index of the frame being drawn, empty until the first 'frame'. An index stays valid when
  // art_.frames grows, where a pointer might not.
  std::optional<std::size_t> frame_;
};

}  // namespace

// The pointer leads into `strips` and holds only until that vector changes; an unknown name gives
// null.
const StripLayout* SheetLayout::find(const std::string& name) const {
  for (const StripLayout& s : strips) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

SheetLayout ParseSheetLayout(const std::string& text, const std::string& file) {
  SheetLayout layout;
  for (const SourceLine& line : SplitWords(text)) {
    const auto& w = line.words;
    const int n = line.number;
    if (w[0] == "sheet") {
      if (w.size() != 2) throw SourceError(file, n, "write 'sheet FILE.bmp'");
      if (!layout.output.empty()) throw SourceError(file, n, "the sheet is named twice");
      layout.output = w[1];
    } else if (w[0] == "strip") {
      // A first word with '=' is a setting, which means the name was left out, as in 'strip
      // top=0'.
      if (w.size() < 2 || w[1].find('=') != std::string::npos)
        throw SourceError(file, n, "the strip needs a name");
      StripLayout s;
      s.name = w[1];
      s.line = n;
      // -1 marks the top as not given, because 0 is a valid row. The other numbers must be at
      // least 1, so the check after the loop can read 0 as missing.
      s.top = -1;
      if (layout.find(s.name)) throw SourceError(file, n, "strip '" + s.name + "' is listed twice");
      for (std::size_t i = 2; i < w.size(); ++i) {
        const std::size_t eq = w[i].find('=');
        if (eq == std::string::npos) throw SourceError(file, n, "strip settings are written key=value");
        const std::string key = w[i].substr(0, eq), value = w[i].substr(eq + 1);
        if (key == "top") {
          s.top = ParseInteger(value, file, n, key, 0, 8192);
        } else if (key == "width") {
          s.width = ParseInteger(value, file, n, key, 1, kMaxFrameSide);
        } else if (key == "height") {
          s.height = ParseInteger(value, file, n, key, 1, kMaxFrameSide);
        } else if (key == "frames") {
          s.frames = ParseInteger(value, file, n, key, 1, kMaxFrames);
        } else if (key == "source") {
          s.source = value;
        } else {
          throw SourceError(file, n,
                            "unknown strip setting '" + key + "' (top, width, height, frames, source)");
        }
      }
      if (s.top < 0 || s.width == 0 || s.height == 0 || s.frames == 0 || s.source.empty()) {
        throw SourceError(file, n, "a strip needs top, width, height, frames and source");
      }
      // Rows are half-open ranges: a strip at top 0 with height 32 does not overlap one at top 32.
      for (const StripLayout& other : layout.strips) {
        // Every strip starts at the left edge, so strips overlap when their rows do.
        if (s.top < other.top + other.height && other.top < s.top + s.height) {
          throw SourceError(file, n, "strip '" + s.name + "' overlaps strip '" + other.name + "'");
        }
      }
      // The sheet grows to the widest strip and the lowest bottom edge: 8 frames of width 32 need
      // 256 columns.
      layout.width = std::max(layout.width, s.frames * s.width);
      layout.height = std::max(layout.height, s.top + s.height);
      layout.strips.push_back(std::move(s));
    } else {
      throw SourceError(file, n, "unknown line '" + w[0] + "' (sheet or strip)");
    }
  }
  if (layout.output.empty()) throw SourceError(file, 1, "the layout needs a 'sheet FILE.bmp' line");
  if (layout.strips.empty()) throw SourceError(file, 1, "the layout lists no strip");
  return layout;
}

// A new drawer for each strip means that palettes and glyphs do not carry over between sources.
StripArt DrawStrip(const std::string& text, const std::string& file) {
  return StripDrawer(file).Run(text);
}

Image BuildEffectSheet(const SheetLayout& layout, const std::filesystem::path& folder) {
  Image sheet(layout.width, layout.height, kTransparent);
  for (const StripLayout& s : layout.strips) {
    const std::filesystem::path source = folder / s.source;
    const StripArt art = DrawStrip(ReadTextFile(source), source.string());
    // Compared before pasting, because frames of another size would run into their neighbours or
    // be clipped at the sheet's edge.
    if (art.width != s.width || art.height != s.height) {
      throw SourceError(source.string(), 1,
                        "frames are " + std::to_string(art.width) + " x " + std::to_string(art.height) +
                            " but the layout says " + std::to_string(s.width) + " x " +
                            std::to_string(s.height));
    }
    if (static_cast<int>(art.frames.size()) != s.frames) {
      throw SourceError(source.string(), 1,
                        "the strip draws " + std::to_string(art.frames.size()) +
                            " frames but the layout says " + std::to_string(s.frames));
    }
    // Frame f starts at column f * width, so with a width of 32, frame 3 begins at 96.
    for (int f = 0; f < s.frames; ++f)
      sheet.paste(art.frames[static_cast<std::size_t>(f)], f * s.width, s.top);
  }
  return sheet;
}

}  // namespace content
