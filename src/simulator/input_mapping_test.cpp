/*
 * Feeds pane positions, scroll deltas and key names to `InputMapper` and `key_usage`, and compares
 * the calls that reach a `Recorder` as text. The recorder keeps one string per call in arrival
 * order, so comparing the whole vector checks values, order and the absence of extra calls.
 * Positions go through one hand-made layout whose screen is 200 by 300 at (100, 100), which puts
 * its centre at (200, 250).
 */
#include "simulator/input_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zephrin::simulator {
namespace {

// The bridge calls as a recorder sees them.
struct Recorder final : InputSink {
    std::vector<std::string> calls;
    // Three significant digits hide float rounding yet keep close cases apart: 299/300 prints as
    // 0.997 and 1/300 as 0.00333.
    static std::string num(double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3g", v);
        return buf;
    }
    void touch(TouchPhase phase, double x, double y, TouchEdge edge) override {
        calls.push_back("touch " + std::to_string(int(phase)) + " " + num(x) + "," + num(y) + " e" +
                        std::to_string(int(edge)));
    }
    void scroll(ScrollPhase phase, double dx, double dy, double x, double y) override {
        calls.push_back("scroll " + std::to_string(int(phase)) + " " + num(dx) + "," + num(dy) +
                        " at " + num(x) + "," + num(y));
    }
    void key(uint32_t usage, bool down) override {
        calls.push_back((down ? "down " : "up ") + std::to_string(usage));
    }
};

// The size does not swap for odd turns, so positions are divided by 200 across and 300 down
// whatever `q` is.
ScreenLayout layout(uint32_t q = 0) {
    ScreenLayout l;
    l.valid = true;
    l.display_origin = {100, 100};
    l.display_size = {200, 300};
    l.quarter_turns = q;
    return l;
}

TEST(InputMapping, ClicksAndEdges) {
    struct Case {
        Vec2 p;
        uint32_t q;
        std::string want;
    };
    // The edge follows the bottom of the shown screen, named in the device's unrotated terms:
    // (200, 399) is 299/300 down the view, which is x 0.997 and edge 4 after one turn, y 0.00333
    // and edge 2 after two, x 0.00333 and edge 1 after three. Unturned, 0.92 of the height is no
    // edge yet and 0.93 is.
    const Case cases[] = {
        {{300, 400}, 0, "touch 0 1,1 e3"},
        {{200, 100 + 0.92f * 300}, 0, "touch 0 0.5,0.92 e0"},
        {{200, 100 + 0.93f * 300}, 0, "touch 0 0.5,0.93 e3"},
        {{100, 100}, 1, "touch 0 0,1 e0"},
        {{200, 399}, 1, "touch 0 0.997,0.5 e4"},
        {{200, 399}, 2, "touch 0 0.5,0.00333 e2"},
        {{200, 399}, 3, "touch 0 0.00333,0.5 e1"},
    };
    for (const auto& c : cases) {
        Recorder r;
        InputMapper m;
        m.mouse_down(c.p, layout(c.q), &r);
        ASSERT_EQ(r.calls.size(), 1u);
        EXPECT_EQ(r.calls[0], c.want);
        EXPECT_TRUE(m.touching());
    }
    Recorder r;
    InputMapper m;
    m.mouse_down({50, 50}, layout(), &r);
    EXPECT_TRUE(r.calls.empty()) << "outside the screen";
    EXPECT_FALSE(m.touching());
    m.mouse_down({150, 150}, ScreenLayout{}, &r);
    EXPECT_TRUE(r.calls.empty()) << "no layout";
}

// A drag out of the screen keeps its finger at the border; the layout it began with holds.
TEST(InputMapping, DragsClampAndKeepTheirLayout) {
    Recorder r;
    InputMapper m;
    m.mouse_down({200, 250}, layout(), &r);
    // (500, 250) lies beyond the right border, so x is held at 1; the release at (500, 50) is also
    // above the screen and gives (1, 0).
    m.mouse_move({500, 250}, true, &r);
    m.mouse_up({500, 50}, &r);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"touch 0 0.5,0.5 e0", "touch 1 1,0.5 e0",
                                                 "touch 2 1,0 e0"}));
    EXPECT_FALSE(m.touching());
    // A move without the button ends the touch there.
    m.mouse_down({200, 250}, layout(), &r);
    m.mouse_move({100, 100}, false, &r);
    EXPECT_EQ(r.calls.back(), "touch 2 0,0 e0");
    EXPECT_FALSE(m.touching());
    // Without a native handle the state still follows.
    m.mouse_down({200, 250}, layout(), nullptr);
    EXPECT_TRUE(m.touching());
}

