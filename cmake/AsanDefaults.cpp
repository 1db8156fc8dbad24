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
#endif
        ;
}

extern "C" const char* __lsan_default_options()
{
    return "suppressions=" QUILLMARK_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}
