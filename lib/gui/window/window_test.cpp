#include "gui/window/window.h"

#include <gtest/gtest.h>

#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/element/view.h"
#include "gui/input/keystroke.h"
#include "gui/input/test_support/test_actions.h"
#include "gui/platform/qt/test_support/test_fonts.h"
#include "gui/test/test_window.h"

namespace gui {
namespace {

using Save = testing::Named<"editor::Save">;

template <typename T>
std::vector<T> primitives_of(const Scene& scene) {
    std::vector<T> out;
    for (const auto& p : scene.primitives()) {
        if (const auto* v = std::get_if<T>(&p.kind))
            out.push_back(*v);
    }
    return out;
}

struct Fixture : ::testing::Test {
    TestAppContext cx;
    void SetUp() override { install_test_platform(cx.app(), testing::builtin_font_files()); }
};

// A view whose render comes from a std::function, so each test states its tree inline.
struct Lambda {
    std::function<AnyElement(Window&, Context<Lambda>&)> fn;
    AnyElement render(Window& w, Context<Lambda>& cx) { return fn(w, cx); }
};

TestWindow open(TestAppContext& cx, std::function<AnyElement(Window&, Context<Lambda>&)> fn,
                Size<> size = {400, 300}) {
    auto v = cx.new_entity<Lambda>(Lambda{std::move(fn)});
    return TestWindow::open(cx, root_view(v), size);
}

using FrameTest = Fixture;

// Layout reaches paint: padded children land where the flexbox puts them, radii and borders as
// given, later siblings above earlier ones.
TEST_F(FrameTest, BoxesPaintWhereLayoutPutsThem) {
    auto w = open(cx, [](Window&, Context<Lambda>&) -> AnyElement {
        return div()
            .size_full()
            .p(px(10))
            .gap(px(5))
            .flex_row()
            .child(div()
                       .w(px(50))
                       .h(px(20))
                       .bg(rgb(0xff0000))
                       .rounded(abs_px(4))
                       .border(2)
                       .border_color(black()))
            .child(div().flex_grow().h(px(20)).bg(rgb(0x00ff00)));
    });
    auto quads = primitives_of<Quad>(w.scene());
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0].bounds, (Bounds<>{{10, 10}, {50, 20}}));
    EXPECT_EQ(quads[0].corner_radii, Corners<>::all(4));
    EXPECT_EQ(quads[0].border_widths, Edges<>::all(2));
    EXPECT_EQ(quads[1].bounds, (Bounds<>{{65, 10}, {325, 20}}));
    auto pixels = w.render_rgba();
    auto at = [&](int x, int y) {
        return pixels[(static_cast<size_t>(y) * 400 + x) * 4 + 1];
    };  // green channel
    EXPECT_GT(at(100, 20), 200);
    EXPECT_LT(at(30, 20), 50);
}

// A click on an element with an id reaches its listener; the view's notify re-renders the window.
TEST_F(FrameTest, ClickUpdatesTheViewAndRedraws) {
    struct Counter {
        int clicks{0};
        AnyElement render(Window&, Context<Counter>& cx) {
            auto self = cx.weak_entity();
            return div()
                .size_full()
                .child(div()
                           .id("button")
                           .w(px(100))
                           .h(px(40))
                           .bg(rgb(0x3366ff))
                           .cursor_pointer()
                           .on_click([self](const ClickEvent&, Window&, App& app) {
                               (void)self.update(app, [](Counter& c, Context<Counter>& cx) {
                                   ++c.clicks;
                                   cx.notify();
                               });
                           }))
                .child(text("clicks " + std::to_string(clicks)));
        }
    };
    auto counter = cx.new_entity<Counter>(Counter{});
    auto w = TestWindow::open(cx, root_view(counter), {300, 200});
    size_t frames = w.native().presented_count();
    w.simulate_click({50, 20});
    w.simulate_click({50, 20});
    w.simulate_click({200, 150});  // outside: no click
    EXPECT_EQ(cx.read(counter).clicks, 2);
    EXPECT_GT(w.native().presented_count(), frames);
    EXPECT_EQ(w.native().cursor(), CursorStyle::Arrow);
    w.simulate_mouse_move({10, 10});
    EXPECT_EQ(w.native().cursor(), CursorStyle::PointingHand);
    // A press that ends elsewhere is not a click.
    w.simulate_mouse_down({50, 20});
    w.simulate_mouse_move({250, 150});
    w.simulate_mouse_up({250, 150});
    EXPECT_EQ(cx.read(counter).clicks, 2);
}

