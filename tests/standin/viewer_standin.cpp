// Stands in for the book viewer in the launcher's tests: runs for about 300 ms and ends.
#include <chrono>
#include <thread>

int main() {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return 0;
}
