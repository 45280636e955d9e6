#pragma once
// The effect sheet of the special attacks ("zanzou.bmp"): one horizontal strip of frames an
// effect, frame f of a strip at x = f * width, y = top, on pure white (the transparent colour).
//
// The layout (content/effects/layout.txt) names the sheet and its strips; the special-attack table
// refers to its numbers:
//   sheet zanzou.bmp
//   strip fire top=0 width=64 height=64 frames=6 source=fire.txt
// Strips may not overlap; the sheet is as wide and as high as its strips reach.
//
// A strip source (content/effects/NAME.txt) draws the frames. '#' begins a comment. Coordinates are
// pixels of the frame (decimals allowed; a pixel is inside a shape when its centre is); angles are
// degrees, 0 pointing right and 90 down. Every shape is clipped to its frame.
//   size 64 64                    frame width and height (must match the layout)
//   colour k 3a0a00               a one-character colour name and its RRGGBB value; FFFFFF is refused,
//                                 since pure white is transparent (use FEFEFE for white). The name
//                                 '.' always means transparent: shapes in '.' erase
//   glyph NAME                    (before the first frame) a hand-drawn piece: rows of colour
//                                 characters ('.' = nothing),
//     ..kk..                      one row a line, all rows as long, up to a line 'end'
//   end
//   frame N                       starts frame N (0, 1, 2, ... in order); later lines draw into it
//   copy N                        starts the frame as a copy of the earlier frame N
//   disc X Y R C                  filled circle
//   ring X Y R1 R2 C              the band between radii R1 and R2
//   oval X Y RX RY C [T]          filled ellipse, or its edge T pixels thick
//   arc X Y R1 R2 A1 A2 C         a ring's part from angle A1 clockwise to A2
//   crescent X Y R D A C          a circle less the same circle moved D pixels towards angle A
//   ball X Y R C1 C2 ...          a sphere in bands: C1 outside, the last colour as the highlight,
//                                 the bands shifted up and left towards the light
//   drop X Y R TX TY C1 C2 ...    a teardrop: circle and point (TX, TY), in bands like a ball, the
//                                 bands gathering at the side away from the point
//   poly C X1 Y1 X2 Y2 X3 Y3 ...  filled polygon
//   line W C X1 Y1 X2 Y2 ...      a line through the points, W pixels wide, with round ends
//   star X Y R1 R2 N A C          star of N points: tips at radius R1 (first at angle A), notches at R2
//   rays X Y R1 R2 N A W C        N spikes from radius R1 (W wide there) to a point at R2
//   shard X Y L1 L2 W A C1 [C2]   a kite pointing to angle A: L1 ahead of (X, Y), L2 behind, W to each
//                                 side; C1 on its left-hand face, C2 (default C1) on its right
//   glyph NAME X Y [S [Q]]        stamps a glyph, top-left at (X, Y), S times larger, turned Q
//                                 quarter turns clockwise
//   outline C                     edges everything drawn in the frame so far with a 1-pixel rim and
//                                 fills pinholes (walled-in transparent specks of up to 4 pixels)
#include <filesystem>
#include <string>
#include <vector>

#include "tools/bmp_writer.h"

namespace content {

struct StripLayout {
  std::string name;
  int top = 0;
  int width = 0;
  int height = 0;
  int frames = 0;
  std::string source;
  int line = 0;
};

struct SheetLayout {
  std::string output;  // file name of the sheet in the program folder
  std::vector<StripLayout> strips;
  int width = 0;
  int height = 0;
  const StripLayout* find(const std::string& name) const;
};

// Parses and checks a layout; faults throw SourceError naming `file` and the line.
SheetLayout ParseSheetLayout(const std::string& text, const std::string& file);

struct StripArt {
  int width = 0;
  int height = 0;
  std::vector<Image> frames;
};

// Draws the frames of a strip source; faults throw SourceError naming `file` and the line.
StripArt DrawStrip(const std::string& text, const std::string& file);

// Draws every strip of the layout (sources read from `folder`) into one sheet.
Image BuildEffectSheet(const SheetLayout& layout, const std::filesystem::path& folder);

}  // namespace content
