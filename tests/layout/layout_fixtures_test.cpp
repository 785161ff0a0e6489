// Every fixture in fixtures/ is a tree Chromium laid out (tools/layout-fixtures); our engine must
// put every box within half a pixel of where the browser put it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "layout_json.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr float kTolerance = 0.5f;

// ZEPHRIN_LAYOUT_FIXTURES points the test at another folder (e.g. a trial run of the generator).
fs::path fixture_dir() {
    const char* dir = std::getenv("ZEPHRIN_LAYOUT_FIXTURES");
    if (!dir || !*dir)
        dir = std::getenv("LAYOUT_FIXTURE_DIR");  // set by the build, at start-up
    return dir ? fs::path(dir) : fs::path();
}

std::vector<std::string> fixture_names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fixture_dir())) {
        if (entry.path().extension() == ".json")
            names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Appends one line per box that differs, naming its path from the root (e.g. root/2/0).
void compare(const json& expected, const json& actual, const std::string& path,
             std::vector<std::string>& diffs) {
    bool differs = false;
    for (const char* k : {"x", "y", "width", "height"}) {
        if (std::abs(expected[k].get<float>() - actual[k].get<float>()) > kTolerance)
            differs = true;
    }
    if (differs) {
        std::ostringstream line;
        line << path << ": browser (" << expected["x"] << ", " << expected["y"] << ") "
             << expected["width"] << "x" << expected["height"] << ", engine (" << actual["x"]
             << ", " << actual["y"] << ") " << actual["width"] << "x" << actual["height"];
        diffs.push_back(line.str());
    }
    const json& ec = expected["children"];
    const json& ac = actual["children"];
    if (ec.size() != ac.size()) {
        diffs.push_back(path + ": child count differs");
        return;
    }
    for (std::size_t i = 0; i < ec.size(); ++i)
        compare(ec[i], ac[i], path + "/" + std::to_string(i), diffs);
}

class LayoutFixture : public testing::TestWithParam<std::string> {};

TEST_P(LayoutFixture, MatchesBrowser) {
    fs::path file = fixture_dir() / (GetParam() + ".json");
    std::ifstream in(file);
    ASSERT_TRUE(in) << file;
    json fixture = json::parse(in);

    gui::LayoutEngine engine;
    auto built = zephrin::layout_json::build_tree(engine, fixture["tree"]);
    ASSERT_TRUE(built.ok()) << built.error().to_string();
    gui::Size<gui::AvailableSpace> available{
        gui::AvailableSpace::definite(fixture["available"]["width"]),
        gui::AvailableSpace::definite(fixture["available"]["height"])};
    engine.compute_layout(built->id, available, fixture.value("rem", 16.f));
    json actual = zephrin::layout_json::boxes(engine, *built);

    std::vector<std::string> diffs;
    compare(fixture["expected"], actual, "root", diffs);
    std::string all;
    for (const auto& d : diffs)
        all += "  " + d + "\n";
    // A known difference is reported, not failed, until the engine matches; then the mark must go.
    if (fixture.contains("known_difference")) {
        if (diffs.empty()) {
            ADD_FAILURE() << file.filename()
                          << " now matches the browser: drop its known_difference mark";
        } else {
            GTEST_SKIP() << "known difference (" << fixture["known_difference"].get<std::string>()
                         << "):\n"
                         << all;
        }
        return;
    }
    if (!diffs.empty()) {
        ADD_FAILURE() << file.filename() << " differs from the browser:\n"
                      << all << "tree: " << fixture["tree"].dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Browser, LayoutFixture, testing::ValuesIn(fixture_names()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace_if(
                                 name.begin(), name.end(), [](char c) { return !std::isalnum(c); },
                                 '_');
                             return name;
                         });

}  // namespace
