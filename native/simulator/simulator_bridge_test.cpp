/*
 * Drives the C entry points either with no simulator services or over a fake layer that lists
 * devices, emits frames on request and records outgoing messages as lines of text. A test that
 * uses the fake installs it, adds devices and then opens a session; the fixture's teardown removes
 * it again. Frame tests pass a collector as the callback context and read it after emitting, while
 * input tests compare the recorded text. The chrome and screenshot tests work without the fake.
 */
#include "simulator/simulator_bridge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "simulator/services.h"
#include "simulator/test_support/fake_simulator.h"

namespace {

struct Bridge : ::testing::Test {
    // Also runs when a failed ASSERT leaves a test early, so the fake does not stay installed for
    // the next test.
    void TearDown() override {
        zephrin_sim_fake_reset();
        zephrin_sim_fake_install(false);
    }
    // Reading does not clear the record: a later call returns the earlier lines again, so
    // expectations within a test accumulate.
    static std::string calls() {
        char* text = zephrin_sim_fake_calls();
        std::string out = text ? text : "";
        std::free(text);
        return out;
    }
    // Expects the open to fail and returns its text. "(none)" tells a failure that set no error
    // apart from one that set an empty text.
    static std::string open_error(const char* udid) {
        char* error = nullptr;
        EXPECT_EQ(zephrin_sim_open("/x", udid, nullptr, nullptr, &error), nullptr);
        std::string text = error ? error : "(none)";
        std::free(error);
        return text;
    }
};

// This machine has no simulator services: nothing prepares or opens.
TEST_F(Bridge, WithoutTheServicesNothingOpens) {
    EXPECT_FALSE(zephrin_sim_prepare("/Applications/Xcode.app/Contents/Developer"));
    EXPECT_EQ(open_error("U"), "Simulator services are unavailable in this Xcode");
    // The error pointer is optional, so a failure without one must still return null quietly.
    EXPECT_EQ(zephrin_sim_open("/x", "U", nullptr, nullptr, nullptr), nullptr);
    // Calls on no session do nothing.
    zephrin_sim_touch(nullptr, 0, 0.5, 0.5, 0);
    EXPECT_EQ(zephrin_sim_capabilities(nullptr), 0u);
    EXPECT_FALSE(zephrin_sim_orient(nullptr, 1));
    EXPECT_FALSE(zephrin_sim_booted(nullptr));
    zephrin_sim_close(nullptr);
}

// The frameworks are looked for in the system's folder and the developer directory, in order.
TEST(FrameworkPaths, InOrder) {
    // The first path does not depend on the developer directory. The others are plain joins, so
    // the ".." stays in the text rather than being resolved.
    EXPECT_EQ(zephrin::sim_bridge::framework_paths("/D"),
              (std::vector<std::string>{
                  "/Library/Developer/PrivateFrameworks/CoreSimulator.framework/CoreSimulator",
                  "/D/Library/PrivateFrameworks/CoreSimulator.framework/CoreSimulator",
                  "/D/../SharedFrameworks/SimulatorKit.framework/SimulatorKit",
                  "/D/Library/PrivateFrameworks/SimulatorKit.framework/SimulatorKit"}));
}

// Only a listed, booted device opens; the UDID must match exactly.
TEST_F(Bridge, OpenFailures) {
    zephrin_sim_fake_install(true);
    EXPECT_TRUE(zephrin_sim_prepare("/x"));
    zephrin_sim_fake_add_device("AB-CD", 4, 4, true);
    EXPECT_EQ(open_error("other"), "Simulator not found");
    // The same letters in lower case do not match, as the UDID is compared byte for byte.
    EXPECT_EQ(open_error("ab-cd"), "Simulator not found");
    // The device stays listed, so the reason changes from not found to not running.
    zephrin_sim_fake_set_booted("AB-CD", false);
    EXPECT_EQ(open_error("AB-CD"), "Simulator is not running");
    EXPECT_EQ(zephrin_sim_open("/x", "AB-CD", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(zephrin_sim_fake_open_sessions(), 0);
}

// Filled by the callback on the capture queue's thread and read by the test's own thread, hence
// the lock. -1 lies outside the range of a byte, so it marks that no frame has been seen yet.
struct Received {
    std::mutex lock;
    std::vector<std::pair<int, int>> sizes;
    std::vector<std::thread::id> threads;
    int first_blue = -1;
};

// Frames come on the capture queue, one owned reference each, until the close; input goes out
// on the input queue as the device's messages.
TEST_F(Bridge, FramesAndInput) {
    zephrin_sim_fake_install(true);
    zephrin_sim_fake_add_device("U", 16, 8, true);
    Received got;
    // A lambda without captures converts to the plain C function pointer the bridge takes, so its
    // state has to travel through `context`. `got` must therefore outlive the session.
    void* s = zephrin_sim_open(
        "/x", "U",
        [](void* context, ZephrinSimFrame* frame) {
            auto* r = static_cast<Received*>(context);
            std::lock_guard<std::mutex> guard(r->lock);
            r->sizes.emplace_back(frame->width, frame->height);
            r->threads.push_back(std::this_thread::get_id());
            // Blue is the first byte of a BGRA pixel. It has to be read before the release below,
            // which gives up the callback's only reference.
            if (r->first_blue < 0)
                r->first_blue = frame->pixels[0];
            zephrin_sim_frame_release(frame);
        },
        &got, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(zephrin_sim_booted(s));
    EXPECT_EQ(zephrin_sim_capabilities(s), 3u);
    EXPECT_EQ(zephrin_sim_fake_open_sessions(), 1);
    EXPECT_TRUE(got.sizes.empty()) << "no frame before the display draws";
    // The checks below rely on each emit having delivered its frame by the time it returns; two
    // emits must give two entries.
    zephrin_sim_fake_emit_frames();
    zephrin_sim_fake_emit_frames();
    {
        std::lock_guard<std::mutex> guard(got.lock);
        EXPECT_EQ(got.sizes, (std::vector<std::pair<int, int>>{{16, 8}, {16, 8}}));
        EXPECT_EQ(got.first_blue, 255);
        ASSERT_EQ(got.threads.size(), 2u);
        EXPECT_EQ(got.threads[0], got.threads[1]) << "one serial queue";
        EXPECT_NE(got.threads[0], std::this_thread::get_id());
    }
    // Only the low two bits count, so 5 is taken as 1 quarter turn, which reaches the device as
    // the value 4.
    EXPECT_TRUE(zephrin_sim_orient(s, 5));
    EXPECT_EQ(calls(), "orient 4\n") << "sent at once, on the caller's thread";
    zephrin_sim_touch(s, 0, 0.5, 0.25, 3);
    zephrin_sim_key(s, 4, true);
    zephrin_sim_key(s, 4, false);
    zephrin_sim_press(s, 1);
    // One press gives two lines, ending a pair of 1 and 2 just as the key's separate down and up
    // calls do. The orient line is still there from before.
    EXPECT_EQ(calls(),
              "orient 4\nmouse 1 0.5 0.25 3\nkey 4 1\nkey 4 2\nbutton 1 1 51\n"
              "button 1 2 51\n")
        << "in call order on the input queue";
    // The state is asked of the device on each call rather than remembered from the open. The
    // session itself stays valid and still has to be closed.
    zephrin_sim_fake_set_booted("U", false);
    EXPECT_FALSE(zephrin_sim_booted(s));
    zephrin_sim_close(s);
    EXPECT_EQ(zephrin_sim_fake_open_sessions(), 0);
    // Emitting with the session closed must not reach the callback, so the count stays at the 2
    // frames from before.
    zephrin_sim_fake_emit_frames();
    std::lock_guard<std::mutex> guard(got.lock);
    EXPECT_EQ(got.sizes.size(), 2u) << "no frame after close";
}

// The device type's capabilities file names the display's size, and that picks the screen
// among the device's surfaces: the expected one, in either orientation, even when a larger one
// is there; without a device type the largest surface is taken.
TEST_F(Bridge, TheDeviceTypesDisplaySizePicksTheScreen) {
    const std::string bundle = ::testing::TempDir() + "/Sized.simdevicetype";
    const std::string resources = bundle + "/Contents/Resources";
    // With -p an existing folder is no error, so the test can run again in the same temporary
    // folder. The quotes keep a path with spaces in one piece.
    ASSERT_EQ(std::system(("mkdir -p '" + resources + "'").c_str()), 0);
    std::FILE* f = std::fopen((resources + "/capabilities.plist").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Declares a built-in display 6 wide and 4 high, while the matching surface added below is 4
    // by 6, so the match has to hold across a quarter turn.
    std::fputs(
        "<plist><dict><key>displays</key><array><dict>"
        "<key>displayType</key><string>integrated</string><key>hasDigitizer</key><true/>"
        "<key>width</key><integer>6</integer><key>height</key><integer>4</integer>"
        "</dict></array></dict></plist>",
        f);
    std::fclose(f);
    // The second pass adds "U" again and expects it to have no device type, so it relies on the
    // install giving a fresh fake.
    for (bool typed : {true, false}) {
        zephrin_sim_fake_install(true);
        zephrin_sim_fake_add_device("U", 16, 8, true);
        zephrin_sim_fake_add_display("U", 4, 6);
        if (typed)
            zephrin_sim_fake_set_device_type("U", bundle.c_str());
        Received got;
        void* s = zephrin_sim_open(
            "/x", "U",
            [](void* context, ZephrinSimFrame* frame) {
                auto* r = static_cast<Received*>(context);
                std::lock_guard<std::mutex> guard(r->lock);
                r->sizes.emplace_back(frame->width, frame->height);
                zephrin_sim_frame_release(frame);
            },
            &got, nullptr);
        ASSERT_NE(s, nullptr);
        zephrin_sim_fake_emit_frames();
        zephrin_sim_close(s);
        std::lock_guard<std::mutex> guard(got.lock);
        // The 16 by 8 surface covers 128 pixels and the 4 by 6 one only 24. Picking by size alone
        // would give 16 by 8 in both passes, so the typed pass shows that the capabilities file
        // decided.
        EXPECT_EQ(got.sizes,
                  (std::vector<std::pair<int, int>>{typed ? std::pair(4, 6) : std::pair(16, 8)}))
            << (typed ? "with the device type" : "without");
    }
}

// Without the keyboard function keys are dropped; without a HID client there is no input at all.
TEST_F(Bridge, Capabilities) {
    zephrin_sim_fake_install(true);
    zephrin_sim_fake_set_keyboard(false);
    zephrin_sim_fake_add_device("K", 4, 4, true);
    // The last argument is false, so this device has no HID client. It still opens, but without
    // input.
    zephrin_sim_fake_add_device("N", 4, 4, false);
    void* k = zephrin_sim_open("/x", "K", nullptr, nullptr, nullptr);
    void* n = zephrin_sim_open("/x", "N", nullptr, nullptr, nullptr);
    ASSERT_NE(k, nullptr);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(zephrin_sim_capabilities(k), 1u);
    EXPECT_EQ(zephrin_sim_capabilities(n), 0u);
    zephrin_sim_key(k, 4, true);
    zephrin_sim_press(k, 2);
    zephrin_sim_touch(n, 0, 0.5, 0.5, 0);
    zephrin_sim_press(n, 0);
    EXPECT_FALSE(zephrin_sim_orient(n, 1));
    // The volume press on "K" accounts for both lines. Its key call leaves none because the
    // keyboard is missing, and the touch and home press on "N" are dropped as well.
    EXPECT_EQ(calls(), "hid 50 12 233 1\nhid 50 12 233 2\n");
    zephrin_sim_close(k);
    zephrin_sim_close(n);
}

// The home button launches the home screen through the developer tools.
TEST_F(Bridge, HomeLaunchesTheHomeScreen) {
    zephrin_sim_fake_install(true);
    zephrin_sim_fake_add_device("U", 4, 4, true);
    // The developer directory given here has to come back as DEVELOPER_DIR in the recorded launch,
    // which shows that the open hands it on to the input.
    void* s = zephrin_sim_open("/Dev", "U", nullptr, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    zephrin_sim_press(s, 0);
    EXPECT_EQ(calls(),
              "launch /usr/bin/xcrun simctl launch U com.apple.springboard DEVELOPER_DIR=/Dev\n");
    zephrin_sim_close(s);
}

// Without the developer tools' files there is no chrome; a profile alone gives one without
// frame artwork, and no overlay (chrome/chrome_test.cpp has the rest).
TEST_F(Bridge, ChromeWithoutArtwork) {
    EXPECT_EQ(zephrin_sim_chrome_load("/nonexistent/iPhone 16.simdevicetype"), nullptr);
    EXPECT_EQ(zephrin_sim_chrome_load(nullptr), nullptr);
    const std::string bundle = ::testing::TempDir() + "/Phone.simdevicetype";
    const std::string resources = bundle + "/Contents/Resources";
    ASSERT_EQ(std::system(("mkdir -p '" + resources + "'").c_str()), 0);
    std::FILE* f = std::fopen((resources + "/profile.plist").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // An empty dictionary is enough for the chrome to load: the profile must be readable but need
    // not name any artwork.
    std::fputs("<plist><dict/></plist>", f);
    std::fclose(f);
    // This needs the real chrome module to be found and loaded. The null results above would look
    // the same without it.
    void* chrome = zephrin_sim_chrome_load(bundle.c_str());
    ASSERT_NE(chrome, nullptr);
    EXPECT_FALSE(zephrin_sim_chrome_framed(chrome));
    double geometry[6] = {};
    EXPECT_EQ(zephrin_sim_chrome_overlay(chrome, 0, geometry), nullptr);
    zephrin_sim_chrome_release(chrome);
}

// A screenshot is a PNG of the display, turned by the quarter turns; no frame gives nothing.
TEST_F(Bridge, Screenshot) {
    // 4 pixels by 2 rows at 4 bytes each make 32 bytes, with 16 to a row. The frame only points at
    // them, so the vector must stay alive and keep its size while the frame is used.
    std::vector<uint8_t> pixels(4 * 2 * 4, 200);
    ZephrinSimFrame frame{4, 2, 16, ZEPHRIN_SIM_PIXEL_FORMAT_BGRA, pixels.data()};
    // A PNG starts with an 8-byte signature, followed by the header chunk's 4-byte length and
    // 4-byte type. The width is therefore at byte 16 and the height at byte 20, both big-endian.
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
        // The height ends at byte 23, so this check keeps the reads in `png_size` inside the
        // buffer.
        ASSERT_GT(length, 24);
        // The signature's first byte is not a letter, so the name is read from the second.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(png) + 1, 3), "PNG");
        // An odd number of quarter turns swaps the sides: 1 and 3 give 2 by 4, while 0 and 2 keep
        // 4 by 2.
        EXPECT_EQ(png_size(png), (q & 1) ? std::pair(2, 4) : std::pair(4, 2)) << q;
        std::free(png);
    }
    // A value no call here would produce by clearing it, so a write on the failure path would
    // show.
    intptr_t untouched = 7;
    EXPECT_EQ(zephrin_sim_screenshot(nullptr, nullptr, 0, 0, &untouched), nullptr);
    EXPECT_EQ(untouched, 7);
}

}  // namespace
