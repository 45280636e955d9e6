#pragma once
// Transparency masks of sprite sheets, whose pure white pixels are transparent.
//
// A sprite is drawn over a destination in two copies of the same rectangle: its mask with SRCPAINT
// (the sprite's opaque pixels turn white), then the sheet with SRCAND (white AND sprite = sprite,
// destination AND white = destination).
#include "vcl/graphics.h"

// Writes the mask of Src into the rectangle (0, 0)-(Src width, Src height) of Dst: black where Src
// is pure white ($FFFFFF), white everywhere else. Dst keeps its size and its pixels outside that
// rectangle. Afterwards Dst's copy mode is MERGEPAINT and its brush black.
void make_mask(vcl::TBitmap* Src, vcl::TBitmap* Dst);
