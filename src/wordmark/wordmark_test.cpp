#include "wordmark/wordmark.h"

#include <gtest/gtest.h>

namespace zephrin::wordmark {
namespace {

TEST(WordmarkCurves, TheIntroRisesInThreeStepsAndTheWaveHopsInHalfSteps) {
    struct Case {
        const char* curve;
        float ms;
        LetterPose pose;
    };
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
        LetterPose p = std::string_view(c.curve) == "intro" ? wordmark_intro_curve(c.ms) : wordmark_wave_curve(c.ms);
        EXPECT_FLOAT_EQ(p.offset_y, c.pose.offset_y) << c.curve << " " << c.ms;
        EXPECT_FLOAT_EQ(p.opacity, c.pose.opacity) << c.curve << " " << c.ms;
        EXPECT_FLOAT_EQ(p.tint, c.pose.tint) << c.curve << " " << c.ms;
    }
}

TEST(WordmarkCurves, LettersFollowEachOtherByTheStagger) {
    // Seven letters, 450 ms each, 70 ms apart: 870 ms in all. Letter 2 starts at 140 ms and is
    // in place at 590 ms.
    float total = 450 + 70 * 6;
    EXPECT_FLOAT_EQ(letter_time(140 / total, 2, 7, 450, 70), 0);
    EXPECT_FLOAT_EQ(letter_time(590 / total, 2, 7, 450, 70), 450);
    EXPECT_LT(letter_time(0, 1, 7, 450, 70), 0);
}

}  // namespace
}  // namespace zephrin::wordmark
