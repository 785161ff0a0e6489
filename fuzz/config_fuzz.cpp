// libFuzzer program for one reader; the work is in the shared entry.
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zephrin::fuzz::run_config(data, size);
    return 0;
}
