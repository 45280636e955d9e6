#pragma once
// The pictures built into the viewer (written at build time from content/art/viewer/ by
// tuvane_content viewer-pictures): 8-bit pictures, each with its 256-entry palette.
#include <cstdint>
#include <string>

#include "vcl/graphics.h"

namespace quenor {

struct EmbeddedPicture {
  const char* name;  // the name of its source's picture line, e.g. "opcg.bmp"
  int width;
  int height;
  const std::uint32_t* palette;  // 256 colours 0x00RRGGBB; entry 0 black, entry 255 pure white
  const std::uint8_t* pixels;    // width x height palette indices, rows from the top
};

extern const EmbeddedPicture kEmbeddedPictures[];
extern const int kEmbeddedPictureCount;

// The palette handle the viewer's 8-bit pictures carry (their palettes are held by the pictures).
inline constexpr vcl::HPALETTE kPicturePalette = 1;

// Makes `into` the picture of that name: its size, its pixels and the palette handle. Throws
// vcl::EInvalidGraphic when no picture of that name is built in.
void load_embedded_picture(const std::string& name, vcl::TBitmap& into);

}  // namespace quenor
