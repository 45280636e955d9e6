#pragma once
// A test's world: virtual time, scripted boxes, a fake screen and a private program folder.
#include <filesystem>
#include <string>

#include "vcl/application.h"
#include "vcl/clock.h"
#include "vcl/timers.h"

namespace testenv {

class World {
 public:
  // Installs the virtual clock, scheduler and scripted boxes; the program folder is a fresh
  // temporary folder holding a copy of the compiled sample content when with_content is true.
  explicit World(bool with_content = true);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  vcl::VirtualClock clock;
  vcl::VirtualScheduler scheduler{&clock};
  vcl::ScriptedDialogs dialogs;
  vcl::FakeScreenSize screen;  // 1024 x 768 until a test changes it
  const std::filesystem::path& folder() const { return folder_; }
  // Path of a file in the program folder.
  std::string file(const std::string& name) const { return (folder_ / name).string(); }
  void remove(const std::string& name) const;
  void write(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path folder_;
};

// The folder of the compiled sample content (the build's program folder).
std::filesystem::path ContentFolder();

}  // namespace testenv