// What a view learns only once the frame is laid out (a probe of its own size, in prepaint or
// paint) and notifies about is drawn in the next frame, not left for some later event; a notify
// while views render stays part of the frame it happens in. And while a frame is built, whether
// an element holds the focus is answered from the last frame until both have painted.
// A window tells its platform why it wants a frame: new content (a notify) or an animation's
// next step (an animation, drawing continuously), which a platform may hold to the display's rate
// where it lets frames that answer input come at once.
TEST_F(FrameTest, AnimationStepsAreAskedForAsSuch) {
    auto w = open(cx, [](Window&, Context<Lambda>&) -> AnyElement { return div().size_full(); });
    w.run_until_parked();
    auto& platform = w.native();
    const int before = platform.animation_frames_asked();
    platform.clear_frame_request();
    w.window().refresh();
    EXPECT_TRUE(platform.frame_requested());
    EXPECT_EQ(platform.animation_frames_asked(), before) << "a notify asked for an animation step";
    w.window().request_animation_frame();
    EXPECT_EQ(platform.animation_frames_asked(), before + 1);
    w.window().set_continuous_rendering(true);
    EXPECT_EQ(platform.animation_frames_asked(), before + 2);
    w.window().set_continuous_rendering(false);
}

TEST_F(FrameTest, ANotifyAfterLayoutGetsTheNextFrame) {
    struct Probe {
        FocusHandle outer;
        FocusHandle inner;
        float width{0};
        std::vector<bool> contained;
        AnyElement render(Window&, Context<Probe>& cx) {
            auto self = cx.entity();
            return div()
                .size_full()
                .track_focus(outer)
                .child(canvas(
                           [self](Bounds<> b, Window& w, App& app) {
                               app.update(self, [&](Probe& p, Context<Probe>& pcx) {
                                   p.contained.push_back(w.contains_focused(p.outer));
                                   if (p.width == b.size.width)
                                       return;
                                   p.width = b.size.width;
                                   pcx.notify();
                               });
                           },
                           nullptr)
                           .absolute_fill())
                .child(div().track_focus(inner).size(px(10)))
                .child(text("width " + std::to_string(static_cast<int>(width))));
        }
    };
    FocusRegistry& registry = focus_registry(cx.app());
    auto probe = cx.new_entity<Probe>(Probe{registry.create(), registry.create(), 0, {}});
    auto w = TestWindow::open(cx, root_view(probe), {300, 200});
    w.window().focus(cx.read(probe).inner);
    w.run_until_parked();
    EXPECT_NE(w.element_tree().find("\"width 300\""), std::string::npos) << w.element_tree();
    w.resize({200, 200});
    w.run_until_parked();
    EXPECT_NE(w.element_tree().find("\"width 200\""), std::string::npos) << w.element_tree();
    const auto& contained = cx.read(probe).contained;
    ASSERT_GE(contained.size(), 2u);
    // The first frame had nothing painted before it; every later one asked the frame before.
    EXPECT_TRUE(std::all_of(contained.begin() + 2, contained.end(), [](bool c) { return c; }));
}

TEST_F(FrameTest, HoverAndGroupHoverStylesFollowThePointer) {
    auto w = open(cx, [](Window&, Context<Lambda>&) -> AnyElement {
        return div().size_full().child(
            div()
                .group("row")
                .w(px(200))
                .h(px(50))
                .bg(rgb(0x000000))
                .hover([](Style& s) { s.background = rgb(0xffffff); })
                .child(div().w(px(20)).h(px(20)).bg(rgb(0x111111)).group_hover("row", [](Style& s) {
                    s.background = rgb(0xff0000);
                })));
    });
    auto backgrounds = [&] {
        std::vector<uint32_t> out;
        for (const auto& q : primitives_of<Quad>(w.scene()))
            out.push_back(std::get<Hsla>(q.background).to_rgba().to_u32());
        return out;
    };
    EXPECT_EQ(backgrounds(), (std::vector<uint32_t>{0x000000ff, 0x111111ff}));
    w.simulate_mouse_move({150, 40});
    EXPECT_EQ(backgrounds(), (std::vector<uint32_t>{0xffffffff, 0xff0000ff}));
    w.simulate_mouse_move({300, 200});
    EXPECT_EQ(backgrounds(), (std::vector<uint32_t>{0x000000ff, 0x111111ff}));
}

