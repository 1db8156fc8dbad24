// Exporting 50 designs to PDF through the session bus, the way a user's
// script does it (a shell loop of gdbus calls against the running copy's
// scripting objects), against the same 50 exports called in-process; and
// the same calls from one client connection, which leaves out the start of
// a gdbus program per call. The bus is a private dbus-daemon of this run;
// the library lives in a temporary home. Prints the ratios (median, min,
// max of interleaved rounds).
#include "kit/foundation/Paths.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignElement.h"
#include "model/QBOvalItem.h"
#include "model/QBRectItem.h"
#include "printing/WFExportController.h"
#include "shell/QBiAppDocumentController.h"
#include "shell/QBiAppListController.h"
#include "shell/QBiAppScriptSuite.h"
#include "shell/QBiAppShellServices.h"

#include "bench/RatioReporter.h"
#include "support/PrivateBus.h"
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int kDesigns = 50;
const QString kBusName = QStringLiteral("org.quillmark.ScriptExportBench");

struct Fixture {
    QTemporaryDir out;
    std::unique_ptr<QBiAppDocumentController> controller;
    QBiAppShellServices services;
    std::vector<std::shared_ptr<QBDesignDocument>> designs;
    QStringList elementPaths;
    QString error;

    Fixture()
    {
        WFExportController::install();
        controller = std::make_unique<QBiAppDocumentController>();
        QBShellServices::setShared(&services);
        QBiAppListController& list = QBiAppListController::makeListController();
        QBiAppDocumentController::ensureBaseDirectoryExists();
        // Disc labels with a few shapes each, as simple designs are.
        for (int i = 0; i < kDesigns; ++i) {
            auto design = std::make_shared<QBDesignDocument>();
            design->setCurrentNthDesignElementNamed(QStringLiteral("Disc"), 0);
            for (int k = 0; k < 6; ++k) {
                std::shared_ptr<QBRectItem> item = k % 2 ? std::make_shared<QBOvalItem>(kit::Rect(20 + 40 * k, 60, 50, 80))
                                                         : std::make_shared<QBRectItem>(kit::Rect(30, 20 + 45 * k, 260, 30));
                item->setColor(kit::Color::calibratedRGB(0.1f * k, 0.5f, 1.0f - 0.1f * k));
                item->setFill(k != 3);
                design->currentObjectList().push_back(item);
            }
            const QString name = QStringLiteral("Design %1").arg(i, 2, 10, QLatin1Char('0'));
            list.addDocument(design, name, false, false);
            designs.push_back(design);
        }
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.registerService(kBusName) || !QBiAppScriptSuite::makeAvailable(kBusName, bus)) {
            error = QStringLiteral("the scripting objects could not be put on the bus");
            return;
        }
        const QString root = QBiAppScriptSuite::rootPath();
        for (const auto& design : designs)
            elementPaths << root + QStringLiteral("/orderedDocuments_n")
                                + QString::fromLatin1(design->displayName().toUtf8().toHex())
                                + QStringLiteral("/designElementsAsArray_i0");
    }
    ~Fixture()
    {
        QBiAppScriptSuite::withdraw();
        QBShellServices::setShared(nullptr);
    }

    // The shell loop a user writes; this process answers while it runs.
    bool exportThroughTheBus()
    {
        QProcess shell;
        shell.setProgram(QStringLiteral("/bin/sh"));
        QStringList arguments{QStringLiteral("-c"),
                              QStringLiteral("i=0; for p in \"$@\"; do i=$((i+1)); "
                                             "gdbus call --session --dest \"$BUS\" --object-path \"$p\" "
                                             "--method \"$BUS.QBDesignElement.Export\" \"$OUT/bus-$i.pdf\" "
                                             "\"{'format': <'QMk1'>}\" >/dev/null || exit 1; done"),
                              QStringLiteral("loop")};
        arguments << elementPaths;
        shell.setArguments(arguments);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("BUS"), kBusName);
        environment.insert(QStringLiteral("OUT"), out.path());
        shell.setProcessEnvironment(environment);
        QEventLoop loop;
        QObject::connect(&shell, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&shell, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        shell.start();
        loop.exec();
        return shell.state() == QProcess::NotRunning && shell.exitStatus() == QProcess::NormalExit
               && shell.exitCode() == 0;
    }

    // The same calls from one client connection of this process: what the
    // scripting objects cost without a program started per call.
    bool exportFromOneClient()
    {
        QDBusConnection client = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                                               QStringLiteral("bench-client"));
        bool ok = client.isConnected();
        for (int i = 0; ok && i < kDesigns; ++i) {
            QDBusMessage call = QDBusMessage::createMethodCall(kBusName, elementPaths[i],
                                                               kBusName + QStringLiteral(".QBDesignElement"),
                                                               QStringLiteral("Export"));
            call.setArguments({out.filePath(QStringLiteral("client-%1.pdf").arg(i + 1)),
                               QVariantMap{{QStringLiteral("format"), QStringLiteral("QMk1")}}});
            QDBusPendingCallWatcher watcher(client.asyncCall(call, 60000));
            QEventLoop loop;
            QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
            if (!watcher.isFinished())
                loop.exec();
            ok = !watcher.isError();
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("bench-client"));
        return ok;
    }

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
    // A home of its own: the library is made there.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    // The session bus of this process and of the shell loop.
    qmtest::PrivateBus bus;
    bus.activate();
    QApplication app(argc, argv);
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    if (!bus.isRunning() || QStandardPaths::findExecutable(QStringLiteral("gdbus")).isEmpty()) {
        std::fprintf(stderr, "dbus-daemon and gdbus are needed (scripts/install-deps.sh)\n");
        return 1;
    }
    int status = 0;
    {
        Fixture fixture;
        if (!fixture.error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(fixture.error));
            return 1;
        }
        gFixture = &fixture;
        rounds.run({"BM_ExportInProcess", "BM_ExportThroughTheBus", "BM_ExportFromOneClient"});
        rounds.printRatio("50 exports by a shell loop of gdbus / in-process", "BM_ExportThroughTheBus",
                          "BM_ExportInProcess");
        rounds.printRatio("50 exports from one bus client / in-process", "BM_ExportFromOneClient",
                          "BM_ExportInProcess");
        // Both ways wrote the same kind of file.
        const QFileInfo own(fixture.out.filePath(QStringLiteral("own-%1.pdf").arg(kDesigns)));
        const QFileInfo viaBus(fixture.out.filePath(QStringLiteral("bus-%1.pdf").arg(kDesigns)));
        std::printf("sizes: in-process %lld bytes, through the bus %lld bytes\n", static_cast<long long>(own.size()),
                    static_cast<long long>(viaBus.size()));
        if (!own.isFile() || !viaBus.isFile())
            status = 1;
        gFixture = nullptr;
    }
    QBiAppListController::resetForTesting();
    benchmark::Shutdown();
    return rounds.failed() ? 1 : status;
}
