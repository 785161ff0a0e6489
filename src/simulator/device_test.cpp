/*
 * Tests reading the simulator list, parsing versions, reporting bad input and saving a device. The
 * list tests run on one sample document whose records each exercise a filter or sort rule, while
 * the error cases use minimal documents of their own. Expected errors are matched by a fragment,
 * so the rest of the wording may change.
 */
#include "simulator/device.h"

#include <gtest/gtest.h>

#include "base/bounded_json.h"

namespace zephrin::simulator {
namespace {

// Keeps the order, so one comparison checks both which devices remain and how they are sorted.
std::vector<std::string> names(const std::vector<SimulatorDevice>& devices) {
    std::vector<std::string> out;
    for (const auto& d : devices)
        out.push_back(d.name);
    return out;
}

// A document of our own in the shape simctl prints: iOS runtimes by platform or by identifier,
// a watchOS runtime, a runtime no record lists, unavailable devices and device types.
constexpr std::string_view kList = R"({
  "devicetypes": [
    {"identifier": "com.apple.CoreSimulator.SimDeviceType.iPhone-15", "bundlePath": "/types/iPhone 15.simdevicetype", "name": "iPhone 15"}
  ],
  "runtimes": [
    {"identifier": "com.apple.CoreSimulator.SimRuntime.iOS-17-5", "name": "iOS 17.5", "version": "17.5", "platform": "iOS"},
    {"identifier": "com.apple.CoreSimulator.SimRuntime.iOS-17-5-1", "name": "iOS 17.5.1", "version": "17.5.1"},
    {"identifier": "com.apple.CoreSimulator.SimRuntime.watchOS-10-0", "name": "watchOS 10.0", "version": "10.0", "platform": "watchOS"},
    {"identifier": "com.apple.CoreSimulator.SimRuntime.iOS-16-x", "name": "iOS 16 beta", "version": "16.x", "platform": "other"}
  ],
  "devices": {
    "com.apple.CoreSimulator.SimRuntime.iOS-17-5": [
      {"udid": "A1", "name": "iPhone 15", "state": "Shutdown", "isAvailable": true, "deviceTypeIdentifier": "com.apple.CoreSimulator.SimDeviceType.iPhone-15"},
      {"udid": "A2", "name": "iPad Air", "state": "Booted", "isAvailable": true, "deviceTypeIdentifier": null},
      {"udid": "A3", "name": "Gone", "state": "Shutdown", "isAvailable": false},
      {"udid": "A4", "name": "No flag", "state": "Shutdown"}
    ],
    "com.apple.CoreSimulator.SimRuntime.iOS-17-5-1": [
      {"udid": "B1", "name": "iPhone SE", "state": "Shutdown", "isAvailable": true, "deviceTypeIdentifier": "unknown.type"}
    ],
    "com.apple.CoreSimulator.SimRuntime.watchOS-10-0": [
      {"udid": "C1", "name": "Apple Watch", "state": "Booted", "isAvailable": true}
    ],
    "com.apple.CoreSimulator.SimRuntime.iOS-16-x": [
      {"udid": "D1", "name": "iPhone 14", "state": "Shutdown", "isAvailable": true}
    ],
    "com.apple.CoreSimulator.SimRuntime.iOS-99": [
      {"udid": "E1", "name": "Unlisted", "state": "Booted", "isAvailable": true}
    ]
  },
  "pairs": {}
})";

// Booted first, then the newest runtime, then by name; unavailable devices, other platforms and
// runtimes no record lists are left out.
TEST(SimctlList, FiltersAndSorts) {
    auto devices = read_device_list(kList);
    ASSERT_TRUE(devices) << devices.error().to_string();
    // iPad Air leads because it is booted, although its 17.5 is older than the 17.5.1 of iPhone
    // SE. Then come {17, 5} and {16}, the latter from "16.x". "Gone" is unavailable, "No flag"
    // counts as unavailable, the watch has another platform, and "Unlisted" has no runtime record.
    // iPhone 14 stays despite its platform "other", because its runtime identifier has the iOS
    // prefix.
    EXPECT_EQ(names(*devices),
              (std::vector<std::string>{"iPad Air", "iPhone SE", "iPhone 15", "iPhone 14"}));
    const auto& phone = (*devices)[2];
    EXPECT_EQ(phone.udid, "A1");
    EXPECT_EQ(phone.runtime, "iOS 17.5");
    // The path comes from the `devicetypes` entry with the device's type identifier, not from the
    // device record.
    EXPECT_EQ(phone.device_type, "/types/iPhone 15.simdevicetype");
    EXPECT_FALSE(phone.booted);
    EXPECT_TRUE((*devices)[0].booted);
    // This device's type is an explicit null.
    EXPECT_EQ((*devices)[0].device_type, std::nullopt);
    EXPECT_EQ((*devices)[1].device_type, std::nullopt) << "a type no record lists";
}

