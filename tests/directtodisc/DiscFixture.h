// The plug-in's classes against the simulated library: each test writes a
// script, points the library setting's environment variable at the built
// simulator and drives the simulator's control entries.
#pragma once

#include "common/LSLibraryLocation.h"
#include "kit/ui/Alert.h"
#include "kit/ui/Sheet.h"
#include "plugins/directtodisc/QBLightScribe.h"
#include "plugins/directtodisc/simulator/LSSimulatorControl.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace qmtest {

// The simulator's control entries.
struct Simulator {
    // Returns 1 when the script was loaded.
    int (*load)(const char*) = nullptr;
    void (*holdCall)(const char*) = nullptr;
    void (*holdStep)(int) = nullptr;
    int (*waitHeld)(int) = nullptr;
    void (*release)() = nullptr;
    // Returns the size needed when given a null buffer.
    size_t (*callLog)(char*, size_t) = nullptr;
    void (*clearLog)() = nullptr;
    int (*counter)(const char*) = nullptr;

    // The library is opened once, on first use, and never closed, so the function pointers stay
    // valid for the whole process. If it cannot be opened they all stay null, which a test can
    // detect through load.
    static Simulator& get()
    {
        static Simulator s = [] {
            Simulator r;
            // The same path is given to the plug-in through the environment variable. dlopen
            // returns the one loaded copy for the same file, so these entries steer the very state
            // the plug-in's calls run on.
            void* h = ::dlopen(QUILLMARK_LS_SIMULATOR, RTLD_NOW);
            if (!h)
                return r;
            r.load = reinterpret_cast<int (*)(const char*)>(::dlsym(h, "lssim_load_script"));
            r.holdCall = reinterpret_cast<void (*)(const char*)>(::dlsym(h, "lssim_hold_call"));
            r.holdStep = reinterpret_cast<void (*)(int)>(::dlsym(h, "lssim_hold_step"));
            r.waitHeld = reinterpret_cast<int (*)(int)>(::dlsym(h, "lssim_wait_held"));
            r.release = reinterpret_cast<void (*)()>(::dlsym(h, "lssim_release"));
            r.callLog = reinterpret_cast<size_t (*)(char*, size_t)>(::dlsym(h, "lssim_call_log"));
            r.clearLog = reinterpret_cast<void (*)()>(::dlsym(h, "lssim_clear_log"));
            r.counter = reinterpret_cast<int (*)(const char*)>(::dlsym(h, "lssim_counter"));
            return r;
        }();
        return s;
    }
    QStringList log() const
    {
        // The first call measures, the second fills the buffer.
        std::string buffer(callLog(nullptr, 0), '\0');
        callLog(buffer.data(), buffer.size());
        // Going through c_str() cuts the text at its terminator, so padding at the end of the
        // buffer does not become part of the last entry.
        return QString::fromStdString(buffer.c_str()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Counts entries equal to the whole name; a name that is only part of an entry does not count.
    int calls(const char* name) const { return int(log().count(QString::fromLatin1(name))); }
};

inline QJsonObject drive(const QString& name, QJsonObject extra = {})
{
    QJsonObject d{{"name", name}, {"vendor", "Simco"}, {"product", "Etch 52x"}, {"path", "/dev/sr9"},
                  {"mediaVersion", 3}, {"resolution", 11811}};
    // insert replaces an existing key, so extra can override a default as well as add to it:
    // drive("B", {{"vendor", "Other"}}) keeps the remaining defaults.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        d.insert(it.key(), it.value());
    return d;
}

class DiscTest : public ::testing::Test {
protected:
    // Before any member of a test is made: the library is found on first use.
    DiscTest() { qputenv(kLSLibraryEnvironmentVariable, QByteArray(QUILLMARK_LS_SIMULATOR)); }
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        qputenv(kLSLibraryEnvironmentVariable, QByteArray(QUILLMARK_LS_SIMULATOR));
        output_ = dir_.filePath("out");
        // Every test starts with one drive, "A". A test that needs something else calls script
        // again before it uses the library.
        script(QJsonObject{{"drives", QJsonArray{drive("A")}}});
        ASSERT_NE(sim().load, nullptr);
    }
    void TearDown() override
    {
        // Lets go of any call a test left held, so no thread stays blocked inside the simulator.
        sim().release();
    }

    Simulator& sim() { return Simulator::get(); }

    // Writes and loads a script; the output folder is the test's.
    void script(QJsonObject o)
    {
        // A folder named by the script itself is kept.
        if (!o.contains("outputFolder"))
            o.insert("outputFolder", output_);
        const QString path = dir_.filePath("script.json");
        ASSERT_TRUE(writeFile(path, QJsonDocument(o).toJson()));
        qputenv(LSSIM_SCRIPT_ENV, QFile::encodeName(path));
        // A failed ASSERT ends only this helper, not the test that called it.
        ASSERT_EQ(Simulator::get().load(QFile::encodeName(path).constData()), 1);
    }

    // Every handle destroyed, every tray unlocked, every drive released.
    void expectBalanced()
    {
        // Call this when the work is over: a read still running may rightly hold a handle or a
        // lock.
        EXPECT_EQ(sim().counter("handles"), 0);
        EXPECT_EQ(sim().counter("trayLocks"), 0);
        EXPECT_EQ(sim().counter("exclusive"), 0);
    }

    // The alert attached to a window, if any.
    static kit::Alert* alertOn(QWidget* window)
    {
        // Null both when no sheet is attached and when the sheet is not an alert.
        return qobject_cast<kit::Alert*>(kit::Sheet::attachedSheet(window));
    }
    static QStringList buttonTitles(kit::Alert* alert)
    {
        QStringList titles;
        for (QPushButton* b : alert->buttons())
            titles << b->text();
        return titles;
    }

    // Holds the script and the output, and deletes them when the test object goes.
    QTemporaryDir dir_;
    QString output_;
};

} // namespace qmtest
