// One process-wide generator of 31-bit random numbers (0 ... 2^31 - 1), the
// range random() gives. It is seeded once from the time on first use and
// never touches the C library's generator, so nothing else in the process
// (or a plug-in) can disturb or predict its sequence. Tests seed it.
//
// Code that draws many numbers of its own (a montage scattering pictures)
// keeps its own generator seeded with nextSeed(), so that it never reseeds
// or disturbs this one, and seeding this one makes it repeatable too.
// Thread-safe.
#pragma once

#include <cstdint>
#include <vector>

namespace kit {

class Random {
public:
    static constexpr long kMax = 0x7fffffffL;

    // The next value, seeding from the time first when not yet seeded.
    static long next();
    // A 62-bit seed for a generator of one's own: two draws.
    static uint64_t nextSeed();
    // Seeds the generator (tests, benchmarks); later calls continue from it.
    static void seed(uint32_t seed);
    // Whether it has been seeded (by next() or seed()).
    static bool isSeeded();
    // Forgets the seed, so that the next draw seeds from the time (tests).
    static void resetForTesting();
    // Tests: the next draws answer these values (each masked to 31 bits) in
    // order before the generator is used again.
    static void scriptForTesting(const std::vector<long>& values);
    // How many values have been drawn since the last seed (tests).
    static uint64_t drawCount();
};

} // namespace kit
