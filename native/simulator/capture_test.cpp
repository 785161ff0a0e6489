#include "simulator/capture.h"

#include <gtest/gtest.h>

#include <map>

#include "simulator/test_support/manual_queue.h"

namespace zephrin::sim_bridge {
namespace {

using namespace std::chrono_literals;

class TestSurface final : public Surface {
public:
    TestSurface(int64_t w, int64_t h, bool mapped = true) : w_(w), h_(h), mapped_(mapped) {}
    int64_t width() const override { return w_; }
    int64_t height() const override { return h_; }
    uint32_t seed() const override { return seed_; }
    uint32_t pixel_format() const override { return ZEPHRIN_SIM_PIXEL_FORMAT_BGRA; }
    int64_t bytes_per_row() const override { return w_ * 4; }
    const uint8_t* base() const override { return mapped_ ? pixel_ : nullptr; }
    uint32_t seed_{7};

private:
    int64_t w_, h_;
    bool mapped_;
    uint8_t pixel_[4]{};
};

struct TestDescriptor final : Descriptor {
    std::shared_ptr<Surface> surface;
    std::map<std::string, ScreenCallback> callbacks;
    std::vector<std::string> unregistered;
    bool answers_surface() const override { return true; }
    std::shared_ptr<Surface> framebuffer_surface() override { return surface; }
    bool answers_register() const override { return true; }
    void register_callbacks(const std::string& uuid, std::shared_ptr<SerialQueue>,
                            ScreenCallback frame, ScreenCallback, ScreenCallback) override {
        callbacks[uuid] = std::move(frame);
    }
    bool answers_unregister() const override { return true; }
    void unregister_callbacks(const std::string& uuid) override {
        unregistered.push_back(uuid);
        callbacks.erase(uuid);
    }
    // What the simulator does when it draws: the registered callbacks run.
    void call_back() {
        auto all = callbacks;
        for (auto& [uuid, cb] : all)
            cb();
    }
};

struct TestPort final : Port {
    std::string id;
    std::shared_ptr<Descriptor> d;
    std::optional<std::string> identifier() override { return id; }
    std::shared_ptr<Descriptor> descriptor() override { return d; }
};

struct TestIO final : DisplayIO {
    std::vector<std::shared_ptr<Port>> list;
    int updates{0};
    int lookups{0};
    void update_ports() override { ++updates; }
    std::optional<std::vector<std::shared_ptr<Port>>> ports() override {
        ++lookups;
        return list;
    }
    std::shared_ptr<TestDescriptor> add_display(std::shared_ptr<Surface> surface,
                                                std::string id = kDisplayPortIdentifier) {
        auto d = std::make_shared<TestDescriptor>();
        d->surface = std::move(surface);
        auto p = std::make_shared<TestPort>();
        p->id = std::move(id);
        p->d = d;
        list.push_back(p);
        return d;
    }
};

// A capture on a manual queue whose deliveries are kept, each reference given back at the end.
struct CaptureTest : ::testing::Test {
    std::shared_ptr<ManualQueue> queue = std::make_shared<ManualQueue>();
    std::shared_ptr<TestIO> io = std::make_shared<TestIO>();
    std::vector<ZephrinSimFrame*> delivered;
    std::shared_ptr<Capture> capture;

