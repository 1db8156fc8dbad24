// The process-wide generator: seeds for generators of one's own come from it,
// repeat with its seed, and draws from several threads are all counted.
#include "kit/foundation/Random.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class RandomTest : public ::testing::Test {
protected:
    // The generator's state belongs to the whole process, so a seed or script left by one case
    // would reach the next without this reset.
    void TearDown() override { kit::Random::resetForTesting(); }
};

TEST_F(RandomTest, SeedIsTwoDrawsSideBySide)
{
    struct Case {
        std::vector<long> draws;
        uint64_t seed;
    };
    // The first draw is the upper part of the seed, shifted up by 31 bits, and the second is the
    // lower part: {1, 0} gives 2^31 and {0, 1} gives 1. The last row fills all 62 bits.
    const Case cases[] = {
        {{0, 0}, 0},
        {{0, 1}, 1},
        {{1, 0}, uint64_t(1) << 31},
        {{kit::Random::kMax, kit::Random::kMax}, (uint64_t(1) << 62) - 1},
    };
    for (const Case& c : cases) {
        kit::Random::scriptForTesting(c.draws);
        EXPECT_EQ(kit::Random::nextSeed(), c.seed);
    }
    // Loading a script does not restart the count: four cases of two draws each leave 8.
    EXPECT_EQ(kit::Random::drawCount(), 2u * std::size(cases));
}

TEST_F(RandomTest, SeedingRepeatsTheSeeds)
{
    kit::Random::seed(99);
    const uint64_t first = kit::Random::nextSeed();
    const uint64_t second = kit::Random::nextSeed();
    EXPECT_NE(first, second);
    kit::Random::seed(99);
    EXPECT_EQ(kit::Random::nextSeed(), first);
    EXPECT_EQ(kit::Random::nextSeed(), second);
}

TEST_F(RandomTest, UnseededSeedsItselfOnce)
{
    // isSeeded has to be read before the draw, since nextSeed seeds an unseeded generator itself.
    kit::Random::resetForTesting();
    EXPECT_FALSE(kit::Random::isSeeded());
    kit::Random::nextSeed();
    EXPECT_TRUE(kit::Random::isSeeded());
}

TEST_F(RandomTest, DrawsFromSeveralThreadsAreAllCounted)
{
    kit::Random::seed(5);
    constexpr int kThreads = 4;
    constexpr int kDraws = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < kDraws; ++i) {
                const long v = kit::Random::next();
                if (v < 0 || v > kit::Random::kMax)
                    ADD_FAILURE() << v;
            }
        });
    for (std::thread& t : threads)
        t.join();
    // Read after the joins, when 4 * 5000 = 20000 draws are done. An update lost between threads
    // would leave it lower.
    EXPECT_EQ(kit::Random::drawCount(), uint64_t(kThreads) * kDraws);
}

} // namespace
