#include <cstdlib>
#include <string_view>

#include "fuzz_entries.h"
#include "simulator/device.h"

namespace zephrin::fuzz {

void run_simctl_list(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto devices = simulator::read_device_list(text);
    if (!devices)
        return;
    // A listed device becomes a pane's saved state, which must read back the same.
    for (const auto& device : *devices) {
        auto back = simulator::restore_device(simulator::save_device(device));
        if (!back || back->udid != device.udid || back->name != device.name ||
            back->runtime != device.runtime || back->device_type != device.device_type)
            std::abort();
    }
}

}  // namespace zephrin::fuzz
