// Exporting 50 designs to PDF through the session bus, the way a user's
// script does it: a shell loop of gdbus calls against the running
// application (the built quillmark, started on a private session bus and the
// offscreen platform, in a home of its own whose library holds the 50
// designs). Against the same 50 exports called in this process on the same
// designs read from the same library, the work itself; and the same calls
// to the running application from one client connection, which leaves out
// the start of a gdbus program per call. Prints the ratios (median, min,
// max of interleaved rounds) and the time a script waits per export.
#include "kit/foundation/Bundle.h"
#include "kit/foundation/PropertyList.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignElement.h"
#include "printing/WFExportController.h"
#include "shell/QBiAppDocumentController.h"
#include "shell/QBiAppScriptSuite.h"
#include "shell/QBiAppShellServices.h"

#include "bench/RatioReporter.h"
#include "support/PrivateBus.h"
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int kDesigns = 50;
// Limits a single bus call as well as each wait for the application to start, answer or end.
constexpr int kWaitMs = 60000;

// Gives "Design 00" to "Design 49". The library folders, the list file, the in-process designs and
// the object paths all derive from this name, so it has to be the same everywhere.
QString designName(int i) { return QStringLiteral("Design %1").arg(i, 2, 10, QLatin1Char('0')); }

// Disc labels with a few shapes each, as simple designs are.
QByteArray designXml(int i)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE QuillmarkDoc SYSTEM \"quillmarkdoc.dtd\">\n<Design version=\"2.0\">\n"
                     "<DesignElement type=\"Disc\" background=\"1.00, 1.00, 1.00, 1.00\" core=\"FALSE\">\n";
    for (int k = 0; k < 6; ++k) {
        // The third component falls with k and with the last digit of i. At its lowest, k = 5 and
        // i = 9, it is 1 - 0.5 - 0.09 = 0.41, so it stays between 0 and 1. Designs whose numbers
        // end in the same digit have the same content.
        const QByteArray colour = QByteArray::number(0.1 * k, 'f', 2) + ", 0.50, "
                                  + QByteArray::number(1.0 - 0.1 * k - 0.01 * (i % 10), 'f', 2) + ", 1.00";
        const QByteArray fill = k != 3 ? " fill=\"TRUE\"" : "";
        // Odd k gives ovals and even k rectangles, three of each. The oval with k = 3 is the one
        // shape without a fill.
        if (k % 2)
            xml += "<QBOvalItem x=\"" + QByteArray::number(20 + 40 * k) + ".00\" y =\"60.00\" w=\"50.00\" h=\"80.00\" "
                   "layer=\"1\" color=\"" + colour + "\"" + fill + "/>\n";
        else
            xml += "<QBRectItem x=\"30.00\" y =\"" + QByteArray::number(20 + 45 * k) + ".00\" w=\"260.00\" h=\"30.00\" "
                   "layer=\"1\" color=\"" + colour + "\"" + fill + "/>\n";
    }
    xml += "</DesignElement>\n</Design>\n";
    return xml;
}

// A home whose library holds the 50 designs, with the list the application
// reads at start-up.
struct Home {
    QTemporaryDir dir;
    bool ok = false;

