// zephrin-layout: lays out one tree read as JSON from standard input and prints its boxes.
//
//   zephrin-layout [--width PX] [--height PX] [--rem PX] < tree.json
//
// Without --width (or --height) the root gets max-content space in that axis.

#include <cstdlib>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "layout_json.h"

namespace {

// Arguments are checked before standard input is read whole, parsed, built into an engine, laid
// out from the root id and printed as one line of JSON. A bad argument, bad JSON or a failed build
// ends in a message on standard error and exit status 1. Standard output carries nothing but the
// boxes.
int fail(const std::string& message) {
    std::cerr << "zephrin-layout: " << message << "\n";
    return 1;
}

// The whole text must be a number: "12px" stops at 'p' and "" consumes nothing, so both fail, as
// do "-1" and NaN. `out` is overwritten even then.
bool number_arg(const char* text, float& out) {
    char* end = nullptr;
    out = std::strtof(text, &end);
    return end != text && *end == '\0' && out >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    gui::Size<gui::AvailableSpace> available{gui::AvailableSpace::max_content(),
                                             gui::AvailableSpace::max_content()};
    float rem = 16;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        float v;
        if ((arg == "--width" || arg == "--height" || arg == "--rem") && i + 1 < argc &&
            number_arg(argv[i + 1], v)) {
            if (arg == "--width")
                available.width = gui::AvailableSpace::definite(v);
            else if (arg == "--height")
                available.height = gui::AvailableSpace::definite(v);
            else
                rem = v;
            // Steps over the value just used, which would otherwise be read as an option and
            // rejected.
            ++i;
        } else {
            return fail("usage: zephrin-layout [--width PX] [--height PX] [--rem PX] < tree.json");
        }
    }
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    // With exceptions off, a syntax error yields a discarded value to test.
    nlohmann::json tree = nlohmann::json::parse(input, nullptr, false);
    if (tree.is_discarded())
        return fail("the input is not valid JSON");
    gui::LayoutEngine engine;
    auto built = zephrin::layout_json::build_tree(engine, tree);
    if (!built.ok())
        return fail(built.error().to_string());
    engine.compute_layout(built->id, available, rem);
    std::cout << zephrin::layout_json::boxes(engine, *built).dump() << "\n";
    return 0;
}
