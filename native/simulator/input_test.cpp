#include "simulator/input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "simulator/test_support/manual_queue.h"

namespace zephrin::sim_bridge {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

// Messages are their log line; the client writes them down as it gets them.
HidMessage line(const char* format, auto... values) {
    char* m = static_cast<char*>(std::malloc(96));
    std::snprintf(m, 96, format, values...);
    return m;
}

struct RecordingClient final : HidClient {
    Log* log;
    bool sends{true};
    explicit RecordingClient(Log* l) : log(l) {}
    bool answers_send(const std::string& name) const override {
        EXPECT_EQ(name, "sendWithMessage:freeWhenDone:completionQueue:completion:");
        return sends;
    }
    void send(HidMessage m, bool free_when_done) override {
        log->push_back(static_cast<char*>(m));
        EXPECT_TRUE(free_when_done);
        std::free(m);
    }
};

struct TestDevice final : Device {
    std::shared_ptr<HidClient> client;
    bool lookups{true};
    uint32_t port{0x1503};
    std::optional<std::string> udid() override { return "U"; }
    std::optional<std::string> state() override { return "Booted"; }
    std::shared_ptr<DisplayIO> io() override { return nullptr; }
    std::optional<std::string> device_type_bundle_path() override { return std::nullopt; }
    std::shared_ptr<HidClient> make_hid_client(const std::string& class_name) override {
        EXPECT_EQ(class_name, "_TtC12SimulatorKit24SimDeviceLegacyHIDClient");
        return client;
    }
    bool answers_lookup() const override { return lookups; }
    uint32_t lookup(const std::string& service) override {
        return service == "PurpleWorkspacePort" ? port : 0;
    }
};

struct RecordingServices final : Services {
    Log* log;
    MessageFunctions functions;
    std::vector<std::vector<uint8_t>> mach;
    explicit RecordingServices(Log* l) : log(l) {
        functions.mouse = [](const double p[2], const double* second, uint32_t target, int32_t type,
                             double a, double b, uint32_t edge) {
            EXPECT_EQ(second, nullptr);
            EXPECT_EQ(target, 50u);
            EXPECT_EQ(a, 1.0);
            EXPECT_EQ(b, 1.0);
            return line("mouse %d %.4g %.4g %u", type, p[0], p[1], edge);
        };
        functions.button = [](int32_t s, int32_t d, int32_t t) {
            return line("button %d %d %d", s, d, t);
        };
        functions.arbitrary = [](uint32_t t, uint32_t p, uint32_t u, uint32_t d) {
            return line("hid %u %u 0x%X %u", t, p, u, d);
        };
        functions.keyboard = [](uint32_t u, uint32_t d) { return line("key %u %u", u, d); };
    }
    void load_frameworks(const std::vector<std::string>&) override {}
    bool has_service_context() override { return true; }
    std::shared_ptr<DeviceSet> default_device_set(const std::string&) override { return nullptr; }
    MessageFunctions message_functions(const MessageFunctionNames& names) override {
        EXPECT_EQ(names.mouse, "IndigoHIDMessageForMouseNSEvent");
        EXPECT_EQ(names.button, "IndigoHIDMessageForButton");
        EXPECT_EQ(names.arbitrary, "IndigoHIDMessageForHIDArbitrary");
        EXPECT_EQ(names.keyboard, "IndigoHIDMessageForKeyboardArbitrary");
        return functions;
    }
    std::shared_ptr<SerialQueue> make_queue(const std::string&) override { return nullptr; }
    bool start_process(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& environment) override {
        std::string text = "start " + program;
        for (const auto& a : args)
            text += " " + a;
        int developer_dirs = 0;
        for (const auto& e : environment)
            if (e.rfind("DEVELOPER_DIR=", 0) == 0) {
                text += " " + e;
                ++developer_dirs;
            }
        EXPECT_EQ(developer_dirs, 1);
        log->push_back(text);
        return false;
    }
    int send_mach_message(const uint8_t* bytes, size_t size) override {
        mach.emplace_back(bytes, bytes + size);
        return 0;
    }
    std::string device_chrome_folder() override { return {}; }
};

struct InputTest : ::testing::Test {
    Log log;
    std::shared_ptr<ManualQueue> queue = std::make_shared<ManualQueue>(&log);
    std::shared_ptr<RecordingServices> services = std::make_shared<RecordingServices>(&log);
    std::shared_ptr<TestDevice> device = std::make_shared<TestDevice>();
    std::shared_ptr<Input> input;

