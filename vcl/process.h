#pragma once
// Starting another program and waiting for it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vcl {

// A started program; 0 is none.
using ProcessHandle = std::int64_t;

enum class WaitResult { Ended, TimedOut, Failed };

class Processes {
 public:
  virtual ~Processes() = default;
  // Starts the program file `name` (a bare file name), found first in the program folder, then in
  // the current folder, then along the search path (PATH), with no arguments, the program's environment and current folder, and
  // no open files of this program. Returns 0 when it cannot be started.
  virtual ProcessHandle Start(const std::string& name) = 0;
  // Waits up to ms milliseconds for the program to end (0: looks and returns at once). Ended also
  // once the program has been seen to end; Failed for a handle that names no started program.
  virtual WaitResult Wait(ProcessHandle process, std::uint32_t ms) = 0;
  // Forgets the handle. A program still running goes on by itself.
  virtual void Close(ProcessHandle process) = 0;
};

// The installed service (the real one unless a test installed another).
Processes& CurrentProcesses();
// nullptr restores the real one.
void SetProcesses(Processes* processes);

inline ProcessHandle StartProgram(const std::string& name) {
  return CurrentProcesses().Start(name);
}
inline WaitResult WaitForProcess(ProcessHandle process, std::uint32_t ms) {
  return CurrentProcesses().Wait(process, ms);
}
inline void CloseProcess(ProcessHandle process) {
  CurrentProcesses().Close(process);
}

// Programs for tests: a start succeeds unless `can_start` is false; a started program ends after
// `polls_until_end` waits that found it running; `while_running` runs at each of those waits.
class FakeProcesses : public Processes {
 public:
  ProcessHandle Start(const std::string& name) override;
  WaitResult Wait(ProcessHandle process, std::uint32_t ms) override;
  void Close(ProcessHandle process) override;

  bool can_start = true;
  int polls_until_end = 0;
  std::function<void()> while_running;
  std::vector<std::string> started;  // every name asked for, in order
  int polls = 0;                     // waits that found the program running
  std::vector<ProcessHandle> closed;

 private:
  ProcessHandle running_ = 0;
};

}  // namespace vcl
