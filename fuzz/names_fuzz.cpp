// Fuzz target: the look-up of names from data files in the program folder.
//
// The input is one name as a data file gives it (bytes, CP932 or not, '\' or '/' between folders).
// The program folder is a small fixture made once: files in upper and lower case, a folder, a
// Japanese name stored in UTF-8, a FIFO. Checks:
//  - a name found for reading lies inside the folder: the folder's path, then components none of
//    which is empty, "." or ".."; it names something that is not a folder;
//  - PathForReading finds exactly what FindInProgramFolder finds, and throws EFOpenError otherwise;
//  - a path for writing lies inside the folder in the same way, or the name is refused;
//  - reading what was found returns or fails at once (a FIFO is refused, never waited on).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/fuzz_check.h"
#include "vcl/files.h"
#include "vcl/types.h"

namespace {

std::string MakeFolder() {
  char pattern[] = "/tmp/tuvane-names-fuzz-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  FUZZ_CHECK(made != nullptr);
  const std::string folder = std::string(made) + "/";
  for (const char* dir : {"Sub", "Sub/deeper", "empty"}) FUZZ_CHECK(::mkdir((folder + dir).c_str(), 0700) == 0);
  for (const char* file : {"map0.dat", "MAP1.DAT", "Sub/Tiles.BMP", "Sub/deeper/x", "\xE7\xB5\xB5.bmp", "a b"}) {
    std::ofstream(folder + file) << "data";
  }
  FUZZ_CHECK(::mkfifo((folder + "fifo.dat").c_str(), 0600) == 0);
  vcl::SetProgramFolder(folder);
  return folder;
}

void CheckInside(const std::string& path, const std::string& folder) {
  FUZZ_CHECK(path.compare(0, folder.size(), folder) == 0);
  const std::string rest = path.substr(folder.size());
  FUZZ_CHECK(!rest.empty());
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = rest.find('/', start);
    const std::string part = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    FUZZ_CHECK(!part.empty() && part != "." && part != "..");
    FUZZ_CHECK(part.find('\0') == std::string::npos);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string folder = MakeFolder();
  const std::string name(reinterpret_cast<const char*>(data), size);

  const auto found = vcl::FindInProgramFolder(name);
  if (found) {
    CheckInside(*found, folder);
    struct stat st {};
    FUZZ_CHECK(::stat(found->c_str(), &st) == 0 && !S_ISDIR(st.st_mode));
    try {
      vcl::ReadRegularFile(*found, 1 << 20);
    } catch (const vcl::Exception&) {
      FUZZ_CHECK(S_ISFIFO(st.st_mode));
    }
  }
  bool refused = false;
  std::string read_path;
  try {
    read_path = vcl::PathForReading(name);
  } catch (const vcl::EFOpenError&) {
    refused = true;
  }
  FUZZ_CHECK(refused == !found);
  if (found) FUZZ_CHECK(read_path == *found);
  try {
    CheckInside(vcl::PathForWriting(name), folder);
  } catch (const vcl::EFOpenError&) {
  }
  return 0;
}
