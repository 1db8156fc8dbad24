/*
 * Serves draws from one shared State behind its lock: queued test values go first, then the
 * engine, which next() seeds from the clock if nothing has seeded it yet. seed() restarts the
 * engine and the draw count but leaves queued values in place.
 */
#include "kit/foundation/Random.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <random>

namespace kit {

namespace {

struct State {
    // Recursive, since next() calls seed() and nextSeed() calls next() with the lock already held;
    // a plain mutex would deadlock there.
    std::recursive_mutex lock;
    std::mt19937 engine;
    bool seeded = false;
    uint64_t draws = 0;
    std::deque<long> script;
};

State& state()
{
    static State s;
    return s;
}

} // namespace

void Random::seed(uint32_t value)
{
    State& s = state();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.engine.seed(value);
    s.seeded = true;
    s.draws = 0;
}

long Random::next()
{
    State& s = state();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // A scripted value counts as a draw but neither seeds nor advances the engine.
    if (!s.script.empty()) {
        ++s.draws;
        const long value = s.script.front() & kMax;
        s.script.pop_front();
        return value;
    }
    if (!s.seeded) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        seed(uint32_t(std::chrono::duration_cast<std::chrono::seconds>(now).count()));
    }
    ++s.draws;
    // The engine gives 32 bits; the top 31 keep random()'s range.
    return long(s.engine() >> 1);
}

uint64_t Random::nextSeed()
{
    // Held across both draws, so that no other thread's draw falls between them. Draws of 1 and
    // then 2 give 2^31 + 2.
    std::lock_guard<std::recursive_mutex> guard(state().lock);
    const uint64_t high = uint64_t(next());
    return (high << 31) | uint64_t(next());
}

bool Random::isSeeded()
{
    std::lock_guard<std::recursive_mutex> guard(state().lock);
    return state().seeded;
}

void Random::scriptForTesting(const std::vector<long>& values)
{
    std::lock_guard<std::recursive_mutex> guard(state().lock);
    state().script.assign(values.begin(), values.end());
}

void Random::resetForTesting()
{
    std::lock_guard<std::recursive_mutex> guard(state().lock);
    state().script.clear();
    state().seeded = false;
    state().draws = 0;
}

uint64_t Random::drawCount()
{
    std::lock_guard<std::recursive_mutex> guard(state().lock);
    return state().draws;
}

} // namespace kit