    void SetUp() override { device->client = std::make_shared<RecordingClient>(&log); }
    std::shared_ptr<Input> make() {
        input = Input::create(queue, device, "U", "/Applications/Xcode.app/Contents/Developer",
                              services);
        return input;
    }
    // What was sent since the last look, once the queued work has run.
    Log sent() {
        queue->run();
        Log out = std::move(log);
        log.clear();
        return out;
    }
};

// Without the mouse function or a HID client there is no input.
TEST_F(InputTest, NeedsTheMouseFunctionAndAClient) {
    services->functions.mouse = nullptr;
    EXPECT_FALSE(make());
    services->functions = RecordingServices(&log).functions;
    device->client = nullptr;
    EXPECT_FALSE(make());
    device->client = std::make_shared<RecordingClient>(&log);
    ASSERT_TRUE(make());
    EXPECT_TRUE(input->keyboard_supported());
    services->functions.keyboard = nullptr;
    EXPECT_FALSE(make()->keyboard_supported());
}

// Touches are mouse messages: release for the end, press for everything else, the edge passed on;
// they run in call order on the queue and leave the scroll finger alone.
TEST_F(InputTest, Touches) {
    make();
    input->touch(0, 0.25, 0.5, 3);
    input->touch(1, 0.3, 0.5, 0);
    input->touch(1, 0.35, 0.5, 0);
    input->touch(2, 0.4, 0.5, 0);
    EXPECT_TRUE(log.empty()) << "queued, not run on the caller's thread";
    EXPECT_EQ(sent(), (Log{"mouse 1 0.25 0.5 3", "mouse 1 0.3 0.5 0", "mouse 1 0.35 0.5 0",
                           "mouse 2 0.4 0.5 0"}));
    EXPECT_FALSE(input->dragging());
}

// A wheel step puts the finger down (8 ms to settle), moves it, and lifts it 100 ms after the
// last step; each step in between postpones the lift.
TEST_F(InputTest, WheelStepsEndAfterAPause) {
    make();
    input->scroll(2, 0.5, 0.5, 0, -0.1);
    EXPECT_EQ(sent(), (Log{"mouse 1 0.5 0.5 0", "sleep 8", "mouse 1 0.5 0.4 0"}));
    EXPECT_TRUE(input->dragging());
    queue->advance(60ms);
    input->scroll(2, 0.5, 0.5, 0, -0.1);
    EXPECT_EQ(sent(), (Log{"mouse 1 0.5 0.3 0"})) << "the finger is already down";
    queue->advance(99ms);
    EXPECT_EQ(sent(), Log{});
    queue->advance(1ms);
    EXPECT_EQ(sent(), (Log{"mouse 2 0.5 0.3 0"}));
    EXPECT_FALSE(input->dragging());
    queue->advance(1s);
    EXPECT_EQ(sent(), Log{}) << "lifted once";
}

// A gesture with an explicit end: steps of phase 0, then phase 1 lifts the finger; no timer.
TEST_F(InputTest, TrackpadGestureEndsWhenToldTo) {
    make();
    input->scroll(0, 0.5, 0.5, 0.1, 0);
    input->scroll(0, 0.5, 0.5, 0.1, 0);
    EXPECT_EQ(sent(),
              (Log{"mouse 1 0.5 0.5 0", "sleep 8", "mouse 1 0.6 0.5 0", "mouse 1 0.7 0.5 0"}));
    queue->advance(1s);
    EXPECT_EQ(sent(), Log{});
    input->scroll(1, 0.5, 0.5, 0, 0);
    EXPECT_EQ(sent(), (Log{"mouse 2 0.7 0.5 0"}));
    input->scroll(1, 0.5, 0.5, 0, 0);
    EXPECT_EQ(sent(), Log{}) << "no finger to lift";
}

// A step that would take the finger to the band's edge lifts it where it is, puts it down again
// at the anchor and moves from there; a target past the band is held at its edge.
TEST_F(InputTest, FingerStaysInTheBand) {
    make();
    input->scroll(0, 0.5, 0.2, 0, -0.07);
    EXPECT_EQ(sent(), (Log{"mouse 1 0.5 0.2 0", "sleep 8", "mouse 1 0.5 0.13 0"}));
    input->scroll(0, 0.5, 0.2, 0, -0.08);
    EXPECT_EQ(sent(),
              (Log{"mouse 2 0.5 0.13 0", "mouse 1 0.5 0.2 0", "sleep 8", "mouse 1 0.5 0.12 0"}));
    EXPECT_EQ(input->anchor(), (Point{0.5, 0.2}));
    input->scroll(0, 0.5, 0.2, 0, -0.5);
    EXPECT_EQ(sent(),
              (Log{"mouse 2 0.5 0.12 0", "mouse 1 0.5 0.2 0", "sleep 8", "mouse 1 0.5 0.08 0"}));
}

// The band's edges count as outside it: a finger that would stand exactly on one is lifted and
// put down again at its anchor, one just inside stays down.
TEST_F(InputTest, TheBandEdgesAreOutside) {
    struct Case {
        double x, y;
        bool edge;
    };
    const Case cases[] = {{0.92, 0.5, true}, {0.08, 0.5, true},  {0.5, 0.92, true},
                          {0.5, 0.08, true}, {0.91, 0.5, false}, {0.5, 0.09, false}};
    for (const Case& c : cases) {
        make();
        input->scroll(0, c.x, c.y, 0, 0);
        char at[32];
        std::snprintf(at, sizeof at, "%.4g %.4g 0", c.x, c.y);
        const std::string press = std::string("mouse 1 ") + at;
        const Log want =
            c.edge ? Log{press, "sleep 8", std::string("mouse 2 ") + at, press, "sleep 8", press}
                   : Log{press, "sleep 8", press};
        EXPECT_EQ(sent(), want) << c.x << ", " << c.y;
    }
}

// Positions are held in the band and a position that is not a number is the middle.
TEST_F(InputTest, ScrollPositionsAreClamped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in, out;
    };
    const Case cases[] = {{1.3, 0.92},  {nan, 0.5},   {-inf, 0.5}, {0.92, 0.92},
                          {0.08, 0.08}, {0.02, 0.08}, {0.5, 0.5},  {inf, 0.5}};
    for (const Case& c : cases)
        EXPECT_EQ(clamp_to_band(c.in), c.out) << c.in;
    make();
    input->scroll(0, 1.3, nan, -0.1, 0);
    EXPECT_EQ(sent(), (Log{"mouse 1 0.92 0.5 0", "sleep 8", "mouse 1 0.82 0.5 0"}));
}

