/*
 * Checks host reachability answers in two ways: through a replaceable override that sees each host
 * name, and through the default path for names of the local machine.
 */
#include "kit/net/Reachability.h"
#include "support/TestEnv.h"

namespace {

TEST(ReachabilityTest, TheOverrideAnswersPerHost)
{
    QStringList asked;
    kit::net::Reachability::setOverride([&](const QString& host) {
        asked << host;
        return host != "down.invalid";
    });
    EXPECT_TRUE(kit::net::Reachability::isReachable("up.invalid"));
    EXPECT_FALSE(kit::net::Reachability::isReachable("down.invalid"));
    EXPECT_EQ(asked, (QStringList{"up.invalid", "down.invalid"}));
    // The override captures the local list by reference, so it has to be gone before this test
    // returns.
    kit::net::Reachability::setOverride({});
    // Without the override the platform answers (reachable when it cannot
    // tell); asking must not fail.
    (void)kit::net::Reachability::isReachable("example.invalid");
}

TEST(ReachabilityTest, ThisMachineIsAlwaysReachable)
{
    for (const char* host : {"127.0.0.1", "::1", "localhost", "LOCALHOST"})
        EXPECT_TRUE(kit::net::Reachability::isReachable(QString::fromLatin1(host))) << host;
}

} // namespace
