/*
 * Converts between an in-memory Image and the bytes of an uncompressed BMP, and produces a text
 * summary of such a file. Writing emits 24-bit bottom-up rows, while reading also takes 8-bit
 * palette and 32-bit pixels in either row order. Both DecodeBmp and DescribeBmp start from
 * ReadHeader, which extracts fields but leaves most range checks to DecodeBmp. Unusable input is
 * reported by throwing std::runtime_error.
 */
#include "tools/bmp_writer.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <stdexcept>

namespace content {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
// Largest side DecodeBmp accepts. At 32768 x 32768 the pixel count is 2^30, which still fits a
// signed 32-bit integer.
constexpr int kMaxSide = 1 << 15;

struct BmpHeader {
  std::uint32_t file_size = 0;
  std::uint32_t data_offset = 0;
  std::uint32_t info_size = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t planes = 0;
  std::uint32_t bits = 0;
  std::uint32_t compression = 0;
  std::uint32_t image_size = 0;
  std::uint32_t colours_used = 0;
};

// Reads the fields strictly in file order, so each skip must match the bytes it passes over: 4
// reserved bytes here, then the two 4-byte resolution fields. Depth, compression and size are
// returned unchecked.
BmpHeader ReadHeader(const Bytes& bytes) {
  ByteReader in(bytes);
  if (in.text(2) != "BM") throw std::runtime_error("not a BMP file (no 'BM' signature)");
  BmpHeader h;
  h.file_size = in.u32le();
  in.skip(4);
  h.data_offset = in.u32le();
  h.info_size = in.u32le();
  // Longer info headers are accepted, since their first 40 bytes have the same layout; info_size
  // is kept because the palette starts after the whole header.
  if (h.info_size < kInfoHeaderSize)
    throw std::runtime_error("unsupported BMP header of " + std::to_string(h.info_size) + " bytes");
  h.width = static_cast<std::int32_t>(in.u32le());
  h.height = static_cast<std::int32_t>(in.u32le());
  h.planes = in.u16le();
  h.bits = in.u16le();
  h.compression = in.u32le();
  h.image_size = in.u32le();
  in.skip(8);
  h.colours_used = in.u32le();
  return h;
}

}  // namespace

// Negative sides become 0, giving an empty image. The pixel count is computed from the members, so
// width_ and height_ must be declared before pixels_.
Image::Image(int width, int height, Rgb fill)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill) {}

// Copies each pixel of part, kTransparent ones included, so white areas overwrite what was beneath
// them.
void Image::paste(const Image& part, int x, int y) {
  for (int py = 0; py < part.height(); ++py) {
    for (int px = 0; px < part.width(); ++px) set(x + px, y + py, part.at(px, py));
  }
}