    Home()
    {
        if (!dir.isValid())
            return;
        // Comes before the design paths are asked for, so that they are worked out with the
        // environment of this home.
        point();
        ok = true;
        QVariantList names;
        // Stops at the first design that cannot be written, and ok then stays false for main() to
        // see.
        for (int i = 0; ok && i < kDesigns; ++i) {
            const QString package = QBDesignDocument::computedFilenameWithName(designName(i));
            QFile file(package + QStringLiteral("/data.xml"));
            ok = QDir().mkpath(package) && file.open(QIODevice::WriteOnly) && file.write(designXml(i)) > 0;
            names.append(designName(i));
        }
        // The list is written only when every design is on disk, so it does not name a design that
        // is absent.
        ok = ok && kit::PropertyList::writeFile(dataHome() + QStringLiteral("/quillmark/docsfolders.plist"), names);
    }
    // Used both for the environment variable and for the path of the list file, which must point
    // to the same place.
    QString dataHome() const { return dir.filePath(QStringLiteral("data")); }
    // This process's library and settings are the home's.
    void point() const
    {
        // Processes started later inherit these variables, so the application and the shell loop
        // see the same home. That is why the home has to be made before the Fixture.
        qputenv("HOME", dir.path().toUtf8());
        qputenv("XDG_DATA_HOME", dataHome().toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    }
};

// Looks beside this benchmark's own executable. applicationDirPath() needs the application object,
// so this can be called only after main() has made it.
QString applicationProgram()
{
    QDir dir(QCoreApplication::applicationDirPath());
    return dir.absoluteFilePath(QStringLiteral("quillmark"));
}

// Holds both sides of the comparison: the designs loaded in this process and the running
// application. The constructor stops at the first failure and leaves the reason in error, which
// must be checked before any export. The destructor runs in that case too and ends the application
// if it was started.
struct Fixture {
    QTemporaryDir out;
    QProcess application;
    QString busName;
    QString rootPath;
    QStringList elementPaths;
    QString error;
    // The in-process side: the same designs read from the library.
    std::unique_ptr<QBiAppDocumentController> controller;
    QBiAppShellServices services;
    std::vector<std::shared_ptr<QBDesignDocument>> designs;

    Fixture()
    {
        busName = kit::Bundle::mainBundle()->bundleIdentifier();
        rootPath = QBiAppScriptSuite::rootPathFor(busName);
        // The name goes into the path as the hex of its UTF-8 bytes, because a D-Bus object path
        // may not contain a space: "Design 00" becomes 44657369676e203030. The last part picks
        // element 0, the same one that exportInProcess() takes with front().
        for (int i = 0; i < kDesigns; ++i)
            elementPaths << rootPath + QStringLiteral("/orderedDocuments_n")
                                + QString::fromLatin1(designName(i).toUtf8().toHex())
                                + QStringLiteral("/designElementsAsArray_i0");

        WFExportController::install();
        controller = std::make_unique<QBiAppDocumentController>();
        QBShellServices::setShared(&services);
        for (int i = 0; i < kDesigns; ++i) {
            auto design = std::make_shared<QBDesignDocument>();
            design->setName(designName(i));
            design->loadIfNecessary();
            // A design without elements is refused here, so exportInProcess() may call front()
            // without checking.
            if (!design->loadedFromFile() || design->designElementsAsArray().empty()) {
                error = QStringLiteral("a design of the library could not be read");
                return;
            }
            designs.push_back(design);
        }

        // The running application, on this run's bus and the offscreen
        // platform, in the same home.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("QUILLMARK_NONINTERACTIVE"));
        application.setProcessEnvironment(environment);
        application.setProgram(applicationProgram());
        // Nobody reads the application's output, so it is discarded rather than collected in this
        // process.
        application.setStandardOutputFile(QProcess::nullDevice());
        application.setStandardErrorFile(QProcess::nullDevice());
        application.start();
        if (!application.waitForStarted(kWaitMs)) {
            error = QStringLiteral("%1 did not start").arg(applicationProgram());
            return;
        }
        if (!waitUntilItAnswers())
            error = QStringLiteral("the running application did not export through the bus");
    }
    ~Fixture()
    {
        // Asks the application to end and kills it only after a full wait; the second wait then
        // collects the killed process. After endedCleanly() has succeeded the process is no longer
        // running and the block is skipped.
        if (application.state() != QProcess::NotRunning) {
            application.terminate();
            if (!application.waitForFinished(kWaitMs))
                application.kill();
            application.waitForFinished(kWaitMs);
        }
        // The shared pointer refers to the services member, which is destroyed after this body, so
        // it is cleared first.
        QBShellServices::setShared(nullptr);
    }

    // Ends the application as part of the result: it counts as clean only if it stops in time,
    // does not crash and returns 0. The exit status is read only once the process has finished.
    bool endedCleanly()
    {
        application.terminate();
        return application.waitForFinished(kWaitMs) && application.exitStatus() == QProcess::NormalExit
               && application.exitCode() == 0;
    }

