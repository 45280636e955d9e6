// Pixel surfaces and the raster operations, written out on 0x00RRGGBB words.
//
// Every copy goes through one engine: the destination and source rectangles are normalised (a
// negative extent mirrors), the destination is clipped to its surface and to the part whose source
// pixels lie inside the source surface, and each row is combined by a small per-operation kernel.
// Same-size copies read the source rows directly; stretched copies pick the nearest source pixel
// for each destination pixel centre and gather a row in chunks on the stack.
#include "vcl/graphics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>

#include "vcl/files.h"
#include "vcl/fonts.h"
#include "vcl/sjis.h"

namespace vcl {

namespace {

using u32 = std::uint32_t;
using i64 = std::int64_t;
using i128 = __int128;

constexpr u32 kColourBits = 0x00FFFFFF;

// ---------------------------------------------------------------------------------------------
// The ternary operations. Bit k of the table (bits 16..23 of the operation code) is the result
// for pattern bit (k >> 2) & 1, source bit (k >> 1) & 1 and destination bit k & 1.

constexpr unsigned TableOf(u32 rop) {
  return (rop >> 16) & 0xFF;
}
constexpr bool UsesPattern(unsigned t) {
  return ((t >> 4) & 0x0F) != (t & 0x0F);
}
constexpr bool UsesSource(unsigned t) {
  return ((t >> 2) & 0x33) != (t & 0x33);
}

// Four pixels at once (plain SSE2 registers; the operations are all bitwise).
using V4 = u32 __attribute__((vector_size(16)));
inline V4 Load(const u32* p) {
  V4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store(u32* p, V4 v) {
  std::memcpy(p, &v, sizeof v);
}

// Copies n pixels with the processor's vector moves (the widest it has: one clone of the function
// for AVX2, one for plain SSE2), never through the C library's copy: for a length known only at run
// time the library takes a string-instruction path for rows of a few kB, which some processors run
// many times slower when source and destination lie 16 bytes apart modulo 4,096 (as two surfaces on
// the heap can). Every copy here has a size fixed at compile time, which the compiler turns into
// moves; the loops must not be turned back into a library call.
using V8 = u32 __attribute__((vector_size(32)));
// Moves 8 pixels and folds the bits that change into diff.
inline void Move8(u32* d, const u32* s, V8& diff) {
  V8 v, old;
  std::memcpy(&v, s, sizeof v);
  std::memcpy(&old, d, sizeof old);
  diff |= v ^ old;
  std::memcpy(d, &v, sizeof v);
}

// d and s do not overlap. Rows of 8 pixels or more begin and end with moves that overlap their
// neighbours. Returns whether any pixel of d changed: a copy that changes nothing notifies nobody
// (an unchanged view is not repainted).
__attribute__((target_clones("avx2", "default"), optimize("no-tree-loop-distribute-patterns"))) bool CopyPixels(
    u32* d, const u32* s, int n) {
  if (n < 8) {
    u32 diff = 0;
    for (int i = 0; i < n; ++i) {
      diff |= d[i] ^ s[i];
      d[i] = s[i];
    }
    return diff != 0;
  }
  V8 diff{};
  // The first move is unaligned; the rest store to 32-byte boundaries of the destination.
  Move8(d, s, diff);
  int i = static_cast<int>((32 - (reinterpret_cast<std::uintptr_t>(d) & 31)) & 31) / 4;
  if (i == 0) i = 8;
  for (; i + 32 <= n; i += 32) {
    Move8(d + i, s + i, diff);
    Move8(d + i + 8, s + i + 8, diff);
    Move8(d + i + 16, s + i + 16, diff);
    Move8(d + i + 24, s + i + 24, diff);
  }
  for (; i + 8 <= n; i += 8) Move8(d + i, s + i, diff);
  if (i < n) Move8(d + n - 8, s + n - 8, diff);
  std::uint64_t lanes[4];
  std::memcpy(lanes, &diff, sizeof lanes);
  return (lanes[0] | lanes[1] | lanes[2] | lanes[3]) != 0;
}

template <class T>
inline T Ternary(unsigned t, T p, T s, T d) {
  T r = p ^ p;
  for (unsigned k = 0; k < 8; ++k) {
    if ((t >> k) & 1) r |= ((k & 4) ? p : ~p) & ((k & 2) ? s : ~s) & ((k & 1) ? d : ~d);
  }
  return r & kColourBits;
}

// Kernels' operations, each on one pixel (u32) or four (V4): kP / kS say whether the pattern /
// source is read; kCopy marks the plain copy.
struct OpBase {
  static constexpr bool kP = false;
  static constexpr bool kS = true;
  static constexpr bool kCopy = false;
};
struct OpSrcCopy : OpBase {
  static constexpr bool kCopy = true;
  template <class T>
  T operator()(T, T s, T) const {
    return s;
  }
};
struct OpSrcPaint : OpBase {
  template <class T>
  T operator()(T, T s, T d) const {
    return s | d;
  }
};
struct OpSrcAnd : OpBase {
  template <class T>
  T operator()(T, T s, T d) const {
    return s & d;
  }
};
struct OpSrcInvert : OpBase {
  template <class T>
  T operator()(T, T s, T d) const {
    return s ^ d;
  }
};
struct OpMergePaint : OpBase {
  template <class T>
  T operator()(T, T s, T d) const {
    return (~s | d) & kColourBits;
  }
};
struct OpNotSrcCopy : OpBase {
  template <class T>
  T operator()(T, T s, T) const {
    return ~s & kColourBits;
  }
};
struct OpMergeCopy : OpBase {
  static constexpr bool kP = true;
  template <class T>
  T operator()(T p, T s, T) const {
    return s & p;
  }
};
struct OpBlackness : OpBase {
  static constexpr bool kS = false;
  template <class T>
  T operator()(T, T, T) const {
    return T{};
  }
};
struct OpWhiteness : OpBase {
  static constexpr bool kS = false;
  template <class T>
  T operator()(T, T, T) const {
    return T{} + kColourBits;
  }
};
struct OpPatCopy : OpBase {
  static constexpr bool kP = true;
  static constexpr bool kS = false;
  template <class T>
  T operator()(T p, T, T) const {
    return p;
  }
};
struct OpDstInvert : OpBase {
  static constexpr bool kS = false;
  template <class T>
  T operator()(T, T, T d) const {
    return ~d & kColourBits;
  }
};
struct OpPatInvert : OpBase {
  static constexpr bool kP = true;
  static constexpr bool kS = false;
  template <class T>
  T operator()(T p, T, T d) const {
    return p ^ d;
  }
};
struct OpGeneric : OpBase {
  static constexpr bool kP = true;
  unsigned table;
  template <class T>
  T operator()(T p, T s, T d) const {
    return Ternary(table, p, s, d);
  }
};
// The brush copy: the key colour becomes the replacement, every other pixel is copied.
struct OpReplaceKey : OpBase {
  u32 key;
  u32 replacement;
  u32 operator()(u32, u32 s, u32) const { return s == key ? replacement : s; }
  V4 operator()(V4, V4 s, V4) const {
    const V4 hit = __builtin_convertvector(s == key, V4);
    return (hit & replacement) | (~hit & s);
  }
};
// An operation used where no source is read: the source bits count as 0.
template <class Op>
struct WithoutSource : OpBase {
  static constexpr bool kP = Op::kP;
  static constexpr bool kS = false;
  Op op;
  template <class T>
  T operator()(T p, T, T d) const {
    return op(p, T{}, d);
  }
};

// Calls f with the kernel operation of a raster operation code.
template <class F>
void WithRop(u32 rop, F&& f) {
  const unsigned t = TableOf(rop);
  switch (t) {
    case TableOf(SRCCOPY):
      f(OpSrcCopy{});
      break;
    case TableOf(SRCPAINT):
      f(OpSrcPaint{});
      break;
    case TableOf(SRCAND):
      f(OpSrcAnd{});
      break;
    case TableOf(SRCINVERT):
      f(OpSrcInvert{});
      break;
    case TableOf(MERGEPAINT):
      f(OpMergePaint{});
      break;
    case TableOf(NOTSRCCOPY):
      f(OpNotSrcCopy{});
      break;
    case TableOf(MERGECOPY):
      f(OpMergeCopy{});
      break;
    case TableOf(BLACKNESS):
      f(OpBlackness{});
      break;
    case TableOf(WHITENESS):
      f(OpWhiteness{});
      break;
    case 0xF0:
      f(OpPatCopy{});
      break;
    case 0x55:
      f(OpDstInvert{});
      break;
    case 0x5A:
      f(OpPatInvert{});
      break;
    default: {
      OpGeneric g;
      g.table = t;
      f(g);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Brush patterns.

struct Pattern {
  const u32* pixels = nullptr;  // nullptr: a solid colour
  int w = 0;
  int h = 0;
  u32 colour = 0;
  i64 ox = 0;  // pattern cell (0, 0) falls on pixel (ox, oy) and on every w-th (h-th) pixel from it
  i64 oy = 0;
};

inline int Mod(i64 a, int m) {
  const i64 r = a % m;
  return static_cast<int>(r < 0 ? r + m : r);
}

Pattern PatternOf(const TBrush& brush, i64 ox, i64 oy) {
  Pattern p;
  p.colour = ColorToPixel(brush.Color) & kColourBits;
  p.ox = ox;
  p.oy = oy;
  const TBitmap* bmp = brush.Bitmap;
  if (bmp && !bmp->Empty()) {
    p.pixels = bmp->surface().data().data();
    p.w = bmp->surface().width();
    p.h = bmp->surface().height();
  }
  return p;
}

// Combines n destination pixels d (the first at (x, y)) with n source pixels s. s is either d
// itself (a copy in place) or a buffer that does not overlap d. Returns false when it surely
// changed nothing (a plain copy of equal pixels), true when it may have.
template <class Op>
inline bool RunRow(u32* d, const u32* s, int n, const Pattern& pat, i64 x, i64 y, const Op& op) {
  if constexpr (Op::kCopy) {
    if (d == s) return false;
    if (n == 32) {
      std::memcpy(d, s, 32 * sizeof(u32));  // a tile row: a fixed size, a few moves in line
      return true;
    }
    return CopyPixels(d, s, n);
  }
  if constexpr (Op::kP) {
    if (pat.pixels) {
      const u32* prow = pat.pixels + static_cast<std::size_t>(Mod(y - pat.oy, pat.h)) * pat.w;
      int px = Mod(x - pat.ox, pat.w);
      for (int i = 0; i < n; ++i) {
        const u32 p = prow[px] & kColourBits;
        if (++px == pat.w) px = 0;
        if constexpr (Op::kS) {
          d[i] = op(p, s[i], d[i]);
        } else {
          d[i] = op(p, u32{0}, d[i]);
        }
      }
      return true;
    }
  }
  const u32 p = pat.colour;
  const V4 pv = V4{} + p;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    if constexpr (Op::kS) {
      Store(d + i, op(pv, Load(s + i), Load(d + i)));
    } else {
      Store(d + i, op(pv, V4{}, Load(d + i)));
    }
  }
  for (; i < n; ++i) {
    if constexpr (Op::kS) {
      d[i] = op(p, s[i], d[i]);
    } else {
      d[i] = op(p, u32{0}, d[i]);
    }
  }
  return true;
}

// A rectangle of a surface, half-open, already inside the surface.
struct Span {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  TRect rect() const { return TRect{x0, y0, x1, y1}; }
};

// Orders a rectangle given by two corners (64-bit, so that no extent overflows) and clips it.
Span ClipOrdered(i64 l, i64 t, i64 r, i64 b, int w, int h) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  Span s;
  s.x0 = static_cast<int>(std::clamp<i64>(l, 0, w));
  s.x1 = static_cast<int>(std::clamp<i64>(r, 0, w));
  s.y0 = static_cast<int>(std::clamp<i64>(t, 0, h));
  s.y1 = static_cast<int>(std::clamp<i64>(b, 0, h));
  return s;
}

template <class Op>
void FillSpan(TSurface& dst, const Span& s, const Pattern& pat, const Op& op) {
  for (int y = s.y0; y < s.y1; ++y) RunRow(dst.row(y) + s.x0, nullptr, s.x1 - s.x0, pat, s.x0, y, op);
}

// ---------------------------------------------------------------------------------------------
// Copy geometry. Along one axis: destination pixels dl .. dl + dw - 1, source pixels
// sl .. sl + sw - 1 (both extents positive after normalisation), mirrored or not. Destination
// index i (0 <= i < dw) reads source offset off(i) = floor((i + 1/2) * sw / dw), counted from the
// source's far end when mirrored: the destination pixel's centre mapped into the source.
struct Axis {
  i64 dl = 0, dw = 0, sl = 0, sw = 0;
  bool mirror = false;
  i64 i0 = 0, i1 = 0;  // destination indices whose pixel and source pixel lie inside the surfaces
  bool identity() const { return dw == sw && !mirror; }
  i64 offset(i64 i) const {
    if (dw == sw) return i;
    if (dw < (i64{1} << 30) && sw < (i64{1} << 30)) return ((2 * i + 1) * sw) / (2 * dw);
    return static_cast<i64>((static_cast<i128>(2 * i + 1) * sw) / (2 * dw));
  }
  i64 source(i64 i) const { return mirror ? sl + sw - 1 - offset(i) : sl + offset(i); }
};

// Fills in the valid index range; false when nothing of the axis is drawn.
bool PlanAxis(Axis& a, int dst_size, int src_size) {
  if (a.dw == 0 || a.sw == 0) return false;
  // Destination inside its surface.
  const i64 lo = std::max<i64>(0, -a.dl);
  const i64 hi = std::min<i64>(a.dw, static_cast<i64>(dst_size) - a.dl);
  // Source offsets whose pixel lies inside the source surface.
  i64 omin = a.mirror ? a.sl + a.sw - src_size : -a.sl;
  i64 omax = a.mirror ? a.sl + a.sw - 1 : static_cast<i64>(src_size) - 1 - a.sl;
  omin = std::max<i64>(omin, 0);
  omax = std::min<i64>(omax, a.sw - 1);
  if (lo >= hi || omin > omax) return false;
  // offset() does not decrease with i: find the first index reaching omin and the first passing omax.
  auto first_index = [&](auto pred) {
    i64 l = 0, r = a.dw;
    while (l < r) {
      const i64 m = l + (r - l) / 2;
      if (pred(a.offset(m)))
        r = m;
      else
        l = m + 1;
    }
    return l;
  };
  const bool same_size = a.dw == a.sw;  // offset(i) = i
  const i64 from = same_size ? omin : first_index([&](i64 o) { return o >= omin; });
  const i64 to = same_size ? omax + 1 : first_index([&](i64 o) { return o > omax; });
  a.i0 = std::max(lo, from);
  a.i1 = std::min(hi, to);
  return a.i0 < a.i1;
}

// Normalises a pair of corners into (left, extent) and reports whether it mirrored.
void Normalise(i64 from, i64 to, i64& left, i64& extent, bool& mirror) {
  extent = to - from;
  left = from;
  if (extent < 0) {
    left = to;
    extent = -extent;
    mirror = !mirror;
  }
}

struct Plan {
  Axis x, y;
  Span written() const {
    return Span{static_cast<int>(x.dl + x.i0), static_cast<int>(y.dl + y.i0), static_cast<int>(x.dl + x.i1),
                static_cast<int>(y.dl + y.i1)};
  }
};

bool MakePlan(const TRect& D, const TSurface& dst, const TRect& S, int src_w, int src_h, Plan& p) {
  Normalise(D.Left, D.Right, p.x.dl, p.x.dw, p.x.mirror);
  Normalise(D.Top, D.Bottom, p.y.dl, p.y.dw, p.y.mirror);
  Normalise(S.Left, S.Right, p.x.sl, p.x.sw, p.x.mirror);
  Normalise(S.Top, S.Bottom, p.y.sl, p.y.sw, p.y.mirror);
  return PlanAxis(p.x, dst.width(), src_w) && PlanAxis(p.y, dst.height(), src_h);
}

// The pixels a copy reads: a surface, or a snapshot of it when it is also the destination.
struct SourceView {
  const u32* base = nullptr;
  int stride = 0;
  const u32* row(i64 y) const { return base + static_cast<std::size_t>(y) * stride; }
};

// A reused buffer for copies of a surface onto itself (it grows, it is never freed).
std::vector<u32>& SnapshotBuffer() {
  static thread_local std::vector<u32> buffer;
  return buffer;
}

// The rows of a blit that may have changed: [first, last) in the plan's row indices; empty when
// it surely changed no pixel.
struct ChangedRows {
  i64 first = 0, last = 0;
  void add(bool changed, i64 j) {
    if (!changed) return;
    if (first == last) first = j;
    last = j + 1;
  }
};

template <class Op>
ChangedRows Blit(TSurface& dst, const SourceView& src, const Plan& plan, const Pattern& pat, const Op& op) {
  ChangedRows changed;
  const Axis& ax = plan.x;
  const Axis& ay = plan.y;
  const int n = static_cast<int>(ax.i1 - ax.i0);
  const i64 x_first = ax.dl + ax.i0;
  if (ax.identity()) {
    const i64 sx_first = ax.sl + ax.i0;
    for (i64 j = ay.i0; j < ay.i1; ++j) {
      const i64 y = ay.dl + j;
      changed.add(RunRow(dst.row(static_cast<int>(y)) + x_first, src.row(ay.source(j)) + sx_first, n, pat,
                         x_first, y, op),
                  j);
    }
    return changed;
  }
  // Stretched or mirrored along x: step the source column with exact integer arithmetic.
  const i64 den = 2 * ax.dw;
  const i64 q_step = (2 * ax.sw) / den;
  const i64 r_step = (2 * ax.sw) % den;
  const i128 num0 = static_cast<i128>(2 * ax.i0 + 1) * ax.sw;
  const i64 q0 = static_cast<i64>(num0 / den);
  const i64 r0 = static_cast<i64>(num0 % den);
  constexpr int kChunk = 256;
  u32 gathered[kChunk];
  for (i64 j = ay.i0; j < ay.i1; ++j) {
    const i64 y = ay.dl + j;
    const u32* srow = src.row(ay.source(j));
    u32* drow = dst.row(static_cast<int>(y)) + x_first;
    i64 q = q0, r = r0;
    for (int done = 0; done < n;) {
      const int len = std::min(kChunk, n - done);
      for (int k = 0; k < len; ++k) {
        gathered[k] = srow[ax.mirror ? ax.sl + ax.sw - 1 - q : ax.sl + q];
        q += q_step;
        r += r_step;
        if (r >= den) {
          ++q;
          r -= den;
        }
      }
      changed.add(RunRow(drow + done, gathered, len, pat, x_first + done, y, op), j);
      done += len;
    }
  }
  return changed;
}

// Copies Source of src onto Dest of dst with op; returns the rectangle written (maybe empty).
template <class Op>
Span CopyWith(TSurface& dst, const TRect& Dest, const TSurface& src, const TRect& Source, const TBrush& brush,
              const Op& op) {
  Plan plan;
  if (!MakePlan(Dest, dst, Source, src.width(), src.height(), plan)) return Span{};
  const Pattern pat = PatternOf(brush, plan.x.dl, plan.y.dl);
  SourceView view{src.data().data(), src.width()};
  if (&src == &dst) {
    const bool in_place =
        plan.x.identity() && plan.y.identity() && plan.x.sl == plan.x.dl && plan.y.sl == plan.y.dl;
    if (!in_place) {
      // Read the source as it was before the copy started.
      auto& snap = SnapshotBuffer();
      if (snap.size() < src.data().size()) snap.resize(src.data().size());
      std::copy(src.data().begin(), src.data().end(), snap.begin());
      view.base = snap.data();
    }
  }
  // A copy reports the rows it changed: nothing when it changed nothing, so that nobody is told and
  // nothing is repainted, and only the player's rows when only the player moved.
  const ChangedRows rows = Blit(dst, view, plan, pat, op);
  if (rows.first == rows.last) return Span{};
  Span written = plan.written();
  written.y0 = static_cast<int>(plan.y.dl + rows.first);
  written.y1 = static_cast<int>(plan.y.dl + rows.last);
  return written;
}

// ---------------------------------------------------------------------------------------------
// BMP writing (24 bits a pixel, bottom-up rows padded to 4 bytes).

void Put16(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, u32 v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

std::string OsMessage(int err) {
  return std::strerror(err);
}

}  // namespace

std::uint32_t RasterOp(std::uint32_t rop, std::uint32_t src, std::uint32_t dst, std::uint32_t pattern) {
  return Ternary(TableOf(rop), pattern & kColourBits, src & kColourBits, dst & kColourBits);
}

// ---------------------------------------------------------------------------------------------

void TSurface::resize(int w, int h) {
  w = std::max(w, 0);
  h = std::max(h, 0);
  if (w == width_ && h == height_) return;
  std::vector<std::uint32_t> next(static_cast<std::size_t>(w) * h, kColourBits);
  const int cw = std::min(w, width_);
  const int ch = std::min(h, height_);
  for (int y = 0; y < ch; ++y) {
    std::copy_n(pixels_.data() + static_cast<std::size_t>(y) * width_, cw,
                next.data() + static_cast<std::size_t>(y) * w);
  }
  pixels_.swap(next);
  width_ = w;
  height_ = h;
}

TBrush::TBrush() = default;

// ---------------------------------------------------------------------------------------------

TFont::TFont() {
  Name.SetQuietly(SJ("ＭＳ Ｐゴシック"));
  Name.SetHook([this](const AnsiString&) { changed(); });
  Color.SetHook([this](const TColor&) { changed(); });
  Style.SetHook([this](const unsigned&) { changed(); });
}

void TFont::changed() {
  if (OnChange) OnChange();
}

int TFont::Size() const {
  return static_cast<int>(std::lround(height_px_ * 72.0 / 96.0));
}

void TFont::SetSize(int points) {
  SetHeight(static_cast<int>(std::lround(points * 96.0 / 72.0)));
}

void TFont::SetHeight(int pixels) {
  if (pixels == height_px_) return;
  height_px_ = pixels;
  changed();
}

void TFont::Assign(const TFont& other) {
  if (&other == this) return;
  Name.SetQuietly(other.Name.get());
  Color.SetQuietly(other.Color.get());
  Style.SetQuietly(other.Style.get());
  height_px_ = other.height_px_;
  changed();
}

// ---------------------------------------------------------------------------------------------

TCanvas::TCanvas(TSurface* surface) : surface_(surface) {}

void TCanvas::changed(const TRect& r) {
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  ++change_count_;
  if (OnChange) OnChange(r);
  if (owner_changed_) owner_changed_();
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas* Src, const TRect& Source) {
  if (!surface_) return;
  TSurface& dst = *surface_;
  const u32 rop = CopyMode;
  Span written;
  if (!UsesSource(TableOf(rop))) {
    // Nothing is read: the operation covers the destination rectangle alone.
    written = ClipOrdered(Dest.Left, Dest.Top, Dest.Right, Dest.Bottom, dst.width(), dst.height());
    if (written.empty()) return;
    const Pattern pat = PatternOf(Brush, std::min(Dest.Left, Dest.Right), std::min(Dest.Top, Dest.Bottom));
    WithRop(rop, [&](auto op) { FillSpan(dst, written, pat, WithoutSource<decltype(op)>{{}, op}); });
  } else {
    if (!Src || !Src->surface_) return;
    const TSurface& src = *Src->surface_;
    WithRop(rop, [&](auto op) { written = CopyWith(dst, Dest, src, Source, Brush, op); });
  }
  changed(written.rect());
}

void TCanvas::BrushCopy(const TRect& Dest, TBitmap* Src, const TRect& Source, TColor Color) {
  if (!surface_ || !Src) return;
  OpReplaceKey op;
  op.key = ColorToPixel(Color) & kColourBits;
  op.replacement = ColorToPixel(Brush.Color) & kColourBits;
  changed(CopyWith(*surface_, Dest, Src->surface(), Source, Brush, op).rect());
}

void TCanvas::Draw(int X, int Y, TBitmap* Graphic) {
  if (!Graphic) return;
  const int w = Graphic->surface().width();
  const int h = Graphic->surface().height();
  CopyRect(Bounds(X, Y, w, h), Graphic->Canvas(), Rect(0, 0, w, h));
}

void TCanvas::StretchDraw(const TRect& Dest, TBitmap* Graphic) {
  if (!Graphic) return;
  CopyRect(Dest, Graphic->Canvas(), Rect(0, 0, Graphic->surface().width(), Graphic->surface().height()));
}

void TCanvas::FillRect(const TRect& R) {
  if (!surface_) return;
  const Span s = ClipOrdered(R.Left, R.Top, R.Right, R.Bottom, surface_->width(), surface_->height());
  if (s.empty()) return;
  FillSpan(*surface_, s, PatternOf(Brush, 0, 0), OpPatCopy{});
  changed(s.rect());
}

namespace {

struct PenCopy : OpBase {
  static constexpr bool kP = true;
  static constexpr bool kS = false;
  template <class T>
  T operator()(T p, T, T) const {
    return p;
  }
};
struct PenNot : OpBase {
  static constexpr bool kS = false;
  template <class T>
  T operator()(T, T, T d) const {
    return ~d & kColourBits;
  }
};
struct PenXor : OpBase {
  static constexpr bool kP = true;
  static constexpr bool kS = false;
  template <class T>
  T operator()(T p, T, T d) const {
    return p ^ d;
  }
};
struct PenMergeNotPen : OpBase {
  static constexpr bool kP = true;
  static constexpr bool kS = false;
  template <class T>
  T operator()(T p, T, T d) const {
    return (~p | d) & kColourBits;
  }
};

// Draws the 1-pixel outline of [l, r) x [t, b) (unclipped, ordered), each pixel once.
template <class Op>
void Outline(TSurface& dst, i64 l, i64 t, i64 r, i64 b, const Pattern& pen, const Op& op) {
  const int w = dst.width(), h = dst.height();
  auto band = [&](i64 x0, i64 y0, i64 x1, i64 y1) {
    const Span s = ClipOrdered(x0, y0, x1, y1, w, h);
    if (!s.empty()) FillSpan(dst, s, pen, op);
  };
  band(l, t, r, t + 1);
  if (b - t > 1) band(l, b - 1, r, b);
  if (b - t > 2) {
    band(l, t + 1, l + 1, b - 1);
    if (r - l > 1) band(r - 1, t + 1, r, b - 1);
  }
}

i64 RunsWidth(const std::vector<TextRun>& runs) {
  i64 w = 0;
  for (const TextRun& run : runs) w += run.advance;
  return w;
}

}  // namespace

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
  if (!surface_) return;
  TSurface& dst = *surface_;
  i64 l = X1, t = Y1, r = X2, b = Y2;
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  const Span all = ClipOrdered(l, t, r, b, dst.width(), dst.height());
  if (all.empty()) return;
  const Span inside =
      ClipOrdered(l + 1, t + 1, std::max(l + 1, r - 1), std::max(t + 1, b - 1), dst.width(), dst.height());
  if (!inside.empty()) FillSpan(dst, inside, PatternOf(Brush, 0, 0), OpPatCopy{});
  Pattern pen;
  pen.colour = ColorToPixel(Pen.Color) & kColourBits;
  switch (Pen.Mode.get()) {
    case TPenMode::pmCopy:
      Outline(dst, l, t, r, b, pen, PenCopy{});
      break;
    case TPenMode::pmNot:
      Outline(dst, l, t, r, b, pen, PenNot{});
      break;
    case TPenMode::pmXor:
      Outline(dst, l, t, r, b, pen, PenXor{});
      break;
    case TPenMode::pmMergeNotPen:
      Outline(dst, l, t, r, b, pen, PenMergeNotPen{});
      break;
  }
  changed(all.rect());
}

void TCanvas::TextOut(int X, int Y, const AnsiString& Text) {
  if (!surface_ || Text.empty()) return;
  TSurface& dst = *surface_;
  const QFont font = QFontFor(Font);
  const std::vector<TextRun> runs = TextRuns(QString::fromStdString(Cp932ToUtf8(Text)), font);
  const QFontMetrics metrics(font);
  const i64 w = RunsWidth(runs);
  const i64 h = metrics.height();
  const Span area =
      ClipOrdered(X, Y, static_cast<i64>(X) + w, static_cast<i64>(Y) + h, dst.width(), dst.height());
  if (area.empty()) return;
  // Qt's 32-bit RGB format keeps 0xFF in the top byte: set it for the painter, clear it afterwards.
  for (int y = area.y0; y < area.y1; ++y) {
    u32* row = dst.row(y);
    for (int x = area.x0; x < area.x1; ++x) row[x] |= 0xFF000000u;
  }
  {
    QImage image(reinterpret_cast<uchar*>(dst.data().data()), dst.width(), dst.height(),
                 static_cast<qsizetype>(dst.width()) * 4, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setClipRect(area.x0, area.y0, area.x1 - area.x0, area.y1 - area.y0);
    if (!text_transparent_) {
      const u32 bg = ColorToPixel(Brush.Color) & kColourBits;
      painter.fillRect(area.x0, area.y0, area.x1 - area.x0, area.y1 - area.y0,
                       QColor::fromRgb(0xFF000000u | bg));
    }
    const u32 fg = ColorToPixel(Font.Color) & kColourBits;
    painter.setPen(QColor::fromRgb(0xFF000000u | fg));
    i64 x = X;
    for (const TextRun& run : runs) {
      painter.setFont(run.font);
      painter.drawText(QPoint(static_cast<int>(x), Y + metrics.ascent()), run.text);
      x += run.advance;
    }
  }
  for (int y = area.y0; y < area.y1; ++y) {
    u32* row = dst.row(y);
    for (int x = area.x0; x < area.x1; ++x) row[x] &= kColourBits;
  }
  changed(area.rect());
}

int TCanvas::TextWidth(const AnsiString& Text) {
  if (Text.empty()) return 0;
  const i64 w = RunsWidth(TextRuns(QString::fromStdString(Cp932ToUtf8(Text)), QFontFor(Font)));
  return static_cast<int>(std::min<i64>(w, std::numeric_limits<int>::max()));
}

std::uint32_t TCanvas::Pixel(int X, int Y) const {
  if (!surface_ || X < 0 || Y < 0 || X >= surface_->width() || Y >= surface_->height()) return 0xFFFFFFFFu;
  return surface_->pixel(X, Y);
}

void TCanvas::SetPixel(int X, int Y, TColor c) {
  if (!surface_ || X < 0 || Y < 0 || X >= surface_->width() || Y >= surface_->height()) return;
  surface_->set_pixel(X, Y, ColorToPixel(c) & kColourBits);
  changed(Rect(X, Y, X + 1, Y + 1));
}

// ---------------------------------------------------------------------------------------------

TBitmap::TBitmap() : canvas_(&surface_) {
  canvas_.owner_changed_ = [this]() {
    if (OnChange) OnChange();
  };
  Width.SetHook([this](const int& w) { SetSize(w, surface_.height()); });
  Height.SetHook([this](const int& h) { SetSize(surface_.width(), h); });
}

void TBitmap::SetSize(int w, int h) {
  w = std::max(w, 0);
  h = std::max(h, 0);
  Width.SetQuietly(w);
  Height.SetQuietly(h);
  if (w == surface_.width() && h == surface_.height()) return;
  surface_.resize(w, h);
  ++canvas_.change_count_;
  if (OnChange) OnChange();
}

void TBitmap::Assign(const TBitmap& other) {
  if (&other == this) return;
  surface_ = other.surface_;
  Width.SetQuietly(surface_.width());
  Height.SetQuietly(surface_.height());
  Palette.SetQuietly(other.Palette.get());
  ++canvas_.change_count_;
  if (OnChange) OnChange();
}

void TBitmap::SurfaceWritten() {
  ++canvas_.change_count_;
  if (OnChange) OnChange();
}

void TBitmap::LoadFromFile(const std::string& path) {
  // A file far larger than any picture the loader accepts is refused.
  constexpr std::size_t kLargestFile = std::size_t{64} << 20;
  TSurface loaded = DecodeBitmap(ReadRegularFile(path, kLargestFile), path);
  surface_ = std::move(loaded);
  Width.SetQuietly(surface_.width());
  Height.SetQuietly(surface_.height());
  ++canvas_.change_count_;
  if (OnChange) OnChange();
}

void TBitmap::SaveToFile(const std::string& path) const {
  const int w = surface_.width();
  const int h = surface_.height();
  const std::size_t row_bytes = (static_cast<std::size_t>(w) * 3 + 3) & ~static_cast<std::size_t>(3);
  const std::size_t image_bytes = row_bytes * static_cast<std::size_t>(h);
  std::string out;
  out.reserve(54 + image_bytes);
  out += "BM";
  Put32(out, static_cast<u32>(54 + image_bytes));
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, static_cast<u32>(w));
  Put32(out, static_cast<u32>(h));
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);
  Put32(out, static_cast<u32>(image_bytes));
  Put32(out, 3780);  // 96 pixels per inch
  Put32(out, 3780);
  Put32(out, 0);
  Put32(out, 0);
  for (int y = h - 1; y >= 0; --y) {
    const u32* row = surface_.row(y);
    std::size_t written = 0;
    for (int x = 0; x < w; ++x) {
      out.push_back(static_cast<char>(row[x] & 0xFF));
      out.push_back(static_cast<char>((row[x] >> 8) & 0xFF));
      out.push_back(static_cast<char>((row[x] >> 16) & 0xFF));
      written += 3;
    }
    for (; written < row_bytes; ++written) out.push_back('\0');
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw EFOpenError("Cannot create file \"" + path + "\". " + OsMessage(errno));
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  file.close();
  if (!file) throw EFOpenError("Cannot create file \"" + path + "\". " + OsMessage(errno));
}

TCanvasChangeBatch::TCanvasChangeBatch(TCanvas* canvas) : canvas_(canvas), saved_(canvas->OnChange) {
  canvas_->OnChange = [this](const TRect& r) {
    if (!any_) {
      pending_ = r;
      any_ = true;
      return;
    }
    pending_ = Rect(std::min(pending_.Left, r.Left), std::min(pending_.Top, r.Top), std::max(pending_.Right, r.Right),
                    std::max(pending_.Bottom, r.Bottom));
  };
}

TCanvasChangeBatch::~TCanvasChangeBatch() {
  Flush();
  canvas_->OnChange = saved_;
}

void TCanvasChangeBatch::Flush() {
  if (!any_) return;
  any_ = false;
  if (saved_) saved_(pending_);
}

}  // namespace vcl