// Keys: a binding in the focused element's context dispatches to its listener; an unbound key
// reaches its input handler as typed text; focus follows a click unless a child prevents it.
TEST_F(FrameTest, KeysReachTheFocusedElement) {
    struct Editor {
        std::optional<FocusHandle> focus;
        int saves{0};
        std::string typed;
        AnyElement render(Window& window, Context<Editor>& cx) {
            if (!focus)
                focus = window.focus_handle();
            auto self = cx.weak_entity();
            return div()
                .size_full()
                .flex_col()
                .child(
                    div()
                        .id("editor")
                        .key_context("Editor")
                        .track_focus(*focus)
                        .h(px(100))
                        .on_action<Save>([self](const Save&, Window&, App& app) {
                            (void)self.update(app, [](Editor& e, Context<Editor>&) { ++e.saves; });
                        })
                        .child(
                            canvas(nullptr,
                                   [focus = *focus, self](Bounds<>, Window& w, App&) {
                                       // A minimal text sink standing in for an input's handler.
                                       struct Sink final : PlatformInputHandler {
                                           WeakEntity<Editor> editor;
                                           App* app;
                                           std::optional<std::string> text_for_range(
                                               Utf16Range&) override {
                                               return std::nullopt;
                                           }
                                           std::optional<Utf16Selection> selected_text_range()
                                               override {
                                               return std::nullopt;
                                           }
                                           std::optional<Utf16Range> marked_text_range() override {
                                               return std::nullopt;
                                           }
                                           void unmark_text() override {}
                                           void replace_text_in_range(std::optional<Utf16Range>,
                                                                      std::string_view t) override {
                                               (void)editor.update(
                                                   *app, [&](Editor& e, Context<Editor>&) {
                                                       e.typed += t;
                                                   });
                                           }
                                           void replace_and_mark_text_in_range(
                                               std::optional<Utf16Range>, std::string_view,
                                               std::optional<Utf16Range>) override {}
                                           std::optional<Bounds<>> bounds_for_range(
                                               Utf16Range) override {
                                               return std::nullopt;
                                           }
                                           std::optional<size_t> character_index_for_point(
                                               Point<>) override {
                                               return std::nullopt;
                                           }
                                       };
                                       auto sink = std::make_unique<Sink>();
                                       sink->editor = self;
                                       sink->app = &w.app();
                                       w.handle_input(focus, std::move(sink));
                                   })
                                .size_full()))
                .child(div().id("toolbar").h(px(40)).on_mouse_down(
                    MouseButton::Left,
                    [](const MouseDownEvent&, Window& w, App&) { w.prevent_default(); }));
        }
    };
    cx.app().default_global<Keymap>().add_bindings({KeyBinding("ctrl-s", Save{}, "Editor")});
    auto editor = cx.new_entity<Editor>(Editor{});
    auto w = TestWindow::open(cx, root_view(editor), {300, 200});

    w.simulate_keystroke("ctrl-s");  // nothing focused: the binding's context is absent
    EXPECT_EQ(cx.read(editor).saves, 0);
    w.simulate_click({10, 120});  // the toolbar prevents focusing
    EXPECT_FALSE(w.window().focused());
    w.simulate_click({10, 10});
    ASSERT_TRUE(w.window().focused());
    w.simulate_keystroke("ctrl-s");
    EXPECT_EQ(cx.read(editor).saves, 1);
    w.simulate_keystrokes("h i");
    w.simulate_input("é");
    EXPECT_EQ(cx.read(editor).typed, "hié");
}

