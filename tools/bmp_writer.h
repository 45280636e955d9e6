#pragma once
// True-colour pictures and the Windows bitmap file: written as uncompressed 24-bit BMP, read back
// from uncompressed 8-, 24- and 32-bit files.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/bytes.h"

namespace content {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Pure white: the transparent colour of every sprite picture.
inline constexpr Rgb kTransparent{0xFF, 0xFF, 0xFF};

class Image {
 public:
  Image() = default;
  Image(int width, int height, Rgb fill = kTransparent);

  int width() const { return width_; }
  int height() const { return height_; }
  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  // Pixels outside the picture read as transparent; writes outside it are dropped.
  Rgb at(int x, int y) const { return contains(x, y) ? pixels_[Index(x, y)] : kTransparent; }
  void set(int x, int y, Rgb c) {
    if (contains(x, y)) pixels_[Index(x, y)] = c;
  }
  // Copies `part` with its top-left corner at (x, y), clipped to this picture.
  void paste(const Image& part, int x, int y);

 private:
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
  }
  int width_ = 0;
  int height_ = 0;
  std::vector<Rgb> pixels_;
};

// The bytes of a 24-bit BMP file: BITMAPFILEHEADER, BITMAPINFOHEADER (40 bytes, positive height),
// then the rows bottom-up in blue-green-red order, each padded to a multiple of 4 bytes.
Bytes EncodeBmp24(const Image& image);

// Bytes of one stored row of a 24-bit picture of that width, padding included.
std::uint32_t BmpRowStride24(int width);

// Reads an uncompressed BMP of 8, 24 or 32 bits a pixel (bottom-up or top-down). Throws
// std::runtime_error on anything else or on a damaged file.
Image DecodeBmp(const Bytes& bytes);

// A readable summary of a BMP file: header fields, colours, transparent pixels.
std::string DescribeBmp(const Bytes& bytes);

}  // namespace content
