// tuvane_content: compiles the sample game's sources into the files the game reads.
//   tuvane_content build <content-source-folder> <program-folder>
//   tuvane_content viewer-pictures <art-folder> <output.cpp>
//                                     the book viewer's pictures as a C++ source
//   tuvane_content dump <file>        a readable summary of a BMP, WAV or MIDI file, or of a data
//                                     file of the game (maps, events, tables, state files)
#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "tools/bmp_writer.h"
#include "tools/content_build.h"
#include "tools/game_data_compiler.h"
#include "tools/midi_compiler.h"
#include "tools/picture_art.h"
#include "tools/source_text.h"
#include "tools/viewer_pictures.h"
#include "tools/wav_synth.h"

namespace {

int Usage() {
  std::cerr << "usage: tuvane_content build <content-source-folder> <program-folder>\n"
               "       tuvane_content viewer-pictures <art-folder> <output.cpp>\n"
               "       tuvane_content dump <file.bmp|file.wav|file.mid|data file>\n";
  return 2;
}

int Build(const std::string& source, const std::string& program) {
  const auto written = content::BuildContent(source, program);
  if (build_pictures(source, program) != 0) return 1;
  if (build_game_data(source, program) != 0) return 1;
  std::cout << "tuvane_content: " << written.size() << " files, the pictures and the game's data written to "
            << program << "\n";
  return 0;
}

int Dump(const std::string& path) {
  const content::Bytes bytes = content::ReadBinaryFile(path);
  const std::string head(bytes.begin(),
                         bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(4, bytes.size())));
  try {
    if (head.rfind("BM", 0) == 0) {
      std::cout << path << ": " << content::DescribeBmp(bytes);
    } else if (head == "RIFF") {
      std::cout << path << ": " << content::DescribeWav(bytes);
    } else if (head == "MThd") {
      std::cout << path << ": " << content::DescribeMidi(bytes);
    } else {
      return dump_data_file(path);
    }
  } catch (const std::runtime_error& e) {
    std::cerr << path << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "build" && argc == 4) return Build(argv[2], argv[3]);
    if (command == "viewer-pictures" && argc == 4) return build_viewer_pictures(argv[2], argv[3]);
    if (command == "dump" && argc == 3) return Dump(argv[2]);
    return Usage();
  } catch (const content::SourceError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "tuvane_content: " << e.what() << "\n";
    return 1;
  }
}