// A new touch lifts a scroll finger that is still down, and calls off its pending lift.
TEST_F(InputTest, ATouchLiftsTheScrollFinger) {
    make();
    input->scroll(2, 0.5, 0.5, 0, 0.1);
    (void)sent();
    input->touch(0, 0.1, 0.2, 0);
    EXPECT_EQ(sent(), (Log{"mouse 2 0.5 0.6 0", "mouse 1 0.1 0.2 0"}));
    queue->advance(1s);
    EXPECT_EQ(sent(), Log{});
    input->touch(1, 0.1, 0.3, 0);
    EXPECT_EQ(sent(), (Log{"mouse 1 0.1 0.3 0"})) << "only a beginning touch lifts";
}

// Keys are keyboard messages, and never queued when the device has no keyboard function.
TEST_F(InputTest, Keys) {
    make();
    input->key(4, true);
    input->key(4, false);
    EXPECT_EQ(sent(), (Log{"key 4 1", "key 4 2"}));
    services->functions.keyboard = nullptr;
    make();
    input->key(4, true);
    EXPECT_EQ(sent(), Log{});
}

// Home launches the home screen with the developer directory in the environment; lock is a
// side-button press and release; the volume buttons hold the consumer usage for 50 ms.
TEST_F(InputTest, HardwareButtons) {
    ::setenv("DEVELOPER_DIR", "/elsewhere", 1);
    make();
    input->press(0);
    input->press(1);
    input->press(2);
    input->press(3);
    input->press(4);
    EXPECT_EQ(sent(),
              (Log{"start /usr/bin/xcrun simctl launch U com.apple.springboard "
                   "DEVELOPER_DIR=/Applications/Xcode.app/Contents/Developer",
                   "button 1 1 51", "button 1 2 51", "hid 50 12 0xE9 1", "sleep 50",
                   "hid 50 12 0xE9 2", "hid 50 12 0xEA 1", "sleep 50", "hid 50 12 0xEA 2"}));
    ::unsetenv("DEVELOPER_DIR");
    services->functions.button = nullptr;
    services->functions.arbitrary = nullptr;
    make();
    input->press(1);
    input->press(2);
    EXPECT_EQ(sent(), Log{});
}

