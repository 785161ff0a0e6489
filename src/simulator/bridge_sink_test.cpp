#include "simulator/bridge_sink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "base/testing/wait.h"
#include "simulator/simulator_bridge.h"
#include "simulator/test_support/fake_simulator.h"

namespace zephrin::simulator {
namespace {

std::string bridge_calls() {
    char* text = zephrin_sim_fake_calls();
    std::string calls = text;
    std::free(text);
    return calls;
}

// Clicks, drags, typing and scrolls in a pane reach the device as its messages, here the fake
// simulator's record: a drag is one finger, a wheel step a finger put down, moved (put down again
// at its start when it would leave the screen) and lifted a moment after the wheel stops.
TEST(BridgeSink, PaneInputReachesTheDevice) {
    zephrin_sim_fake_install(true);
    zephrin_sim_fake_add_device("U", 10, 20, true);
    void* session = zephrin_sim_open("/x", "U", nullptr, nullptr, nullptr);
    ASSERT_NE(session, nullptr);
    BridgeSink sink(session);
    EXPECT_TRUE(sink.keyboard());
    ScreenLayout layout;
    layout.valid = true;
    layout.display_origin = {0, 0};
    layout.display_size = {100, 200};
    InputMapper mapper;
    mapper.mouse_down({50, 190}, layout, &sink);
    mapper.mouse_move({50, 100}, true, &sink);
    mapper.mouse_up({50, 100}, &sink);
    mapper.key_down("A", {}, sink.keyboard(), &sink);
    EXPECT_EQ(bridge_calls(),
              "mouse 1 0.5 0.95 3\nmouse 1 0.5 0.5 0\nmouse 2 0.5 0.5 0\n"
              "key 225 1\nkey 4 1\nkey 4 2\nkey 225 2\n");
    mapper.scroll({50, 100}, layout, {0, 2}, true, TrackpadPhase::None, &sink);
    const std::string scrolled =
        "mouse 1 0.5 0.5 0\nmouse 2 0.5 0.5 0\nmouse 1 0.5 0.5 0\nmouse 1 0.5 0.92 0\n"
        "mouse 2 0.5 0.92 0\n";
    // The scroll's finger moves are sent from the bridge's input queue, a thread of its own.
    std::string calls;
    (void)zephrin::testing::wait_until([&] {
        calls = bridge_calls().substr(91);
        return calls.size() >= scrolled.size();
    });
    EXPECT_EQ(calls, scrolled);
    zephrin_sim_close(session);
    zephrin_sim_fake_reset();
    zephrin_sim_fake_install(false);
}

}  // namespace
}  // namespace zephrin::simulator
