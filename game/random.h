#pragma once
// The game's one random-number generator: a linear congruential generator, seeded once.
#include <cstdint>

namespace tuvane {

// Seeds the generator.
void set_random_seed(std::uint32_t seed);
std::uint32_t random_seed();
// Seeds it from the time of day.
void randomize();
// A whole number from 0 to n - 1; 0 for n = 0 or 1; a negative n is taken as 2^32 + n.
std::int32_t Random(std::int32_t n);

}  // namespace tuvane
