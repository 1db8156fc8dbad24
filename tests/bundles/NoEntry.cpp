// A bundle library that exports something, but not the class table entry.
extern "C" __attribute__((visibility("default"))) int quillmark_test_no_entry()
{
    return 1;
}
