/*
 * Reads a fixed list of font files into memory on the first call and returns the same list of byte
 * views afterwards. The views follow the order of the paths, with the font from the second package
 * last.
 */
#include "gui/platform/qt/test_support/test_fonts.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "base/testing/env.h"

namespace gui::testing {

const std::vector<std::span<const uint8_t>>& builtin_font_files() {
    // If a file is missing, the exception leaves `files` uninitialised, so the next call runs the
    // whole read again.
    static const std::vector<std::span<const uint8_t>> files = [] {
        std::string root = zephrin::testing::build_path("ZEPHRIN_NPM_DIR");
        std::string geist = root + "/geist-1.10.0/dist/fonts/";
        const char* names[] = {
            "geist-mono/GeistMono-Regular.ttf", "geist-mono/GeistMono-Bold.ttf",
            "geist-mono/GeistMono-Italic.ttf",  "geist-mono/GeistMono-BoldItalic.ttf",
            "geist-sans/Geist-Regular.ttf",     "geist-sans/Geist-Medium.ttf",
            "geist-sans/Geist-SemiBold.ttf",    "geist-sans/Geist-Bold.ttf",
            "geist-sans/Geist-Italic.ttf",      "geist-sans/Geist-SemiBoldItalic.ttf",
            "geist-sans/Geist-BoldItalic.ttf",
        };
        std::vector<std::string> paths;
        for (const char* n : names)
            paths.push_back(geist + n);
        paths.push_back(root +
                        "/expo-google-fonts-bricolage-grotesque-0.4.1/500Medium/"
                        "BricolageGrotesque_500Medium.ttf");
        // The bytes live until exit, past any static teardown of the fonts made from them.
        static auto* bytes = new std::vector<std::vector<uint8_t>>();
        std::vector<std::span<const uint8_t>> out;
        for (const auto& path : paths) {
            std::ifstream in(path, std::ios::binary);
            if (!in)
                throw std::runtime_error("missing test font " + path);
            bytes->emplace_back(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
            // The span points at the inner vector's heap buffer. When `bytes` grows, the inner
            // vectors are moved and keep their buffers, so earlier spans stay valid; changing an
            // inner vector later could break its span.
            out.emplace_back(bytes->back().data(), bytes->back().size());
        }
        return out;
    }();
    return files;
}

}  // namespace gui::testing
