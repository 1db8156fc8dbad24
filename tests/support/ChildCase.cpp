/*
 * Runs one test case in a second copy of this executable and follows it through its standard
 * output. The child reports with tellParent; waitForLine and waitForExit append what arrived to
 * output_, so earlier lines still count. exitStatus is meaningful once the child has ended.
 */
#include "support/ChildCase.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>

namespace qmtest {

namespace {
constexpr char kChildVariable[] = "QMTEST_CHILD";
}

QString childFolder()
{
    return qEnvironmentVariable(kChildVariable);
}

ChildCase::ChildCase(const QString& testName, const QString& folder) : process_(std::make_unique<QProcess>())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), folder);
    process_->setProcessEnvironment(env);
    // Only stderr passes straight through; stdout stays in the pipe for waitForLine to read.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + testName});
}

ChildCase::~ChildCase()
{
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished();
    }
}

bool ChildCase::waitForLine(const QString& line, int timeoutMs)
{
    return waitUntil(
        [&] {
            output_ += QString::fromUtf8(process_->readAllStandardOutput());
            // The child's end also stops the wait, so an early death does not cost the whole
            // timeout; the search after the wait tells the two cases apart.
            return output_.split(QLatin1Char('\n')).contains(line) || process_->state() == QProcess::NotRunning;
        },
        timeoutMs)
           && output_.split(QLatin1Char('\n')).contains(line);
}

void ChildCase::signal(int signal)
{
    // The id is 0 when no child runs, and kill with 0 would signal the test's own process group.
    if (process_->processId() > 0)
        ::kill(pid_t(process_->processId()), signal);
}

bool ChildCase::waitForExit(int timeoutMs)
{
    const bool ended = process_->waitForFinished(timeoutMs);
    output_ += QString::fromUtf8(process_->readAllStandardOutput());
    return ended;
}

int ChildCase::exitStatus() const
{
    // QProcess reports a death by a signal as a crash with the signal as
    // the code.
    if (process_->exitStatus() == QProcess::CrashExit)
        return 128 + process_->exitCode();
    return process_->exitCode();
}

void tellParent(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    // Stdout into a pipe is buffered in blocks; without the flush the line could stay unseen until
    // exit.
    std::fflush(stdout);
}

} // namespace qmtest
