// Start-up of the real application until its main window is shown, with a
// library of 0, 1,000 and 10,000 designs. The libraries are made once, in a
// tmpfs folder (QUILLMARK_BENCH_TMPFS_DIR, else /dev/shm): one design is saved
// through the model, its package copied for every design, and the library
// list written as the application writes it. Each start is a fresh process
// (the quillmark program beside this one) on the offscreen platform that quits
// as soon as its window has opened.
//
// Prints the ratios 1,000 designs / empty library and 10,000 / 1,000, the
// absolute start-up times, and the peak resident size of each start.
#include "kit/foundation/PropertyList.h"
#include "model/QBDesignDocument.h"
#include "model/QBImageItem.h"
#include "text/QBTextModelHooks.h"

#include "bench/RatioReporter.h"
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kSizes[] = {0, 1000, 10000};

QString memoryFolder()
{
    return qEnvironmentVariable("QUILLMARK_BENCH_TMPFS_DIR", QStringLiteral("/dev/shm"));
}

// A small real design: a few shapes and a text item, as a user's label has.
QByteArray sampleDataXml()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE QuillmarkDoc SYSTEM \"quillmarkdoc.dtd\">\n<Design version=\"2.0\">\n"
           "<DesignElement type=\"Disc\" background=\"1.00, 1.00, 1.00, 1.00\" core=\"FALSE\">\n"
           "<QBRectItem x=\"10.00\" y =\"12.50\" w=\"40.00\" h=\"30.00\" layer=\"1\" "
           "color=\"0.20, 0.40, 0.60, 1.00\" strokeWidth=\"1.00\"/>\n"
           "<QBOvalItem x=\"60.00\" y =\"40.00\" w=\"20.00\" h=\"20.00\" layer=\"0\" "
           "color=\"1.00, 0.00, 0.00, 1.00\" fill=\"TRUE\"/>\n"
           "<QBTextItem x=\"20.00\" y =\"20.00\" w=\"120.00\" h=\"40.00\" layer=\"1\">"
           "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}\\pard\\qc\\f0\\fs36 Summer trip}</QBTextItem>\n"
           "</DesignElement>\n</Design>\n";
}

bool copyFolder(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    const QDir source(from);
    for (const QFileInfo& entry : source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir() ? !copyFolder(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// One library of `designs` designs under its own HOME.
struct Library {
    explicit Library(int designs)
        : dir(memoryFolder() + QStringLiteral("/quillmark-startup-XXXXXX"))
    {
        const QByteArray home = qgetenv("HOME");
        const QByteArray data = qgetenv("XDG_DATA_HOME");
        const QByteArray config = qgetenv("XDG_CONFIG_HOME");
        point();
        const QString sample = QBDesignDocument::computedFilenameWithName(QStringLiteral("Sample"));
        QDir().mkpath(sample);
        {
            QFile file(sample + QStringLiteral("/data.xml"));
            ok = file.open(QIODevice::WriteOnly) && file.write(sampleDataXml()) > 0;
        }
        {
            // Saved once through the model, so the copies are what the
            // application itself writes.
            QBDesignDocument doc;
            doc.setName(QStringLiteral("Sample"));
            doc.loadIfNecessary();
            doc.updateChangeCount(kit::Document::ChangeDone);
            ok = ok && doc.loadedFromFile() && doc.saveDocument();
        }
        QVariantList names;
        for (int i = 0; ok && i < designs; ++i) {
            const QString name = QStringLiteral("Design %1").arg(i + 1, 5, 10, QLatin1Char('0'));
            ok = copyFolder(sample, QBDesignDocument::computedFilenameWithName(name));
            names.append(name);
        }
        QDir(sample).removeRecursively();
        ok = ok && kit::PropertyList::writeFile(dataHome() + QStringLiteral("/quillmark/docsfolders.plist"), names);
        qputenv("HOME", home);
        qputenv("XDG_DATA_HOME", data);
        qputenv("XDG_CONFIG_HOME", config);
    }

    QString dataHome() const { return dir.filePath(QStringLiteral("data")); }

    // Points this process's library at this one.
    void point() const
    {
        qputenv("HOME", dir.path().toUtf8());
        qputenv("XDG_DATA_HOME", dataHome().toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    }

    QTemporaryDir dir;
    bool ok = false;
};

std::map<int, Library*>& libraries()
{
    static std::map<int, Library*> all;
    return all;
}

QString programPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/quillmark");
}

// Starts the application on the library and waits until it quits; answers
// its peak resident size in kB, or -1 when it failed.
long startOnce(const Library& library)
{
    const QByteArray program = QFile::encodeName(programPath());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_DATA_HOME=", 0) == 0
            || entry.rfind("XDG_CONFIG_HOME=", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0
            || entry.rfind("QUILLMARK_NONINTERACTIVE=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("HOME=" + library.dir.path().toStdString());
    env.push_back("XDG_DATA_HOME=" + library.dataHome().toStdString());
    env.push_back("XDG_CONFIG_HOME=" + library.dir.filePath(QStringLiteral("config")).toStdString());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("QUILLMARK_NONINTERACTIVE=1");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.constData()), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

void BM_StartUp(benchmark::State& state)
{
    const Library* library = libraries()[int(state.range(0))];
    if (!library || !library->ok) {
        state.SkipWithError("library not made");
        return;
    }
    long peak = 0;
    for (auto _ : state) {
        peak = startOnce(*library);
        if (peak < 0) {
            state.SkipWithError("the application did not start and quit cleanly");
            break;
        }
    }
    state.counters["peak_rss_kB"] = double(peak);
}

// One start a round: a start is long enough to time alone.
BENCHMARK(BM_StartUp)->Arg(0)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

std::string name(int designs)
{
    return "BM_StartUp/" + std::to_string(designs) + "/iterations:1";
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QBImageItem::registerItemClass();
    QBTextModelHooks::install();
    InterleavedRounds rounds(argc, argv);
    if (!rounds.initializeBenchmarks(argc, argv))
        return 1;
    if (!QFileInfo(programPath()).isExecutable()) {
        std::fprintf(stderr, "%s is missing: build the quillmark target\n", qPrintable(programPath()));
        return 1;
    }
    for (int size : kSizes)
        libraries()[size] = new Library(size);
    std::printf("libraries of 0, 1000 and 10000 designs in %s\n", qPrintable(memoryFolder()));
    rounds.run({name(0), name(1000), name(10000)});
    for (int size : kSizes) {
        std::printf("start-up with %5d designs: %.0f ms (median), peak resident %.0f kB\n", size,
                    rounds.secondsSpread(name(size)).median * 1e3, rounds.counter(name(size), "peak_rss_kB"));
    }
    rounds.printRatio("start-up, 1000 designs / empty library", name(1000), name(0));
    rounds.printRatio("start-up, 10000 designs / 1000 designs", name(10000), name(1000));
    for (auto& [size, library] : libraries())
        delete library;
    benchmark::Shutdown();
    return rounds.failed() ? 1 : 0;
}
