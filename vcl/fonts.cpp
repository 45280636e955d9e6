// Face names of the Windows fonts the programs ask for, and the installed fonts that stand in.
#include "vcl/fonts.h"

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>

#include "vcl/sjis.h"

namespace vcl {

namespace {

struct FaceMapping {
  const char* windows_face;  // UTF-8
  const char* family;        // installed family
};

constexpr const char* kDefaultFamily = "IPAPGothic";
// What draws the characters a face leaves blank.
constexpr const char* kBlankFallbackFamily = "IPAMincho";

constexpr FaceMapping kFaces[] = {
    {"ＭＳ Ｐ明朝", "IPAPMincho"},  {"ＭＳ 明朝", "IPAMincho"},
    {"ＦＡ Ｐ 明朝", "IPAPMincho"}, {"ＭＳ Ｐゴシック", "IPAPGothic"},
    {"ＭＳ ゴシック", "IPAGothic"}, {"MS PMincho", "IPAPMincho"},
    {"MS Mincho", "IPAMincho"},     {"MS PGothic", "IPAPGothic"},
    {"MS Gothic", "IPAGothic"},     {"HG正楷書体-PRO", "AoyagiKouzanFontT"},
    {"Footlight MT Light", "C059"}, {"Matura MT Script Capitals", "Z003"},
};

// Equal up to the case of ASCII letters (UTF-8 continuation bytes are never ASCII).
bool SameFace(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return i == a.size() && b[i] == '\0';
}

// The Japanese faces of the programs advance a full-width character by exactly the character
// height; a stand-in that is a little wider or narrower is spaced to match, so that texts laid out
// for the named faces fill their boxes the same way.
bool IsJapaneseFamily(const std::string& family) {
  return family.rfind("IPA", 0) == 0 || family == "AoyagiKouzanFontT";
}

qreal FullWidthCorrection(const QFont& q) {
  static std::map<std::pair<QString, int>, qreal> cache;
  const auto key = std::make_pair(q.family(), q.pixelSize());
  const auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  const qreal advance = QFontMetricsF(q).horizontalAdvance(QChar(0x3042));
  const qreal correction = advance > 0 ? q.pixelSize() - advance : 0;
  cache.emplace(key, correction);
  return correction;
}

}  // namespace

std::string MappedFamily(const std::string& cp932_face) {
  const std::string face = Cp932ToUtf8(cp932_face);
  for (const auto& m : kFaces) {
    if (SameFace(face, m.windows_face)) return m.family;
  }
  return kDefaultFamily;
}

namespace {

// Spaced so that a full-width character advances by exactly the pixel size (see above).
void SpaceFullWidth(QFont& q) {
  if (!IsJapaneseFamily(q.family().toStdString())) return;
  q.setLetterSpacing(QFont::AbsoluteSpacing, 0);
  const qreal correction = FullWidthCorrection(q);
  if (std::abs(correction) > 0.01) q.setLetterSpacing(QFont::AbsoluteSpacing, correction);
}

// Whether the font's picture of c is empty though c is no space.
bool DrawnBlank(const QFont& font, char32_t c) {
  static std::map<std::pair<QString, char32_t>, bool> cache;
  const auto key = std::make_pair(font.family(), c);
  const auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  bool blank = false;
  if (!QChar::isSpace(c) && QChar::isPrint(c)) {
    QFont probe(font);
    probe.setPixelSize(48);
    const QString one = QString::fromUcs4(&c, 1);
    blank = QFontMetricsF(probe).tightBoundingRect(one).isEmpty();
  }
  cache.emplace(key, blank);
  return blank;
}

}  // namespace

std::vector<TextRun> TextRuns(const QString& text, const QFont& font) {
  std::vector<TextRun> runs;
  QFont fallback(font);
  bool fallback_ready = false;
  for (qsizetype i = 0; i < text.size();) {
    char32_t c = text[i].unicode();
    qsizetype n = 1;
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text[i], text[i + 1]);
      n = 2;
    }
    const bool blank = DrawnBlank(font, c);
    if (blank && !fallback_ready) {
      fallback.setFamily(QString::fromLatin1(kBlankFallbackFamily));
      SpaceFullWidth(fallback);
      fallback_ready = true;
    }
    const QFont& use = blank ? fallback : font;
    if (runs.empty() || runs.back().font != use) runs.push_back(TextRun{QString(), use});
    runs.back().text += text.mid(i, n);
    i += n;
  }
  for (TextRun& run : runs) run.advance = QFontMetrics(run.font).horizontalAdvance(run.text);
  return runs;
}

QFont QFontFor(const TFont& font) {
  QFont q(QString::fromStdString(MappedFamily(font.Name)));
  q.setPixelSize(std::max(1, std::abs(font.Height())));
  const unsigned style = font.Style;
  q.setBold((style & fsBold) != 0);
  q.setItalic((style & fsItalic) != 0);
  q.setUnderline((style & fsUnderline) != 0);
  q.setStrikeOut((style & fsStrikeOut) != 0);
  SpaceFullWidth(q);
  return q;
}

}  // namespace vcl
