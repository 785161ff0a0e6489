#pragma once

// One pickable iOS simulator, and the two documents it is read from: the device list that
// `simctl list --json` prints, and the state a simulator pane saves.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zephrin::simulator {

inline constexpr std::string_view kInvalidIdentifier = "Invalid simulator identifier";

struct SimulatorDevice {
    std::string udid;
    std::string name;
    // The display name of the device's runtime.
    std::string runtime;
    // The bundle path of the device's type, where its frame artwork is found.
    std::optional<std::string> device_type;
    // Booted when the list was read; never saved.
    bool booted{false};
    friend bool operator==(const SimulatorDevice&, const SimulatorDevice&) = default;
};

// The numbers of a runtime version ("17.5.1"), skipping pieces that are not unsigned 32-bit
// decimals.
std::vector<uint32_t> version_key(std::string_view version);

// The iOS simulators of a `simctl list --json` document that are available, sorted: booted
// first, then by runtime version (newest first), then by name. A document that does not read
// gives the reader's message.
Result<std::vector<SimulatorDevice>> read_device_list(std::string_view json);

// The saved form of a pane's device: {"udid", "name", "runtime", "device_type"} in that order.
std::string save_device(const SimulatorDevice& device);
Result<SimulatorDevice> restore_device(std::string_view json);

}  // namespace zephrin::simulator
