// The libFuzzer program of one reader: the build names the entry through ZEPHRIN_FUZZ_ENTRY, and
// the work is in that shared entry.
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zephrin::fuzz::ZEPHRIN_FUZZ_ENTRY(data, size);
    return 0;
}
