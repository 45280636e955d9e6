#pragma once
// The program folder and the files in it.
#include <cstdio>
#include <optional>
#include <string>

namespace vcl {

// The folder of the running executable, with its trailing separator.
std::string ProgramFolder();
// Overrides the program folder (tests); an empty string restores the executable's folder.
void SetProgramFolder(const std::string& folder);

// Finds a file named by the game (a fixed name or one read from a data file) inside the program
// folder. The name may use '\' or '/' between folder names and may be CP932; it must stay inside
// the folder (no absolute path, no "..", no empty name). The exact name is tried first, then a
// case-insensitive match of each component. Returns the full path, or nothing.
std::optional<std::string> FindInProgramFolder(const std::string& name);

// The path to create or overwrite a file of that name in the program folder (an existing file
// found case-insensitively is reused). Throws EFOpenError for a name that would leave the folder.
std::string PathForWriting(const std::string& name);

// Opens a file of the program folder for reading; throws EFOpenError with the framework's message
// ("Cannot open file "<path>". ...") when it cannot be opened.
std::string PathForReading(const std::string& name);

}  // namespace vcl
