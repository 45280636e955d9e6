// Replacing files of the program folder together: everything is written and flushed under
// temporary names first, and only then renamed over the old files.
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
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) err = errno;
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

// The whole content of a file; nothing when it cannot be read. `missing` tells whether it is not
// there at all.
std::optional<std::string> ReadWhole(const std::string& path, bool& missing) {
  missing = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    missing = errno == ENOENT;
    return std::nullopt;
  }
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

// Makes the renames in a folder durable; a failure here changes nothing that could be undone.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

struct Replacement {
  std::string target;
  std::string temp;
  const std::string* bytes = nullptr;
  bool replaced = false;
  bool was_missing = false;
  std::optional<std::string> old;
};

// Undoes what a failed replacement did, as far as it can; never throws.
void RollBack(std::vector<Replacement>& list) {
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (!it->replaced) continue;
    if (it->old) {
      try {
        WriteDurably(it->temp, *it->old, it->target);
        ::rename(it->temp.c_str(), it->target.c_str());
      } catch (const std::exception&) {
        // The new file stays in its place: its old content could not be written back.
      }
    } else if (it->was_missing) {
      ::unlink(it->target.c_str());
    }
  }
  // Every temporary goes, also one that an interrupted replacement left before this one got to it.
  for (const Replacement& r : list) ::unlink(r.temp.c_str());
}

}  // namespace

void SetFileFaultHook(FileFaultHook hook) {
  fault_hook = std::move(hook);
}

void ReplaceProgramFiles(const std::vector<FileContent>& files) {
  std::vector<Replacement> list;
  list.reserve(files.size());
  for (const FileContent& f : files) {
    Replacement r;
    r.target = PathForWriting(f.name);
    r.temp = r.target + ".tmp";
    r.bytes = &f.bytes;
    list.push_back(std::move(r));
  }
  try {
    for (Replacement& r : list) {
      WriteDurably(r.temp, *r.bytes, r.target);
    }
    // What each old file held, so that a rename that fails later can be undone.
    for (Replacement& r : list) r.old = ReadWhole(r.target, r.was_missing);
    for (Replacement& r : list) {
      int err = Fault(FileStep::Rename, r.target);
      if (err == 0 && ::rename(r.temp.c_str(), r.target.c_str()) != 0) err = errno;
      if (err != 0) ThrowIo("Cannot replace file", r.target, err);
      r.replaced = true;
    }
  } catch (...) {
    RollBack(list);
    throw;
  }
  std::set<std::string> folders;
  for (const Replacement& r : list) folders.insert(FolderOf(r.target));
  for (const std::string& folder : folders) SyncFolder(folder);
}

}  // namespace vcl
