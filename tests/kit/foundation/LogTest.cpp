#include "kit/foundation/Log.h"

#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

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

TEST(LogTest, DebugLinesStayOffStderr)
{
    // stderr goes to a file for the two lines.
    char path[] = "/tmp/quillmark-log-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    dup2(file, STDERR_FILENO);
    kit::logDebug(QStringLiteral("Freeing document Summer"));
    kit::log(QStringLiteral("a plain line"));
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    QFile written(QString::fromLatin1(path));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    close(file);
    unlink(path);
    EXPECT_TRUE(text.contains("a plain line"));
    EXPECT_FALSE(text.contains("Freeing document"));
    // A sink still takes them, as it takes every line.
    QStringList lines;
    kit::LogSink previous = kit::setLogSink([&](const QString& line) { lines << line; });
    kit::logDebug(QStringLiteral("netServiceBrowserDidStopSearch"));
    kit::setLogSink(previous);
    EXPECT_EQ(lines, QStringList{QStringLiteral("netServiceBrowserDidStopSearch")});
}