// Key releases reach the focused element's listeners, capture phase from the root first; an
// element that stops one keeps it from its ancestors; nothing types on a release.
TEST_F(FrameTest, KeyReleasesReachOnlyTheElementsThatListen) {
    struct Terminal {
        std::optional<FocusHandle> focus;
        std::vector<std::string> heard;
        AnyElement render(Window& window, Context<Terminal>& cx) {
            if (!focus)
                focus = window.focus_handle();
            auto self = cx.weak_entity();
            auto note = [self](std::string what) {
                return [self, what](const KeyUpEvent& e, KeyPropagation& p, Window&, App& app) {
                    (void)self.update(app, [&](Terminal& t, Context<Terminal>&) {
                        t.heard.push_back(what + " " + keystroke_text(e.keystroke));
                    });
                    if (what == "terminal" && e.keystroke.key == "x")
                        p.stop_propagation();
                };
            };
            return div()
                .size_full()
                .on_key_up(note("pane"))
                .capture_key_up(note("pane capture"))
                .child(div()
                           .id("terminal")
                           .track_focus(*focus)
                           .size_full()
                           .on_key_up(note("terminal")));
        }
    };
    auto terminal = cx.new_entity<Terminal>(Terminal{});
    auto w = TestWindow::open(cx, root_view(terminal), {200, 100});

    EXPECT_FALSE(w.simulate_key_up("a")) << "nothing focused: no element hears it";
    w.simulate_click({10, 10});
    ASSERT_TRUE(w.window().focused());
    EXPECT_FALSE(w.simulate_key_up("shift-a"));
    EXPECT_TRUE(w.simulate_key_up("x"));
    EXPECT_EQ(cx.read(terminal).heard,
              (std::vector<std::string>{"pane capture shift-a", "terminal shift-a", "pane shift-a",
                                        "pane capture x", "terminal x"}));
    EXPECT_EQ(w.window().modifiers(), Modifiers{});
}

// A view subscribes to the window's activation while it lives: it hears the window become active
// and stop being it, and nothing once its subscription is dropped, even from inside a notice.
TEST_F(FrameTest, ActivationObserversComeAndGo) {
    auto w = open(cx, [](Window&, Context<Lambda>&) -> AnyElement { return div().size_full(); });
    std::vector<std::string> heard;
    Subscription second;
    Subscription first = w.window().observe_activation([&](Window& window, App&, bool active) {
        heard.push_back(std::string("first ") + (active ? "on" : "off"));
        EXPECT_EQ(window.is_active(), active);
        second.reset();  // an observer leaving while notices go out is not called
    });
    second = w.window().observe_activation([&](Window&, App&, bool active) {
        heard.push_back(std::string("second ") + (active ? "on" : "off"));
    });

    w.native().set_active(false);
    EXPECT_EQ(heard, (std::vector<std::string>{"first off"}));
    EXPECT_TRUE(w.window().is_dirty()) << "a window redraws when it changes activation";
    first.reset();
    w.native().set_active(true);
    EXPECT_EQ(heard.size(), 1u);

    // A subscription kept past its window's close does nothing when dropped.
    Subscription late = w.window().observe_activation([](Window&, App&, bool) {});
    w.window().remove();
    cx.run_until_parked();
    ASSERT_TRUE(windows(cx.app()).empty());
    late.reset();
}

// A keystroke observer hears every key press after the dispatch tree had it, a consumed one
// included, with the focus as the press left it; a dropped observer hears nothing more, even one
// dropped by another observer during the same press.
TEST_F(FrameTest, KeystrokeObserversHearPressesAfterTheirDispatch) {
    std::optional<FocusHandle> focus;
    auto w = open(cx, [&focus](Window& window, Context<Lambda>&) -> AnyElement {
        if (!focus)
            focus = window.focus_handle();
        return div().size_full().child(
            div().id("field").track_focus(*focus).size_full().on_key_down(
                [](const KeyDownEvent& e, KeyPropagation& p, Window& win, App&) {
                    // The field gives the keyboard away on ctrl-b and keeps every other key.
                    p.stop_propagation();
                    if (e.keystroke.key == "b")
                        win.blur();
                }));
    });
    w.window().focus(*focus);
    w.draw();
    std::vector<std::string> heard;
    Subscription second;
    Subscription first =
        w.window().observe_keystrokes([&](Window& window, App&, const Keystroke& k) {
            heard.push_back(keystroke_text(k) + (window.focused() ? " focused" : " blurred"));
            if (k.key == "c")
                second.reset();
        });
    second = w.window().observe_keystrokes(
        [&](Window&, App&, const Keystroke& k) { heard.push_back("second " + keystroke_text(k)); });

    w.simulate_keystroke("a");
    w.simulate_keystroke("ctrl-b");
    w.simulate_keystroke("c");
    w.simulate_keystroke("d");
    EXPECT_EQ(heard, (std::vector<std::string>{"a focused", "second a", "ctrl-b blurred",
                                               "second ctrl-b", "c blurred", "d blurred"}));
    first.reset();
    w.simulate_keystroke("e");
    EXPECT_EQ(heard.size(), 6u);
}

