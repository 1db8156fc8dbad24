// The process-wide source of seeds for random generators. Code that wants
// random numbers keeps its own generator and seeds it from here, so that no
// two users share or reseed one generator and tests can make the draws
// repeatable by putting in their own source.
#pragma once

#include <cstdint>
#include <functional>

namespace kit {

class SeedSource {
public:
    // A fresh seed: from the installed source, else from a process-wide
    // generator seeded once from the system's entropy. Thread-safe.
    static std::uint64_t nextSeed();
    // Replaces the source (an empty function restores the default).
    static void setSource(std::function<std::uint64_t()> source);
};

} // namespace kit