    void make(std::vector<DisplaySize> expected = {}) {
        capture = std::make_shared<Capture>(
            queue, io, std::move(expected),
            [this](ZephrinSimFrame* frame) { delivered.push_back(frame); });
    }
    void start() {
        queue->sync([this] { capture->start(); });
    }
    void TearDown() override {
        for (auto* frame : delivered)
            zephrin_sim_frame_release(frame);
    }
};

// The device screen is the smallest expected surface, in either orientation, else the largest;
// equal areas keep the earlier one, and a surface without width or height is never chosen.
TEST(ChooseSurface, ExpectedSizesThenArea) {
    struct Case {
        std::vector<std::pair<int64_t, int64_t>> sizes;
        std::vector<DisplaySize> expected;
        std::optional<size_t> chosen;
    };
    const Case cases[] = {
        {{{1179, 2556}, {2556, 1179}}, {{1179, 2556}}, 0},
        {{{2556, 1179}, {1179, 2556}}, {{1179, 2556}}, 0},
        {{{1179, 2556}, {750, 1334}}, {{750, 1334}, {1179, 2556}}, 1},
        {{{640, 480}, {800, 600}}, {{1179, 2556}}, 1},
        {{{640, 480}, {800, 600}}, {}, 1},
        {{{5000, 5000}, {1179, 2556}}, {{1179, 2556}}, 1},
        {{{0, 5000}, {10, 10}}, {}, 1},
        {{{0, 5000}, {10, 0}}, {}, std::nullopt},
        {{}, {{1, 1}}, std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(choose_surface(cases[i].sizes, cases[i].expected), cases[i].chosen) << i;
}

// A frame goes out at the start, then only when the surface or its seed changes; a changed seed
// on the same surface hands out the same buffer again with a new reference.
TEST_F(CaptureTest, OneFramePerChangedFrame) {
    auto surface = std::make_shared<TestSurface>(1179, 2556);
    auto display = io->add_display(surface);
    make({{1179, 2556}});
    start();
    ASSERT_EQ(delivered.size(), 1u) << "the first frame goes out with the start";
    EXPECT_EQ(delivered[0]->width, 1179);
    EXPECT_EQ(delivered[0]->pixel_format, ZEPHRIN_SIM_PIXEL_FORMAT_BGRA);
    queue->advance(1s);
    display->call_back();
    EXPECT_EQ(delivered.size(), 1u) << "nothing changed";
    surface->seed_ = 8;
    display->call_back();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1], delivered[0]) << "the same buffer over the same surface";
    surface->seed_ = 9;
    queue->advance(200ms);
    ASSERT_EQ(delivered.size(), 3u) << "the timer refreshes too";
    display->surface = std::make_shared<TestSurface>(1179, 2556);
    display->call_back();
    ASSERT_EQ(delivered.size(), 4u);
    EXPECT_NE(delivered[3], delivered[0]) << "a new surface gets a buffer of its own";
    EXPECT_EQ(capture->frames(), 4);
}

// Until a frame arrives, every fifth 200 ms tick looks the display port up again; a port that
// appears later is registered then and delivers. After the first frame the ticks only refresh.
TEST_F(CaptureTest, LooksThePortUpAgainEveryFifthIdleTick) {
    io->add_display(std::make_shared<TestSurface>(10, 10), "com.apple.other");
    make();
    start();
    EXPECT_EQ(io->updates, 1);
    EXPECT_TRUE(delivered.empty());
    queue->advance(800ms);
    EXPECT_EQ(io->updates, 1);
    queue->advance(200ms);
    EXPECT_EQ(io->updates, 2) << "tick 5";
    EXPECT_EQ(capture->idle_ticks(), 5);
    auto display = io->add_display(std::make_shared<TestSurface>(30, 40));
    queue->advance(800ms);
    EXPECT_TRUE(delivered.empty()) << "not looked up before tick 10";
    queue->advance(200ms);
    EXPECT_EQ(io->updates, 3);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(display->callbacks.size(), 1u);
    queue->advance(2s);
    EXPECT_EQ(io->updates, 3) << "no more look-ups once frames come";
    EXPECT_EQ(capture->idle_ticks(), 10);
}

// A surface without pixel memory delivers nothing; the next refresh tries again.
TEST_F(CaptureTest, NoBufferNoFrame) {
    auto display = io->add_display(std::make_shared<TestSurface>(10, 10, false));
    make();
    start();
    EXPECT_TRUE(delivered.empty());
    display->surface = std::make_shared<TestSurface>(10, 10);
    display->call_back();
    EXPECT_EQ(delivered.size(), 1u);
}

// Stopping ends delivery: the timer is cancelled, the callbacks unregistered by their UUIDs, and
// a refresh that was already on its way delivers nothing. A released capture's callbacks do
// nothing.
TEST_F(CaptureTest, StopEndsDelivery) {
    auto surface = std::make_shared<TestSurface>(10, 10);
    auto display = io->add_display(surface);
    make();
    start();
    ASSERT_EQ(display->callbacks.size(), 1u);
    const std::string uuid = display->callbacks.begin()->first;
    EXPECT_EQ(uuid.size(), 36u);
    auto late = display->callbacks.begin()->second;
    queue->sync([this] { capture->stop(); });
    EXPECT_EQ(display->unregistered, std::vector<std::string>{uuid});
    EXPECT_EQ(queue->timers(), 0u);
    surface->seed_ = 99;
    late();
    queue->advance(1s);
    EXPECT_EQ(delivered.size(), 1u);
    capture.reset();
    late();
}

}  // namespace
}  // namespace zephrin::sim_bridge
