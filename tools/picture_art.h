#pragma once
// The sample game's pictures: tile, sprite and face sheets, enemy pictures, event pictures and the
// ending pictures, drawn from readable art sources in content/art/ and written as 24-bit BMP files.
//
// Sources. content/art/palette.txt is read first: the colours every picture shares. Then every other
// *.txt file of content/art/ in name order; content/art/lib/ holds pieces that sources include.
// Glyphs, macros and swap sets belong to the source that defines or includes them.
// '#' begins a comment (a word starting with '#' runs to the end of the line). Numbers are integer or
// decimal expressions without blanks: + - * / and parentheses, e.g. 16, 2.5, $1+8, (32-$2)/2.
//
//   colour C RRGGBB [words]       a one-character colour. '.' (nothing), '#', '$' and '=' are
//                                 reserved; FFFFFF is refused: pure white is the transparent colour
//                                 and only the background of a sprite picture is pure white
//   include lib/NAME.txt          reads another source here, once
//   glyph NAME ... end            a hand-drawn piece: rows of colour characters, '.' = nothing
//   swaps NAME a=b ...            a named set of colour swaps; @NAME stands for it wherever swaps
//                                 are written (stamp, recolour)
//   macro NAME ... end            lines to replay with `use NAME A1 A2 ...`; $1 .. $9 in them
//                                 become the words given (empty past the last one)
//
//   picture FILE W H opaque       starts a picture of W x H pixels that must be fully painted (no
//                                 pure white may remain: tiles, faces, event and ending pictures)
//   picture FILE W H sprite [CW CH]
//                                 starts a picture on pure white. Every CW x CH cell (default: the
//                                 whole picture) is checked: no pure white pixel may be enclosed by
//                                 the figure, so that the transparent colour only ever shows the
//                                 background around it
// A picture ends at the next `picture` line or at the end of its file.
//
// Drawing goes into a region of the picture; coordinates are the region's own, in its pixels:
//   region X Y W H [S]            the rectangle (X, Y)-(X+W, Y+H) of the picture with pixels S times
//                                 larger (S = 2: a W/2 x H/2 drawing, every pixel 2 x 2)
//   tile N                        the 32 x 32 tile N of a tile sheet: column N mod 10, row N div 10
//   cell ROW FRAME                the 32 x 32 frame of a sprite sheet
//   face N                        the 64 x 64 face N (counted from 1) of a face sheet
//   layer                         puts what was drawn so far onto the picture and starts an empty
//                                 layer: `outline`, `rim` and `recolour` act on the current layer only
// A region starts with an empty layer; the whole picture is the region until the first one.
// Shapes drawn in the colour '.' erase the layer under them.
//
//   fill C                        the whole region
//   rect C X Y W H                filled rectangle
//   border C X Y W H              its one-pixel edge
//   dot C X Y [X Y ...]           single pixels
//   line C W X1 Y1 X2 Y2 ...      a line through the points; W = 1 steps pixel by pixel, a larger W
//                                 is that many pixels wide with round ends
//   poly C X1 Y1 X2 Y2 X3 Y3 ...  filled polygon (a pixel is inside when its centre is)
//   disc C X Y R                  filled circle
//   oval C X Y RX RY              filled ellipse
//   ball X Y RX RY C1 ... Cn      an ellipse shaded in bands lit from the top left: C1 in the
//                                 shadow at the bottom right, Cn in the highlight
//   vgrad X Y W H C1 ... Cn       gradient from top to bottom through the colours, dithered in an
//   hgrad X Y W H C1 ... Cn       ordered pattern; hgrad runs left to right
//   dither C X Y W H N            sets C on N of every 16 pixels in an ordered pattern (0..16)
//   glow C X Y R [RY]             a halo of C in the same pattern, full at (X, Y), gone at radius R
//   noise X Y W H SEED C P [C P ...]
//                                 every pixel takes the first colour whose chance (P per cent,
//                                 counted up) a fixed-seed random draw falls under
//   speckle SEED C P [C P ...]    like noise, but only over the figure the layer holds
//   bricks X Y W H BW BH M F [L D [SEED]]
//                                 courses of BW x BH stones, every other course shifted half a
//                                 stone: mortar M, faces F, lit top-left edges L, shaded D; with
//                                 SEED some faces take L or D for a worn look
//   grid [X Y] ... end            rows of colour characters drawn at (X, Y) (default 0 0); '.' skips
//   stamp NAME X Y [h] [v] [r1|r2|r3] [a=b ...]
//                                 draws a glyph turned 1 to 3 quarter turns clockwise (r1..r3),
//                                 then mirrored left-right (h) or upside down (v), with colours a
//                                 drawn as b
//   scatter NAME X Y W H SEED N [h]
//                                 N copies of a glyph at fixed-seed random places in the rectangle
//                                 (h: every other one mirrored)
//   outline C [8]                 empty pixels next to the layer's figure (4 neighbours, or 8)
//                                 take C
//   rim C DX DY                   figure pixels of the layer whose neighbour at (DX, DY) is empty
//                                 take C (e.g. rim d 1 1 shades the bottom-right edge)
//   recolour a=b ...              colours of the layer swapped
//   copy SX SY W H DX DY [h] [v]  copies a rectangle of the picture (in picture pixels, after putting
//                                 the layer down), mirrored or flipped if asked
//   copytile FROM TO [h] [v]      copies a tile of the sheet
//   copycell R F R2 F2 [h] [v]    copies a sprite frame (h: the left-facing frames from the right)
//   use NAME A1 A2 ...            replays a macro
#include <filesystem>
#include <string>
#include <vector>

#include "tools/bmp_writer.h"

namespace content {

struct DrawnPicture {
  std::string name;    // file name in the program folder
  std::string source;  // art source and line of its `picture` line
  int line = 0;
  bool sprite = false;  // pure white background
  int cell_width = 0;   // the cells checked for enclosed white (sprite pictures)
  int cell_height = 0;
  Image image;
};

// Draws every picture of the art folder (content/art). Faults in a source throw SourceError with
// its file and line.
std::vector<DrawnPicture> DrawPictures(const std::filesystem::path& art_folder);
// The same for the sources of another folder (every *.txt in it but palette.txt, in name order),
// drawn with the palette of the art folder and including the pieces of the art folder.
std::vector<DrawnPicture> DrawPictures(const std::filesystem::path& art_folder,
                                       const std::filesystem::path& source_folder);

// Pure white pixels of the cell (x, y, w, h) of `image` that no path of pure white pixels joins to
// the cell's edge: holes the figure encloses. The first hole (in rows from the top) is reported
// through first_x, first_y when they are given.
long EnclosedWhitePixels(const Image& image, int x, int y, int w, int h, int* first_x = nullptr,
                         int* first_y = nullptr);

// One entry of the picture list (content/pictures.txt): a file the game reads and its size.
struct ListedPicture {
  std::string name;
  int width = 0;
  int height = 0;
  int line = 0;
};

// The pictures named in the list: every word ending in ".bmp" followed by a size written "WxH" or
// "W x H" on its line.
std::vector<ListedPicture> ReadPictureList(const std::string& text);

}  // namespace content

// Draws the pictures of `content_dir`/art and writes them into `out_dir`; when `content_dir` holds
// the picture list pictures.txt, every picture it names must be drawn at its size. Returns 0, or 1
// after writing "file:line: message" to standard error.
int build_pictures(const std::string& content_dir, const std::string& out_dir);
