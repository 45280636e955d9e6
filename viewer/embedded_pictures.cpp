/*
 * Turns a built-in palette picture into a bitmap, finding it by exact name and writing its colours
 * straight into the surface's rows.
 */
#include "viewer/embedded_pictures.h"

#include <cstring>

namespace quenor {

void load_embedded_picture(const std::string& name, vcl::TBitmap& into) {
  for (int i = 0; i < kEmbeddedPictureCount; ++i) {
    const EmbeddedPicture& p = kEmbeddedPictures[i];
    if (name != p.name) continue;
    into.SetSize(p.width, p.height);
    vcl::TSurface& s = into.surface();
    for (int y = 0; y < p.height; ++y) {
      // Rows are packed without padding: at width 320, row 2 starts at index 640.
      const std::uint8_t* from = p.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width);
      std::uint32_t* row = s.row(y);
      for (int x = 0; x < p.width; ++x) row[x] = p.palette[from[x]];
    }
    into.Palette = kPicturePalette;
    into.SurfaceWritten();
    return;
  }
  throw vcl::EInvalidGraphic("no built-in picture \"" + name + "\"");
}

}  // namespace quenor
