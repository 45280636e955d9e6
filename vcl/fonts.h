#pragma once
// Windows face names mapped to the fonts installed here.
#include <QFont>
#include <QString>
#include <string>
#include <vector>

#include "vcl/graphics.h"

namespace vcl {

// The installed family that stands for a Windows face name given as CP932 bytes ("ＭＳ Ｐ明朝" ->
// "IPAPMincho"). ASCII letters compare case-insensitively; unknown names give the proportional
// Gothic face.
std::string MappedFamily(const std::string& cp932_face);

// The Qt font of a framework font: mapped family, pixel size = Height, bold, italic, underline and
// strike-out from Style. For the framework's own .cpp files (which include <QFont>).
QFont QFontFor(const TFont& font);

// A piece of a text, the font that draws it, and how far it advances.
struct TextRun {
  QString text;
  QFont font;
  int advance = 0;
};
// The text in runs: a character that the font has only an empty picture for (a brush face here
// leaves most full-width punctuation blank), spaces apart, is drawn with the Mincho face of the
// same size and style instead; the rest keeps the font.
std::vector<TextRun> TextRuns(const QString& text, const QFont& font);

}  // namespace vcl
