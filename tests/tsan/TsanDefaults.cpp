// Compiled into every test program of a ThreadSanitizer build (see
// quillmark_test): the sanitizer reads its suppressions from the project's
// file without any environment, under CTest and when a test is run by hand.
// TSAN_OPTIONS given by the caller are read after these and win. Helper
// programs are started by fork and exec while threads run, which the
// sanitizer refuses unless told the child only execs.
extern "C" const char* __tsan_default_options()
{
    return "suppressions=" QUILLMARK_TSAN_SUPPRESSIONS " second_deadlock_stack=1 die_after_fork=0";
}
