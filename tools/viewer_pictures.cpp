#include "tools/viewer_pictures.h"

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "tools/source_text.h"

namespace content {

namespace {

constexpr int kPaletteSize = 256;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;

std::uint32_t Word(Rgb c) { return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b; }

// The palette of a picture (black first, pure white last, the other colours in the order they
// first appear) and its pixels as indices into it.
struct Indexed {
  std::vector<std::uint32_t> palette = std::vector<std::uint32_t>(kPaletteSize, kBlack);
  std::vector<std::uint8_t> pixels;
};

Indexed ToIndexed(const DrawnPicture& p) {
  Indexed out;
  out.palette[kPaletteSize - 1] = kWhite;
  std::map<std::uint32_t, std::uint8_t> index{{kBlack, 0}, {kWhite, kPaletteSize - 1}};
  int next = 1;
  out.pixels.reserve(static_cast<std::size_t>(p.image.width()) * static_cast<std::size_t>(p.image.height()));
  for (int y = 0; y < p.image.height(); ++y) {
    for (int x = 0; x < p.image.width(); ++x) {
      const std::uint32_t w = Word(p.image.at(x, y));
      auto it = index.find(w);
      if (it == index.end()) {
        if (next == kPaletteSize - 1) {
          throw std::runtime_error(p.name + " has more than " + std::to_string(kPaletteSize - 2) +
                                   " colours besides black and white");
        }
        out.palette[static_cast<std::size_t>(next)] = w;
        it = index.emplace(w, static_cast<std::uint8_t>(next++)).first;
      }
      out.pixels.push_back(it->second);
    }
  }
  return out;
}

template <class T>
void WriteNumbers(std::ostringstream& o, const std::vector<T>& values, int per_line, bool hex) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i % static_cast<std::size_t>(per_line) == 0) o << "\n   ";
    o << ' ';
    if (hex) {
      o << "0x" << std::hex << std::uppercase << values[i] << std::dec << std::nouppercase;
    } else {
      o << static_cast<unsigned>(values[i]);
    }
    o << ',';
  }
  o << "\n";
}

}  // namespace

std::string EmbeddedPicturesSource(const std::vector<DrawnPicture>& pictures) {
  std::ostringstream o;
  o << "// Written by tuvane_content viewer-pictures from content/art/viewer/. Do not edit.\n"
       "#include \"viewer/embedded_pictures.h\"\n\n"
       "namespace quenor {\n\nnamespace {\n";
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const Indexed ix = ToIndexed(pictures[i]);
    o << "\n// " << pictures[i].name << ", from " << pictures[i].source << ":" << pictures[i].line << "\n";
    o << "const std::uint32_t kPalette" << i << "[256] = {";
    WriteNumbers(o, ix.palette, 8, true);
    o << "};\n";
    o << "const std::uint8_t kPixels" << i << "[" << ix.pixels.size() << "] = {";
    WriteNumbers(o, ix.pixels, 24, false);
    o << "};\n";
  }
  o << "\n}  // namespace\n\nconst EmbeddedPicture kEmbeddedPictures[] = {\n";
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    o << "    {\"" << pictures[i].name << "\", " << pictures[i].image.width() << ", " << pictures[i].image.height()
      << ", kPalette" << i << ", kPixels" << i << "},\n";
  }
  o << "};\nconst int kEmbeddedPictureCount = " << pictures.size() << ";\n\n}  // namespace quenor\n";
  return o.str();
}

}  // namespace content

int build_viewer_pictures(const std::string& art_dir, const std::string& out_file) {
  using namespace content;
  namespace fs = std::filesystem;
  try {
    const std::vector<DrawnPicture> pictures = DrawPictures(art_dir, fs::path(art_dir) / "viewer");
    const std::string text = EmbeddedPicturesSource(pictures);
    if (fs::is_regular_file(out_file) && ReadTextFile(out_file) == text) return 0;
    const fs::path parent = fs::path(out_file).parent_path();
    std::error_code ec;
    if (!parent.empty()) fs::create_directories(parent, ec);
    WriteBinaryFile(out_file, Bytes(text.begin(), text.end()));
    return 0;
  } catch (const SourceError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << art_dir << ": " << e.what() << "\n";
    return 1;
  }
}
