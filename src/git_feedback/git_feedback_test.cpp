#include "git_feedback/git_feedback.h"

#include <gtest/gtest.h>

#include "assets/test_support/ui_environment.h"
#include "components/theme/theme.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"

namespace zephrin::git_feedback {
namespace {

// A view with a focusable area of its own beside the popup host the dialogs open in.
struct Host {
    gui::Entity<popup::PopupHost> popups;
    gui::FocusHandle elsewhere;
    gui::AnyElement render(gui::Window&, gui::Context<Host>&) {
        return gui::div()
            .size_full()
            .font_family("Geist")
            .child(gui::div().id("elsewhere").track_focus(elsewhere).w_full().h(gui::px(40)))
            .child(gui::view(popups));
    }
};

struct OutputDialogTest : ::testing::Test {
    gui::TestAppContext cx;
    std::optional<gui::TestWindow> window;
    std::optional<gui::Entity<Host>> host;

    void SetUp() override {
        zephrin::testing::install_builtin_fonts(cx.app());
        components::theme::Theme::install(cx.app());
        auto popups = cx.new_entity<popup::PopupHost>(popup::PopupHost());
        host = cx.new_entity<Host>(Host{popups, gui::focus_registry(cx.app()).create()});
        window.emplace(gui::TestWindow::open(cx, gui::root_view(*host), {900, 700}));
    }
    void settle() {
        for (int i = 0; i < 4; ++i) {
            window->run_until_parked();
            window->draw();
        }
    }
    const gui::Entity<popup::PopupHost>& popups() { return cx.read(*host).popups; }
    const gui::FocusHandle& elsewhere() { return cx.read(*host).elsewhere; }
    std::optional<gui::Entity<OutputDialog>> open(std::string output) {
        show_git_output(popups().downgrade(),
                        {"Could not push", "The remote refused.", std::move(output),
                         git::GitFailureKind::Other},
                        window->window(), cx.app());
        settle();
        return cx.read(popups()).content().downcast<OutputDialog>();
    }
};

// The output is shaped in the monospace face at 0.75 rem with lines 1.5 times as tall, and the
// box grows with its lines up to 14 rows (the rest scrolls).
TEST_F(OutputDialogTest, ShowsTheOutputInMonospaceGrowingUpToFourteenRows) {
    struct Case {
        std::string output;
        size_t rows;
    } cases[] = {{"one", 1}, {"one\ntwo\nthree", 3}, {std::string(39, '\n'), 14}};
    for (const auto& c : cases) {
        auto dialog = open(c.output);
        ASSERT_TRUE(dialog && cx.read(*dialog).input());
        const components::InputState& input = cx.read(*cx.read(*dialog).input());
        EXPECT_EQ(input.text_wrapper().font().family, "Geist Mono");
        ASSERT_TRUE(input.last_layout());
        EXPECT_FLOAT_EQ(input.last_layout()->line_height, 18);  // 12 px text at a 16 px rem
        auto bounds = window->element_bounds("input-element");
        ASSERT_TRUE(bounds);
        EXPECT_NEAR(bounds->size.height, 18.f * static_cast<float>(c.rows), 0.5f) << c.rows;
    }
}

// A shortcut (control, command or function held) after which the keyboard is not in the dialog's
// input closes the dialog and leaves the focus where it is; with the keyboard in the input, or
// without such a modifier, the dialog stays.
TEST_F(OutputDialogTest, AShortcutWithTheKeyboardElsewhereClosesTheDialog) {
    auto dialog = open("fatal: remote refused");
    ASSERT_TRUE(dialog);
    const gui::FocusHandle input = cx.read(*cx.read(*dialog).input()).focus_handle();
    ASSERT_TRUE(window->window().is_focused(input));
    window->simulate_keystroke("ctrl-a");
    window->simulate_keystroke("cmd-k");
    settle();
    EXPECT_TRUE(cx.read(popups()).is_open()) << "the keyboard is in the input";

    window->window().focus(elsewhere());
    window->simulate_keystroke("k");
    settle();
    EXPECT_TRUE(cx.read(popups()).is_open()) << "no shortcut";
    window->simulate_keystroke("cmd-k");
    settle();
    EXPECT_FALSE(cx.read(popups()).is_open());
    EXPECT_TRUE(window->window().is_focused(elsewhere())) << "the focus stays where it went";

    // The watch goes with its dialog: a later one is not closed by the first one's watch.
    auto second = open("");
    ASSERT_TRUE(second);
    window->simulate_keystroke("ctrl-k");
    settle();
    EXPECT_TRUE(cx.read(popups()).is_open()) << "the keyboard is in the second dialog";
}

// Escape and a plain Enter close the dialog and give the focus back; Enter with Shift does not.
TEST_F(OutputDialogTest, EscapeAndPlainEnterCloseItAndGiveTheFocusBack) {
    window->window().focus(elsewhere());
    auto dialog = open("");
    ASSERT_TRUE(dialog);
    window->simulate_keystroke("shift-enter");
    settle();
    EXPECT_TRUE(cx.read(popups()).is_open());
    window->simulate_keystroke("enter");
    settle();
    EXPECT_FALSE(cx.read(popups()).is_open());
    EXPECT_TRUE(window->window().is_focused(elsewhere()));
    ASSERT_TRUE(open("x"));
    window->simulate_keystroke("escape");
    settle();
    EXPECT_FALSE(cx.read(popups()).is_open());
    EXPECT_TRUE(window->window().is_focused(elsewhere()));
}

}  // namespace
}  // namespace zephrin::git_feedback
