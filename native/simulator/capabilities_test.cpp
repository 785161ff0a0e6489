/*
 * Runs the capabilities readers on real files written below the test temp folder. xml and display
 * assemble the text of a property list, bundle_with puts it where the reader looks, and the table
 * test compares the sizes that come back. The second test builds its list with libplist instead,
 * and also follows it through read_capabilities to integrated_display.
 */
#include "simulator/capabilities.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <filesystem>
#include <fstream>

namespace zephrin::sim_bridge {
namespace {

// A device type bundle in a fresh folder, with the capabilities file given.
std::string bundle_with(const std::string& name, const std::string& capabilities) {
    const auto bundle = std::filesystem::path(::testing::TempDir()) / (name + ".simdevicetype");
    const auto resources = bundle / "Contents" / "Resources";
    // An existing folder is accepted and the stream below truncates an old file, so a rerun, or a
    // second call with the same name, replaces the earlier contents.
    std::filesystem::create_directories(resources);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is returned for reading. Binary mode keeps the bytes of a binary list
    // unchanged.
    std::ofstream(resources / "capabilities.plist", std::ios::binary) << capabilities;
    return bundle.string();
}

std::string xml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body +
           "</plist>\n";
}

// The digitizer argument is a whole key and value, and w and h are whole value elements, so a case
// can leave the flag out or give any of them the wrong type.
std::string display(const std::string& type, const std::string& digitizer, const std::string& w,
                    const std::string& h) {
    return "<dict><key>displayType</key><string>" + type + "</string>" + digitizer +
           "<key>width</key>" + w + "<key>height</key>" + h + "</dict>";
}

const std::string kYes = "<key>hasDigitizer</key><true/>";

// The expected sizes are the built-in displays with a digitizer and numeric sizes, in file order;
// anything missing only shortens the list.
TEST(ExpectedDisplaySizes, FromTheCapabilitiesFile) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<DisplaySize> sizes;
    };
    const std::string phone =
        display("integrated", kYes, "<integer>1179</integer>", "<integer>2556</integer>");
    // Each display in "external" breaks one condition: its type, no flag, a false flag, a text
    // flag, a text width. Their sizes run from 1 to 5, so a size that slips through tells which
    // condition let it in.
    const Case cases[] = {
        {"plain",
         xml("<dict><key>displays</key><array>" + phone + "</array></dict>"),
         {{1179, 2556}}},
        {"wrapped",
         xml("<dict><key>capabilities</key><dict><key>displays</key><array>" + phone +
             display("integrated", "<key>hasDigitizer</key><integer>1</integer>",
                     "<real>750</real>", "<real>1334.5</real>") +
             "</array></dict></dict>"),
         {{1179, 2556}, {750, 1334.5}}},
        {"external",
         xml("<dict><key>displays</key><array>" +
             display("external", kYes, "<integer>1</integer>", "<integer>1</integer>") +
             display("integrated", "", "<integer>2</integer>", "<integer>2</integer>") +
             display("integrated", "<key>hasDigitizer</key><false/>", "<integer>3</integer>",
                     "<integer>3</integer>") +
             display("integrated", "<key>hasDigitizer</key><string>yes</string>",
                     "<integer>4</integer>", "<integer>4</integer>") +
             display("integrated", kYes, "<string>5</string>", "<integer>5</integer>") +
             "</array></dict>"),
         {}},
        {"no-displays", xml("<dict><key>displays</key><dict/></dict>"), {}},
        {"not-a-list", xml("<array><string>x</string></array>"), {}},
        {"broken", "<plist><dict><key>displays", {}},
    };
    // The case name serves twice, as the bundle folder and as the label of a failure, so it should
    // stay unique.
    for (const Case& c : cases)
        EXPECT_EQ(expected_display_sizes(bundle_with(c.name, c.file)), c.sizes) << c.name;
    EXPECT_TRUE(expected_display_sizes("/nonexistent/Phone.simdevicetype").empty());
}

// The developer tools also write their property lists in the binary form.
TEST(ExpectedDisplaySizes, BinaryPropertyList) {
    plist_t root = plist_new_dict();
    plist_t displays = plist_new_array();
    plist_t d = plist_new_dict();
    plist_dict_set_item(d, "displayType", plist_new_string("integrated"));
    plist_dict_set_item(d, "hasDigitizer", plist_new_bool(1));
    plist_dict_set_item(d, "width", plist_new_uint(1290));
    // The width is an integer and the height a real on purpose: both have to come back as doubles.
    plist_dict_set_item(d, "height", plist_new_real(2796));
    plist_dict_set_item(d, "cornerRadiusUL", plist_new_real(55));
    plist_dict_set_item(d, "scale", plist_new_uint(3));
    plist_array_append_item(displays, d);
    plist_dict_set_item(root, "displays", displays);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    // Containers own the items put into them, so freeing the root also frees the array and the
    // display dictionary.
    plist_free(root);
    // The explicit length matters because a binary list can contain zero bytes, and the string
    // takes its copy before the buffer is freed.
    const std::string bundle = bundle_with("binary", std::string(bytes, length));
    plist_to_bin_free(bytes);
    EXPECT_EQ(expected_display_sizes(bundle), (std::vector<DisplaySize>{{1290, 2796}}));
    auto capabilities = read_capabilities(bundle);
    ASSERT_TRUE(capabilities);
    auto shown = integrated_display(*capabilities);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->corner_radius, 55);
    EXPECT_EQ(shown->scale, 3);
}

}  // namespace
}  // namespace zephrin::sim_bridge
