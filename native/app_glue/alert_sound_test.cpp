#include "app_glue/alert_sound.h"

#include <gtest/gtest.h>

namespace {

TEST(AlertSound, NothingPlaysWithoutAnApplicationOrAClip) {
    // No application object exists in this test, and an empty clip is never handed on.
    const unsigned char clip[] = {'R', 'I', 'F', 'F'};
    EXPECT_FALSE(zephrin_play_sound(clip, sizeof clip));
    EXPECT_FALSE(zephrin_play_sound(nullptr, 0));
    EXPECT_FALSE(zephrin_play_sound(clip, 0));
}

}  // namespace
