#include <gtest/gtest.h>

#include "gui/element/div.h"
#include "gui/platform/qt/test_support/test_fonts.h"
#include "gui/test/test_window.h"
#include "gui/window/window.h"

namespace gui {
namespace {

// A leaf that measures a tree of its own from its measure callback, the way a cached block does:
// in the scope it was requested in, with a scratch layout engine.
class MeasuresInScope final : public Element {
public:
    struct Seen {
        std::string id_path;
        Pixels font_size{};
        Pixels rem_size{};
        std::string after_id_path;
        size_t frame_nodes_before{};
        size_t frame_nodes_after{};
    };
    explicit MeasuresInScope(Seen* seen) : seen_(seen) {}

    LayoutId request_layout(Window& window, App& app) override {
        auto scope = std::make_shared<Window::ElementScope>(window.element_scope());
        Window* w = &window;
        App* a = &app;
        Seen* seen = seen_;
        return window.layout_engine().request_measured_layout(
            {}, [scope, w, a, seen](Size<std::optional<Pixels>>, Size<AvailableSpace> available) {
                Size<> size;
                seen->frame_nodes_before = w->layout_engine().node_count();
                w->in_element_scope(*scope, true, [&] {
                    seen->id_path = w->global_element_id();
                    seen->font_size = w->text_style().font_size_px(w->rem_size());
                    seen->rem_size = w->rem_size();
                    AnyElement tree = div().w(px(33)).h(px(7));
                    LayoutId root = tree.request_layout(*w, *a);
                    size = w->layout_engine().measure(
                        root, {available.width, AvailableSpace::max_content()}, w->rem_size());
                });
                seen->after_id_path = w->global_element_id();
                seen->frame_nodes_after = w->layout_engine().node_count();
                return size;
            });
    }
    void paint(Bounds<>, Window&, App&) override {}

private:
    Seen* seen_;
};

TEST(ElementScope, MeasureCallbacksLayOutInTheirElementsScopeWithAScratchEngine) {
    // The callback sees the id path, text style and rem size of the element that asked for it,
    // its nodes never land in the engine being computed, and the frame's scope comes back.
    TestAppContext cx;
    install_test_platform(cx.app(), testing::builtin_font_files());
    MeasuresInScope::Seen seen;
    auto window = TestWindow::open(cx,
                                   [&](Window&, App&) -> AnyElement {
                                       return div()
                                           .id("outer")
                                           .text_size(abs_px(21))
                                           .flex_col()
                                           .child(div().id("inner").child(MeasuresInScope(&seen)));
                                   },
                                   {200, 100});
    EXPECT_EQ(seen.id_path, "/outer/inner");
    EXPECT_EQ(seen.font_size, 21);
    EXPECT_EQ(seen.rem_size, 16);
    EXPECT_EQ(seen.after_id_path, "");
    EXPECT_EQ(seen.frame_nodes_after, seen.frame_nodes_before);
    (void)window;
}

}  // namespace
}  // namespace gui
