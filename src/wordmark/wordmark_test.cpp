/*
 * Checks the letters' motion first as plain arithmetic and then in a drawn window. The curve and
 * stagger tests call the functions directly at times where a step or branch changes. The window
 * test draws, moves the pointer in and out, and recognises the running animation by its id in the
 * element tree.
 */
#include "wordmark/wordmark.h"

#include <gtest/gtest.h>

#include "assets/test_support/ui_environment.h"
#include "gui/element/div.h"

namespace zephrin::wordmark {
namespace {

TEST(WordmarkCurves, TheIntroRisesInThreeStepsAndTheWaveHopsInHalfSteps) {
    struct Case {
        const char* curve;
        float ms;
        LetterPose pose;
    };
    // 149 and 150 ms lie on either side of the first intro step, and 180 and 300 ms are where the
    // wave changes branch.
    const Case cases[] = {
        {"intro", -1, {6, 0, 1}},
        {"intro", 0, {6, 0, 1}},
        {"intro", 149, {6, 0, 1}},
        {"intro", 150, {4, (1.f / 3) / 0.7f, 1}},
        {"intro", 300, {2, (2.f / 3) / 0.7f, 1}},
        {"intro", 450, {0, 1, 0}},
        {"intro", 900, {0, 1, 0}},
        {"wave", -1, {0, 1, 0}},
        {"wave", 0, {0, 1, 0}},
        {"wave", 90, {-1.5f, 1, 0.5f}},
        {"wave", 180, {-3, 1, 1}},
        {"wave", 240, {-1.5f, 1, 1}},
        {"wave", 300, {0, 1, 1}},
        {"wave", 390, {0, 1, 0.5f}},
        {"wave", 480, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        LetterPose p = std::string_view(c.curve) == "intro" ? wordmark_intro_curve(c.ms)
                                                            : wordmark_wave_curve(c.ms);
        // The comparison allows a few units of rounding, which the thirds need. The wave's offset
        // at 0 ms is -0, which equals 0.
        EXPECT_FLOAT_EQ(p.offset_y, c.pose.offset_y) << c.curve << " " << c.ms;
        EXPECT_FLOAT_EQ(p.opacity, c.pose.opacity) << c.curve << " " << c.ms;
        EXPECT_FLOAT_EQ(p.tint, c.pose.tint) << c.curve << " " << c.ms;
    }
}

TEST(WordmarkCurves, LettersFollowEachOtherByTheStagger) {
    // Seven letters, 450 ms each, 70 ms apart: 870 ms in all. Letter 2 starts at 140 ms and is
    // in place at 590 ms.
    float total = 450 + 70 * 6;
    // Near zero that tolerance is tiny, so the product has to come back to 140 almost exactly.
    EXPECT_FLOAT_EQ(letter_time(140 / total, 2, 7, 450, 70), 0);
    EXPECT_FLOAT_EQ(letter_time(590 / total, 2, 7, 450, 70), 450);
    // Letter 1 is at -70 ms here, still waiting.
    EXPECT_LT(letter_time(0, 1, 7, 450, 70), 0);
}

TEST(Wordmark, LettersRiseInOnceAndEachEntryOfThePointerStartsANewWave) {
    gui::TestAppContext cx;
    zephrin::testing::install_ui_environment(cx);
    auto window = gui::TestWindow::open(
        cx,
        [](gui::Window& w, gui::App& a) -> gui::AnyElement {
            // The wordmark is built anew for each draw, so the ids can count up only if the
            // counter outlives the element.
            return gui::div().size_full().p(gui::px(20)).child(Wordmark().render(w, a));
        },
        {400, 120});
    window.window().set_record_element_tree(true);
    window.draw();
    EXPECT_TRUE(window.element_bounds("animation#wordmark-intro")) << window.element_tree();
    std::optional<gui::Bounds<>> mark = window.element_bounds("wordmark");
    ASSERT_TRUE(mark);
    gui::Point<> inside{mark->origin.x + 10, mark->origin.y + mark->size.height / 2};
    for (uint64_t wave = 1; wave <= 2; ++wave) {
        window.simulate_mouse_move(inside);
        window.draw();
        EXPECT_TRUE(window.element_bounds("animation#wordmark-wave#" + std::to_string(wave)))
            << window.element_tree();
        // The pointer has to leave, or the next move inside would not be a new entry.
        window.simulate_mouse_move({390, 110});
        window.draw();
    }
    // The letters sit in a row after the horse, which is 64 x 51 at a 16 px rem and scale 1.
    std::optional<gui::Bounds<>> img = window.element_bounds("img");
    ASSERT_TRUE(img);
    // Size 32 asks for half a device pixel per art pixel, which rounds up to 1, so the image is 64
    // wide rather than 32.
    EXPECT_EQ(img->size, (gui::Size<>{64, 51}));
}

}  // namespace
}  // namespace zephrin::wordmark
