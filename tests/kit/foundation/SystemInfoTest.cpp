/*
 * Checks that dotted version text is packed into a number, and that an environment variable in the
 * same form replaces the default system version, with a log sink collecting any complaint.
 */
#include "kit/foundation/SystemInfo.h"

#include "kit/foundation/Log.h"

#include <QStringList>
#include <gtest/gtest.h>

using kit::SystemInfo;

TEST(SystemInfo, ReadsDottedVersions)
{
    struct Case {
        const char* text;
        std::optional<uint16_t> version;
    };
    // The number holds two decimal digits of major version, then one digit each for minor and
    // patch, written as hex digits: 9.2.2 gives 0x0922, and 10.15 gives 0x1090 because 15 is
    // capped at 9. A major of 0 or above 99 is rejected, not capped.
    const std::vector<Case> cases = {
        {"10.4", 0x1040},   {"10.4.0", 0x1040},  {"10.3.9", 0x1039}, {"10.2", 0x1020},
        {"10.5.8", 0x1058}, {"10", 0x1000},      {" 10.3 ", 0x1030}, {"10.4.11", 0x1049}, // parts capped at 9
        {"10.15", 0x1090},  {"9.2.2", 0x0922},   {"11.0", 0x1100},   {"99.9.9", 0x9999},
        {"", std::nullopt}, {"abc", std::nullopt}, {"10.", std::nullopt}, {".4", std::nullopt},
        {"10..4", std::nullopt}, {"10.4.1.1", std::nullopt}, {"-10.4", std::nullopt}, {"+10.4", std::nullopt},
        {"10.-4", std::nullopt}, {"0.4", std::nullopt},  {"100.4", std::nullopt}, {"10.4b", std::nullopt},
        {"0x1040", std::nullopt}, {"10.99999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SystemInfo::versionFromString(QString::fromLatin1(c.text)), c.version);
    }
}

TEST(SystemInfo, TheEnvironmentOverridesTheReportedVersion)
{
    QStringList lines;
    kit::LogSink previous = kit::setLogSink([&](const QString& line) { lines << line; });

    qunsetenv(SystemInfo::kVersionVariable);
    EXPECT_EQ(SystemInfo::systemVersion(), SystemInfo::kDefaultSystemVersion);
    EXPECT_GE(SystemInfo::systemVersion(), 0x1040); // the platform meets 10.4

    qputenv(SystemInfo::kVersionVariable, "10.3.9");
    EXPECT_EQ(SystemInfo::systemVersion(), 0x1039);
    qputenv(SystemInfo::kVersionVariable, "10.5");
    EXPECT_EQ(SystemInfo::systemVersion(), 0x1050);
    EXPECT_TRUE(lines.isEmpty());

    // A malformed value is ignored, and said so once.
    qputenv(SystemInfo::kVersionVariable, "tiger");
    EXPECT_EQ(SystemInfo::systemVersion(), SystemInfo::kDefaultSystemVersion);
    EXPECT_EQ(SystemInfo::systemVersion(), SystemInfo::kDefaultSystemVersion);
    EXPECT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.value(0).contains("tiger"));

    qunsetenv(SystemInfo::kVersionVariable);
    // The test's sink writes to the local list, so the previous sink must be back before that list
    // goes out of scope.
    kit::setLogSink(previous);
}
