/*
 * Checks the buttons at three levels: the pure colour and radius calculations, the rendered layout
 * and input handling, and the copy button with its timer. The fixtures build on each other: the
 * first provides an app with a theme, the second opens a window with the button inside a row that
 * counts the clicks and presses reaching it, and the third does the same for the copy button. The
 * row counters show whether an event leaked past the button. Time is simulated, so the two-second
 * wait is tested to the millisecond.
 */
#include "components/button/button.h"

#include <gtest/gtest.h>

#include "components/test_support/widget_test.h"
#include "components/theme/theme.h"
#include "gui/element/div.h"

namespace zephrin::components::button {
namespace {

using namespace std::chrono_literals;
using theme::Theme;

class ButtonTest : public ::testing::Test {
protected:
    // Has to run before anything calls theme(), which reads the theme from this context.
    void SetUp() override { testing::install_widget_environment(cx_); }
    const Theme& theme() { return Theme::global(cx_); }
    gui::TestAppContext cx_;
};

TEST_F(ButtonTest, DisabledColoursFadeOnlyTheFilledVariants) {
    struct Case {
        const char* why;
        ButtonVariant variant;
        gui::Hsla background;
    };
    // Members are set by position: the two empty ones are the hover foreground and the disabled
    // background. Leaving out the latter forces the fallback to the faded normal background.
    ButtonCustomColors custom{std::nullopt, std::nullopt, gui::hsla(0.5f, 0.5f, 0.5f, 1),
                              gui::white(), gui::black(), gui::black()};
    const Case cases[] = {
        {"secondary keeps its alpha", ButtonVariant::secondary(), theme().button_secondary.rest},
        {"ghost stays transparent", ButtonVariant::ghost(), gui::transparent_black()},
        {"primary fades to 15 %", ButtonVariant::primary(),
         theme().button_primary.rest.opacity(0.15f)},
        {"danger fades to 15 %", ButtonVariant::danger(),
         theme().button_danger.rest.opacity(0.15f)},
        {"custom without a disabled colour fades", ButtonVariant::custom(custom),
         custom.background.opacity(0.15f)},
    };
    // The foreground and the border rule are the same for all five variants; only the expected
    // background differs.
    for (const auto& c : cases) {
        auto colors = c.variant.colors(ButtonState::Disabled, cx_);
        EXPECT_EQ(colors.background, c.background) << c.why;
        EXPECT_EQ(colors.border, c.background)
            << c.why << ": the border takes the disabled background";
        EXPECT_EQ(colors.foreground, theme().muted_foreground.opacity(0.5f)) << c.why;
    }
}

TEST_F(ButtonTest, GhostAndCustomBordersAreTransparentWhileEnabled) {
    ButtonCustomColors custom{gui::white(), std::nullopt, gui::black(),
                              gui::white(), gui::black(), gui::black()};
    // Disabled is left out on purpose, since there the border takes the background's colour.
    // Primary serves as the contrast, with a border equal to its background in each of these
    // states.
    for (auto state :
         {ButtonState::Normal, ButtonState::Hover, ButtonState::Active, ButtonState::Selected}) {
        EXPECT_EQ(ButtonVariant::ghost().colors(state, cx_).border, gui::transparent_black());
        EXPECT_EQ(ButtonVariant::custom(custom).colors(state, cx_).border,
                  gui::transparent_black());
        auto primary = ButtonVariant::primary().colors(state, cx_);
        EXPECT_EQ(primary.border, primary.background);
    }
    EXPECT_EQ(ButtonVariant::custom(custom).colors(ButtonState::Hover, cx_).foreground,
              gui::white());
    // Ghost has no fill at rest but takes the secondary pressed colour when selected.
    EXPECT_EQ(ButtonVariant::ghost().colors(ButtonState::Selected, cx_).background,
              theme().button_secondary.pressed);
}

// A plain test without a fixture is enough, as corner_radius is static and reads no theme or
// window.
TEST(ButtonRadius, FollowsTheHeightAtASixteenPixelRem) {
    struct Case {
        const char* why;
        ComponentSize size;
        std::optional<float> style_height;
        float rem;
        float radius;
    };
    // The style heights 18, 20 and 20.5 probe the first threshold: 20 still gives 4 units and
    // anything above it gives 6. Medium at a rem of 24 shows the scaling, 6 units of 1.5 px each
    // making 9.
    const Case cases[] = {
        {"medium at 16", ComponentSize::medium(), std::nullopt, 16, 6},
        {"medium at 24", ComponentSize::medium(), std::nullopt, 24, 9},
        {"small", ComponentSize::small(), std::nullopt, 16, 6},
        {"custom 40 px", ComponentSize::custom_size(gui::abs_px(40)), std::nullopt, 16, 8},
        {"style height 18", ComponentSize::medium(), 18.f, 16, 4},
        {"style height 20", ComponentSize::medium(), 20.f, 16, 4},
        {"style height 20.5", ComponentSize::medium(), 20.5f, 16, 6},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(Button::corner_radius(c.size, c.style_height, c.rem), c.radius) << c.why;
}

class ButtonRenderTest : public ButtonTest {
protected:
    // Takes a function and not a Button because rendering consumes the button and the window
    // builds its tree anew on every refresh. The row is a clickable parent, so whatever the button
    // does not stop ends up in its counters.
    gui::TestWindow open(std::function<Button()> make) {
        auto w = gui::TestWindow::open(
            cx_,
            [this, make](gui::Window& w, gui::App& app) -> gui::AnyElement {
                return gui::div()
                    .id("row")
                    .size_full()
                    .flex_row()
                    .items_start()
                    .on_click(
                        [this](const gui::ClickEvent&, gui::Window&, gui::App&) { ++row_clicks_; })
                    .on_mouse_down(gui::MouseButton::Left,
                                   [this](const gui::MouseDownEvent&, gui::Window&, gui::App&) {
                                       ++row_presses_;
                                   })
                    .child(make().render(w, app));
            },
            {300, 100});
        // Recording is switched on before the refresh, so that the frame drawn by it is the one
        // whose tree and bounds the tests look up.
        w.window().set_record_element_tree(true);
        w.window().refresh();
        w.run_until_parked();
        return w;
    }
    // For tests to count their own click handler; the row counters below are raised by the row
    // itself.
    int clicks_{0};
    int row_clicks_{0};
    int row_presses_{0};
};

TEST_F(ButtonRenderTest, SizesFollowTheTable) {
    struct Case {
        const char* why;
        std::function<Button()> make;
        // A width of 0 means the width is not checked, because with a label it depends on the
        // measured text.
        gui::Size<> size;
    };
    const Case cases[] = {
        {"medium with a label is 28 high",
         [] {
             return Button("b", ButtonVariant::primary(), ComponentSize::medium()).label("Save");
         },
         {0, 28}},
        {"small icon-only is a 21 px square",
         [] {
             return Button("b", ButtonVariant::ghost(), ComponentSize::small())
                 .icon(icon_base().path(IconName::Close));
         },
         {21, 21}},
        {"medium icon-only is a 28 px square",
         [] {
             return Button("b", ButtonVariant::ghost(), ComponentSize::medium())
                 .icon(icon_base().path(IconName::Close));
         },
         {28, 28}},
    };
    // Each case opens its own window, so no element state carries over from one button to the
    // next, although all share the id "b".
    for (const auto& c : cases) {
        auto window = open(c.make);
        auto b = window.element_bounds("div#b");
        ASSERT_TRUE(b) << c.why;
        if (c.size.width > 0) {
            EXPECT_FLOAT_EQ(b->size.width, c.size.width) << c.why;
        }
        EXPECT_FLOAT_EQ(b->size.height, c.size.height) << c.why;
    }
}

TEST_F(ButtonRenderTest, CustomSizePadsAFifthAndScalesTheIcon) {
    auto window = open([] {
        // The absolute 40 px length makes the expected numbers independent of the rem.
        return Button("b", ButtonVariant::secondary(), ComponentSize::custom_size(gui::abs_px(40)))
            .label("Go")
            .icon(icon_base().path(IconName::Check));
    });
    auto b = window.element_bounds("div#b");
    // "label" is the id of the inner row around both icon and text, so its left edge marks where
    // the padding ends.
    auto label = window.element_bounds("div#label");
    auto icon = window.element_bounds("icon icons/check-line.svg");
    ASSERT_TRUE(b && label && icon);
    EXPECT_FLOAT_EQ(label->origin.x - b->origin.x, 1 + 8) << "border plus 0.2 × 40";
    // Three quarters of the custom 40 px.
    EXPECT_FLOAT_EQ(icon->size.width, 30);
}

// Optional parts are often added in place (`b = std::move(b).tooltip(t)`): a button and an icon
// assigned to themselves keep their id and path.
TEST_F(ButtonRenderTest, BuildersAssignedBackOntoThemselvesKeepWhatTheyHad) {
    auto window = open([] {
        Button b("b", ButtonVariant::secondary(), ComponentSize::medium());
        // label() returns a reference to `b` itself, so this assigns the object to itself. The
        // move assignment has to notice that, since destroying the target first would destroy the
        // source too.
        b = std::move(b).label("Go");
        Icon i = icon_base().path(IconName::Check);
        i = std::move(i).color(gui::rgb(0x0F0F0F));
        // Checked inside the builder because the icon is moved into the button right after; the
        // bounds below then confirm that id and path made it into the tree.
        EXPECT_EQ(i.path(), "icons/check-line.svg");
        b = std::move(b).icon(std::move(i));
        return b;
    });
    EXPECT_TRUE(window.element_bounds("div#b"));
    EXPECT_TRUE(window.element_bounds("icon icons/check-line.svg"));
}

TEST_F(ButtonRenderTest, ADisabledButtonNeitherRunsNorLetsTheClickThrough) {
    auto window = open([this] {
        return Button("b", ButtonVariant::primary(), ComponentSize::medium())
            .label("No")
            .disabled(true)
            .on_click([this](const gui::ClickEvent&, gui::Window&, gui::App&) { ++clicks_; });
    });
    // The point lies within the button at the row's left edge, so button and row are both under
    // the pointer.
    window.simulate_click({10, 10});
    EXPECT_EQ(clicks_, 0);
    // A zero count for the button alone would not be enough: the click and the press must also
    // stop before the row, or clicking a disabled button would activate what surrounds it.
    EXPECT_EQ(row_clicks_, 0);
    EXPECT_EQ(row_presses_, 0);
}

TEST_F(ButtonRenderTest, ClickingDoesNotFocusButTabShowsTheRing) {
    auto window = open([this] {
        return Button("b", ButtonVariant::secondary(), ComponentSize::medium())
            .label("Yes")
            .on_click([this](const gui::ClickEvent&, gui::Window&, gui::App&) { ++clicks_; });
    });
    window.simulate_click({10, 10});
    EXPECT_EQ(clicks_, 1);
    // The click ran the handler, yet the button's capture handler kept the press from moving the
    // focus.
    EXPECT_FALSE(window.window().focused().has_value());
    // Moves the focus the way Tab does; the button is the tab stop it finds.
    window.window().focus_next();
    window.run_until_parked();
    EXPECT_TRUE(window.window().focused().has_value());
    // The ring is the last child, covering the border box.
    auto tree = window.element_tree();
    auto b = window.element_bounds("div#b");
    ASSERT_TRUE(b);
    EXPECT_NE(tree.find("div " + std::to_string(int(b->origin.x))), std::string::npos) << tree;
}

// Enter and Space click the focused button, as a click made with the keyboard: one without a
// pointer position. Other keys, and the two with a modifier, are left alone.
TEST_F(ButtonRenderTest, EnterOrSpaceOnTheFocusedButtonClicksIt) {
    // Declared before the window, so it outlives the handlers that hold a reference to it.
    std::vector<gui::ClickEvent> seen;
    auto window = open([&] {
        return Button("b", ButtonVariant::secondary(), ComponentSize::medium())
            .label("Yes")
            .on_click(
                [&](const gui::ClickEvent& e, gui::Window&, gui::App&) { seen.push_back(e); });
    });
    // Without focus the key does not reach the button, which shows that the handler is tied to the
    // focused element and not to the window.
    window.simulate_keystroke("enter");
    EXPECT_TRUE(seen.empty()) << "not focused";
    window.window().focus_next();
    window.run_until_parked();
    // Five keystrokes should yield two clicks: plain enter and plain space. The letter is ignored,
    // and the other two are turned down for their modifier.
    for (const char* key : {"enter", "space", "a", "shift-enter", "ctrl-space"})
        window.simulate_keystroke(key);
    ASSERT_EQ(seen.size(), 2u);
    for (const gui::ClickEvent& e : seen) {
        // A default position is how a handler can recognise a click that came from the keyboard.
        EXPECT_EQ(e.down.position, (gui::Point<>{}));
        EXPECT_EQ(e.up.position, (gui::Point<>{}));
    }
}

TEST_F(ButtonRenderTest, ARaisedButtonPressedDropsItsShadowAndShowsThePressedLayer) {
    auto window = open([] {
        return Button("b", ButtonVariant::primary(), ComponentSize::medium())
            .label("Raised")
            .bevel(true);
    });
    // The lambda reads the window's scene on each call, so it reports the frame painted last. The
    // raised button's drop shadow is the one shadow expected in it.
    auto count_shadows = [&] {
        size_t n = 0;
        for (const auto& p : window.scene().primitives())
            n += std::holds_alternative<gui::Shadow>(p.kind);
        return n;
    };
    // Matches quads with a plain fill of exactly this colour. The gradient quads of the bevel
    // layers do not match, so this looks at the button's own background.
    auto has_background = [&](gui::Hsla color) {
        for (const auto& p : window.scene().primitives())
            if (const auto* q = std::get_if<gui::Quad>(&p.kind);
                q && q->background == gui::Background(color))
                return true;
        return false;
    };
    const auto& colors = theme().button_primary;
    EXPECT_EQ(count_shadows(), 1u);
    EXPECT_TRUE(has_background(colors.rest));
    // The button is held down across a redraw, because the pressed look exists only between press
    // and release.
    window.simulate_mouse_down({10, 10});
    window.window().refresh();
    window.run_until_parked();
    EXPECT_EQ(count_shadows(), 0u);
    EXPECT_TRUE(has_background(colors.pressed));
    window.simulate_mouse_up({10, 10});
    window.window().refresh();
    window.run_until_parked();
    // The shadow is removed by the pressed style alone, so releasing brings it back.
    EXPECT_EQ(count_shadows(), 1u);
}

class CopyButtonTest : public ButtonRenderTest {
protected:
    // The copy button goes through its whole render here, inside a row that counts what gets past
    // it. The text is captured by value since the builder runs again on each refresh.
    gui::TestWindow open_copy_window(std::string text) {
        auto w = gui::TestWindow::open(
            cx_,
            [this, text](gui::Window& w, gui::App& app) -> gui::AnyElement {
                return gui::div()
                    .id("row")
                    .size_full()
                    .on_click(
                        [this](const gui::ClickEvent&, gui::Window&, gui::App&) { ++row_clicks_; })
                    .on_mouse_down(gui::MouseButton::Left,
                                   [this](const gui::MouseDownEvent&, gui::Window&, gui::App&) {
                                       ++row_presses_;
                                   })
                    .child(CopyButton("copy", text, ButtonVariant::ghost()).render(w, app));
            },
            {100, 100});
        w.window().set_record_element_tree(true);
        w.window().refresh();
        w.run_until_parked();
        return w;
    }
    // Looks for the icon's path in the recorded tree. The idle icon is "copy-2-fill", so the check
    // mark alone matches.
    bool shows_check(gui::TestWindow& w) {
        return w.element_tree().find("check-line") != std::string::npos;
    }
    std::optional<std::string> clipboard() {
        auto* platform = cx_.app().global<gui::PlatformGlobal>().platform;
        auto item = platform->read_from_clipboard();
        // An empty clipboard gives nullopt, which keeps "nothing was written" apart from "an empty
        // text was written".
        if (!item)
            return std::nullopt;
        return item->text();
    }
};

TEST_F(CopyButtonTest, CopiesExactlyAndShowsTheCheckForTwoSeconds) {
    // The trailing newline would reveal any trimming on the way to the clipboard.
    auto window = open_copy_window("let x = 1;\n");
    EXPECT_FALSE(shows_check(window));
    window.simulate_click({10, 10});
    EXPECT_EQ(clipboard(), "let x = 1;\n");
    EXPECT_TRUE(shows_check(window));
    // Neither counter can go below zero, so a sum of 0 proves both are.
    EXPECT_EQ(row_clicks_ + row_presses_, 0) << "the row under the copy button sees nothing";
    // One millisecond short of the delay the mark must still be there, and the next millisecond
    // must remove it.
    cx_.advance_clock(1999ms);
    window.run_until_parked();
    EXPECT_TRUE(shows_check(window));
    cx_.advance_clock(1ms);
    window.run_until_parked();
    EXPECT_FALSE(shows_check(window));
}

TEST_F(CopyButtonTest, ASecondClickRestartsTheTwoSeconds) {
    auto window = open_copy_window("a");
    window.simulate_click({10, 10});
    // The second click comes at 1.5 s. At 3 s the first timer would long have cleared the mark, so
    // seeing it there proves that this timer was replaced; the new one ends at 3.5 s.
    cx_.advance_clock(1500ms);
    window.simulate_click({10, 10});
    cx_.advance_clock(1500ms);
    window.run_until_parked();
    EXPECT_TRUE(shows_check(window));
    cx_.advance_clock(500ms);
    window.run_until_parked();
    EXPECT_FALSE(shows_check(window));
}

TEST_F(CopyButtonTest, AnEmptyTextStillCopiesAndConfirms) {
    auto window = open_copy_window("");
    window.simulate_click({10, 10});
    // An optional that holds "" differs from an empty optional, so this passes only if a write
    // really took place.
    EXPECT_EQ(clipboard(), "");
    EXPECT_TRUE(shows_check(window));
}

}  // namespace
}  // namespace zephrin::components::button
