/*
 * Checks which machine files load, which error the others give, and how ids and host names become
 * labels. The loading tests write JSON to a temporary directory and read it back through
 * MachineRegistry::load, so file access, parsing and the rules on machines are tested together.
 * The label and host name tests work on values in memory and do not depend on the computer they
 * run on.
 */
#include "machines/machine_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "base/bounded_json.h"
#include "base/testing/env.h"
#include "base/testing/files.h"
#include "machines/texts.h"

namespace zephrin::machines {
namespace {

using zephrin::testing::write_file;

constexpr const char* kId1 = "0b6c9d0e-2f5a-4c1b-9a3e-7d8f6e5c4b3a";
constexpr const char* kId2 = "1c7dae1f-3a6b-4d2c-8b4f-8e9a7f6d5c4b";

// nlohmann::json sorts keys by name, so the id comes after the destination and the loader cannot
// count on a fixed order. dump() also escapes the values: the tab in one of the names reaches the
// loader as \t.
std::string machine_json(const std::string& id, const std::string& name,
                         const std::string& destination) {
    nlohmann::json m = {{"id", id}, {"name", name}, {"destination", destination}};
    return m.dump();
}

// The machines are returned by value, so the result stays usable after `dir` is gone.
Result<std::vector<Machine>> load_text(const std::string& text) {
    zephrin::testing::TempDir dir("machines");
    write_file(dir / "machines.json", text);
    return MachineRegistry::load(dir / "machines.json");
}

std::string error_of(const Result<std::vector<Machine>>& r) {
    return r ? std::string("ok") : r.error().to_string();
}

// A missing file is an empty registry, not an error; special files are refused.
TEST(MachineRegistry, MissingFileIsEmptyAndSpecialFilesAreRefused) {
    zephrin::testing::TempDir dir("machines");
    auto missing = MachineRegistry::load(dir / "machines.json");
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->empty());

    // A FIFO passes the stat() in load, so the refusal has to come from opening it. A plain
    // blocking open would hang here, as the FIFO has no writer.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    auto fifo = MachineRegistry::load(dir / "fifo");
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error().to_string(), "Not a regular file");
}

// Each rule on a machine fails the whole file with its own text; what the rules allow loads.
TEST(MachineRegistry, EveryMachineIsCheckedAndOneBadMachineFailsTheFile) {
    struct Case {
        const char* why;
        std::string text;
        std::string expected;  // "ok" or the error text
    };
    std::string name120(120, 'n');
    std::string name121(121, 'n');
    // Most cases break one rule and keep the rest valid, so that no other check can answer first.
    // In the nesting case the outer array and the machine object already take two levels, so
    // kJsonDepthLimit - 1 brackets more go one past the limit, and this counts even though the key
    // is unknown.
    std::vector<Case> cases = {
        {"empty array", "[]", "ok"},
        {"array form of a machine", std::string("[[\"") + kId1 + "\",\"Box\",\"box\"]]", "ok"},
        {"unknown keys skipped",
         std::string("[{\"id\":\"") + kId1 + "\",\"name\":\"A\",\"destination\":\"a\",\"x\":1}]",
         "ok"},
        {"120-character name", "[" + machine_json(kId1, name120, "a") + "]", "ok"},
        {"121-character name", "[" + machine_json(kId1, name121, "a") + "]",
         std::string(texts::kBadName)},
        {"120 characters counted, not bytes",
         "[" +
             machine_json(
                 kId1,
                 std::string(60, 'a') +
                     [] {
                         // Adds 60 characters of two bytes each. With the 60 letters before them
                         // the name has 120 characters in 180 bytes, which a limit counted in
                         // bytes would refuse.
                         std::string s;
                         for (int i = 0; i < 60; ++i)
                             s += "\xC3\xA9";
                         return s;
                     }(),
                 "a") +
             "]",
         "ok"},
        {"empty name", "[" + machine_json(kId1, "", "a") + "]", std::string(texts::kBadName)},
        {"tab in name", "[" + machine_json(kId1, "a\tb", "a") + "]", std::string(texts::kBadName)},
        {"C1 control in name", "[" + machine_json(kId1, "a\xC2\x85", "a") + "]",
         std::string(texts::kBadName)},
        {"leading hyphen", "[" + machine_json(kId1, "A", "-oProxyCommand=x") + "]",
         std::string(texts::kBadDestination)},
        {"space", "[" + machine_json(kId1, "A", "a b") + "]", std::string(texts::kBadDestination)},
        {"equals sign", "[" + machine_json(kId1, "A", "a=b") + "]",
         std::string(texts::kBadDestination)},
        {"user at host with dots", "[" + machine_json(kId1, "A", "me@build.example.com") + "]",
         "ok"},
        {"alias with underscore", "[" + machine_json(kId1, "A", "build_box") + "]", "ok"},
        {"bracketed IPv6", "[" + machine_json(kId1, "A", "me@[fe80::1]") + "]", "ok"},
        {"256-character destination", "[" + machine_json(kId1, "A", std::string(256, 'a')) + "]",
         std::string(texts::kBadDestination)},
        {"bad id", "[" + machine_json("not-a-uuid", "A", "a") + "]", "invalid UUID: `not-a-uuid`"},
        {"duplicate id",
         "[" + machine_json(kId1, "A", "a") + "," + machine_json(kId1, "B", "b") + "]",
         std::string(texts::kDuplicate)},
        {"ids differing in case are distinct",
         "[" + machine_json(kId1, "A", "a") + "," +
             machine_json("0B6C9D0E-2F5A-4C1B-9A3E-7D8F6E5C4B3A", "B", "b") + "]",
         "ok"},
        {"duplicate key",
         std::string("[{\"id\":\"") + kId1 + "\",\"id\":\"" + kId2 +
             "\",\"name\":\"A\",\"destination\":\"a\"}]",
         "duplicate field `id`"},
        {"unknown key nested too deeply",
         std::string("[{\"id\":\"") + kId1 + "\",\"name\":\"A\",\"destination\":\"a\",\"x\":" +
             std::string(kJsonDepthLimit - 1, '[') + std::string(kJsonDepthLimit - 1, ']') + "}]",
         "nesting deeper than 256 levels"},
        {"trailing garbage", "[] x", "error"},
        {"not an array", "{}", "error"},
    };
    for (const auto& c : cases) {
        auto result = load_text(c.text);
        // "error" accepts any failure, for cases where the wording does not matter.
        if (c.expected == "error") {
            EXPECT_FALSE(result) << c.why;
        } else if (c.expected == "ok") {
            EXPECT_TRUE(result) << c.why << ": " << error_of(result);
        } else {
            // The expected text need only appear somewhere in the message, so added detail such as
            // a position does not fail the case.
            EXPECT_EQ(error_of(result).find(c.expected) != std::string::npos, true)
                << c.why << ": " << error_of(result);
        }
    }
}

