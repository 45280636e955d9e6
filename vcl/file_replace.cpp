// Replacing files of the program folder together, all or nothing: everything is written and flushed
// under temporary names first; then a record of the replacement is written, and only then are the
// old files put aside and the new ones renamed into their places. A program that ends at any moment
// leaves either no record (the old files stand) or a record that completes the replacement.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vcl/files.h"
#include "vcl/sjis.h"
#include "vcl/types.h"

namespace vcl {

namespace {

FileFaultHook fault_hook;

int Fault(FileStep step, const std::string& path) {
  return fault_hook ? fault_hook(step, path) : 0;
}

// Messages are CP932; paths and the system's reasons are UTF-8.
std::string Quoted(const std::string& path) {
  return "\"" + Utf8ToCp932(path) + "\"";
}
std::string Reason(int err) {
  return Utf8ToCp932(std::strerror(err));
}

[[noreturn]] void ThrowIo(const char* what, const std::string& shown_path, int err) {
  throw EInOutError(std::string(what) + " " + Quoted(shown_path) + ". " + Reason(err));
}

// Writes bytes into path (created, or emptied when it exists) and flushes them to the disk. Every
// step is checked; the first that fails closes the file and throws, naming shown_path.
void WriteDurably(const std::string& path, const std::string& bytes, const std::string& shown_path) {
  int err = Fault(FileStep::Create, path);
  int fd = -1;
  if (err == 0) {
    // Non-blocking: a FIFO in the temporary's place is refused at once instead of waited on.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) err = errno;
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      err = EINVAL;
      ::close(fd);
    }
  }
  if (err != 0) throw EFOpenError("Cannot create file " + Quoted(shown_path) + ". " + Reason(err));

