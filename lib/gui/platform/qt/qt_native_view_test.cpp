#include "gui/platform/qt/qt_native_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gui/element/div.h"
#include "gui/element/native_view.h"
#include "gui/element/svg.h"
#include "gui/element/test_support/lambda_view.h"
#include "gui/input/keymap.h"
#include "gui/input/keystroke.h"
#include "gui/input/test_support/test_actions.h"
#include "gui/platform/qt/qt_application.h"
#include "gui/platform/qt/qt_window.h"

// Qt after the framework: its `emit` macro would clash with App::emit.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QRegion>
#include <QTest>
#include <QWindow>

namespace gui {
namespace {

QtNativeHost* qt_host(NativeContentHost* host) {
    return host ? host->as_qt() : nullptr;
}

using testing::LambdaView;
using testing::open_lambda;
using NativeViewTest = testing::WindowFixture;

// A page-like pane: a native view at `at`, optionally an overlay above it that records what it
// covers and whether it may draw opaque (every native view stepped aside).
struct Page {
    std::shared_ptr<NativeView> view;
    Bounds<> at{{100, 50}, {200, 100}};
    bool painted{true};
    // Lays the view out as the right half of the window instead of at `at`.
    bool right_half{false};
    std::optional<Bounds<>> popup;
    bool modal{false};
    // The window's own floating element (its tooltip) shown there.
    std::optional<Bounds<>> tooltip;
    std::function<bool()> owner_ready;
    std::optional<FocusHandle> focus;
    std::vector<bool> overlay_saw_uncovered;
};

AnyElement page_element(Page& p) {
    // Builders return the element they were called on: assigning back to it would self-move.
    NativeViewElement element = native_view(p.view).size_full();
    if (p.owner_ready)
        std::move(element).ready(p.owner_ready);
    if (p.focus)
        std::move(element).track_focus(*p.focus);
    if (p.right_half)
        return div()
            .absolute()
            .top(px(0))
            .bottom(px(0))
            .right(px(0))
            .w(fraction(0.5f))
            .child(std::move(element));
    return div()
        .absolute()
        .left(px(p.at.origin.x))
        .top(px(p.at.origin.y))
        .w(px(p.at.size.width))
        .h(px(p.at.size.height))
        .child(std::move(element));
}

TestWindow open_page(TestAppContext& cx, Page& p, Size<> size = {400, 300}) {
    return open_lambda(
        cx,
        [&p](Window&, Context<LambdaView>&) -> AnyElement {
            std::vector<AnyElement> layers;
            if (p.painted)
                layers.push_back(page_element(p));
            auto record = [&p](Bounds<>, Window& w, App&) {
                p.overlay_saw_uncovered.push_back(w.native_views_uncovered());
            };
            if (p.popup) {
                layers.push_back(div()
                                     .absolute()
                                     .left(px(p.popup->origin.x))
                                     .top(px(p.popup->origin.y))
                                     .w(px(p.popup->size.width))
                                     .h(px(p.popup->size.height))
                                     .child(canvas({}, [record](Bounds<> b, Window& w, App& app) {
                                                w.push_cover_frame(b);
                                                record(b, w, app);
                                            }).size_full()));
            }
            if (p.modal) {
                layers.push_back(canvas({}, [record](Bounds<> b, Window& w, App& app) {
                                     w.push_full_cover();
                                     record(b, w, app);
                                 }).absolute_fill());
            }
            if (p.tooltip) {
                Bounds<> at = *p.tooltip;
                layers.push_back(
                    canvas({}, [at](Bounds<>, Window& w, App&) { w.set_tooltip_bounds(at); }));
            }
            return div().size_full().children(std::move(layers));
        },
        size);
}

// Opens the window, then makes the view inside its native content host and draws again.
TestWindow open_with_view(TestAppContext& cx, Page& p, Size<> size = {400, 300}) {
    auto w = open_page(cx, p, size);
    p.view = w.window().native_content_host()->create_view();
    w.window().refresh();
    w.run_until_parked();
    return w;
}

QWindow* qt_window_of(const NativeView& view) {
    return static_cast<const QtNativeView&>(view).window();
}

void refresh(TestWindow& w) {
    w.window().refresh();
    w.run_until_parked();
}

// Lets Qt deliver what the window system reported (activation, focus).
void process_qt_events() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

TEST_F(NativeViewTest, AChildWindowFollowsItsElementAcrossFramesAndRelayout) {
    Page p;
    auto w = open_with_view(cx, p);
    QWindow* q = qt_window_of(*p.view);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->parent(), qt_host_window(*w.window().native_content_host()));
    EXPECT_TRUE(q->isVisible());
    EXPECT_EQ(q->geometry(), QRect(100, 50, 200, 100));
    EXPECT_FALSE(p.view->mask().has_value());
    EXPECT_FALSE(p.view->is_input_blocked());