// Rounds a row of 3-byte pixels up to a multiple of 4, as BMP requires: width 5 gives 15 bytes,
// then (15 + 3) & ~3 = 16.
std::uint32_t BmpRowStride24(int width) {
  return (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
}

Bytes EncodeBmp24(const Image& image) {
  const std::uint32_t stride = BmpRowStride24(image.width());
  const std::uint32_t data_size = stride * static_cast<std::uint32_t>(image.height());
  const std::uint32_t offset = kFileHeaderSize + kInfoHeaderSize;
  Bytes out;
  out.reserve(offset + data_size);
  PutText(out, "BM");
  PutU32LE(out, offset + data_size);
  PutU32LE(out, 0);  // reserved
  PutU32LE(out, offset);
  PutU32LE(out, kInfoHeaderSize);
  PutU32LE(out, static_cast<std::uint32_t>(image.width()));
  PutU32LE(out, static_cast<std::uint32_t>(image.height()));  // positive: bottom-up rows
  PutU16LE(out, 1);                                           // planes
  PutU16LE(out, 24);                                          // bits a pixel
  PutU32LE(out, 0);                                           // BI_RGB, uncompressed
  PutU32LE(out, data_size);
  PutU32LE(out, 2835);  // 72 dots an inch
  PutU32LE(out, 2835);
  PutU32LE(out, 0);  // colours used
  PutU32LE(out, 0);  // important colours
  // The positive height written above promises bottom-up rows, so the last image row goes out
  // first.
  for (int y = image.height() - 1; y >= 0; --y) {
    for (int x = 0; x < image.width(); ++x) {
      const Rgb c = image.at(x, y);
      PutU8(out, c.b);
      PutU8(out, c.g);
      PutU8(out, c.r);
    }
    for (std::uint32_t pad = static_cast<std::uint32_t>(image.width()) * 3; pad < stride; ++pad)
      PutU8(out, 0);
  }
  return out;
}

Image DecodeBmp(const Bytes& bytes) {
  const BmpHeader h = ReadHeader(bytes);
  if (h.compression != 0) throw std::runtime_error("compressed BMP files are not supported");
  if (h.bits != 8 && h.bits != 24 && h.bits != 32) {
    throw std::runtime_error("unsupported BMP depth of " + std::to_string(h.bits) + " bits");
  }
  const bool top_down = h.height < 0;
  // Widened before negating, because the lowest 32-bit value has no positive 32-bit counterpart.
  const std::int64_t height64 = top_down ? -static_cast<std::int64_t>(h.height) : h.height;
  if (h.width <= 0 || height64 <= 0 || h.width > kMaxSide || height64 > kMaxSide) {
    throw std::runtime_error("bad BMP size " + std::to_string(h.width) + " x " + std::to_string(height64));
  }
  const int width = h.width;
  const int height = static_cast<int>(height64);

  std::vector<Rgb> palette;
  if (h.bits == 8) {
    // A count of 0 means the full 256 entries; larger counts are capped because a one-byte index
    // cannot reach beyond 255.
    const std::uint32_t count = h.colours_used == 0 ? 256 : std::min<std::uint32_t>(h.colours_used, 256);
    ByteReader in(bytes);
    in.seek(kFileHeaderSize + h.info_size);
    for (std::uint32_t i = 0; i < count; ++i) {
      Rgb c;
      c.b = in.u8();
      c.g = in.u8();
      c.r = in.u8();
      in.skip(1);
      palette.push_back(c);
    }
  }

  // Row size in bits rounded up to whole 32-bit words: width 5 at 8 bits gives (40 + 31) / 32 = 2
  // words, or 8 bytes.
  const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * h.bits + 31) / 32) * 4;
  // The offset is tested first so that the subtraction cannot wrap. Passing this check keeps the
  // unchecked indexing in the pixel loop within bytes.
  if (h.data_offset > bytes.size() ||
      stride * static_cast<std::uint64_t>(height) > bytes.size() - h.data_offset) {
    throw std::runtime_error("truncated BMP pixel data");
  }
  Image image(width, height);
  for (int row = 0; row < height; ++row) {
    // With height 4, file row 0 lands on y = 3 when bottom-up and on y = 0 when top-down.
    const int y = top_down ? row : height - 1 - row;
    const std::size_t base = h.data_offset + static_cast<std::size_t>(stride) * static_cast<std::size_t>(row);
    for (int x = 0; x < width; ++x) {
      Rgb c;
      if (h.bits == 8) {
        const std::uint8_t index = bytes[base + static_cast<std::size_t>(x)];
        if (index >= palette.size()) throw std::runtime_error("BMP pixel refers past the palette");
        c = palette[index];
      } else {
        // Steps 3 or 4 bytes a pixel; the fourth byte of a 32-bit pixel is ignored.
        const std::size_t p = base + static_cast<std::size_t>(x) * (h.bits / 8);
        c.b = bytes[p];
        c.g = bytes[p + 1];
        c.r = bytes[p + 2];
      }
      image.set(x, y, c);
    }
  }
  return image;
}

std::string DescribeBmp(const Bytes& bytes) {
  const BmpHeader h = ReadHeader(bytes);
  const Image image = DecodeBmp(bytes);
  std::set<std::uint32_t> colours;
  long transparent = 0;
  // The box starts inverted, so the first drawn pixel sets all four edges, and right stays -1 if
  // none is found.
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const Rgb c = image.at(x, y);
      colours.insert((std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b);
      if (c == kTransparent) {
        ++transparent;
      } else {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
      }
    }
  }
  std::ostringstream s;
  s << "BMP " << image.width() << " x " << image.height() << ", " << h.bits << " bits a pixel, "
    << (h.height < 0 ? "top-down" : "bottom-up") << " rows, compression " << h.compression << "\n";
  s << "  file size " << bytes.size() << " (header says " << h.file_size << "), pixel data at "
    << h.data_offset << ", image size field " << h.image_size << "\n";
  s << "  " << colours.size() << " distinct colours; " << transparent
    << " pure white (transparent) pixels of " << static_cast<long>(image.width()) * image.height() << "\n";
  if (right >= 0) {
    // Adding 1 makes the second corner exclusive: a single drawn pixel at (2, 3) prints as (2,
    // 3)-(3, 4).
    s << "  drawn pixels within (" << left << ", " << top << ")-(" << right + 1 << ", " << bottom + 1
      << ")\n";
  }
  return s.str();
}

}  // namespace content
