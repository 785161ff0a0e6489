/*
 * Turns a bundle path into a parsed property list, and that into display sizes or one display
 * record. read_capabilities does the file access and settles which dictionary counts as the root,
 * and the other two functions walk its "displays" value. Both apply the same display test, but
 * only the size list also insists on a numeric width and height.
 */
#include "simulator/capabilities.h"

namespace zephrin::sim_bridge {
namespace {

// A built-in display whose digitizer flag is a number that is true.
bool integrated_with_digitizer(const PlistValue& display) {
    if (display["displayType"].text() != "integrated")
        return false;
    auto digitizer = display["hasDigitizer"].number();
    // The optional is tested before it is read, so a missing flag or one written as the string
    // "yes" gives false.
    return digitizer && *digitizer != 0;
}

}  // namespace

std::optional<Capabilities> read_capabilities(const std::string& bundle_path) {
    auto list = PropertyList::read(bundle_path + "/Contents/Resources/capabilities.plist");
    if (!list)
        return std::nullopt;
    PlistValue root = list->root();
    // Only a dictionary replaces the root; a "capabilities" key of another type leaves the top
    // value in place.
    if (PlistValue inner = root["capabilities"]; inner.is_dict())
        root = inner;
    return Capabilities{std::move(*list), root};
}

std::vector<DisplaySize> expected_display_sizes(const std::string& bundle_path) {
    std::vector<DisplaySize> sizes;
    auto capabilities = read_capabilities(bundle_path);
    if (!capabilities)
        return sizes;
    PlistValue displays = capabilities->root["displays"];
    for (size_t i = 0; i < displays.size(); ++i) {
        PlistValue display = displays.at(i);
        if (!display.is_dict() || !integrated_with_digitizer(display))
            continue;
        auto width = display["width"].number();
        auto height = display["height"].number();
        if (width && height)
            sizes.push_back({*width, *height});
    }
    return sizes;
}

std::optional<IntegratedDisplay> integrated_display(const Capabilities& capabilities) {
    PlistValue displays = capabilities.root["displays"];
    for (size_t i = 0; i < displays.size(); ++i) {
        PlistValue display = displays.at(i);
        if (!integrated_with_digitizer(display))
            continue;
        // Missing numbers do not disqualify a display here, so a caller that divides by the scale
        // must check for 0 first.
        return IntegratedDisplay{
            display["width"].number_or_zero(), display["height"].number_or_zero(),
            display["cornerRadiusUL"].number_or_zero(), display["scale"].number_or_zero()};
    }
    return std::nullopt;
}

}  // namespace zephrin::sim_bridge