TEST_F(FrameTest, ScrollingMovesContentWithinLimitsAndStateLivesByElementId) {
    bool show = true;
    auto w = open(cx, [&show](Window&, Context<Lambda>&) -> AnyElement {
        std::vector<AnyElement> rows;
        // Each row's alpha names it, so the offset can be read from whichever row is painted first.
        for (int i = 0; i < 10; ++i)
            rows.push_back(div().h(px(50)).flex_none().bg(rgba(0x00000001u + i)));
        if (!show)
            return div();
        return div().size_full().child(
            div().id("list").flex_col().h(px(100)).w(px(100)).overflow_y_scroll().children(
                std::move(rows)));
    });
    // The content's offset: the first painted row's top minus where that row sits in the list.
    auto first_top = [&] {
        Quad q = primitives_of<Quad>(w.scene()).at(0);
        int row = static_cast<int>(std::lround(std::get<Hsla>(q.background).a * 255)) - 1;
        return q.bounds.origin.y - 50.f * static_cast<float>(row);
    };
    EXPECT_EQ(first_top(), 0);
    w.simulate_scroll({50, 50}, {0, -120});
    EXPECT_EQ(first_top(), -120);
    w.simulate_scroll({50, 50}, {0, -20}, /*lines=*/true);  // 400 px more, clamped at 400
    EXPECT_EQ(first_top(), -400);
    w.simulate_scroll({250, 250}, {0, 100});  // outside: nothing
    EXPECT_EQ(first_top(), -400);
    // The list leaves the tree for a frame: its offset goes with it.
    show = false;
    w.window().refresh();
    w.run_until_parked();
    show = true;
    w.window().refresh();
    w.run_until_parked();
    EXPECT_EQ(first_top(), 0);
}

TEST_F(FrameTest, TextWrapsTruncatesAndPaintsGlyphs) {
    auto w = open(cx, [](Window&, Context<Lambda>&) -> AnyElement {
        return div()
            .size_full()
            .flex_col()
            .items_start()
            .text_size(abs_px(20))
            .line_height(px(24))
            .child(div().id("wrapped").w(px(120)).child(text("several words that wrap")))
            .child(div().id("cut").w(px(80)).truncate().child(text("a long line that is cut")))
            .child(div().id("fits").child(text("fits")));
    });
    auto boxes = w.window().rendered_hitboxes();
    auto glyph_runs = primitives_of<GlyphRun>(w.scene());
    ASSERT_FALSE(glyph_runs.empty());
    float first_baseline = glyph_runs.front().glyphs.front().position.y;
    float last_baseline = glyph_runs.back().glyphs.front().position.y;
    // Wrapped text takes two or more rows of 24 px before the cut line and the last one.
    EXPECT_GE(last_baseline - first_baseline, 24.f * 3 - 0.5f);
    for (const auto& run : glyph_runs) {
        for (const auto& g : run.glyphs)
            EXPECT_LT(g.position.x, 121.f);
    }
    // Dark pixels where the text is, none far to the right of it.
    auto pixels = w.render_rgba();
    int dark_left = 0, dark_right = 0;
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 400; ++x) {
            bool dark = pixels[(static_cast<size_t>(y) * 400 + x) * 4] < 100;
            (x < 130 ? dark_left : dark_right) += dark;
        }
    }
    EXPECT_GT(dark_left, 100);
    EXPECT_EQ(dark_right, 0);
}

