// Compiled into every program of an AddressSanitizer build (the application,
// the helpers, the test programs; see CMakeLists.txt): the sanitizers read
// the project's options and leak list without any environment, under CTest,
// under the road and when a program is run by hand. Options given by the
// caller (ASAN_OPTIONS, LSAN_OPTIONS, UBSAN_OPTIONS) are read after these and
// win.
extern "C" const char* __asan_default_options()
{
    // The first report ends the program with a failure status. An
    // allocation the memory left cannot hold answers none, as it does
    // without the sanitizer, so that the code that meets it is the code
    // that runs (a throwing new still reports and ends the program).
    return "detect_leaks=1:abort_on_error=0:halt_on_error=1:check_initialization_order=1:"
           "allocator_may_return_null=1"
#ifdef QUILLMARK_ASAN_WEB_ENGINE
           // The web engine's own code frees some objects through a base of
           // another size, which the sanitizer cannot tell from ours: in the
           // programs that load it, that one check is off.
           ":new_delete_type_mismatch=0"
#ifndef QUILLMARK_ASAN_FAST_STACKS
           // Allocation stacks are taken whole: the fast ones stop in the
           // first library built without frame pointers, before the
           // library's function names that the leak list matches.
           ":fast_unwind_on_malloc=0"
#endif
#endif
        ;
}

#ifdef QUILLMARK_ASAN_WEB_ENGINE
// Only in the programs that load the web engine: what it keeps for the
// process's life (its profile, its threads' state, the tasks its loop still
// holds at exit), allocated in its own code. Its symbols are hidden, so no
// function of it can be named: the library is.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\n"
#ifdef QUILLMARK_ASAN_FAST_STACKS
           // The application takes fast stacks (whole ones make its main
           // thread stall past the road's limits), which end in the first
           // frame inside a library built without frame pointers: what the
           // engine's font and device set-up keeps in fontconfig and udev,
           // and what Mesa's GL driver (loaded on X11 for the shared GL
           // context) keeps from its one-time set-up, are matched by the
           // library alone. None of them calls back into our code.
           "leak:libfontconfig.so\n"
           "leak:libudev.so\n"
           "leak:_dri.so\n"
#endif
        ;
}
#endif

#ifdef QUILLMARK_ASAN_FAST_STACKS
// Libraries stay loaded to the process's end: a driver unloaded at exit
// (Mesa's, with the display) would leave what it keeps with no module to
// name in the leak check.
extern "C" int dlclose(void*)
{
    return 0;
}
#endif

extern "C" const char* __lsan_default_options()
{
    return "suppressions=" QUILLMARK_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}
