// Other programs started with posix_spawn and polled with waitpid.
#include "vcl/process.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <set>

#include "vcl/files.h"

// Runs other programs behind a replaceable interface. The real implementation uses the child's pid
// as the handle: Start spawns it, Wait polls until the child is reaped and notes that in ended_,
// and Close drops the note. CurrentProcesses chooses between this implementation and an installed
// one, such as the fake at the end, which starts nothing and answers from counters.
extern char** environ;

namespace vcl {

namespace {

bool IsProgramFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Monotonic, so setting the system clock cannot stretch or cut short a wait.
std::int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class PosixProcesses : public Processes {
 public:
  ProcessHandle Start(const std::string& name) override {
    if (name.empty() || name.find('/') != std::string::npos) return 0;
    // The program folder first, then the current folder, then the search path.
    std::string found = ProgramFolder() + name;
    if (!IsProgramFile(found)) {
      char cwd[PATH_MAX];
      found = ::getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) + "/" + name : std::string();
      // Left empty, found sends the start to posix_spawnp below, which searches PATH.
      if (!found.empty() && !IsProgramFile(found)) found.clear();
    }

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addclosefrom_np(&files, 3);  // it inherits no open file but the three
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, every;
    sigemptyset(&none);
    sigfillset(&every);
    // The system does not let these two signals' handling be changed, so they stay out of the set.
    sigdelset(&every, SIGKILL);
    sigdelset(&every, SIGSTOP);
    // Blocked and ignored signals would otherwise carry over into the new program.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &every);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string arg0 = name;
    char* argv[] = {arg0.data(), nullptr};
    pid_t pid = 0;
    const int rc = !found.empty() ? posix_spawn(&pid, found.c_str(), &files, &attr, argv, environ)
                                  : posix_spawnp(&pid, name.c_str(), &files, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    return rc == 0 ? static_cast<ProcessHandle>(pid) : 0;
  }

  WaitResult Wait(ProcessHandle process, std::uint32_t ms) override {
    if (process <= 0) return WaitResult::Failed;
    // A child can be reaped only once; asking waitpid again would fail, so later waits answer from
    // this set.
    if (ended_.count(process)) return WaitResult::Ended;
    const std::int64_t deadline = MonotonicMs() + ms;
    for (;;) {
      int status = 0;
      const pid_t r = waitpid(static_cast<pid_t>(process), &status, WNOHANG);
      if (r == static_cast<pid_t>(process)) {
        ended_.insert(process);
        return WaitResult::Ended;
      }
      if (r < 0) {
        if (errno == EINTR) continue;
        return WaitResult::Failed;
      }
      // Tested after waitpid, so ms = 0 still looks once.
      if (MonotonicMs() >= deadline) return WaitResult::TimedOut;
      const timespec pause{0, 1000000};
      nanosleep(&pause, nullptr);
    }
  }

  // The system may reuse a reaped pid; a note left here would make a new child with that number
  // look ended.
  void Close(ProcessHandle process) override { ended_.erase(process); }

 private:
  std::set<ProcessHandle> ended_;  // reaped, not closed yet
};

Processes* installed = nullptr;

}  // namespace

Processes& CurrentProcesses() {
  static PosixProcesses real;
  return installed ? *installed : real;
}

void SetProcesses(Processes* processes) {
  installed = processes;
}

// ---------------------------------------------------------------------------------------------

ProcessHandle FakeProcesses::Start(const std::string& name) {
  started.push_back(name);
  if (!can_start) return 0;
  // Handles count from 1 in order of the names asked for, refused ones included: refused, then
  // started gives 2.
  running_ = static_cast<ProcessHandle>(started.size());
  return running_;
}

WaitResult FakeProcesses::Wait(ProcessHandle process, std::uint32_t) {
  if (process <= 0 || process > static_cast<ProcessHandle>(started.size())) return WaitResult::Failed;
  // With polls_until_end = 2, two waits time out and the third ends. A handle replaced by a later
  // start counts as ended.
  if (process != running_ || polls >= polls_until_end) {
    if (process == running_) running_ = 0;
    return WaitResult::Ended;
  }
  ++polls;
  if (while_running) while_running();
  return WaitResult::TimedOut;
}

void FakeProcesses::Close(ProcessHandle process) {
  closed.push_back(process);
}

}  // namespace vcl
