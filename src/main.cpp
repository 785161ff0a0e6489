// Process entry of Zephrin.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "startup/app_main.h"
#include "zephrin_version.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Zephrin %s\n", ZEPHRIN_VERSION);
        return 0;
    }
    int status = zephrin::startup::app_main(argc, argv);
    // Named threads (activation listener, clean-ups) may still run; nothing is left to tear down.
    std::fflush(nullptr);
    std::_Exit(status);
}
