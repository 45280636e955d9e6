// Reads the real key state from the display server, with no event processing at all.
//   keystate_probe state VK...          prints "VK:0" or "VK:1" for each code, in order
//   keystate_probe count VK...          asks for every code once, as one input update does, and
//                                       prints "queries N": how many key maps that took
//   keystate_probe wait VK TIMEOUT_MS   prints "ready", polls until the key is down, then prints
//                                       "seen NS" (the wall-clock time in nanoseconds); exit 1 on timeout
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "vcl/keystate.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "state") == 0) {
    for (int i = 2; i < argc; ++i) {
      const int vk = std::atoi(argv[i]);
      std::printf("%s%d:%d", i > 2 ? " " : "", vk, (vcl::GetAsyncKeyState(vk) & 0x8000) ? 1 : 0);
    }
    std::printf("\n");
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "count") == 0) {
    // One input update: every code asked for at once, as the input component does.
    vcl::CurrentKeyState().IsKeyDown(argc > 2 ? std::atoi(argv[2]) : 0);  // connects
    std::this_thread::sleep_for(std::chrono::milliseconds(5));            // another moment
    const long before = vcl::KeyMapQueries();
    for (int i = 2; i < argc; ++i) vcl::GetAsyncKeyState(std::atoi(argv[i]));
    std::printf("queries %ld\n", vcl::KeyMapQueries() - before);
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "wait") == 0) {
    using namespace std::chrono;
    const int vk = std::atoi(argv[2]);
    const auto deadline = steady_clock::now() + milliseconds(std::atoi(argv[3]));
    vcl::CurrentKeyState().IsKeyDown(vk);  // connects before we say we are ready
    std::printf("ready\n");
    std::fflush(stdout);
    while (steady_clock::now() < deadline) {
      if (vcl::CurrentKeyState().IsKeyDown(vk)) {
        const auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
        std::printf("seen %lld\n", static_cast<long long>(ns));
        return 0;
      }
    }
    std::printf("timeout\n");
    return 1;
  }
  std::fprintf(stderr, "usage: keystate_probe state VK... | wait VK TIMEOUT_MS\n");
  return 2;
}