TEST(SimctlList, VersionKeys) {
    struct Case {
        const char* version;
        std::vector<uint32_t> want;
    };
    // "-1" fails the digit test and 4294967296 is one more than 32 bits hold, so both are dropped
    // while the pieces around them stay.
    const Case cases[] = {
        {"17.5.1", {17, 5, 1}}, {"17.x", {17}},   {"+3.-1.2", {3, 2}}, {"", {}},
        {"4294967296.1", {1}},  {"1..2", {1, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(version_key(c.version), c.want) << c.version;
}

// What does not read gives the reader's message, naming the record; a NUL in a UDID is refused.
TEST(SimctlList, BadInput) {
    struct Case {
        const char* why;
        std::string json;
        std::string contains;
    };
    // The missing state and the NUL are reported although no runtime matches "k": records are
    // checked before their runtime is looked up. In the nesting case the outer object adds one
    // level to kJsonDepthLimit brackets, which puts it just over the limit.
    const Case cases[] = {
        {"not JSON", "{", "parse error"},
        {"trailing text", "{} x", "parse error"},
        {"missing state", R"({"runtimes":[],"devices":{"k":[{"udid":"a","name":"n"}]}})",
         "missing field `state` in struct ListDevice"},
        {"wrong type", R"({"runtimes":[{"name":1,"identifier":"x"}]})",
         "invalid type for `name` in struct ListRuntime"},
        {"type without bundle", R"({"devicetypes":[{"identifier":"x"}]})",
         "missing field `bundlePath` in struct ListDeviceType"},
        {"top level array", "[]", "struct List"},
        {"nested too deeply",
         R"({"devices":{},"more":)" + std::string(kJsonDepthLimit, '[') +
             std::string(kJsonDepthLimit, ']') + "}",
         "parse error: nesting deeper than"},
        {"NUL in a UDID",
         std::string(R"({"devices":{"k":[{"udid":"a\u0000b","name":"n","state":"Booted"}]}})"),
         "Invalid simulator identifier"},
    };
    for (const auto& c : cases) {
        auto result = read_device_list(c.json);
        // Stops here on an unexpected success, since the next line reads the error.
        ASSERT_FALSE(result) << c.why;
        EXPECT_NE(result.error().to_string().find(c.contains), std::string::npos)
            << c.why << ": " << result.error().to_string();
    }
    // An empty object is a valid list without devices, and white space around it is accepted.
    auto empty = read_device_list("  {}  ");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

// The saved form keeps the four keys in order; a missing or null type reads back absent, and
// the booted flag is never saved.
TEST(SavedDevice, RoundTrip) {
    // Booted is set so that the false read back below shows the flag was not saved. The quotes in
    // the name test the escaping.
    SimulatorDevice d{"U-1", "iPhone \"15\"", "iOS 17.5", "/types/x", true};
    std::string saved = save_device(d);
    EXPECT_EQ(
        saved,
        R"({"udid":"U-1","name":"iPhone \"15\"","runtime":"iOS 17.5","device_type":"/types/x"})");
    auto back = restore_device(saved);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, d.name);
    EXPECT_FALSE(back->booted);
    // Only the device type may be missing; the same record without its runtime is refused below.
    auto untyped = restore_device(R"({"udid":"U","name":"n","runtime":"r"})");
    ASSERT_TRUE(untyped);
    EXPECT_EQ(untyped->device_type, std::nullopt);
    EXPECT_FALSE(restore_device(R"({"udid":"U","name":"n"})"));
    EXPECT_FALSE(restore_device(R"({"udid":"U\u0000","name":"n","runtime":"r"})"));
    // Deeper than any saved record: unreadable.
    EXPECT_FALSE(restore_device(R"({"udid":"U","name":"n","runtime":"r","more":)" +
                                std::string(kSavedJsonDepthLimit, '[') +
                                std::string(kSavedJsonDepthLimit, ']') + "}"));
}

}  // namespace
}  // namespace zephrin::simulator