    p.at = {{20.4f, 30.6f}, {150, 80}};
    refresh(w);
    EXPECT_EQ(q->geometry(), QRect(20, 31, 150, 80));

    // Bounds that come from the layout follow a resize of the window.
    p.right_half = true;
    refresh(w);
    EXPECT_EQ(q->geometry(), QRect(200, 0, 200, 300));
    w.resize({600, 400});
    EXPECT_EQ(q->geometry(), QRect(300, 0, 300, 400));
}

TEST_F(NativeViewTest, AViewIsHiddenInFramesItsElementIsNotPainted) {
    Page p;
    auto w = open_with_view(cx, p);
    QWindow* q = qt_window_of(*p.view);
    p.painted = false;
    refresh(w);
    EXPECT_FALSE(q->isVisible());
    EXPECT_FALSE(p.view->is_shown());
    // Still hidden in the frames after, and back where it was once painted again.
    refresh(w);
    EXPECT_FALSE(q->isVisible());
    p.painted = true;
    p.at.origin = {10, 10};
    refresh(w);
    EXPECT_TRUE(q->isVisible());
    EXPECT_EQ(q->geometry(), QRect(10, 10, 200, 100));
}

TEST_F(NativeViewTest, OverlaysAreCutOutOfTheViewAndInputIsBlockedWhileCovered) {
    Page p;
    auto w = open_with_view(cx, p);
    QWindow* q = qt_window_of(*p.view);

    struct Case {
        const char* name;
        std::optional<Bounds<>> popup;
        bool modal;
        bool visible;
        bool blocked;
        std::vector<QPoint> shown;  // view coordinates still showing the view
        std::vector<QPoint> cut;    // view coordinates left to the overlay
    };
    const Case cases[] = {
        {"popup over the bottom-right corner",
         Bounds<>{{250, 120}, {100, 100}},
         false,
         true,
         true,
         {{0, 0}, {149, 99}, {199, 69}},
         {{150, 70}, {199, 99}}},
        // Fractional edges grow the cut-out so no sliver of the view hides the overlay.
        {"popup with fractional edges",
         Bounds<>{{150.5f, 60.5f}, {10, 10}},
         false,
         true,
         true,
         {{49, 20}, {61, 10}},
         {{50, 10}, {60, 20}}},
        {"popup touching the view's edge",
         Bounds<>{{300, 50}, {50, 50}},
         false,
         true,
         false,
         {{199, 0}},
         {}},
        {"popup covering the whole view",
         Bounds<>{{90, 40}, {300, 200}},
         false,
         false,
         true,
         {},
         {}},
        {"modal backdrop", std::nullopt, true, false, true, {}, {}},
        {"nothing above", std::nullopt, false, true, false, {{0, 0}, {199, 99}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p.popup = c.popup;
        p.modal = c.modal;
        refresh(w);
        EXPECT_EQ(q->isVisible(), c.visible);
        EXPECT_EQ(p.view->is_input_blocked(), c.blocked);
        EXPECT_EQ(q->flags().testFlag(Qt::WindowTransparentForInput), c.blocked);
        EXPECT_TRUE(p.view->stepped_aside());
        if (c.visible && c.cut.empty()) {
            EXPECT_TRUE(q->mask().isEmpty());
        }
        for (QPoint pt : c.shown)
            EXPECT_TRUE(q->mask().isEmpty() || q->mask().contains(pt)) << pt.x() << "," << pt.y();
        for (QPoint pt : c.cut)
            EXPECT_FALSE(q->mask().contains(pt)) << pt.x() << "," << pt.y();
    }

    // The window's own tooltip counts as an overlay too.
    p.popup.reset();
    p.modal = false;
    p.tooltip = Bounds<>{{90, 40}, {20, 20}};
    refresh(w);
    EXPECT_TRUE(p.view->is_input_blocked());
    EXPECT_FALSE(q->mask().contains(QPoint(5, 5)));
    EXPECT_TRUE(q->mask().contains(QPoint(50, 50)));
    p.tooltip.reset();

    // A drag in progress covers every native view until it ends.
    ActiveDrag drag;
    drag.payload_type = zephrin::TypeKey::of<int>();
    w.window().start_drag(drag);
    w.run_until_parked();
    EXPECT_FALSE(q->isVisible());
    EXPECT_TRUE(p.view->is_input_blocked());
    w.window().end_drag();
    w.run_until_parked();
    EXPECT_TRUE(q->isVisible());
    EXPECT_FALSE(p.view->is_input_blocked());
    EXPECT_TRUE(q->mask().isEmpty());
}

TEST_F(NativeViewTest, OverlaysDrawOpaqueOnlyOnceEveryViewSteppedAside) {
    Page p;
    bool snapshot_ready = false;
    p.owner_ready = [&snapshot_ready] { return snapshot_ready; };
    auto w = open_with_view(cx, p);
    p.popup = Bounds<>{{250, 120}, {100, 100}};
    refresh(w);
    // The view stepped aside, but its owner's condition holds the overlay back.
    ASSERT_FALSE(p.overlay_saw_uncovered.empty());
    EXPECT_FALSE(p.overlay_saw_uncovered.back());
    EXPECT_FALSE(w.window().native_regions_hit(Bounds<>{{250, 120}, {10, 10}}));
    EXPECT_TRUE(w.window().native_regions_hit(Bounds<>{{0, 0}, {10, 10}}));
    snapshot_ready = true;
    refresh(w);
    EXPECT_TRUE(p.overlay_saw_uncovered.back());

    // A view whose window was shown again behind the framework's back has not stepped aside.
    p.modal = true;
    refresh(w);
    qt_window_of(*p.view)->setVisible(true);
    EXPECT_FALSE(p.view->stepped_aside());
    EXPECT_FALSE(w.window().native_views_uncovered());
    refresh(w);
    EXPECT_TRUE(p.view->stepped_aside());
}

TEST_F(NativeViewTest, KeyboardFocusMovesBetweenTheViewAndTheWindowWithTheFocusHandle) {
    Page p;
    auto w = open_with_view(cx, p);
    FocusHandle page_focus = w.window().focus_handle();
    FocusHandle address_bar = w.window().focus_handle();
    p.focus = page_focus;
    refresh(w);
    NativeContentHost& host = *w.window().native_content_host();
    QWindow* host_window = qt_host_window(host);
    host_window->requestActivate();
    process_qt_events();
    ASSERT_EQ(QGuiApplication::focusWindow(), host_window);

    // The view takes keyboard focus by itself (a click into it): the window follows.
    p.view->focus();
    process_qt_events();
    ASSERT_EQ(QGuiApplication::focusWindow(), qt_window_of(*p.view));
    w.run_until_parked();
    EXPECT_TRUE(w.window().is_focused(page_focus));
    EXPECT_TRUE(host.native_view_has_focus());

    // Focusing something else in the window takes keyboard focus back from the view.
    w.window().focus(address_bar);
    w.run_until_parked();
    process_qt_events();
    EXPECT_EQ(QGuiApplication::focusWindow(), host_window);
    EXPECT_FALSE(p.view->has_focus());
    EXPECT_TRUE(w.window().is_focused(address_bar));

    // A view that gets covered, or leaves the frame, gives keyboard focus back too.
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"covered by a modal backdrop", [&] { p.modal = true; }},
        {"covered by a popup",
         [&] {
             p.popup = Bounds<>{{100, 50}, {10, 10}};
         }},
        {"no longer painted", [&] { p.painted = false; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p.modal = false;
        p.popup.reset();
        p.painted = true;
        refresh(w);
        p.view->focus();
        process_qt_events();
        w.run_until_parked();
        ASSERT_TRUE(p.view->has_focus());
        ASSERT_TRUE(w.window().is_focused(page_focus));
        c.change();
        refresh(w);
        process_qt_events();
        EXPECT_FALSE(p.view->has_focus());
        EXPECT_EQ(QGuiApplication::focusWindow(), host_window);
        // Covered, the view does not take focus when asked.
        p.view->focus();
        process_qt_events();
        EXPECT_FALSE(p.view->has_focus());
    }
}

// The window of another process tells nothing to Qt: once its engine reports focus, the reports
// are the view's focus state, a gain moves the window's focus to the element showing it, and
// focusing anything else hands the keys back.
TEST_F(NativeViewTest, AnAdoptedWindowsFocusComesFromItsEnginesReports) {
    Page p;
    auto w = open_with_view(cx, p);
    FocusHandle page_focus = w.window().focus_handle();
    FocusHandle address_bar = w.window().focus_handle();
    p.focus = page_focus;
    refresh(w);
    w.window().focus(address_bar);
    w.run_until_parked();
    p.view->set_engine_focus(true);
    w.run_until_parked();
    EXPECT_TRUE(p.view->has_focus());
    EXPECT_TRUE(w.window().is_focused(page_focus)) << "the element showing the view follows";
    w.window().focus(address_bar);
    w.run_until_parked();
    refresh(w);
    EXPECT_FALSE(p.view->has_focus()) << "focusing elsewhere took the keys back";
    p.view->set_engine_focus(true);
    p.view->set_engine_focus(false);
    EXPECT_FALSE(p.view->has_focus());
}

TEST_F(NativeViewTest, KeyDownsAViewHandsBackAreDispatchedLikeTheWindowsOwn) {
    using ActivateTab = testing::Named<"pane::ActivateTab1">;
    cx.app().default_global<Keymap>().add_bindings(
        {KeyBinding("ctrl-1", ActivateTab{}, "Browser")});
    int activated = 0;
    FocusHandle page_focus = cx.app().default_global<FocusRegistry>().create();
    auto w = open_lambda(cx, [&](Window&, Context<LambdaView>&) -> AnyElement {
        return div()
            .size_full()
            .key_context("Browser")
            .track_focus(page_focus)
            .on_action<ActivateTab>([&](const ActivateTab&, Window&, App&) { ++activated; });
    });
    w.window().focus(page_focus);
    w.run_until_parked();
    NativeContentHost& host = *w.window().native_content_host();
    EXPECT_TRUE(host.forward_key_down(KeyDownEvent{parse_keystroke("ctrl-1"), false}));
    EXPECT_EQ(activated, 1);
    EXPECT_FALSE(host.forward_key_down(KeyDownEvent{parse_keystroke("ctrl-2"), false}));
    EXPECT_EQ(activated, 1);
}

TEST_F(NativeViewTest, ViewsGoQuietlyWithTheirHostAndHandBackBorrowedWindows) {
    Page p;
    auto w = open_with_view(cx, p);
    auto* host = qt_host(w.window().native_content_host());
    ASSERT_NE(host, nullptr);

    // A borrowed window goes back hidden and without a parent; its owner still has it.
    auto borrowed = std::make_unique<QWindow>();
    {
        auto view = host->adopt(borrowed.get(), ContentOwnership::Borrowed);
        view->place({{0, 0}, {50, 50}});
        view->apply_cover(NativeCover{true, false, {Bounds<>{{0, 0}, {10, 10}}}});
        EXPECT_TRUE(borrowed->isVisible());
        EXPECT_EQ(borrowed->parent(), host->host_window());
    }
    EXPECT_FALSE(borrowed->isVisible());
    EXPECT_EQ(borrowed->parent(), nullptr);
    EXPECT_TRUE(borrowed->mask().isEmpty());
    EXPECT_FALSE(borrowed->flags().testFlag(Qt::WindowTransparentForInput));

    EXPECT_FALSE(host->adopt_foreign(0).ok());

    // The window closes while the page still holds its view: the view is inert, not dangling.
    auto view = p.view;
    w.window().remove();
    // The test window is gone with it; only the app is left to settle.
    cx.run_until_parked();
    EXPECT_EQ(qt_window_of(*view), nullptr);
    view->set_bounds({{0, 0}, {10, 10}});
    view->set_shown(true);
    view->focus();
    EXPECT_FALSE(view->is_shown());
    EXPECT_TRUE(view->stepped_aside());
}

// A pane that moves to another window (a pop-out) takes its view along; the window it left
// does not hide it, whichever of the two draws first.
TEST_F(NativeViewTest, AViewFollowsItsElementIntoAnotherWindow) {
    std::shared_ptr<NativeView> view;
    int shown_in = 0;  // which window paints the view: 0 or 1
    auto window_showing = [&](int index) {
        return [&, index](Window&, Context<LambdaView>&) -> AnyElement {
            if (shown_in != index || !view)
                return div();
            return div()
                .absolute()
                .left(px(10 + 100 * index))
                .top(px(10))
                .w(px(50))
                .h(px(40))
                .child(native_view(view).size_full());
        };
    };
    auto first = open_lambda(cx, window_showing(0));
    auto second = open_lambda(cx, window_showing(1));
    QWindow* first_host = qt_host_window(*first.window().native_content_host());
    QWindow* second_host = qt_host_window(*second.window().native_content_host());
    view = first.window().native_content_host()->create_view();
    refresh(first);
    QWindow* q = qt_window_of(*view);
    ASSERT_EQ(q->parent(), first_host);
    ASSERT_TRUE(q->isVisible());

    struct Step {
        int to;
        bool left_window_draws_first;
    };
    const Step steps[] = {{1, true}, {0, false}, {1, false}, {0, true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.to);
        shown_in = step.to;
        TestWindow& target = step.to == 0 ? first : second;
        TestWindow& left = step.to == 0 ? second : first;
        if (step.left_window_draws_first) {
            refresh(left);
            refresh(target);
        } else {
            refresh(target);
            refresh(left);
        }
        EXPECT_EQ(q->parent(), step.to == 0 ? first_host : second_host);
        EXPECT_TRUE(q->isVisible());
        EXPECT_EQ(q->geometry(), QRect(10 + 100 * step.to, 10, 50, 40));
    }
    // Gone from both: hidden.
    shown_in = 2;
    refresh(first);
    refresh(second);
    EXPECT_FALSE(q->isVisible());
}

// An engine's owner can drive a view itself (place, show, cut out, block input), the way a web
// page does through its bridge; bad coordinates from it never reach the window system.
TEST_F(NativeViewTest, AViewDrivenDirectlyFollowsItsOwnerAndSurvivesBadInput) {
    auto w =
        testing::open_lambda(cx, [](Window&, Context<LambdaView>&) -> AnyElement { return div(); });
    auto* host = qt_host(w.window().native_content_host());
    ASSERT_NE(host, nullptr);
    auto view = host->create_view();
    QWindow* q = qt_window_of(*view);
    EXPECT_FALSE(q->isVisible());  // hidden until shown

    view->set_bounds({{10, 20}, {100, 50}});
    view->set_shown(true);
    EXPECT_TRUE(q->isVisible());
    EXPECT_EQ(q->geometry(), QRect(10, 20, 100, 50));

    // Cut-outs without blocked input: the view keeps input outside them.
    view->set_cut_outs({Bounds<>{{10, 20}, {20, 50}}}, false);
    EXPECT_FALSE(q->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_FALSE(q->mask().contains(QPoint(5, 10)));
    EXPECT_TRUE(q->mask().contains(QPoint(50, 10)));
    // A cut-out beside the view leaves it whole.
    view->set_cut_outs({Bounds<>{{200, 200}, {20, 20}}}, false);
    EXPECT_TRUE(q->mask().isEmpty());
    EXPECT_FALSE(view->mask().has_value());

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        Bounds<> bounds;
        bool visible;
    };
    const Case cases[] = {
        {"size not a number", {{10, 20}, {nan, 50}}, false},
        {"negative size", {{10, 20}, {-5, 50}}, false},
        {"origin not a number", {{nan, 20}, {100, 50}}, true},
        {"infinite size", {{0, 0}, {inf, 50}}, false},
        {"far away", {{1e30f, -1e30f}, {100, 50}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->set_cut_outs({Bounds<>{{nan, nan}, {inf, -inf}}}, false);
        view->set_bounds(c.bounds);
        EXPECT_EQ(q->isVisible(), c.visible);
        if (c.visible) {
            EXPECT_LE(std::abs(q->geometry().x()), 1'000'000);
            EXPECT_LE(std::abs(q->geometry().y()), 1'000'000);
            EXPECT_GT(q->geometry().width(), 0);
        }
    }
}

// Where masks only shape input (Wayland), a partly covered view hides instead of being masked.
TEST_F(NativeViewTest, WhereMasksDoNotClipDrawingAPartlyCoveredViewHides) {
    Page p;
    auto w = open_page(cx, p);
    auto* host = qt_host(w.window().native_content_host());
    host->set_cut_out_mode(CutOutMode::Hide);
    p.view = host->create_view();
    refresh(w);
    QWindow* q = qt_window_of(*p.view);
    EXPECT_TRUE(q->isVisible());
    p.popup = Bounds<>{{250, 120}, {100, 100}};
    refresh(w);
    EXPECT_FALSE(q->isVisible());
    EXPECT_TRUE(p.view->is_input_blocked());
    EXPECT_TRUE(p.view->stepped_aside());
    p.popup.reset();
    refresh(w);
    EXPECT_TRUE(q->isVisible());
    EXPECT_TRUE(q->mask().isEmpty());
}

// Takes what the window types into its focused input.
class TypedText : public PlatformInputHandler {
public:
    explicit TypedText(std::string& typed) : typed_(typed) {}
    std::optional<std::string> text_for_range(Utf16Range&) override { return std::string(); }
    std::optional<Utf16Selection> selected_text_range() override { return std::nullopt; }
    std::optional<Utf16Range> marked_text_range() override { return std::nullopt; }
    void unmark_text() override {}
    void replace_text_in_range(std::optional<Utf16Range>, std::string_view text) override {
        typed_ += text;
    }
    void replace_and_mark_text_in_range(std::optional<Utf16Range>, std::string_view,
                                        std::optional<Utf16Range>) override {}
    std::optional<Bounds<>> bounds_for_range(Utf16Range) override { return std::nullopt; }
    std::optional<size_t> character_index_for_point(Point<>) override { return std::nullopt; }

private:
    std::string& typed_;
};

// Keys a view hands back go where the window's own would: one the window does not take types its
// text into the focused input; a shortcut and a key the window took type nothing.
TEST(QtWindowNativeHost, AHandedBackKeyNothingTookTypesIntoTheFocusedInput) {
    ensure_qt_application();
    WindowOptions options;
    options.bounds = {{0, 0}, {200, 100}};
    auto opened = QtWindow::open(options, nullptr);
    ASSERT_TRUE(opened.ok()) << opened.error().to_string();
    std::unique_ptr<QtWindow> window = std::move(*opened);
    window->on_input = [](const PlatformInput& input) {
        const auto* down = std::get_if<KeyDownEvent>(&input);
        return down && down->keystroke.key == "enter";
    };
    std::string typed;
    window->set_input_handler(std::make_unique<TypedText>(typed));
    NativeContentHost& host = *window->native_content_host();
    auto key = [](std::string spec, std::string text) {
        KeyDownEvent event{parse_keystroke(spec), false};
        event.keystroke.key_char = std::move(text);
        return event;
    };
    EXPECT_TRUE(host.forward_key_down(key("x", "x")));
    EXPECT_TRUE(host.forward_key_down(key("shift-y", "Y")));
    EXPECT_FALSE(host.forward_key_down(key("ctrl-z", "z")));
    EXPECT_TRUE(host.forward_key_down(key("enter", "\n")));
    EXPECT_FALSE(host.forward_key_down(key("f5", "")));
    EXPECT_EQ(typed, "xY");
}

// The application's own windows host views in their top-level window: a click on the window's
// drawing takes keyboard focus back, and the window stays active while a view holds focus.
TEST(QtWindowNativeHost, ViewsLiveInTheTopLevelWindowWhichStaysActiveAroundThem) {
    ensure_qt_application();
    WindowOptions options;
    options.bounds = {{0, 0}, {400, 300}};
    auto opened = QtWindow::open(options, nullptr);
    ASSERT_TRUE(opened.ok()) << opened.error().to_string();
    std::unique_ptr<QtWindow> window = std::move(*opened);
    std::vector<PlatformInput> inputs;
    std::vector<bool> activity;
    window->on_input = [&](const PlatformInput& input) {
        inputs.push_back(input);
        return true;
    };
    window->on_active_changed = [&](bool active) { activity.push_back(active); };
    QWindow* top = window->native_handle();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(top));
    window->activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->is_active(); }, 2000));

    NativeContentHost& host = *window->native_content_host();
    EXPECT_EQ(qt_host_window(host), top);
    EXPECT_NE(host.window_id(), 0u);
    auto view = host.create_view();
    view->place({{100, 50}, {200, 100}});
    view->apply_cover({});
    QWindow* child = qt_window_of(*view);
    EXPECT_EQ(child->parent(), top);
    EXPECT_TRUE(child->isVisible());
    EXPECT_EQ(child->geometry(), QRect(100, 50, 200, 100));

    activity.clear();
    view->focus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->has_focus(); }, 2000));
    EXPECT_TRUE(host.native_view_has_focus());
    EXPECT_TRUE(window->is_active());
    for (bool active : activity)
        EXPECT_TRUE(active);

    // A click on the window's own drawing takes keyboard focus back from the view.
    QTest::mouseClick(top, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == top; }, 2000));
    EXPECT_FALSE(host.native_view_has_focus());
    EXPECT_TRUE(window->is_active());

    // Key-downs the view hands back arrive as the window's own input.
    inputs.clear();
    EXPECT_TRUE(host.forward_key_down(KeyDownEvent{parse_keystroke("ctrl-1"), false}));
    ASSERT_EQ(inputs.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<KeyDownEvent>(inputs[0]));
    EXPECT_EQ(std::get<KeyDownEvent>(inputs[0]).keystroke, parse_keystroke("ctrl-1"));

    // The window goes first; the view it still holds is inert.
    window.reset();
    EXPECT_EQ(qt_window_of(*view), nullptr);
    view->set_shown(true);
    EXPECT_FALSE(view->is_shown());
}

}  // namespace
}  // namespace gui