TEST(MachineRegistry, CountAndSizeLimits) {
    // Builds n machines that differ only in their id, so neither the duplicate check nor another
    // rule can fail before the count does.
    auto many = [](int n) {
        std::string text = "[";
        for (int i = 0; i < n; ++i) {
            // 24 fixed characters and 12 padded digits make 36, plus the final zero. Index 7 ends
            // in 000000000007.
            char id[37];
            std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
            text += (i ? "," : "") + machine_json(id, "M", "m");
        }
        return text + "]";
    };
    auto thousand = load_text(many(1000));
    ASSERT_TRUE(thousand) << error_of(thousand);
    EXPECT_EQ(thousand->size(), 1000u);
    // 1001 machines take about 75 KB, far below the size limit, so it is the count that fails. In
    // the size check after it, two brackets and 1048576 spaces make 1048578 bytes, two over the
    // limit.
    EXPECT_EQ(error_of(load_text(many(1001))), texts::kTooMany);

    // Over 1 MiB fails before any parsing, even when it would be valid JSON.
    EXPECT_EQ(error_of(load_text("[" + std::string(1048576, ' ') + "]")), texts::kTooLarge);
}

TEST(MachineRegistry, LabelsThisComputerSavedAndUnknownMachines) {
    // The constructor runs none of the checks in load, so a test can put a machine straight in.
    // kId2 is left out to serve as the unknown id.
    MachineRegistry registry({Machine{kId1, "Build box", "box"}});
    EXPECT_EQ(machine_label(std::nullopt, registry, "workstation"),
              (MachineLabel{"workstation", std::nullopt, MachineState::ThisComputer}));
    EXPECT_EQ(machine_label(std::nullopt, registry, ""),
              (MachineLabel{"This computer", std::nullopt, MachineState::ThisComputer}));
    // The local name "w" must not show up in the label once an id is given, whether or not the id
    // is saved.
    EXPECT_EQ(machine_label(std::string(kId1), registry, "w"),
              (MachineLabel{"Build box", std::string(kId1), MachineState::Unreachable}));
    EXPECT_EQ(machine_label(std::string(kId2), registry, "w"),
              (MachineLabel{"Unavailable machine", std::string(kId2), MachineState::Unreachable}));
}

TEST(MachineRegistry, PrettyHostnameFromMachineInfo) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // The apostrophe inside double quotes must survive, as only the outer pair is removed. The
    // escaped case reads "say \"hi\"" in the file itself, and text without the key gives an empty
    // string.
    Case cases[] = {
        {"PRETTY_HOSTNAME=Desk\n", "Desk"},
        {"CHASSIS=laptop\nPRETTY_HOSTNAME=\"Ada's laptop\"\n", "Ada's laptop"},
        {"PRETTY_HOSTNAME='Two words'\n", "Two words"},
        {"PRETTY_HOSTNAME=\"say \\\"hi\\\"\"\n", "say \"hi\""},
        {"CHASSIS=desktop\n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pretty_hostname_from_machine_info(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace zephrin::machines
