#include "simulator/artwork.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "gui/test/test_app_context.h"
#include "simulator/test_support/chrome_fixture.h"
#include "simulator/test_support/fake_simulator.h"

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

// A device type whose chrome is drawn from its bundle's files: four overlays, sideways for odd
// quarter turns, the unturned size and the screen's place in it.
TEST(DeviceArtwork, ReadyFromTheDeviceTypesChrome) {
    namespace fs = std::filesystem;
    using sim_bridge::plist;
    using sim_bridge::write;
    const fs::path root = fs::path(::testing::TempDir()) / "artwork-ready";
    fs::remove_all(root);
    const fs::path resources = root / "Phone.simdevicetype" / "Contents" / "Resources";
    write(resources / "profile.plist",
          plist("<dict><key>chromeIdentifier</key>"
                "<string>com.apple.dt.devicekit.chrome.phone</string></dict>"));
    write(resources / "capabilities.plist",
          plist("<dict><key>displays</key><array><dict><key>displayType</key>"
                "<string>integrated</string><key>hasDigitizer</key><true/><key>width</key>"
                "<integer>60</integer><key>height</key><integer>120</integer><key>scale</key>"
                "<integer>2</integer></dict></array></dict>"));
    const fs::path parts = root / "Chrome" / "phone.devicechrome" / "Contents" / "Resources";
    write(parts / "chrome.json", R"({"images": {"composite": "body"}})");
    write(parts / "body.pdf", sim_bridge::pdf(40, 80));
    zephrin_sim_fake_install(true);
    zephrin_sim_fake_set_chrome_folder((root / "Chrome" / "").c_str());
    gui::TestAppContext cx;
    auto artwork = device_artwork((root / "Phone.simdevicetype").string(), cx.app());
    // Drawing the chrome's PDF is background work, which parking runs.
    cx.run_until_parked();
    zephrin_sim_fake_install(false);
    ASSERT_EQ(cx.read(artwork).state(), Artwork::State::Ready);
    const auto& images = *cx.read(artwork).images();
    EXPECT_EQ(images.size.x, 80);
    EXPECT_EQ(images.size.y, 160);
    EXPECT_FLOAT_EQ(images.screen_rect.origin.x, 5.0f / 40);
    EXPECT_FLOAT_EQ(images.screen_rect.size.y, 60.0f / 80);
    EXPECT_EQ(images.overlays[0]->width, 80);
    EXPECT_EQ(images.overlays[1]->width, 160);
    EXPECT_EQ(images.overlays[1]->height, 80);
    EXPECT_EQ(images.overlays[3]->width, 160);
}

}  // namespace
}  // namespace zephrin::simulator
