#include "simulator/artwork.h"

#include <gtest/gtest.h>

#include "gui/test/test_app_context.h"

namespace zephrin::simulator {
namespace {

// Views of one device type share its artwork, found by path component by component; a device
// type this machine has no chrome for ends Unavailable.
TEST(DeviceArtwork, SharedPerDeviceTypeAndUnavailableWithoutChrome) {
    gui::TestAppContext cx;
    auto first = device_artwork("/dt/iPhone 16.simdevicetype/", cx.app());
    EXPECT_EQ(cx.read(first).state(), Artwork::State::Loading);
    auto same = device_artwork("/dt//iPhone 16.simdevicetype", cx.app());
    EXPECT_EQ(same.id(), first.id());
    auto other = device_artwork("/dt/iPad.simdevicetype", cx.app());
    EXPECT_NE(other.id(), first.id());
    cx.run_until_parked();
    EXPECT_EQ(cx.read(first).state(), Artwork::State::Unavailable);
    EXPECT_FALSE(cx.read(first).images());
    // Once no view holds it, the next view loads it afresh.
    const auto id = first.id();
    { auto drop = std::move(first); }
    { auto drop = std::move(same); }
    cx.run_until_parked();
    auto again = device_artwork("/dt/iPhone 16.simdevicetype", cx.app());
    EXPECT_NE(again.id(), id);
}

TEST(DeviceArtwork, NoImagesWithoutAChrome) {
    EXPECT_FALSE(load_device_artwork("/nonexistent/Phone.simdevicetype"));
    EXPECT_FALSE(load_device_artwork(std::string("/dt/a\0b", 7)));
}

}  // namespace
}  // namespace zephrin::simulator
