#pragma once

// The simulator picker's search: the devices whose name, runtime and booted state contain every
// typed word, ignoring case, in list order.

#include <string>
#include <string_view>
#include <vector>

#include "simulator/device.h"

namespace zephrin::simulator {

// "name, runtime" and ", Booted" when the device was booted.
std::string search_text(const SimulatorDevice& device);

// The positions of the matching devices in `items`, ascending.
std::vector<size_t> update_matches(const std::vector<SimulatorDevice>& items,
                                   std::string_view query);

}  // namespace zephrin::simulator
