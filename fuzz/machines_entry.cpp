/*
 * Writes the input to machines.json in the scratch directory, loads it back and aborts if a loaded
 * machine has an empty id; a failed load ends the run.
 */
#include <cstdlib>

#include "fuzz_entries.h"
#include "machines/machine_registry.h"
#include "scratch.h"

namespace zephrin::fuzz {

void run_machines(const std::uint8_t* data, std::size_t size) {
    auto path = scratch_dir() / "machines.json";
    write_bytes(path, as_text(data, size));
    auto machines = machines::MachineRegistry::load(path);
    if (!machines)
        return;
    for (const auto& m : *machines)
        if (m.id.empty())
            std::abort();  // every machine read has its id
}

}  // namespace zephrin::fuzz
