#pragma once
// The book viewer's pictures, built into the viewer program rather than read from files: drawn from
// the art sources of content/art/viewer/ (with the palette and the pieces of content/art/) and
// written as a C++ source of 8-bit pictures, each with a 256-entry palette (entry 0 black, entry 255
// pure white, as the viewer's masks need) and one palette index a pixel, rows from the top.
//
// The source defines, in namespace quenor, the array kEmbeddedPictures and its length
// kEmbeddedPictureCount that viewer/embedded_pictures.h declares.
#include <string>
#include <vector>

#include "tools/picture_art.h"

namespace content {

// The C++ source of the pictures, in the order given. Throws std::runtime_error for a picture with
// more than 254 colours besides black and pure white.
std::string EmbeddedPicturesSource(const std::vector<DrawnPicture>& pictures);

}  // namespace content

// Draws the pictures of `art_dir`/viewer and writes their source to `out_file` (left untouched when
// it holds that source already). Returns 0, or 1 after writing "file:line: message" to standard
// error.
int build_viewer_pictures(const std::string& art_dir, const std::string& out_file);