// A message function that answers nothing sends nothing; a client that cannot send gets nothing.
TEST_F(InputTest, NothingToSend) {
    services->functions.button = [](int32_t, int32_t, int32_t) -> HidMessage { return nullptr; };
    make();
    input->press(1);
    EXPECT_EQ(sent(), Log{});
    std::static_pointer_cast<RecordingClient>(device->client)->sends = false;
    input->touch(0, 0.5, 0.5, 0);
    EXPECT_EQ(sent(), Log{});
}

// The environment of the launch: DEVELOPER_DIR replaced, everything else kept.
TEST(LaunchEnvironment, SetsTheDeveloperDirectory) {
    char a[] = "HOME=/home/u", b[] = "DEVELOPER_DIR=/old", c[] = "PATH=/bin";
    char* env[] = {a, b, c, nullptr};
    EXPECT_EQ(launch_environment(env, "/new"),
              (std::vector<std::string>{"HOME=/home/u", "PATH=/bin", "DEVELOPER_DIR=/new"}));
    EXPECT_EQ(launch_environment(nullptr, "/new"),
              (std::vector<std::string>{"DEVELOPER_DIR=/new"}));
}

// Quarter turns map to the values [1, 4, 2, 3] by their low two bits.
TEST(Orientation, Values) {
    const uint32_t expected[] = {1, 4, 2, 3, 1, 4, 2, 3};
    for (uint32_t q = 0; q < 8; ++q)
        EXPECT_EQ(orientation_value(q), expected[q]) << q;
    EXPECT_EQ(orientation_value(0xFFFFFFFF), 3u);
}

// The orientation message goes to the device's workspace port, on the caller's thread.
TEST_F(InputTest, OrientationMessage) {
    make();
    EXPECT_TRUE(input->orient(5));
    ASSERT_EQ(services->mach.size(), 1u);
    const auto& m = services->mach[0];
    ASSERT_EQ(m.size(), 112u);
    auto at = [&](size_t offset) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i)
            v |= uint32_t{m[offset + i]} << (8 * i);
        return v;
    };
    EXPECT_EQ(at(0), 19u);
    EXPECT_EQ(at(4), 108u);
    EXPECT_EQ(at(8), 0x1503u);
    EXPECT_EQ(at(12), 0u);
    EXPECT_EQ(at(16), 0u);
    EXPECT_EQ(at(20), 123u);
    EXPECT_EQ(at(24), 0x00020032u);
    EXPECT_EQ(at(72), 4u);
    EXPECT_EQ(at(76), 4u) << "code 5 counts as 1";
    for (size_t i : {28u, 40u, 68u, 80u, 104u, 108u})
        EXPECT_EQ(at(i), 0u) << i;
    EXPECT_TRUE(log.empty() && queue->timers() == 0) << "nothing queued";
    device->port = 0;
    EXPECT_FALSE(input->orient(1));
    device->lookups = false;
    EXPECT_FALSE(input->orient(1));
    EXPECT_EQ(services->mach.size(), 1u);
}

}  // namespace
}  // namespace zephrin::sim_bridge
