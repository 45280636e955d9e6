// The program folder and the files in it. Names come from data files: they are looked up inside
// the folder only, case-insensitively per component, as on the file system the data files were
// written for.
#include "vcl/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "vcl/sjis.h"
#include "vcl/types.h"

namespace vcl {

namespace {

std::string folder_override;

std::string ExecutableFolder() {
  static const std::string folder = [] {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::string("./");
    std::string path(buffer, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
  }();
  return folder;
}

bool IsLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Upper-cases ASCII letters. In CP932 text the byte after a lead byte belongs to its character and
// is kept as it is.
std::string Fold(const std::string& s, bool cp932) {
  std::string out = s;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (cp932 && IsLeadByte(b)) {
      ++i;
    } else if (b >= 'a' && b <= 'z') {
      out[i] = static_cast<char>(b - 'a' + 'A');
    }
  }
  return out;
}

// '\' between folder names becomes '/'. In CP932 text a '\' byte may also be the second byte of a
// double-byte character ("ソ", "表"): that one stays.
std::string WithSlashes(std::string name, bool cp932) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (cp932 && IsLeadByte(static_cast<unsigned char>(name[i]))) {
      ++i;
    } else if (name[i] == '\\') {
      name[i] = '/';
    }
  }
  return name;
}

// Splits a name into its components; false for a name that could leave the folder or names none:
// empty, absolute, with a drive or stream colon, an empty, "." or ".." component, or a NUL byte.
// Trailing blanks and dots of a component name the same file without them, as on the file system
// the data files were written for (neither byte can be the second byte of a CP932 character).
bool SplitName(const std::string& name, std::vector<std::string>& parts, bool cp932) {
  parts.clear();
  const std::string n = WithSlashes(name, cp932);
  if (n.empty() || n.front() == '/' || n.find(':') != std::string::npos ||
      n.find('\0') != std::string::npos) {
    return false;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = n.find('/', start);
    std::string part = n.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    while (!part.empty() && (part.back() == ' ' || part.back() == '.')) part.pop_back();
    if (part.empty()) return false;
    parts.push_back(std::move(part));
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The entry of folder (ending in '/') named part, exactly or else without regard to ASCII case
// (the first such entry in byte order); empty when there is none of the wanted kind.
std::string FindEntry(const std::string& folder, const std::string& part, bool directory, bool cp932) {
  auto fits = [directory](const std::string& path) { return directory ? IsDirectory(path) : IsFile(path); };
  if (fits(folder + part)) return part;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return {};
  const std::string wanted = Fold(part, cp932);
  std::vector<std::string> matches;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (Fold(name, cp932) == wanted && fits(folder + name)) matches.push_back(name);
  }
  ::closedir(dir);
  if (matches.empty()) return {};
  return *std::min_element(matches.begin(), matches.end());
}

// Follows the components down from the folder. With last_is_file false only the folders are looked
// up and the last component is appended as it is.
std::optional<std::string> Resolve(const std::vector<std::string>& parts, bool cp932, bool last_is_file) {
  std::string path = ProgramFolder();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    if (last && !last_is_file) return path + parts[i];
    const std::string found = FindEntry(path, parts[i], !last, cp932);
    if (found.empty()) return std::nullopt;
    path += found;
    if (!last) path += '/';
  }
  return path;
}

// The name as UTF-8, when it is CP932 text that converts cleanly and differs from its bytes.
std::optional<std::string> Converted(const std::string& name) {
  const std::string utf8 = Cp932ToUtf8(name);
  if (utf8 == name || utf8.find("\xEF\xBF\xBD") != std::string::npos) return std::nullopt;
  return utf8;
}

// The file name shown in messages (CP932, as every message is; a NUL byte would cut the message).
std::string Shown(const std::string& name) {
  std::string shown = Utf8ToCp932(ProgramFolder()) + WithSlashes(name, true);
  std::replace(shown.begin(), shown.end(), '\0', '?');
  return shown;
}

}  // namespace

std::string ReadRegularFile(const std::string& path, std::size_t max_bytes) {
  const std::string shown = "\"" + Utf8ToCp932(path) + "\"";
  auto reason = [](int err) { return Utf8ToCp932(std::strerror(err)); };
  // Without O_NONBLOCK the open of a FIFO would wait for a writer for good.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw EFOpenError("Cannot open file " + shown + ". " + reason(errno));
  struct stat st {};
  std::string why;
  if (::fstat(fd, &st) != 0) {
    why = reason(errno);
  } else if (S_ISDIR(st.st_mode)) {
    why = reason(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    why = "Not a regular file";
  }
  if (!why.empty()) {
    ::close(fd);
    throw EFOpenError("Cannot open file " + shown + ". " + why);
  }
  auto fail_read = [&](const std::string& what) {
    ::close(fd);
    throw EInOutError("Cannot read file " + shown + ". " + what);
  };
  std::string data;
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) fail_read("The file is too large");
  data.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_read(reason(errno));
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > max_bytes - data.size()) fail_read("The file is too large");
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

std::string ProgramFolder() {
  return folder_override.empty() ? ExecutableFolder() : folder_override;
}

void SetProgramFolder(const std::string& folder) {
  folder_override = folder;
  if (!folder_override.empty() && folder_override.back() != '/') folder_override += '/';
}

std::optional<std::string> FindInProgramFolder(const std::string& name) {
  std::vector<std::string> parts;
  if (!SplitName(name, parts, true)) return std::nullopt;
  if (auto found = Resolve(parts, true, true)) return found;
  if (const auto utf8 = Converted(name)) {
    std::vector<std::string> utf8_parts;
    if (SplitName(*utf8, utf8_parts, false)) return Resolve(utf8_parts, false, true);
  }
  return std::nullopt;
}

std::string PathForReading(const std::string& name) {
  std::vector<std::string> parts;
  if (!SplitName(name, parts, true))
    throw EFOpenError("Cannot open file \"" + Shown(name) + "\". Invalid file name");
  if (auto found = FindInProgramFolder(name)) return *found;
  throw EFOpenError("Cannot open file \"" + Shown(name) + "\". No such file or directory");
}

std::string PathForWriting(const std::string& name) {
  std::vector<std::string> parts;
  if (!SplitName(name, parts, true))
    throw EFOpenError("Cannot create file \"" + Shown(name) + "\". Invalid file name");
  if (auto found = FindInProgramFolder(name)) return *found;
  // A new file: Japanese names are written as UTF-8, as the system's own names are.
  std::vector<std::string> utf8_parts;
  const auto utf8 = Converted(name);
  if (utf8 && SplitName(*utf8, utf8_parts, false)) {
    if (auto path = Resolve(utf8_parts, false, false)) return *path;
  }
  if (auto path = Resolve(parts, true, false)) return *path;
  std::string path = ProgramFolder();
  const std::vector<std::string>& chosen = utf8_parts.empty() ? parts : utf8_parts;
  for (std::size_t i = 0; i < chosen.size(); ++i) path += (i ? "/" : "") + chosen[i];
  return path;
}

}  // namespace vcl
