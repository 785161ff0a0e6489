#include "simulator/simulator_bridge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Bridge : ::testing::Test {
    void TearDown() override {
        zephrin_sim_fake_reset();
        zephrin_sim_fake_install(false);
    }
    static std::string calls() {
        char* text = zephrin_sim_fake_calls();
        std::string out = text ? text : "";
        std::free(text);
        return out;
    }
};

// The shipped bridge answers as a Mac without the developer tools.
TEST_F(Bridge, WithoutTheToolsNothingOpens) {
    EXPECT_FALSE(zephrin_sim_prepare("/Applications/Xcode.app/Contents/Developer"));
    char* error = nullptr;
    EXPECT_EQ(zephrin_sim_open("/x", "U", nullptr, nullptr, &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, "Simulator services are unavailable in this Xcode");
    std::free(error);
    EXPECT_EQ(zephrin_sim_open("/x", "U", nullptr, nullptr, nullptr), nullptr);
    // Calls on no session do nothing.
    zephrin_sim_touch(nullptr, 0, 0.5, 0.5, 0);
    EXPECT_EQ(zephrin_sim_capabilities(nullptr), 0u);
    EXPECT_FALSE(zephrin_sim_orient(nullptr, 1));
}

struct Received {
    std::vector<std::pair<int, int>> sizes;
    int first_blue = -1;
};

// The fake opens registered devices, delivers test-pattern frames until closed and records input.
TEST_F(Bridge, FakeBackendFramesAndInput) {
    zephrin_sim_fake_install(true);
    zephrin_sim_fake_add_device("U", 16, 8, 3);
    EXPECT_TRUE(zephrin_sim_prepare("/x"));
    char* error = nullptr;
    EXPECT_EQ(zephrin_sim_open("/x", "other", nullptr, nullptr, &error), nullptr);
    EXPECT_STREQ(error, "Simulator not found");
    std::free(error);
    // The comparison is exact, and a listed device that is shut down does not open.
    zephrin_sim_fake_add_device("Off", 4, 4, 3);
    zephrin_sim_fake_set_booted("Off", false);
    error = nullptr;
    EXPECT_EQ(zephrin_sim_open("/x", "off", nullptr, nullptr, &error), nullptr);
    EXPECT_STREQ(error, "Simulator not found");
    std::free(error);
    error = nullptr;
    EXPECT_EQ(zephrin_sim_open("/x", "Off", nullptr, nullptr, &error), nullptr);
    EXPECT_STREQ(error, "Simulator is not running");
    std::free(error);
    Received got;
    void* s = zephrin_sim_open(
        "/x", "U",
        [](void* context, ZephrinSimFrame* frame) {
            auto* r = static_cast<Received*>(context);
            r->sizes.emplace_back(frame->width, frame->height);
            if (r->first_blue < 0)
                r->first_blue = frame->bgra[0];
            zephrin_sim_frame_release(frame);
        },
        &got, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(zephrin_sim_booted(s));
    EXPECT_EQ(zephrin_sim_capabilities(s), 3u);
    zephrin_sim_fake_emit_frames();
    zephrin_sim_fake_emit_frames();
    EXPECT_EQ(got.sizes, (std::vector<std::pair<int, int>>{{16, 8}, {16, 8}}));
    EXPECT_EQ(got.first_blue, 255);
    zephrin_sim_touch(s, 0, 0.5, 0.25, 3);
    zephrin_sim_key(s, 4, true);
    zephrin_sim_key(s, 4, false);
    EXPECT_TRUE(zephrin_sim_orient(s, 5));
    EXPECT_EQ(calls(), "touch 0 0.5 0.25 3\nkey 4 down\nkey 4 up\norient 1\n");
    EXPECT_EQ(zephrin_sim_fake_open_sessions(), 1);
    zephrin_sim_close(s);
    EXPECT_EQ(zephrin_sim_fake_open_sessions(), 0);
    zephrin_sim_fake_emit_frames();
    EXPECT_EQ(got.sizes.size(), 2u) << "no frame after close";
}

// A device without keyboard support takes touches but no keys.
TEST_F(Bridge, KeysNeedTheKeyboardCapability) {
    zephrin_sim_fake_install(true);
    zephrin_sim_fake_add_device("U", 4, 4, 1);
    void* s = zephrin_sim_open("/x", "U", nullptr, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    zephrin_sim_key(s, 4, true);
    zephrin_sim_press(s, 0);
    EXPECT_EQ(calls(), "press 0\n");
    zephrin_sim_close(s);
}

// Without the developer tools' files there is no chrome; a profile alone gives one without
// frame artwork, and no overlay.
TEST_F(Bridge, ChromeWithoutArtwork) {
    EXPECT_EQ(zephrin_sim_chrome_load("/nonexistent/iPhone 16.simdevicetype"), nullptr);
    EXPECT_EQ(zephrin_sim_chrome_load(nullptr), nullptr);
    const std::string bundle = ::testing::TempDir() + "/Phone.simdevicetype";
    const std::string resources = bundle + "/Contents/Resources";
    ASSERT_EQ(std::system(("mkdir -p '" + resources + "'").c_str()), 0);
    std::FILE* f = std::fopen((resources + "/profile.plist").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("<plist/>", f);
    std::fclose(f);
    void* chrome = zephrin_sim_chrome_load(bundle.c_str());
    ASSERT_NE(chrome, nullptr);
    EXPECT_FALSE(zephrin_sim_chrome_framed(chrome));
    double geometry[6] = {};
    EXPECT_EQ(zephrin_sim_chrome_overlay(chrome, 0, geometry), nullptr);
    zephrin_sim_chrome_release(chrome);
}

// A screenshot is a PNG of the display, turned by the quarter turns; no frame gives nothing.
TEST_F(Bridge, Screenshot) {
    std::vector<uint8_t> pixels(4 * 2 * 4, 200);
    ZephrinSimFrame frame{4, 2, pixels.data()};
    auto png_size = [](const uint8_t* png) {
        auto be32 = [&](int at) {
            return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        };
        return std::pair<int, int>{be32(16), be32(20)};
    };
    for (int32_t q : {0, 1, 2, 3}) {
        intptr_t length = 0;
        uint8_t* png = zephrin_sim_screenshot(&frame, nullptr, 1, q, &length);
        ASSERT_NE(png, nullptr);
        ASSERT_GT(length, 24);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(png) + 1, 3), "PNG");
        EXPECT_EQ(png_size(png), (q & 1) ? std::pair(2, 4) : std::pair(4, 2)) << q;
        std::free(png);
    }
    intptr_t untouched = 7;
    EXPECT_EQ(zephrin_sim_screenshot(nullptr, nullptr, 0, 0, &untouched), nullptr);
    EXPECT_EQ(untouched, 7);
}

}  // namespace
