// Quillmark's entry point. The main window arrives with the application shell;
// until then the program reports its version and exits.
#include <cstdio>

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    std::printf("Quillmark %s\n", QUILLMARK_VERSION);
    return 0;
}
