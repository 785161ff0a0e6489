/*
 * Builds the environment for widget tests from files on disk: fonts and an icon set are read from
 * the npm directory, wrapped as byte spans and an asset source, and installed in the app together
 * with the launch theme. The loaded data sits in function-local statics, so it is read once per
 * process and shared by the test apps. Reference images are looked up under the source directory.
 */
#include "components/test_support/widget_test.h"

#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "base/testing/files.h"
#include "components/test_support/launch_theme.h"
#include "gui/element/svg.h"

namespace zephrin::components::testing {
namespace {

// Without the variable the path is relative, so the tests then have to run from the directory that
// holds third_party.
std::string npm_dir() {
    const char* npm = std::getenv("ZEPHRIN_NPM_DIR");
    return npm ? npm : "third_party/npm";
}

// A file the widget tests cannot go without: a missing one stops the test program at once.
std::vector<uint8_t> required_file(const std::string& path) {
    // An empty result counts as missing, so a file that exists but has no bytes stops the tests
    // too.
    std::string bytes = zephrin::testing::read_file(path);
    if (bytes.empty())
        throw std::runtime_error("missing test file " + path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

const std::vector<std::span<const uint8_t>>& fonts() {
    // The platform keeps spans into the bytes for the rest of the process, so they are held here
    // for as long, where the leak checker sees them still referenced.
    static const std::vector<std::vector<uint8_t>> bytes = [] {
        std::string geist = npm_dir() + "/geist-1.10.0/dist/fonts/";
        const char* names[] = {
            "geist-mono/GeistMono-Regular.ttf", "geist-mono/GeistMono-Bold.ttf",
            "geist-sans/Geist-Regular.ttf",     "geist-sans/Geist-Medium.ttf",
            "geist-sans/Geist-SemiBold.ttf",    "geist-sans/Geist-Bold.ttf",
        };
        std::vector<std::vector<uint8_t>> out;
        for (const char* n : names)
            out.push_back(required_file(geist + n));
        return out;
    }();
    // The spans point into the vectors above, which do not change after their initialisation;
    // adding to them later could leave these spans dangling.
    static const std::vector<std::span<const uint8_t>> files = [] {
        std::vector<std::span<const uint8_t>> out;
        for (const auto& b : bytes)
            out.emplace_back(b.data(), b.size());
        return out;
    }();
    return files;
}

// The interface icons as the application packs them: "icons/<name>.svg" from the icon set.
class IconAssets final : public gui::AssetSource {
public:
    // Wraps each icon's body in an svg element, with 24 by 24 as the size when the set names none.
    // An icon called "round-line" becomes "icons/round-line.svg", the path the spinner asks for.
    IconAssets() {
        auto data = nlohmann::json::parse(
            required_file(npm_dir() + "/iconify-json-mingcute-1.2.8/icons.json"));
        int width = data.value("width", 24), height = data.value("height", 24);
        for (auto& [name, icon] : data.at("icons").items()) {
            std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                              std::to_string(width) + "\" height=\"" + std::to_string(height) +
                              "\" viewBox=\"0 0 " + std::to_string(width) + " " +
                              std::to_string(height) + "\">" + icon.at("body").get<std::string>() +
                              "</svg>";
            files_["icons/" + name + ".svg"] = std::vector<uint8_t>(svg.begin(), svg.end());
        }
    }
    // The span views the map's own bytes: it stays valid while this object lives, as the map is
    // filled only in the constructor.
    std::optional<std::span<const uint8_t>> lookup(std::string_view path) const override {
        auto it = files_.find(std::string(path));
        if (it == files_.end())
            return std::nullopt;
        return std::span<const uint8_t>(it->second);
    }
    std::vector<std::string> list(std::string_view prefix) const override {
        std::vector<std::string> out;
        for (auto& [k, v] : files_)
            if (k.starts_with(prefix))
                out.push_back(k);
        return out;
    }

private:
    std::map<std::string, std::vector<uint8_t>> files_;
};

}  // namespace

void install_widget_environment(gui::App& app) {
    gui::install_test_platform(app, fonts());
    // An asset source the app already has is kept. The static one is built on first need and
    // reused by later apps, which saves parsing the icon set again.
    if (!app.has_global<gui::AssetSourceGlobal>()) {
        static const auto assets = std::make_shared<IconAssets>();
        app.set_global(gui::AssetSourceGlobal{assets});
    }
    zephrin::testing::install_launch_theme(app);
}

std::string compare_with_reference(const gui::TestWindow& window, const std::string& name) {
    const char* src = std::getenv("ZEPHRIN_SOURCE_DIR");
    std::string path = std::string(src ? src : ".") + "/lib/components/testdata/" + name + ".png";
    return window.compare_with_reference(path);
}

}  // namespace zephrin::components::testing
