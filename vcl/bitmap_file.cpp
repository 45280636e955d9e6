// Decoding BMP files into surfaces.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "vcl/graphics.h"
#include "vcl/sjis.h"

namespace vcl {

namespace {

using u32 = std::uint32_t;
constexpr u32 kColourBits = 0x00FFFFFF;
// The largest picture accepted: 16 million pixels (64 MB as a surface), far beyond any the game uses.
constexpr qint64 kMostPixels = qint64{4096} * 4096;

u32 ReadLe(const QByteArray& b, qsizetype at, int bytes) {
  u32 v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// For a 16-bit BMP: the number of bits of its red, green and blue fields (0 for other files).
struct ChannelBits {
  int r = 0, g = 0, b = 0;
};
ChannelBits SixteenBitChannels(const QByteArray& file) {
  ChannelBits bits;
  if (file.size() < 54 || ReadLe(file, 14, 4) < 40 || ReadLe(file, 28, 2) != 16) return bits;
  u32 rm = 0x7C00, gm = 0x03E0, bm = 0x001F;  // 5-5-5 unless the file gives its fields
  const u32 compression = ReadLe(file, 30, 4);
  if ((compression == 3 || compression == 6) && file.size() >= 66) {
    rm = ReadLe(file, 54, 4);
    gm = ReadLe(file, 58, 4);
    bm = ReadLe(file, 62, 4);
  }
  bits.r = __builtin_popcount(rm);
  bits.g = __builtin_popcount(gm);
  bits.b = __builtin_popcount(bm);
  return bits;
}

// The picture loader widens an n-bit field by shifting it up; repeat its top bits below it so that
// a full field is full intensity (16-bit white stays pure white, the transparent colour).
u32 Widen(u32 c, int n) {
  if (n <= 0 || n >= 8) return c;
  for (int shift = n; shift < 8; shift += n) c |= c >> shift;
  return c & 0xFF;
}

}  // namespace

TSurface DecodeBitmap(const std::string& file, const std::string& name) {
  const std::string invalid = "Bitmap image \"" + Utf8ToCp932(name) + "\" is not valid";
  try {
    QByteArray bytes = QByteArray::fromRawData(file.data(), static_cast<qsizetype>(file.size()));
    if (bytes.isEmpty()) throw EInvalidGraphic(invalid);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "BMP");
    // The size the header gives is checked before any pixel is allocated.
    // (A top-down picture gives a negative height.)
    const QSize size = reader.size();
    if (static_cast<qint64>(std::abs(size.width())) * std::abs(size.height()) > kMostPixels)
      throw EInvalidGraphic(invalid);
    QImage image;
    if (!reader.read(&image) || image.isNull()) throw EInvalidGraphic(invalid);
    // 32-bit formats keep their colour bits as they stand (an alpha byte changes no pixel);
    // palette and 16-bit pictures take their colours.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32) {
      image = image.convertToFormat(QImage::Format_RGB32);
      if (image.isNull()) throw EInvalidGraphic(invalid);
    }
    TSurface loaded;
    loaded.resize(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
      const auto* line = reinterpret_cast<const u32*>(image.constScanLine(y));
      u32* row = loaded.row(y);
      for (int x = 0; x < image.width(); ++x) row[x] = line[x] & kColourBits;
    }
    if (const ChannelBits bits = SixteenBitChannels(bytes); bits.r > 0) {
      for (u32& p : loaded.data()) {
        p = Widen((p >> 16) & 0xFF, bits.r) << 16 | Widen((p >> 8) & 0xFF, bits.g) << 8 |
            Widen(p & 0xFF, bits.b);
      }
    }
    return loaded;
  } catch (const std::bad_alloc&) {
    throw EInvalidGraphic(invalid + " (out of memory)");
  }
}

}  // namespace vcl
