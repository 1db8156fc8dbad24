/*
 * Hands out 64-bit seeds under one mutex, from the installed function if there is one, else from a
 * single Mersenne Twister.
 */
#include "kit/foundation/SeedSource.h"

#include <mutex>
#include <random>

namespace kit {

namespace {

struct State {
    std::mutex lock;
    std::function<std::uint64_t()> source;
    std::mt19937_64 generator{std::random_device{}()};
};

State& state()
{
    static State s;
    return s;
}

} // namespace

std::uint64_t SeedSource::nextSeed()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // Runs with the lock held, so a source must not call back into SeedSource.
    if (s.source)
        return s.source();
    return s.generator();
}

void SeedSource::setSource(std::function<std::uint64_t()> source)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.source = std::move(source);
}

} // namespace kit
