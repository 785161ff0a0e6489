#pragma once

// The output mix a busy terminal sees, for the terminal benchmarks: listings, coloured and
// attributed words (dim, dotted underline), CJK, and a progress line redrawn with cursor moves.

#include <string>

inline std::string terminal_sample_block() {
    std::string s;
    const char* plain = "drwxr-xr-x  5 user user  4096 Dec 17 06:40 build-output-directory\r\n";
    const char* colours =
        "\x1b[1;34mbin\x1b[0m  \x1b[32mrun.sh\x1b[0m  \x1b[38;5;208mnotes\x1b[0m  "
        "\x1b[38;2;120;200;80mtruecolour\x1b[0m \x1b[2mfaint\x1b[22m \x1b[4:4mdotted\x1b[24m\r\n";
    const char* cjk =
        "\xe6\xb5\x8b\xe8\xaf\x95\xe8\xbe\x93\xe5\x87\xba \xe4\xb8\xad\xe6\x96\x87 "
        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xed\x95\x9c\xea\xb5\xad\xec\x96\xb4\r\n";
    const char* moves = "\x1b[2A\x1b[10Gprogress 42%\x1b[K\x1b[2B\r";
    for (int i = 0; i < 20; ++i)
        s += plain;
    for (int i = 0; i < 10; ++i)
        s += colours;
    for (int i = 0; i < 10; ++i)
        s += cjk;
    s += moves;
    return s;
}
