#pragma once
// Windows face names mapped to the fonts installed here.
#include <string>

#include "vcl/graphics.h"

class QFont;

namespace vcl {

// The installed family that stands for a Windows face name given as CP932 bytes ("ＭＳ Ｐ明朝" ->
// "IPAPMincho"). ASCII letters compare case-insensitively; unknown names give the proportional
// Gothic face.
std::string MappedFamily(const std::string& cp932_face);

// The Qt font of a framework font: mapped family, pixel size = Height, bold, italic, underline and
// strike-out from Style. For the framework's own .cpp files (which include <QFont>).
QFont QFontFor(const TFont& font);

}  // namespace vcl
