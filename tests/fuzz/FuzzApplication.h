// The GUI application of a fuzz target that draws or measures text.
//
// In the program the application lives on main()'s stack and goes before
// the process's statics. A function-local static application would go after
// the statics Qt makes at the first use of a font (the FreeType data of the
// main thread among them): their per-thread values would then be dropped
// without being freed, and the leak check at exit would report them. So the
// application is made here, the first font is loaded at once, and only then
// is the application's end registered, which makes it run before those
// statics go.
//
// Reading the font configuration leaves fontconfig's own allocations behind
// for the life of the process (some unreachable even to it, freed by
// nothing); they are made here, once, before any input, and only those are
// kept out of the leak check, by the sanitizer's own scope.
#pragma once

#include <QFont>
#include <QGuiApplication>
#include <QRawFont>
#include <sanitizer/lsan_interface.h>
#include <cstdlib>

namespace fuzz {

inline void startGuiApplication(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* app = nullptr;
    __lsan::ScopedDisabler fontconfigSetUp;
    app = new QGuiApplication(*argc, *argv);
    QFont font;
    font.setPointSizeF(12);
    QRawFont raw = QRawFont::fromFont(font);
    raw.setPixelSize(12);
    (void)raw.fontTable("head");
    std::atexit([] {
        delete app;
        app = nullptr;
    });
}

} // namespace fuzz