    // Until the application owns its name and has read its library: every
    // design exported once (which also reads each one, as a script's first
    // run does before the rounds).
    bool waitUntilItAnswers()
    {
        // One clock for both loops below, so the time spent waiting for the name also counts
        // against the exports.
        QElapsedTimer waited;
        waited.start();
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Without a bus connection interface() is null, which counts as not registered yet. If the
        // application has already ended, the wait stops at once instead of using up its time.
        while (!(bus.interface() && bus.interface()->isServiceRegistered(busName))) {
            if (waited.elapsed() > kWaitMs || application.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(5);
        }
        // One failed call makes the whole attempt fail, and the next attempt starts again from the
        // first design. The prefix keeps these files apart from those of the timed runs.
        while (!exportFromOneClient(QStringLiteral("warm"))) {
            if (waited.elapsed() > kWaitMs || application.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    // The shell loop a user writes, against the running application.
    bool exportThroughTheBus()
    {
        QProcess shell;
        shell.setProgram(QStringLiteral("/bin/sh"));
        // With sh -c the first argument after the script becomes $0. The word "loop" takes that
        // place, so that "$@" holds the element paths and nothing else. The bus name and the
        // output directory come through the environment, so they need no quoting inside the
        // script. The first gdbus call that fails ends the loop with status 1.
        QStringList arguments{QStringLiteral("-c"),
                              QStringLiteral("i=0; for p in \"$@\"; do i=$((i+1)); "
                                             "gdbus call --session --dest \"$BUS\" --object-path \"$p\" "
                                             "--method \"$BUS.QBDesignElement.Export\" \"$OUT/bus-$i.pdf\" "
                                             "\"{'format': <'QMk1'>}\" >/dev/null || exit 1; done"),
                              QStringLiteral("loop")};
        arguments << elementPaths;
        shell.setArguments(arguments);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("BUS"), busName);
        environment.insert(QStringLiteral("OUT"), out.path());
        shell.setProcessEnvironment(environment);
        shell.start();
        // True only if the loop finished within 120 seconds, was not killed by a signal and
        // returned 0.
        return shell.waitForFinished(120000) && shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
    }

    // The same calls to the running application from one client connection.
    bool exportFromOneClient(const QString& prefix = QStringLiteral("client"))
    {
        // A connection of its own, separate from the shared session bus connection. It is opened
        // and closed in each run, so that cost is part of the measured time, but only once for the
        // 50 calls.
        QDBusConnection client = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                                               QStringLiteral("bench-client"));
        bool ok = client.isConnected();
        for (int i = 0; ok && i < kDesigns; ++i) {
            QDBusMessage call = QDBusMessage::createMethodCall(busName, elementPaths[i],
                                                               busName + QStringLiteral(".QBDesignElement"),
                                                               QStringLiteral("Export"));
            // The map travels as a dictionary of strings to variants, the same form that the shell
            // loop writes out by hand for gdbus. Files are numbered from 1, as they are there.
            call.setArguments({out.filePath(QStringLiteral("%1-%2.pdf").arg(prefix).arg(i + 1)),
                               QVariantMap{{QStringLiteral("format"), QStringLiteral("QMk1")}}});
            // Blocks until the reply comes, without running an event loop. An error or a timeout
            // arrives as a message of another type, which clears ok and ends the loop.
            const QDBusMessage reply = client.call(call, QDBus::Block, kWaitMs);
            ok = reply.type() == QDBusMessage::ReplyMessage;
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("bench-client"));
        return ok;
    }

    // Calls the export handler directly on the designs loaded by the constructor, with neither a
    // bus nor a second process between. The first export that is refused ends the run.
    bool exportInProcess()
    {
        for (int i = 0; i < kDesigns; ++i) {
            QBDesignElement::ExportArguments args;
            args.element = designs[size_t(i)]->designElementsAsArray().front();
            args.toFile = out.filePath(QStringLiteral("own-%1.pdf").arg(i + 1));
            args.format = QBDesignElement::kScriptExportPDF;
            if (!args.element->handleExportCommand(args))
                return false;
        }
        return true;
    }
};

// The way for the benchmark functions to reach the fixture that main() owns. It is valid only
// while the rounds run.
Fixture* gFixture = nullptr;

void BM_ExportInProcess(benchmark::State& state)
{
    for (auto _ : state)
        if (!gFixture->exportInProcess())
            state.SkipWithError("an in-process export failed");
}
void BM_ExportThroughTheBus(benchmark::State& state)
{
    for (auto _ : state)
        if (!gFixture->exportThroughTheBus())
            state.SkipWithError("the shell loop failed");
}

void BM_ExportFromOneClient(benchmark::State& state)
{
    for (auto _ : state)
        if (!gFixture->exportFromOneClient())
            state.SkipWithError("a call from the client failed");
}

BENCHMARK(BM_ExportInProcess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportFromOneClient)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportThroughTheBus)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The session bus of this process, of the application and of the shell
    // loop.
    qmtest::PrivateBus bus;
    // Has to come before the first use of sessionBus(), which connects to the address it finds
    // then and keeps that connection. exportFromOneClient() takes the address from the same
    // environment.
    bus.activate();
    QApplication app(argc, argv);
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    // Checked before the library is made and the application started, so a machine without the
    // tools gets a plain message and status 1.
    if (!bus.isRunning() || QStandardPaths::findExecutable(QStringLiteral("gdbus")).isEmpty()) {
        std::fprintf(stderr, "dbus-daemon and gdbus are needed (scripts/install-deps.sh)\n");
        return 1;
    }
    if (!QFileInfo(applicationProgram()).isExecutable()) {
        std::fprintf(stderr, "%s is missing: build the quillmark target\n", qPrintable(applicationProgram()));
        return 1;
    }
    // A home of its own: the library is made there.
    Home home;
    if (!home.ok) {
        std::fprintf(stderr, "the library could not be made\n");
        return 1;
    }
    int status = 0;
    {
        // The inner block makes the fixture end before the home, the application object and the
        // bus. The running application is thus stopped while its library and its bus still exist.
        // The early return below also passes through the destructor.
        Fixture fixture;
        if (!fixture.error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(fixture.error));
            return 1;
        }
        gFixture = &fixture;
        std::printf("the running application: %s, on a private session bus, offscreen\n",
                    qPrintable(applicationProgram()));
        rounds.run({"BM_ExportInProcess", "BM_ExportThroughTheBus", "BM_ExportFromOneClient"});
        rounds.printRatio("50 exports by a shell loop of gdbus to the running application / in-process",
                          "BM_ExportThroughTheBus", "BM_ExportInProcess");
        rounds.printRatio("50 exports from one bus client to the running application / in-process",
                          "BM_ExportFromOneClient", "BM_ExportInProcess");
        // Each median covers all 50 exports in seconds. A median of 2.5 s therefore prints as 2.5
        // * 1000 / 50 = 50 ms per export.
        std::printf("per export (medians): shell loop %.1f ms, one client %.1f ms, in-process %.1f ms\n",
                    rounds.secondsSpread("BM_ExportThroughTheBus").median * 1e3 / kDesigns,
                    rounds.secondsSpread("BM_ExportFromOneClient").median * 1e3 / kDesigns,
                    rounds.secondsSpread("BM_ExportInProcess").median * 1e3 / kDesigns);
        // Both ways wrote the same kind of file.
        const QFileInfo own(fixture.out.filePath(QStringLiteral("own-%1.pdf").arg(kDesigns)));
        const QFileInfo viaBus(fixture.out.filePath(QStringLiteral("bus-%1.pdf").arg(kDesigns)));
        std::printf("sizes: in-process %lld bytes, through the bus %lld bytes\n", static_cast<long long>(own.size()),
                    static_cast<long long>(viaBus.size()));
        // File number 50 is the last one either way writes, so its presence shows that the run got
        // to the end of the list.
        if (!own.isFile() || !viaBus.isFile())
            status = 1;
        // Done after the rounds and the size check, since no export through the bus is possible
        // once the application has ended.
        if (!fixture.endedCleanly()) {
            std::fprintf(stderr, "the application did not end cleanly\n");
            status = 1;
        }
        gFixture = nullptr;
    }
    benchmark::Shutdown();
    // A failure in the rounds gives 1 by itself; otherwise the result of the file and shutdown
    // checks decides.
    return rounds.failed() ? 1 : status;
}