TEST_F(FrameTest, TruncatedTextEndsWithAnEllipsis) {
    TextSystem& text_system = *cx.app().global<PlatformGlobal>().text_system;
    TextStyle style;
    style.truncate = true;
    TextLayout layout("a long line that is cut", {style.to_run(23)}, style, 16, text_system);
    const auto& lines = layout.lines_for_width(60);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].shown.ends_with("…"));
    EXPECT_LE(lines[0].width, 60.5f);
    EXPECT_EQ(layout.lines_for_width(std::nullopt)[0].shown, "a long line that is cut");
}

TEST_F(FrameTest, DeferredElementsPaintAboveAndStayInsideTheWindow) {
    auto w = open(cx, [](Window& window, Context<Lambda>&) -> AnyElement {
        window.defer_draw(div().w(px(50)).h(px(50)).bg(rgb(0xff0000)), {380, 10}, 1);
        return div().size_full().bg(rgb(0x0000ff));
    });
    const auto& prims = w.scene().primitives();
    ASSERT_EQ(prims.size(), 2u);
    EXPECT_EQ(prims.back().priority, 1);
    EXPECT_EQ(std::get<Quad>(prims.back().kind).bounds, (Bounds<>{{350, 10}, {50, 50}}));
}

TEST_F(FrameTest, RemSizeScalesLengthsAndFrameStatsCount) {
    auto w = open(cx, [](Window&, Context<Lambda>&) -> AnyElement {
        return div().size_full().child(div().w(rems(2)).h(rems(1)).bg(black()));
    });
    EXPECT_EQ(primitives_of<Quad>(w.scene()).at(0).bounds.size, (Size<>{32, 16}));
    w.window().set_rem_size(20);
    w.run_until_parked();
    EXPECT_EQ(primitives_of<Quad>(w.scene()).at(0).bounds.size, (Size<>{40, 20}));
    auto stats = w.window().take_frame_stats();
    EXPECT_EQ(stats.presented_frames, 2u);
    EXPECT_EQ(w.window().take_frame_stats().presented_frames, 0u);
}

// A removal queued before a frame can be flushed by that frame's own render: the window outlives
// the draw and goes on the next turn, so nothing of the draw touches a freed window.
TEST_F(FrameTest, AWindowRemovedBeforeItsFrameIsDestroyedOnlyAfterTheFrame) {
    int renders = 0;
    auto w = open(cx, [&](Window&, Context<Lambda>&) -> AnyElement {
        ++renders;
        return div().size_full().bg(black());
    });
    w.window().remove();  // outside any update: the flush waits for the dispatcher
    w.window().refresh();
    w.draw();  // the render's batch flushes the removal while this window is drawing
    EXPECT_EQ(renders, 2);
    ASSERT_EQ(windows(cx.app()).size(), 1u);
    EXPECT_EQ(windows(cx.app())[0], &w.window());
    cx.run_until_parked();
    EXPECT_TRUE(windows(cx.app()).empty());
}

// A listener that removes its own window: the batch flush at the end of the dispatch runs the
// removal, and the window goes on the next turn, not under the dispatch still reading it.
TEST_F(FrameTest, AWindowRemovedByItsOwnInputOutlivesTheDispatch) {
    auto w = open(cx, [](Window&, Context<Lambda>&) -> AnyElement {
        return div().size_full().on_mouse_down(
            MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.remove(); });
    });
    MouseDownEvent press;
    press.position = {10, 10};
    press.button = MouseButton::Left;
    press.click_count = 1;
    w.window().handle_platform_input(press);
    ASSERT_EQ(windows(cx.app()).size(), 1u);
    cx.run_until_parked();
    EXPECT_TRUE(windows(cx.app()).empty());
}

// A click that closes the window: the test window stops driving it once the app destroyed it,
// whichever of its calls comes next.
TEST_F(FrameTest, ATestWindowWhoseWindowClosedDrivesNothing) {
    auto w = open(cx, [](Window&, Context<Lambda>&) -> AnyElement {
        return div().size_full().on_mouse_down(
            MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.remove(); });
    });
    ASSERT_TRUE(w.is_open());
    w.simulate_click({10, 10});
    EXPECT_FALSE(w.is_open());
    EXPECT_TRUE(windows(cx.app()).empty());
    w.run_until_parked();
    w.simulate_mouse_move({20, 20});
    EXPECT_FALSE(w.is_open());
}

}  // namespace
}  // namespace gui
