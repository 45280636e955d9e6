/*
 * Builds the effect sheet first, then the sounds, then the music, each source going from text
 * through its compiler to bytes in the program folder. A fault throws out of the whole run, and
 * files written before it stay on disk.
 */
#include "tools/content_build.h"

#include <algorithm>
#include <system_error>

#include "tools/bmp_writer.h"
#include "tools/effect_sheet.h"
#include "tools/midi_compiler.h"
#include "tools/source_text.h"
#include "tools/wav_synth.h"

namespace content {

namespace fs = std::filesystem;

namespace {

// Files of a folder with that extension, sorted by name; none when the folder is missing.
std::vector<fs::path> SourcesIn(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> found;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == extension) found.push_back(entry.path());
  }
  // Directory iteration has no set order; sorting makes the build order and the returned list
  // repeatable.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::vector<std::string> BuildContent(const fs::path& source_folder, const fs::path& program_folder) {
  if (!fs::is_directory(source_folder)) throw SourceError(source_folder.string(), 0, "no such source folder");
  std::error_code ec;
  // The error code is ignored here because the folder test that follows decides whether the folder
  // can be used.
  fs::create_directories(program_folder, ec);
  if (!fs::is_directory(program_folder))
    throw SourceError(program_folder.string(), 0, "cannot create folder");
  std::vector<std::string> written;
  auto write = [&](const std::string& name, const Bytes& bytes) {
    // The name is recorded after the write, so a write that throws leaves no entry.
    WriteBinaryFile(program_folder / name, bytes);
    written.push_back(name);
  };

  const fs::path effects = source_folder / "effects";
  const fs::path layout_file = effects / "layout.txt";
  if (fs::exists(layout_file)) {
    const SheetLayout layout = ParseSheetLayout(ReadTextFile(layout_file), layout_file.string());
    // The whole sheet is drawn and encoded before the file is touched, so a faulty strip leaves an
    // existing bitmap as it was.
    write(layout.output, EncodeBmp24(BuildEffectSheet(layout, effects)));
  }
  for (const fs::path& source : SourcesIn(source_folder / "sounds", ".txt")) {
    const SoundSpec recipe = ParseSoundSpec(ReadTextFile(source), source.string());
    write(source.stem().string() + ".wav", EncodeWav(Synthesize(recipe)));
  }
  for (const fs::path& source : SourcesIn(source_folder / "music", ".notes")) {
    write(source.stem().string() + ".mid", CompileMidi(ReadTextFile(source), source.string()).bytes);
  }
  return written;
}

}  // namespace content
