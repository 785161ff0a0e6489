#pragma once

// The file name a screenshot of a device is offered under: the device's name and ".png".

#include <string>
#include <string_view>

namespace zephrin::simulator {

// The name without "/" and control characters (a device name is the user's own text and must
// not steer the save into another folder or carry invisible bytes), then ".png"; "Simulator.png"
// when nothing is left.
std::string screenshot_file_name(std::string_view device_name);

}  // namespace zephrin::simulator
