#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/testing/mapped.h"
#include "video/platform_player.h"

namespace zephrin::video {
namespace {

using zephrin::testing::maps_library;

// Qt Multimedia and the libraries it brings come with the first player, not with the program:
// a process that opens no video never maps them. (A test run in a process where an earlier test
// made a player already has them.)
TEST(SystemPlayer, TheMediaLibrariesComeWithTheFirstPlayer) {
    if (!maps_library("libzephrin_media")) {
        EXPECT_FALSE(maps_library("libQt6Multimedia"));
    }
    auto player = system_player_factory()("/nonexistent/clip.mp4");
    ASSERT_TRUE(player.ok()) << player.error().to_string();
    EXPECT_TRUE(maps_library("libQt6Multimedia"));
    EXPECT_TRUE(maps_library("libzephrin_media"));
}

}  // namespace
}  // namespace zephrin::video
