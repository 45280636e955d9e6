#pragma once
// 32-bit pixel surfaces with the Windows raster operations, brushes, pens, fonts and text.
//
// Pixels are stored as 0x00RRGGBB words; the top byte is always 0. Raster operations act on
// the 24 colour bits exactly as the Windows ternary operations act on them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vcl/property.h"
#include "vcl/types.h"

namespace vcl {

// Ternary raster operations (the values Windows gives them).
constexpr std::uint32_t SRCCOPY = 0x00CC0020;
constexpr std::uint32_t SRCPAINT = 0x00EE0086;
constexpr std::uint32_t SRCAND = 0x008800C6;
constexpr std::uint32_t SRCINVERT = 0x00660046;
constexpr std::uint32_t MERGEPAINT = 0x00BB0226;
constexpr std::uint32_t MERGECOPY = 0x00C000CA;
constexpr std::uint32_t NOTSRCCOPY = 0x00330008;
constexpr std::uint32_t BLACKNESS = 0x00000042;
constexpr std::uint32_t WHITENESS = 0x00FF0062;
// Copy-mode names as the form framework spells them.
constexpr std::uint32_t cmSrcCopy = SRCCOPY;
constexpr std::uint32_t cmSrcPaint = SRCPAINT;
constexpr std::uint32_t cmSrcAnd = SRCAND;
constexpr std::uint32_t cmMergePaint = MERGEPAINT;
constexpr std::uint32_t cmMergeCopy = MERGECOPY;
constexpr std::uint32_t cmNotSrcCopy = NOTSRCCOPY;

// Pen mix modes used by shapes.
enum class TPenMode { pmCopy, pmMergeNotPen, pmNot, pmXor };

// A colour word of a surface from a TColor, and back.
constexpr std::uint32_t ColorToPixel(TColor c) {
  const auto u = static_cast<std::uint32_t>(c);
  return ((u & 0xFF) << 16) | (u & 0xFF00) | ((u >> 16) & 0xFF);
}
constexpr TColor PixelToColor(std::uint32_t p) { return static_cast<TColor>(ColorToPixel(static_cast<TColor>(p))); }

class TBitmap;
class TCanvas;

// A palette handle: accepted and kept, but a 32-bit surface draws the same with any palette.
using HPALETTE = std::uint32_t;

// A plain pixel buffer. Surfaces never reallocate during drawing.
class TSurface {
 public:
  int width() const { return width_; }
  int height() const { return height_; }
  std::uint32_t* row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
  const std::uint32_t* row(int y) const { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
  std::uint32_t pixel(int x, int y) const { return row(y)[x]; }
  void set_pixel(int x, int y, std::uint32_t v) { row(y)[x] = v; }
  // Resizes, keeping the pixels of the overlap; new pixels are white (as a new bitmap is).
  void resize(int w, int h);
  std::vector<std::uint32_t>& data() { return pixels_; }
  const std::vector<std::uint32_t>& data() const { return pixels_; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> pixels_;
};

class TBrush {
 public:
  TBrush();
  Property<TColor> Color{clWhite};
  // An 8 x 8 picture used as the brush's pattern instead of its colour; nullptr = solid colour.
  // The bitmap is not owned and must outlive its use as a brush.
  Property<TBitmap*> Bitmap{nullptr};
};

class TPen {
 public:
  Property<TColor> Color{clBlack};
  Property<int> Width{1};
  Property<TPenMode> Mode{TPenMode::pmCopy};
};

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

class TFont {
 public:
  TFont();
  // A Windows face name, as a CP932 byte string ("ＭＳ Ｐ明朝", "HG正楷書体-PRO", ...).
  Property<AnsiString> Name;
  // Character height in pixels; Size (points at 96 pixels per inch) and Height are two views of it.
  int Size() const;
  void SetSize(int points);
  int Height() const { return height_px_; }
  void SetHeight(int pixels);
  Property<TColor> Color{clBlack};
  Property<unsigned> Style{0};
  void Assign(const TFont& other);
  // Called when any attribute changes (owners repaint).
  std::function<void()> OnChange;

 private:
  void changed();
  int height_px_ = 12;
};

// A drawing surface's canvas. Every operation clips to the surface; none allocates per call
// (text output excepted).
class TCanvas {
 public:
  explicit TCanvas(TSurface* surface);
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  Property<std::uint32_t> CopyMode{SRCCOPY};
  TBrush Brush;
  TPen Pen;
  TFont Font;

  // Copies Source of Src onto Dest with CopyMode; stretched (nearest pixel) when the sizes differ.
  // A negative width or height mirrors, as the Windows copy does; an empty rectangle copies nothing.
  void CopyRect(const TRect& Dest, TCanvas* Src, const TRect& Source);
  // Copies Source of Src onto Dest; each pixel of colour Color becomes the brush colour.
  void BrushCopy(const TRect& Dest, TBitmap* Src, const TRect& Source, TColor Color);
  // Draws the whole of a bitmap at (X, Y) with CopyMode.
  void Draw(int X, int Y, TBitmap* Graphic);
  // Draws the whole of a bitmap stretched into Dest with CopyMode.
  void StretchDraw(const TRect& Dest, TBitmap* Graphic);
  // Fills with the brush (colour or pattern tiled from the surface origin); right and bottom excluded.
  void FillRect(const TRect& R);
  // Fills with the brush and outlines with a 1-pixel pen; right and bottom excluded.
  void Rectangle(int X1, int Y1, int X2, int Y2);
  void Rectangle(const TRect& R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }
  // Draws CP932 text with its top-left corner at (X, Y) in the font's colour, on the brush colour
  // unless the brush style is clear (SetTextTransparent).
  void TextOut(int X, int Y, const AnsiString& Text);
  int TextWidth(const AnsiString& Text);
  void SetTextTransparent(bool transparent) { text_transparent_ = transparent; }
  // The surface word 0x00RRGGBB at (X, Y); 0xFFFFFFFF outside the surface.
  std::uint32_t Pixel(int X, int Y) const;
  // Sets (X, Y) to a colour; nothing happens outside the surface.
  void SetPixel(int X, int Y, TColor c);

  TSurface* surface() const { return surface_; }
  // Called after every drawing operation with the changed rectangle (owners repaint it).
  std::function<void(const TRect&)> OnChange;
  // How many times the pixels have changed: once for each OnChange call, and once whenever the
  // owning bitmap is resized, assigned or loaded. While the count stays the same, so do the pixels
  // (pixels written straight into the surface, past the canvas, are not counted).
  std::uint64_t ChangeCount() const { return change_count_; }

 private:
  friend class TBitmap;
  void changed(const TRect& r);
  TSurface* surface_;
  bool text_transparent_ = false;
  std::uint64_t change_count_ = 0;
  // The owning bitmap's own change notification (kept apart from OnChange, which users set).
  std::function<void()> owner_changed_;
};

// A bitmap: a surface and its canvas.
class TBitmap {
 public:
  TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  Property<int> Width{0};
  Property<int> Height{0};
  void SetSize(int w, int h);
  // Accepted and kept; changes no pixel.
  Property<HPALETTE> Palette{0};

  TCanvas* Canvas() { return &canvas_; }
  TSurface& surface() { return surface_; }
  const TSurface& surface() const { return surface_; }

  // Loads a BMP file of any depth (1, 4, 8, 16, 24, 32 bits, RLE included). Throws EFOpenError when
  // the file cannot be opened or is no regular file, EInOutError when it cannot be read or is far
  // too large, and EInvalidGraphic when it is no readable bitmap; every message names the file. On
  // failure the bitmap keeps what it had.
  void LoadFromFile(const std::string& path);
  // Writes a 24-bit BMP.
  void SaveToFile(const std::string& path) const;
  void Assign(const TBitmap& other);
  // After pixels were written straight into the surface: counts them as a change and tells the
  // bitmap's OnChange.
  void SurfaceWritten();
  bool Empty() const { return surface_.width() == 0 || surface_.height() == 0; }

  // Called after any change of size or pixels.
  std::function<void()> OnChange;

 private:
  TSurface surface_;
  TCanvas canvas_;
};

// Holds back a canvas's change notifications while it lives and reports their union once, on
// Flush or at its end: a frame drawn in many operations is repainted once, not once per operation.
class TCanvasChangeBatch {
 public:
  explicit TCanvasChangeBatch(TCanvas* canvas);
  ~TCanvasChangeBatch();
  TCanvasChangeBatch(const TCanvasChangeBatch&) = delete;
  TCanvasChangeBatch& operator=(const TCanvasChangeBatch&) = delete;
  // Reports what changed since the last report (nothing when nothing changed).
  void Flush();

 private:
  TCanvas* canvas_;
  std::function<void(const TRect&)> saved_;
  TRect pending_{0, 0, 0, 0};
  bool any_ = false;
};

// Decodes the bytes of a BMP file of any depth, of at most 4096 x 4096 pixels. Throws EInvalidGraphic
// naming the file `name` when they are no readable bitmap.
TSurface DecodeBitmap(const std::string& bytes, const std::string& name);

// The raster operations themselves, on pixel values (exposed for tests and for the canvas).
std::uint32_t RasterOp(std::uint32_t rop, std::uint32_t src, std::uint32_t dst, std::uint32_t pattern);

}  // namespace vcl
