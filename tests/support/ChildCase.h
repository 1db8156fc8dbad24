// A test case run again in a child process of the same test executable, for
// what only a real process can show (signals, exit statuses). The parent
// starts the child case with the environment variable QMTEST_CHILD set to a
// folder of its own tree; the child case skips itself when run on its own.
#pragma once

#include <QProcess>
#include <QString>
#include <memory>

namespace qmtest {

// The folder the parent handed over, or empty when this is no child run.
QString childFolder();

class ChildCase {
public:
    // Starts `testName` ("Suite.Case") with QMTEST_CHILD=folder.
    ChildCase(const QString& testName, const QString& folder);
    ~ChildCase();
    // Waits until the child printed `line` on its own line to stdout.
    bool waitForLine(const QString& line, int timeoutMs = 30000);
    // Sends a signal to the child.
    void signal(int signal);
    // Waits for the end; true when it ended within the time.
    bool waitForExit(int timeoutMs = 30000);
    // Normal exits answer the status; deaths by a signal 128 + the signal.
    int exitStatus() const;
    QString output() const { return output_; }

private:
    std::unique_ptr<QProcess> process_;
    QString output_;
};

// For the child: prints the line to stdout at once.
void tellParent(const QString& line);

} // namespace qmtest
