#include "kit/foundation/Random.h"

#include <chrono>
#include <deque>
#include <random>

namespace kit {

namespace {

struct State {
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
    s.engine.seed(value);
    s.seeded = true;
    s.draws = 0;
}

long Random::next()
{
    State& s = state();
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

bool Random::isSeeded()
{
    return state().seeded;
}

void Random::scriptForTesting(const std::vector<long>& values)
{
    state().script.assign(values.begin(), values.end());
}

void Random::resetForTesting()
{
    state().script.clear();
    state().seeded = false;
    state().draws = 0;
}

uint64_t Random::drawCount()
{
    return state().draws;
}

} // namespace kit
