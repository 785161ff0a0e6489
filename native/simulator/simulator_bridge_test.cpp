#include "simulator/simulator_bridge.h"

#include <gtest/gtest.h>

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

}  // namespace
