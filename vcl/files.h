#pragma once
// The program folder and the files in it.
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vcl {

// The folder of the running executable, with its trailing separator.
std::string ProgramFolder();
// Overrides the program folder (tests); an empty string restores the executable's folder.
void SetProgramFolder(const std::string& folder);

// Finds a file named by the game (a fixed name or one read from a data file) inside the program
// folder. The name may use '\' or '/' between folder names and may be CP932; it must stay inside
// the folder (no absolute path, no "..", no empty name). Trailing blanks and dots of each component
// are dropped ("tiles.bmp " and "tiles.bmp." name "tiles.bmp"). The exact name is tried first, then
// a case-insensitive match of each component. Returns the full path, or nothing.
std::optional<std::string> FindInProgramFolder(const std::string& name);

// The path to create or overwrite a file of that name in the program folder (an existing file
// found case-insensitively is reused). Throws EFOpenError for a name that would leave the folder.
std::string PathForWriting(const std::string& name);

// Opens a file of the program folder for reading; throws EFOpenError with the framework's message
// ("Cannot open file "<path>". ...") when it cannot be opened.
std::string PathForReading(const std::string& name);

// ---- replacing files together ----

// A file to write into the program folder: its name (as for PathForWriting) and its whole content.
struct FileContent {
  std::string name;
  std::string bytes;
};

// Replaces files of the program folder so that a failure leaves the old ones as they were. Each file
// is first written in full under a temporary name beside it (the file's own name followed by
// ".tmp"), every write, the flush to disk and the close checked; only when all of them are on disk
// do they take the place of the old files, one rename each, in the order given. On a failure the
// temporaries are removed, the files already replaced get their old content back (a file that did
// not exist is removed again), and the error is thrown: EFOpenError when a file cannot be created,
// EInOutError otherwise, its message naming the file and the system's reason.
void ReplaceProgramFiles(const std::vector<FileContent>& files);

// A step of ReplaceProgramFiles, as the test hook below sees it.
enum class FileStep { Create, Write, Flush, Close, Rename };
// Test seam: asked before each step with the full path the step works on (the temporary file for
// Create, Write, Flush and Close; the file being replaced for Rename). A result other than 0 makes
// the step fail as if the system had returned that errno value. An empty hook removes it.
using FileFaultHook = std::function<int(FileStep step, const std::string& path)>;
void SetFileFaultHook(FileFaultHook hook);

}  // namespace vcl