  auto fail = [&](const char* what, int e) {
    ::close(fd);
    ThrowIo(what, shown_path, e);
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (const int e = Fault(FileStep::Write, path)) fail("Cannot write file", e);
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Cannot write file", errno);
    }
    if (n == 0) fail("Cannot write file", EIO);
    done += static_cast<std::size_t>(n);
  }
  if (const int e = Fault(FileStep::Flush, path)) fail("Cannot flush file", e);
  if (::fsync(fd) != 0) fail("Cannot flush file", errno);
  if (const int e = Fault(FileStep::Close, path)) fail("Cannot close file", e);
  // On Linux the descriptor is released even when close reports EINTR; the data is on disk already.
  if (::close(fd) != 0 && errno != EINTR) ThrowIo("Cannot close file", shown_path, errno);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// Makes the entries of a folder (files created, renamed, removed) durable.
int SyncFolder(const std::string& folder) {
  if (const int e = Fault(FileStep::SyncFolder, folder)) return e;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

int Rename(const std::string& from, const std::string& to, const std::string& shown_target) {
  if (const int e = Fault(FileStep::Rename, shown_target)) return e;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int Remove(const std::string& path) {
  if (const int e = Fault(FileStep::Remove, path)) return e;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

constexpr char kIntentName[] = "replace.intent";
constexpr char kIntentHeader[] = "replace files\n";
constexpr char kIntentEnd[] = "end\n";

std::string IntentPath() {
  return ProgramFolder() + kIntentName;
}

// A name of the record, relative to the program folder: components that stay inside it.
bool SafeRelative(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

// The record: a header line, then each file as its length, a colon and its name relative to the
// program folder, then an end line. Nothing when it is no such record.
std::optional<std::vector<std::string>> ParseIntent(const std::string& text) {
  const std::string header = kIntentHeader;
  const std::string end = kIntentEnd;
  if (text.compare(0, header.size(), header) != 0) return std::nullopt;
  if (text.size() < header.size() + end.size() || text.compare(text.size() - end.size(), end.size(), end) != 0)
    return std::nullopt;
  std::vector<std::string> names;
  std::size_t at = header.size();
  const std::size_t stop = text.size() - end.size();
  while (at < stop) {
    const std::size_t colon = text.find(':', at);
    if (colon == std::string::npos || colon == at || colon - at > 6) return std::nullopt;
    std::size_t len = 0;
    for (std::size_t i = at; i < colon; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      len = len * 10 + static_cast<std::size_t>(text[i] - '0');
    }
    if (len > stop - colon - 1 || text[colon + 1 + len] != '\n') return std::nullopt;
    std::string name = text.substr(colon + 1, len);
    if (!SafeRelative(name)) return std::nullopt;
    names.push_back(std::move(name));
    at = colon + 1 + len + 1;
  }
  return names;
}

std::string IntentText(const std::vector<std::string>& relative_names) {
  std::string text = kIntentHeader;
  for (const std::string& n : relative_names) text += std::to_string(n.size()) + ":" + n + "\n";
  return text + kIntentEnd;
}

// The whole of the record; nothing when there is none. Throws when it cannot be read.
std::optional<std::string> ReadIntent() {
  const std::string path = IntentPath();
  if (!Exists(path)) return std::nullopt;
  return ReadRegularFile(path, 1 << 20);
}

// Completes the replacement that a record describes: every temporary that is left takes the place
// of its file (all of them were on disk before the record was written), the old files put aside
// and the record go. Returns 0 or the first error; what it could not do stays for the next time.
int CompleteIntent(const std::vector<std::string>& relative_names) {
  const std::string folder = ProgramFolder();
  std::set<std::string> folders{folder};
  for (const std::string& n : relative_names) {
    const std::string target = folder + n;
    folders.insert(FolderOf(target));
    if (Exists(target + ".tmp")) {
      if (const int e = Rename(target + ".tmp", target, target)) return e;
    }
  }
  for (const std::string& f : folders) {
    if (const int e = SyncFolder(f)) return e;
  }
  for (const std::string& n : relative_names) {
    if (const int e = Remove(folder + n + ".old")) return e;
  }
  if (const int e = Remove(IntentPath())) return e;
  return SyncFolder(folder);
}

struct Replacement {
  std::string target;
  std::string temp;
  std::string aside;
  const std::string* bytes = nullptr;
  bool put_aside = false;  // the old file is at `aside`
  bool replaced = false;   // the new file is at `target`
};

// Undoes the renames of a replacement that failed half-way, keeping every new file as its
// temporary so that the record can still complete it. Returns 0 or the first error.
int UndoRenames(std::vector<Replacement>& list) {
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->replaced) {
      if (const int e = Rename(it->target, it->temp, it->target)) return e;
      it->replaced = false;
    }
    if (it->put_aside) {
      if (const int e = Rename(it->aside, it->target, it->target)) return e;
      it->put_aside = false;
    }
  }
  return 0;
}

void RemoveTemporaries(const std::vector<Replacement>& list) {
  for (const Replacement& r : list) ::unlink(r.temp.c_str());
}

void WriteIntent(const std::vector<Replacement>& list) {
  const std::string folder = ProgramFolder();
  std::vector<std::string> names;
  for (const Replacement& r : list) {
    if (r.target.compare(0, folder.size(), folder) != 0 || !SafeRelative(r.target.substr(folder.size())))
      throw EInOutError("Cannot replace file " + Quoted(r.target) + ". It lies outside the program folder");
    names.push_back(r.target.substr(folder.size()));
  }
  const std::string path = IntentPath();
  WriteDurably(path + ".tmp", IntentText(names), path);
  if (const int e = Rename(path + ".tmp", path, path)) ThrowIo("Cannot create file", path, e);
  if (const int e = SyncFolder(folder)) ThrowIo("Cannot flush folder", folder, e);
}

}  // namespace

void SetFileFaultHook(FileFaultHook hook) {
  fault_hook = std::move(hook);
}

void CompleteProgramFileReplacement() {
  std::optional<std::string> text = ReadIntent();
  if (!text) return;
  const std::string path = IntentPath();
  const auto names = ParseIntent(*text);
  if (!names) {
    // Records appear whole (written aside, then renamed): this one is none of ours.
    if (const int e = Remove(path)) ThrowIo("Cannot remove file", path, e);
    return;
  }
  if (const int e = CompleteIntent(*names)) ThrowIo("Cannot complete the replacement recorded in", path, e);
}

void ReplaceProgramFiles(const std::vector<FileContent>& files) {
  // A replacement that an earlier run left unfinished is completed first: its temporaries are
  // about to be overwritten.
  CompleteProgramFileReplacement();

  std::vector<Replacement> list;
  list.reserve(files.size());
  for (const FileContent& f : files) {
    Replacement r;
    r.target = PathForWriting(f.name);
    r.temp = r.target + ".tmp";
    r.aside = r.target + ".old";
    r.bytes = &f.bytes;
    list.push_back(std::move(r));
  }
  std::set<std::string> folders;
  for (const Replacement& r : list) folders.insert(FolderOf(r.target));
  try {
    for (Replacement& r : list) WriteDurably(r.temp, *r.bytes, r.target);
    for (const std::string& folder : folders) {
      if (const int e = SyncFolder(folder)) ThrowIo("Cannot flush folder", folder, e);
    }
    // From here on the record completes the replacement, whatever happens to the program.
    WriteIntent(list);
  } catch (...) {
    RemoveTemporaries(list);
    throw;
  }

  int err = 0;
  const Replacement* failed = nullptr;
  for (Replacement& r : list) {
    failed = &r;
    struct stat st {};
    if (::lstat(r.target.c_str(), &st) == 0) {
      // Only a file is put aside: a folder in its place is not ours to move.
      if (S_ISDIR(st.st_mode)) {
        err = EISDIR;
        break;
      }
      if ((err = Rename(r.target, r.aside, r.target)) != 0) break;
      r.put_aside = true;
    }
    if ((err = Rename(r.temp, r.target, r.target)) != 0) break;
    r.replaced = true;
  }
  if (err != 0) {
    const std::string what = "Cannot replace file " + Quoted(failed->target) + ". " + Reason(err);
    if (UndoRenames(list) != 0) {
      // Neither done nor undone: the record stays and finishes the save at the next start or load.
      throw EInOutError(what + ". The new files could not be put back either; they take the place of the old " +
                        "ones when the program next starts or loads");
    }
    RemoveTemporaries(list);
    for (const Replacement& r : list) ::unlink(r.aside.c_str());
    ::unlink(IntentPath().c_str());
    for (const std::string& folder : folders) SyncFolder(folder);
    throw EInOutError(what);
  }
  // Done: the old files and the record go. What cannot be removed now goes at the next start.
  std::vector<std::string> names;
  const std::string folder = ProgramFolder();
  for (const Replacement& r : list) names.push_back(r.target.substr(folder.size()));
  CompleteIntent(names);
}

}  // namespace vcl
