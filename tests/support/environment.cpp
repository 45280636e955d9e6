/*
 * Gives a test its own program folder under the system's temporary directory and installs the
 * test's clock, scheduler, dialogs and screen in the library. The constructor fills the folder
 * before the program is pointed at it; the destructor takes the settings back in reverse order and
 * then deletes the folder.
 */
#include "tests/support/environment.h"

#include <unistd.h>

#include <fstream>
#include <random>

#include "vcl/files.h"

namespace testenv {

namespace fs = std::filesystem;

fs::path ContentFolder() { return fs::path(TUVANE_BIN_DIR); }

World::World(bool with_content) {
  std::random_device rd;
  folder_ = fs::temp_directory_path() /
            ("tuvane-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
  fs::create_directories(folder_);
  if (with_content) {
    for (const auto& entry : fs::directory_iterator(ContentFolder())) {
      if (!entry.is_regular_file()) continue;
      const auto ext = entry.path().extension().string();
      if (ext == ".dat" || ext == ".da2" || ext == ".eve" || ext == ".sta" || ext == ".bmp" ||
          ext == ".wav" || ext == ".mid") {
        fs::copy_file(entry.path(), folder_ / entry.path().filename());
      }
    }
  }
  // These settings are global, so two worlds must not overlap.
  vcl::SetClock(&clock);
  vcl::SetScheduler(&scheduler);
  vcl::SetDialogs(&dialogs);
  vcl::SetScreenSize(&screen);
  vcl::SetProgramFolder(folder_.string() + "/");
}

World::~World() {
  vcl::SetProgramFolder("");
  vcl::SetScreenSize(nullptr);
  vcl::SetDialogs(nullptr);
  vcl::SetScheduler(nullptr);
  vcl::SetClock(nullptr);
  std::error_code ec;
  // With an error code a failed delete does not throw, which in a destructor would end the
  // program.
  fs::remove_all(folder_, ec);
}

void World::remove(const std::string& name) const { fs::remove(folder_ / name); }

void World::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(folder_ / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testenv
