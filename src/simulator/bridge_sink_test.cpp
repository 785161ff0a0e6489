#include "simulator/bridge_sink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "simulator/simulator_bridge.h"

namespace zephrin::simulator {
namespace {

// Clicks, drags, scrolls and typing in a pane reach the device as the bridge's calls, here the
// fake backend's record.
TEST(BridgeSink, PaneInputReachesTheDevice) {
    zephrin_sim_fake_install(true);
    zephrin_sim_fake_add_device("U", 10, 20, 3);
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
    mapper.scroll({50, 100}, layout, {0, 2}, true, TrackpadPhase::None, &sink);
    mapper.key_down("A", {}, sink.keyboard(), &sink);
    char* text = zephrin_sim_fake_calls();
    std::string calls = text;
    std::free(text);
    EXPECT_EQ(calls,
              "touch 0 0.5 0.95 3\ntouch 1 0.5 0.5 0\ntouch 2 0.5 0.5 0\n"
              "scroll 2 0 0.5 0.5 0.5\nkey 225 down\nkey 4 down\nkey 4 up\nkey 225 up\n");
    zephrin_sim_close(session);
    zephrin_sim_fake_reset();
    zephrin_sim_fake_install(false);
}

}  // namespace
}  // namespace zephrin::simulator