TEST(InputMapping, Scrolling) {
    Recorder r;
    InputMapper m;
    // Three lines are 150 px, and 150 over the height of 300 gives 0.5. One turn puts the same
    // delta on the device's x axis and negates the zero for y, hence -0.
    EXPECT_TRUE(m.scroll({200, 250}, layout(), {0, 3}, true, TrackpadPhase::None, &r));
    ScreenLayout turned = layout(1);
    turned.display_size = {200, 300};
    EXPECT_TRUE(m.scroll({200, 250}, turned, {0, 3}, true, TrackpadPhase::None, &r));
    EXPECT_EQ(r.calls[0], "scroll 2 0,0.5 at 0.5,0.5");
    EXPECT_EQ(r.calls[1], "scroll 2 0.5,-0 at 0.5,0.5");
    r.calls.clear();
    // The start and the zero move carry no delta and send nothing; each -30 px step gives -30/300
    // = -0.1, and the end sends one call with zero deltas.
    m.scroll({200, 250}, layout(), {0, 0}, false, TrackpadPhase::Started, &r);
    for (int i = 0; i < 3; ++i)
        m.scroll({200, 250}, layout(), {0, -30}, false, TrackpadPhase::Moved, &r);
    m.scroll({200, 250}, layout(), {0, 0}, false, TrackpadPhase::Moved, &r);
    m.scroll({200, 250}, layout(), {0, 0}, false, TrackpadPhase::Ended, &r);
    EXPECT_EQ(r.calls,
              (std::vector<std::string>{"scroll 0 0,-0.1 at 0.5,0.5", "scroll 0 0,-0.1 at 0.5,0.5",
                                        "scroll 0 0,-0.1 at 0.5,0.5", "scroll 1 0,0 at 0.5,0.5"}));
    EXPECT_FALSE(m.scroll({200, 250}, ScreenLayout{}, {0, 3}, true, TrackpadPhase::None, &r));
}

TEST(InputMapping, KeyUsages) {
    struct Case {
        const char* key;
        std::optional<KeyUsage> want;
    };
    // Letters count up from 4, so Z is 4 + 25 = 29 with shift. The digit 0 comes after 9, at 39,
    // and f12 is 58 + 11 = 69; f0 and f13 fall just outside the function keys that have a usage.
    const Case cases[] = {
        {"a", KeyUsage{4, false}},
        {"Z", KeyUsage{29, true}},
        {"1", KeyUsage{30, false}},
        {"0", KeyUsage{39, false}},
        {")", KeyUsage{39, true}},
        {"-", KeyUsage{0x2D, false}},
        {"?", KeyUsage{0x38, true}},
        {"\"", KeyUsage{0x34, true}},
        {"enter", KeyUsage{0x28, false}},
        {"pagedown", KeyUsage{0x4E, false}},
        {"f1", KeyUsage{58, false}},
        {"f12", KeyUsage{69, false}},
        {"f13", std::nullopt},
        {"f0", std::nullopt},
        {"é", std::nullopt},
        {"insert", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(key_usage(c.key), c.want) << c.key;
}

// Modifiers go down first in a fixed order and up in reverse, around the key.
TEST(InputMapping, KeyPresses) {
    struct Case {
        const char* key;
        KeyModifiers mods;
        std::vector<std::string> want;
    };
    // "A" comes without a modifier flag, but the character itself needs shift, so 225 is pressed
    // around it all the same.
    const Case cases[] = {
        {"A", {}, {"down 225", "down 4", "up 4", "up 225"}},
        {"c", {false, false, false, true}, {"down 227", "down 6", "up 6", "up 227"}},
        {"x",
         {true, true, false, false},
         {"down 224", "down 225", "down 27", "up 27", "up 225", "up 224"}},
    };
    for (const auto& c : cases) {
        Recorder r;
        InputMapper m;
        EXPECT_TRUE(m.key_down(c.key, c.mods, true, &r)) << c.key;
        EXPECT_EQ(r.calls, c.want) << c.key;
    }
    Recorder r;
    InputMapper m;
    EXPECT_FALSE(m.key_down("a", {}, false, &r)) << "no keyboard on the device";
    EXPECT_FALSE(m.key_down("f13", {}, true, &r));
    EXPECT_FALSE(m.key_down("a", {}, true, nullptr));
    EXPECT_TRUE(r.calls.empty());
}

}  // namespace
}  // namespace zephrin::simulator
