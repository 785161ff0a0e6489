// Process entry of Zephrin.

#include <cstdio>
#include <cstring>

#include "zephrin_version.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Zephrin %s\n", ZEPHRIN_VERSION);
        return 0;
    }
    // Until the window system lands, starting the application reports its version and ends.
    std::printf("Zephrin %s\n", ZEPHRIN_VERSION);
    return 0;
}
