/*
 * Runs a table of device names through `screenshot_file_name` and compares each result exactly.
 */
#include "simulator/screenshot_name.h"

#include <gtest/gtest.h>

namespace zephrin::simulator {
namespace {

// The device's name becomes the file name, without path separators or control characters.
TEST(ScreenshotName, StripsSlashesAndControls) {
    struct Case {
        std::string name;
        std::string want;
    };
    // The length 14 keeps the embedded zero byte, where a plain literal would end the string
    // early. The "del" literal is split so that the "e" of "end" is not read into the hex escape.
    const Case cases[] = {
        {"iPhone 16", "iPhone 16.png"},
        {"../../etc/passwd", "....etcpasswd.png"},
        {"a/b", "ab.png"},
        {std::string("tab\there\nnul\0x", 14), "tabherenulx.png"},
        {"del\x7F"
         "end",
         "delend.png"},
        {"c1\xC2\x85"
         "next",
         "c1next.png"},
        {"Pro Max \xC3\xA9", "Pro Max \xC3\xA9.png"},
        {"/", "Simulator.png"},
        {"", "Simulator.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(screenshot_file_name(c.name), c.want) << c.name;
}

}  // namespace
}  // namespace zephrin::simulator
