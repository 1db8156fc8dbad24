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
// fontconfig's reading of its configuration files loses a few blocks of its
// own (under FcInitLoadConfigAndFonts, in the element handlers it gives
// expat; nothing points to them afterwards). The fast unwinder stops at the
// first frame inside fontconfig, so no suppression can tell those from any
// other allocation of that library. Instead fontconfig is started here on its
// own, with the leak check off for that one call only: nothing but fontconfig
// runs inside it (it calls back into no code of ours), and Qt's start and the
// first font, which come after, stay checked.
#pragma once

#include <QFont>
#include <QGuiApplication>
#include <QRawFont>
#include <fontconfig/fontconfig.h>
#include <sanitizer/lsan_interface.h>
#include <cstdlib>

namespace fuzz {

inline void startGuiApplication(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    {
        __lsan::ScopedDisabler fontconfigOnly;
        FcInit();
    }
    static QGuiApplication* app = nullptr;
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
