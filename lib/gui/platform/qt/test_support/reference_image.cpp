/*
 * Compares an image with a PNG kept in the source tree, or rewrites that PNG when the update
 * variable is exactly "1". Both images are converted to one RGBA byte layout, then compared
 * channel by channel. When size or pixels differ, the actual image goes to the temporary directory
 * and its path into the returned message.
 */
#include "gui/platform/qt/test_support/reference_image.h"

#include <QDir>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "base/testing/env.h"

namespace gui::testing {

std::string compare_with_reference(const QImage& actual_in, const std::string& name) {
    std::string dir = std::string(zephrin::testing::build_path("ZEPHRIN_SOURCE_DIR")) +
                      "/lib/gui/platform/qt/testdata";
    std::string path = dir + "/" + name + ".png";
    QImage actual = actual_in.convertToFormat(QImage::Format_RGBA8888);
    const char* update = std::getenv("ZEPHRIN_UPDATE_REFERENCES");
    if (update && std::string(update) == "1") {
        std::filesystem::create_directories(dir);
        if (!actual.save(QString::fromStdString(path), "PNG"))
            return "cannot write " + path;
        return {};
    }
    QImage expected(QString::fromStdString(path));
    if (expected.isNull())
        return "missing reference " + path;
    expected = expected.convertToFormat(QImage::Format_RGBA8888);
    auto save_actual = [&] {
        std::string out =
            std::filesystem::temp_directory_path() / ("zephrin-actual-" + name + ".png");
        actual.save(QString::fromStdString(out), "PNG");
        return out;
    };
    // Must precede the pixel loop, which indexes both images by the actual one's width and height.
    if (expected.size() != actual.size())
        return "size differs; actual saved to " + save_actual();
    // A pixel differs when a channel is off by more than 24; a handful may (edge anti-aliasing).
    int differing = 0, worst = 0;
    for (int y = 0; y < actual.height(); ++y) {
        const uchar* a = actual.constScanLine(y);
        const uchar* e = expected.constScanLine(y);
        for (int x = 0; x < actual.width() * 4; x += 4) {
            // The largest channel difference counts, not the sum: a pixel off by 20 in all four
            // channels gives 20 and passes.
            int diff = 0;
            for (int c = 0; c < 4; ++c)
                diff = std::max(diff, std::abs(int(a[x + c]) - int(e[x + c])));
            worst = std::max(worst, diff);
            if (diff > 24)
                ++differing;
        }
    }
    // One pixel in 500, rounded down: 100 by 40 pixels allow 8, and an image under 500 pixels
    // allows none.
    int allowed = actual.width() * actual.height() / 500;
    if (differing > allowed)
        return std::to_string(differing) + " pixels differ (worst by " + std::to_string(worst) +
               "); actual saved to " + save_actual();
    return {};
}

}  // namespace gui::testing
