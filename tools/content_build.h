#pragma once
// Compiles the sample game's sources into the files the game reads.
//
// Source folder layout:
//   effects/layout.txt       the effect sheet and its strips (see effect_sheet.h) -> zanzou.bmp
//   sounds/NAME.txt          a synthesised sound effect (see wav_synth.h)         -> NAME.wav
//   music/NAME.notes         a piece of music (see midi_compiler.h)               -> NAME.mid
#include <filesystem>
#include <string>
#include <vector>

namespace content {

// Compiles every source under `source_folder` and writes the results into `program_folder`
// (created when missing). Returns the names of the files written, in order. The first fault in a
// source throws SourceError.
std::vector<std::string> BuildContent(const std::filesystem::path& source_folder,
                                      const std::filesystem::path& program_folder);

}  // namespace content
