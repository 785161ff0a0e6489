#include "gui/text/line_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace gui {
namespace {

std::shared_ptr<const LineLayout> line_of_width(float width) {
    auto line = std::make_shared<LineLayout>();
    line->width = width;
    return line;
}

// A line asked for in a frame stays for the next; one not asked for goes after two frame ends.
TEST(LineCache, KeepsTheLinesOfThisFrameAndTheLast) {
    LineCache cache;
    auto a = line_of_width(1), b = line_of_width(2);
    cache.insert("a", 1, a);
    cache.insert("b", 2, b);
    EXPECT_EQ(cache.find("a", 1), a);
    EXPECT_EQ(cache.size(), 2u);

    cache.finish_frame();
    EXPECT_EQ(cache.find("a", 1), a);  // carried into this frame
    EXPECT_EQ(cache.find("a", 1), a);
    EXPECT_EQ(cache.size(), 2u);

    cache.finish_frame();
    EXPECT_EQ(cache.find("a", 1), a);
    EXPECT_EQ(cache.find("b", 2), nullptr);
    EXPECT_EQ(cache.size(), 1u);

    cache.clear();
    EXPECT_EQ(cache.find("a", 1), nullptr);
    EXPECT_EQ(cache.size(), 0u);
}

// Keys are told apart by their bytes, not their hash; thousands of lines grow the table, and
// every one stays findable, in this frame and from the last.
TEST(LineCache, FindsEveryKeyWhateverItsHash) {
    LineCache cache;
    std::vector<std::shared_ptr<const LineLayout>> lines;
    auto key = [](int i) { return "line " + std::to_string(i); };
    for (int i = 0; i < 5000; ++i) {
        lines.push_back(line_of_width(float(i)));
        cache.insert(key(i), size_t(i % 7), lines.back());  // many share a hash
    }
    for (int frame = 0; frame < 2; ++frame) {
        for (int i = 0; i < 5000; ++i)
            ASSERT_EQ(cache.find(key(i), size_t(i % 7)), lines[size_t(i)]) << frame << " " << i;
        EXPECT_EQ(cache.find("line 5000", 5000 % 7), nullptr);
        EXPECT_EQ(cache.find(key(3), 4), nullptr);  // the right bytes under another hash
        cache.finish_frame();
    }
    EXPECT_EQ(cache.size(), 5000u);
}

// A burst of far more lines than usual (a huge paste scrolled through) gives its room back
// in the quieter frames after it; the lines of those frames are found, and no line of the burst
// is.
TEST(LineCache, FindsTheLinesOfQuietFramesAfterABurst) {
    LineCache cache;
    auto key = [](int i) { return "line " + std::to_string(i); };
    const int burst = 40000;
    for (int i = 0; i < burst; ++i)
        cache.insert(key(i), size_t(i), line_of_width(float(i)));
    cache.finish_frame();
    cache.finish_frame();
    EXPECT_EQ(cache.size(), 0u);
    for (int frame = 0; frame < 3; ++frame) {
        std::vector<std::shared_ptr<const LineLayout>> lines;
        for (int i = 0; i < 50; ++i) {
            lines.push_back(line_of_width(float(i)));
            cache.insert("quiet " + std::to_string(i), size_t(i * 797), lines.back());
        }
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(cache.find("quiet " + std::to_string(i), size_t(i * 797)), lines[size_t(i)])
                << frame << " " << i;
        for (int i = 0; i < burst; i += 7)
            ASSERT_EQ(cache.find(key(i), size_t(i)), nullptr) << frame << " " << i;
        cache.finish_frame();
        cache.finish_frame();
    }
}

}  // namespace
}  // namespace gui
