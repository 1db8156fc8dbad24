#include "kit/foundation/Log.h"

#include <gtest/gtest.h>

TEST(LogTest, SinkCapturesLinesAndRestores)
{
    QStringList lines;
    kit::LogSink previous = kit::setLogSink([&](const QString& line) { lines << line; });
    kit::log("Recovering quillmark design: %s %n");
    kit::log(QStringLiteral("caf\u00e9"));
    kit::LogSink mine = kit::setLogSink(previous);
    ASSERT_TRUE(mine);
    EXPECT_EQ(lines, (QStringList{"Recovering quillmark design: %s %n", QStringLiteral("caf\u00e9")}));
    // With the default restored, lines no longer reach the sink (and a
    // format-like line does not crash the system log path).
    kit::log("%s%s%s%n");
    EXPECT_EQ(lines.size(), 2);
}
