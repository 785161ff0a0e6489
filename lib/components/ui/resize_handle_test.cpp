/*
 * Checks the two halves of a resize handle: the pure geometry of resize_hit_area, and a handle
 * drawn in a test window. The window test drives one divider through idle, hovered, left and
 * dragged states, drawing after each change, and reads the result from recorded element bounds and
 * from the quads in the painted scene.
 */
#include "components/ui/resize_handle.h"

#include <gtest/gtest.h>

#include "components/test_support/widget_test.h"

namespace zephrin::ui {
namespace {

// A thin divider is widened to 7 px around its middle and a wide one is kept as it is. For x 100
// and width 1, the 6 missing pixels are split evenly, giving 100 - 3 = 97. A horizontal divider
// does the same in y: 50 - 3 = 47.
TEST(ResizeHandle, TheHitAreaIsAtLeastSevenPixelsAcrossTheDivider) {
    struct Case {
        gui::Bounds<> divider;
        bool vertical;
        gui::Bounds<> hit;
    };
    const Case cases[] = {
        {{{100, 0}, {1, 300}}, true, {{97, 0}, {7, 300}}},
        {{{100, 0}, {10, 300}}, true, {{100, 0}, {10, 300}}},
        {{{0, 50}, {400, 1}}, false, {{0, 47}, {400, 7}}},
        {{{0, 50}, {400, 8}}, false, {{0, 50}, {400, 8}}},
    };
    for (const Case& c : cases) {
        gui::Bounds<> hit = resize_hit_area(c.divider, c.vertical);
        EXPECT_EQ(hit.origin, c.hit.origin);
        EXPECT_EQ(hit.size, c.hit.size);
    }
}

TEST(ResizeHandle, TheLineStaysTwoPixelsAndTheDragOverlayCoversItsParent) {
    gui::TestAppContext cx;
    components::testing::install_widget_environment(cx.app());
    // Captured by reference in the render callback, so setting it later changes what the next
    // rebuilt frame contains.
    bool dragging = false;
    auto window = gui::TestWindow::open(
        cx,
        [&](gui::Window&, gui::App&) -> gui::AnyElement {
            gui::Bounds<> divider{{200, 0}, {1, 300}};
            auto root = gui::div().id("root").relative().size_full().child(
                resize_handle("divider", divider, true, false));
            if (dragging)
                root = std::move(root).child(active_resize_handle(divider, true).id("drag-layer"));
            return root;
        },
        {400, 300});
    // Must be on before the draw, since the bounds and the debug tree read below come from that
    // frame.
    window.window().set_record_element_tree(true);
    window.draw();
    auto hit = window.element_bounds("div#divider");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->origin.x, 197);
    EXPECT_EQ(hit->size.width, 7);
    const auto& tree = window.window().rendered_debug_tree();
    auto line = std::find_if(tree.begin(), tree.end(),
                             [](const auto& e) { return e.name == "div#divider"; });
    ASSERT_NE(line + 1, tree.end());
    // The entry recorded right after the hit area is taken to be the line. It is centred on the
    // divider: the middle is 200.5, so a 2 px line starts at 199.5.
    EXPECT_EQ((line + 1)->bounds.size.width, 2);
    EXPECT_EQ((line + 1)->bounds.origin.x, 199.5f);
    // The line shows the accent only while the pointer is over the hit area (or while dragged).
    auto accent_lines = [&] {
        size_t n = 0;
        for (const auto& p : window.scene().primitives()) {
            const auto* q = std::get_if<gui::Quad>(&p.kind);
            if (q && q->background == gui::Background(gui::rgb(0x7DB7F5).opacity(0.4f)))
                ++n;
        }
        return n;
    };
    EXPECT_EQ(accent_lines(), 0u);
    // x 198 lies inside the hit area (197 to 204) but left of both the divider and the line, so
    // this proves that the whole hit area reacts.
    window.simulate_mouse_move({198, 150});
    window.draw();
    EXPECT_EQ(accent_lines(), 1u);
    window.simulate_mouse_move({100, 150});
    window.draw();
    EXPECT_EQ(accent_lines(), 0u);
    dragging = true;
    // The window can't see that a local variable changed, so the rebuild has to be asked for.
    window.window().refresh();
    window.draw();
    auto layer = window.element_bounds("div#drag-layer");
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->size, (gui::Size<>{400, 300}));
    EXPECT_TRUE(window.element_bounds("div#active-resize-handle"));
    EXPECT_EQ(accent_lines(), 1u);  // the dragged handle's line, the pointer being elsewhere
}

}  // namespace
}  // namespace zephrin::ui
