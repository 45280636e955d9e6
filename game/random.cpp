/*
 * Turns one 32-bit seed into a repeatable sequence: setting the same seed replays the same draws.
 */
#include "game/random.h"

#include "vcl/clock.h"

namespace tuvane {

namespace {
std::uint32_t seed_value = 0;
}

void set_random_seed(std::uint32_t seed) { seed_value = seed; }
std::uint32_t random_seed() { return seed_value; }

void randomize() { seed_value = static_cast<std::uint32_t>(vcl::CurrentClock().TimeOfDayMs()); }

std::int32_t Random(std::int32_t n) {
  seed_value = seed_value * 134775813u + 1u;
  const std::uint64_t bound = static_cast<std::uint32_t>(n);
  // The high half of the product scales the seed: 0x80000000 with n = 6 gives 3.
  return static_cast<std::int32_t>((static_cast<std::uint64_t>(seed_value) * bound) >> 32);
}

}  // namespace tuvane
