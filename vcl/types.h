#pragma once
// Basic value types of the framework: rectangles, colours, byte strings and exceptions.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace vcl {

// Game text is a byte string holding Shift-JIS (CP932), exactly as it stands in the data files.
using AnsiString = std::string;

struct TPoint {
  int X = 0;
  int Y = 0;
};

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};

inline TRect Rect(int left, int top, int right, int bottom) { return TRect{left, top, right, bottom}; }
inline TRect Bounds(int left, int top, int width, int height) {
  return TRect{left, top, left + width, top + height};
}

// A colour as the Windows API writes it: $00BBGGRR.
using TColor = std::int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clOlive = 0x008080;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clNavy = 0x800000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clTeal = 0x808000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clBtnFace = 0xC0C0C0;  // the default face colour of panels and buttons

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// The framework's exception: its message is a CP932 byte string, shown as it stands.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const AnsiString& message) : std::runtime_error(message) {}
  AnsiString Message() const { return what(); }
};

// A file that cannot be opened.
class EFOpenError : public Exception {
 public:
  using Exception::Exception;
};

// An input/output error of a text file (a number that cannot be read, a file that cannot be opened).
class EInOutError : public Exception {
 public:
  using Exception::Exception;
};

// A picture that cannot be read.
class EInvalidGraphic : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace vcl
