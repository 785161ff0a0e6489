/*
 * Runs whole drags with simulated mouse input against one board of absolutely placed elements, and
 * checks what the window paints and which handlers run. Each test opens the board with a log that
 * the element callbacks write to, then presses on the source, moves with the left button held and
 * releases. Painted results are found by background color, so red stands for the preview and green
 * for an accepting zone under the pointer. The order of the events matters, since every step
 * starts from the drag state the previous one left.
 */
#include <gtest/gtest.h>

#include "gui/element/div.h"
#include "gui/element/test_support/lambda_view.h"

namespace gui {
namespace {

using testing::LambdaView;
using testing::open_lambda;
using DragDropTest = testing::WindowFixture;

// Returns the first quad in scene order with exactly this background, along with the priority of
// its primitive. An empty result means nothing of that color was painted, which the tests use to
// show that a preview or highlight is gone.
std::optional<std::pair<Bounds<>, int>> quad_and_priority_with(const Scene& scene, Hsla color) {
    for (const auto& p : scene.primitives()) {
        if (const auto* q = std::get_if<Quad>(&p.kind); q && q->background == Background(color)) {
            return std::pair{q->bounds, p.priority};
        }
    }
    return std::nullopt;
}

// The payload's C++ type is what matches a drag to a zone: the handlers registered for Tab react
// to it, while the one registered for int does not.
struct Tab {
    std::string title;
};

// The board's callbacks hold this by reference, so it must be declared before the window and
// outlive it. Counts add up over a whole test and are not reset between drags.
struct DropLog {
    std::vector<std::string> dropped;
    std::vector<Point<>> moves;
    int ints_dropped{0};
    int source_clicks{0};
    // Read on each can_drop call, so a test can set it before the drag begins.
    bool accept{true};
};

// A tab at (0,0) 50 × 50 that can be dragged; a drop zone for tabs at (100,100) 100 × 100 that
// turns green while a droppable tab is over it; a zone for ints at (250,100).
TestWindow open_board(TestAppContext& cx, DropLog& log) {
    return open_lambda(cx, [&log](Window&, Context<LambdaView>&) -> AnyElement {
        return div()
            .size_full()
            .child(div()
                       .id("tab")
                       .absolute()
                       .left(px(0))
                       .top(px(0))
                       .w(px(50))
                       .h(px(50))
                       .bg(rgb(0x000010))
                       .on_click([&log](const ClickEvent&, Window&, App&) { ++log.source_clicks; })
                       .on_drag(Tab{"main.rs"},
                                [](const Tab& tab, Point<> offset, Window&, App&) {
                                    // The width depends on the title, which shows that the payload
                                    // reached the builder: "main.rs" has 7 characters, giving 20 +
                                    // 7 = 27. The inner div has no background, so it adds no
                                    // second red quad.
                                    return div()
                                        .w(px(20 + static_cast<float>(tab.title.size())))
                                        .h(px(20))
                                        .bg(rgb(0xff0000))
                                        .child(div().w(px(offset.x)).h(px(offset.y)));
                                }))
            .child(div()
                       .absolute()
                       .left(px(100))
                       .top(px(100))
                       .w(px(100))
                       .h(px(100))
                       .bg(rgb(0x000020))
                       .drag_over<Tab>([](Style& s) { s.background = rgb(0x00ff00); })
                       .can_drop([&log](const ActiveDrag&, Window&, App&) { return log.accept; })
                       .on_drag_move<Tab>([&log](const DragMoveEvent<Tab>& e, Window&, App&) {
                           // These checks run inside the handler, during the simulated move. The
                           // bounds are those of the zone, not of the preview or the source.
                           EXPECT_EQ(e.bounds, (Bounds<>{{100, 100}, {100, 100}}));
                           EXPECT_EQ(e.payload->title, "main.rs");
                           log.moves.push_back(e.position);
                       })
                       .on_drop<Tab>(
                           [&log](const Tab& t, Window&, App&) { log.dropped.push_back(t.title); }))
            .child(div().absolute().left(px(250)).top(px(100)).w(px(100)).h(px(100)).on_drop<int>(
                [&log](const int&, Window&, App&) { ++log.ints_dropped; }));
    });
}

TEST_F(DragDropTest, DragStartsPastTheThresholdFollowsThePointerAndDrops) {
    DropLog log;
    auto w = open_board(cx, log);
    w.simulate_mouse_move({10, 10});
    w.simulate_mouse_down({10, 10});
    w.simulate_mouse_move({12, 11}, MouseButton::Left);  // under the threshold
    EXPECT_FALSE(w.window().has_active_drag());

    w.simulate_mouse_move({30, 40}, MouseButton::Left);
    // An assertion rather than an expectation, because the checks below make sense only while a
    // drag is running.
    ASSERT_TRUE(w.window().has_active_drag());
    EXPECT_TRUE(w.window().is_dragging<Tab>());
    EXPECT_FALSE(w.window().is_dragging<int>());
    // The preview keeps the grab offset (10, 10) from the pointer and paints above everything.
    auto preview = quad_and_priority_with(w.scene(), rgb(0xff0000));
    ASSERT_TRUE(preview);
    // The pointer at (30, 40) less the grab offset (10, 10) puts the origin at (20, 30).
    EXPECT_EQ(preview->first, (Bounds<>{{20, 30}, {27, 20}}));
    EXPECT_EQ(preview->second, kDragPreviewPriority);

    w.simulate_mouse_move({150, 160}, MouseButton::Left);
    EXPECT_TRUE(quad_and_priority_with(w.scene(), rgb(0x00ff00))) << "drag-over style";
    EXPECT_EQ(log.moves.back(), (Point<>{150, 160}));
    // The same offset still holds after a second move: (150, 160) less (10, 10) is (140, 150).
    EXPECT_EQ(quad_and_priority_with(w.scene(), rgb(0xff0000))->first.origin, (Point<>{140, 150}));

    w.simulate_mouse_up({150, 160});
    EXPECT_EQ(log.dropped, (std::vector<std::string>{"main.rs"}));
    EXPECT_FALSE(w.window().has_active_drag());
    EXPECT_FALSE(quad_and_priority_with(w.scene(), rgb(0xff0000)))
        << "the preview goes with the drag";
    EXPECT_FALSE(quad_and_priority_with(w.scene(), rgb(0x00ff00)));
    EXPECT_EQ(log.source_clicks, 0) << "a drag is not a click";
}

TEST_F(DragDropTest, RefusedOrMistypedDropsDoNothingAndTheDragEnds) {
    DropLog log;
    log.accept = false;
    auto w = open_board(cx, log);
    w.simulate_mouse_move({10, 10});
    w.simulate_mouse_down({10, 10});
    // A single jump from the press point both passes the threshold and lands inside the tab zone.
    w.simulate_mouse_move({150, 150}, MouseButton::Left);
    ASSERT_TRUE(w.window().has_active_drag());
    EXPECT_FALSE(quad_and_priority_with(w.scene(), rgb(0x00ff00)))
        << "no drag-over style where the drop is refused";
    w.simulate_mouse_up({150, 150});
    EXPECT_TRUE(log.dropped.empty());
    EXPECT_FALSE(w.window().has_active_drag());

    // Over the zone for ints, a tab is not dropped either.
    w.simulate_mouse_down({10, 10});
    // The zone for ints spans x from 250 to 350 and y from 100 to 200, so this point is inside it.
    w.simulate_mouse_move({300, 150}, MouseButton::Left);
    w.simulate_mouse_up({300, 150});
    EXPECT_EQ(log.ints_dropped, 0);
    EXPECT_FALSE(w.window().has_active_drag());

    // A release outside the window is noticed at the next move without the button.
    w.simulate_mouse_down({10, 10});
    w.simulate_mouse_move({150, 150}, MouseButton::Left);
    ASSERT_TRUE(w.window().has_active_drag());
    // The position is unchanged, so only the missing button can end the drag.
    w.simulate_mouse_move({150, 150});
    EXPECT_FALSE(w.window().has_active_drag());
    EXPECT_TRUE(log.dropped.empty());

    // A press and release without moving stays a click.
    w.simulate_click({10, 10});
    // The count covers the whole test, so 1 also shows that the three earlier presses on the tab,
    // which became drags, added no clicks.
    EXPECT_EQ(log.source_clicks, 1);
    EXPECT_FALSE(w.window().has_active_drag());
}

}  // namespace
}  // namespace gui
