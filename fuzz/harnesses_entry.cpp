#include <cstdlib>

#include "agent/adapter_install.h"
#include "agent/state_dir.h"
#include "fuzz_entries.h"
#include "scratch.h"

namespace zephrin::fuzz {

void run_harnesses(const std::uint8_t* data, std::size_t size) {
    const auto& scratch = scratch_dir();
    auto dir = agent::agent_state_dir();
    if (!dir || *dir != scratch)
        std::abort();  // never the user's own file
    write_bytes(*dir / "harnesses.json", as_text(data, size));
    auto installed = agent::read_installed_harnesses();
    // The versions read are written back after the next install and must read back the same.
    if (!agent::write_installed_harnesses(installed))
        std::abort();
    auto again = agent::read_installed_harnesses();
    if (again.packages != installed.packages)
        std::abort();
}

}  // namespace zephrin::fuzz
