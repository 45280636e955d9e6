#pragma once
// The program folder and the files in it.
#include <cstddef>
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

// Reads the whole of a regular file. Anything else (a FIFO, a device, a socket, a folder) is refused
// at once, without waiting on it. Throws EFOpenError ("Cannot open file "<path>". <reason>") when the
// file cannot be opened or is no regular file, and EInOutError naming it when a read fails or the
// file holds more than max_bytes.
std::string ReadRegularFile(const std::string& path, std::size_t max_bytes = static_cast<std::size_t>(-1));

// ---- replacing files together ----

// A file to write into the program folder: its name (as for PathForWriting) and its whole content.
struct FileContent {
  std::string name;
  std::string bytes;
};

// Replaces files of the program folder all or nothing, also when the program ends at any moment.
// Each file is first written in full under a temporary name beside it (its own name followed by
// ".tmp"), every write, the flush to disk and the close checked. Once all of them are on disk a
// record of the replacement ("replace.intent" in the program folder) is written and flushed; then
// each old file is renamed aside (".old") and its temporary renamed into its place; then the old
// files and the record are removed. A failure before the record removes the temporaries and leaves
// the old files. A failed rename is undone (the old files back in place, the record removed); when
// the undo fails too, the record stays and the message says so. The error thrown is EFOpenError
// when a file cannot be created, EInOutError otherwise, its message naming the file and the
// system's reason. A replacement left unfinished is completed first.
void ReplaceProgramFiles(const std::vector<FileContent>& files);

// Completes a replacement that a record left unfinished (the program ended, or a failed save could
// not be undone): every temporary it names takes the place of its file, then the old files and the
// record are removed. Nothing happens without a record. Throws EInOutError when it cannot finish;
// what it could not do stays for the next call.
void CompleteProgramFileReplacement();

// A step of ReplaceProgramFiles, as the test hook below sees it.
enum class FileStep { Create, Write, Flush, Close, Rename, SyncFolder, Remove };
// Test seam: asked before each step with the full path the step works on (the temporary file for
// Create, Write, Flush and Close; the file being replaced or put aside for Rename; the folder for
// SyncFolder; the file removed for Remove). A result other than 0 makes the step fail as if the
// system had returned that errno value. An empty hook removes it.
using FileFaultHook = std::function<int(FileStep step, const std::string& path)>;
void SetFileFaultHook(FileFaultHook hook);

}  // namespace vcl
