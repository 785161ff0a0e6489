#pragma once

// The displays a device type declares in its bundle's capabilities.plist: the sizes the display
// capture looks for, and the built-in display the device chrome is drawn around.

#include <optional>
#include <string>
#include <vector>

#include "simulator/property_list.h"

namespace zephrin::sim_bridge {

struct DisplaySize {
    double width{0};
    double height{0};
    friend bool operator==(const DisplaySize&, const DisplaySize&) = default;
};

// The capabilities of a device type bundle path: the inner "capabilities" dictionary when there
// is one, else the top value. None when the file cannot be read.
struct Capabilities {
    PropertyList list;
    PlistValue root;
};
std::optional<Capabilities> read_capabilities(const std::string& bundle_path);

// Every built-in display with a digitizer and numeric width and height, in file order. Whatever
// is missing only shortens the list.
std::vector<DisplaySize> expected_display_sizes(const std::string& bundle_path);

// The first built-in display with a digitizer; its numbers read as 0 where missing.
struct IntegratedDisplay {
    double width{0};
    double height{0};
    double corner_radius{0};
    double scale{0};
};
std::optional<IntegratedDisplay> integrated_display(const Capabilities& capabilities);

}  // namespace zephrin::sim_bridge
