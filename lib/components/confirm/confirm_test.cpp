/*
 * Opens Confirm in a popup host inside a test window and drives it with simulated keys and clicks.
 * open_window() has to come before show(), which uses the host and window it creates. Tests let
 * pending work finish after each input, then look at two results: whether the host is still open,
 * and confirmed_, which counts runs of the action.
 */
#include "components/confirm/confirm.h"

#include <gtest/gtest.h>

#include "components/popup/popup_host.h"
#include "components/root.h"
#include "components/test_support/widget_test.h"
#include "gui/element/view.h"

namespace zephrin::confirm {
namespace {

using popup::AnchorKind;
using popup::PopupHost;

// A window whose content owns a popup host and a focusable area under it.
struct Owner {
    gui::Entity<PopupHost> host;
    gui::FocusHandle focus;
    gui::AnyElement render(gui::Window&, gui::Context<Owner>&) {
        return gui::div()
            .id("owner")
            .size_full()
            .track_focus(focus)
            .p(gui::px(24))
            .child("Content under the dialog")
            .child(gui::view(host));
    }
};

class ConfirmTest : public ::testing::Test {
protected:
    void SetUp() override { components::testing::install_widget_environment(cx_); }

    // Each step needs the one before: the owner holds the host, the root wraps the owner and the
    // window shows the root.
    void open_window(gui::Size<> size = {640, 420}) {
        host_ = cx_.new_entity<PopupHost>(PopupHost());
        owner_ = cx_.new_entity<Owner>(Owner{*host_, gui::focus_registry(cx_.app()).create()});
        root_ = cx_.new_entity<components::Root>(components::Root::wrapping(*owner_));
        window_.emplace(gui::TestWindow::open(cx_, gui::root_view(*root_), size));
        // Gives the content focus before a dialog opens, so that a test can tell whether focus
        // comes back to it.
        window_->window().focus(cx_.read(*owner_).focus);
        window_->run_until_parked();
    }
    // The fixture keeps no handle to the dialog, so tests reach it through the host and through
    // element names. The action captures the fixture in order to count its runs.
    void show(std::string title, std::optional<std::string> message, std::optional<ui::Mark> mark) {
        auto dialog = cx_.app().new_entity<Confirm>([&](gui::Context<Confirm>& cx) {
            return Confirm(cx, std::move(title), std::move(message), std::move(mark), "Turn On",
                           [this](gui::Window&, gui::App&) { ++confirmed_; });
        });
        cx_.update(*host_, [&](PopupHost& h, gui::Context<PopupHost>& hcx) {
            h.open(dialog, {AnchorKind::Modal}, window_->window(), hcx);
        });
        window_->run_until_parked();
    }
    void show_default() {
        show("Turn on Fast mode?", "Fast mode uses this model\u2019s fast lane and may cost more.",
             ui::Mark{0xFFB224, "icons/flash-fill.svg"});
    }
    bool is_open() { return cx_.read(*host_).is_open(); }
    // A missing element is recorded as a failure but does not stop the test, so a plain origin is
    // returned in that case and the empty optional is never read.
    gui::Point<> centre_of(std::string_view element) {
        auto b = window_->element_bounds(element);
        EXPECT_TRUE(b) << element;
        return b ? gui::Point<>{b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2}
                 : gui::Point<>{};
    }

    // Declared first and so destroyed last, after the window and the entity handles that were made
    // from it.
    gui::TestAppContext cx_;
    std::optional<gui::Entity<PopupHost>> host_;
    std::optional<gui::Entity<Owner>> owner_;
    std::optional<gui::Entity<components::Root>> root_;
    std::optional<gui::TestWindow> window_;
    int confirmed_{0};
};

TEST_F(ConfirmTest, LooksLikeTheReference) {
    open_window();
    show_default();
    EXPECT_EQ(components::testing::compare_with_reference(*window_, "confirm_dialog"), "");
}

TEST_F(ConfirmTest, EscapeClosesWithoutRunningTheActionAndGivesFocusBack) {
    open_window();
    show_default();
    window_->simulate_keystroke("escape");
    window_->run_until_parked();
    EXPECT_FALSE(is_open());
    EXPECT_EQ(confirmed_, 0);
    EXPECT_TRUE(window_->window().is_focused(cx_.read(*owner_).focus));
}

TEST_F(ConfirmTest, CancelClosesAndTheConfirmingButtonRunsTheActionOnce) {
    open_window();
    show_default();
    window_->simulate_click(centre_of("div#cancel-confirm"));
    window_->run_until_parked();
    EXPECT_FALSE(is_open());
    EXPECT_EQ(confirmed_, 0);

    // The count was still 0 after Cancel, so the 1 expected below can come only from this second
    // dialog's confirming button.
    show_default();
    window_->simulate_click(centre_of("div#run-confirm"));
    window_->run_until_parked();
    EXPECT_FALSE(is_open());
    EXPECT_EQ(confirmed_, 1);
}

TEST_F(ConfirmTest, APressOutsideTheCardClosesItAndOneInsideChangesNothing) {
    open_window();
    show_default();
    auto card = window_->element_bounds("div#confirm-card");
    ASSERT_TRUE(card);
    // Ten pixels in from the corner is still within the content's padding of 1.375 rem, or 22
    // pixels at a rem of 16, so the press lands on no button.
    window_->simulate_click({card->origin.x + 10, card->origin.y + 10});
    window_->run_until_parked();
    EXPECT_TRUE(is_open());
    // The card is 344 pixels wide and centred in 640, so it starts about 148 pixels from the left
    // and this point is well outside it.
    window_->simulate_click({5, 5});
    window_->run_until_parked();
    EXPECT_FALSE(is_open());
    EXPECT_EQ(confirmed_, 0);
}

TEST_F(ConfirmTest, ANarrowWindowShrinksTheCardAndALowOneLimitsItsHeight) {
    open_window({300, 120});
    show("Reset limits now?", std::nullopt, std::nullopt);
    auto card = window_->element_bounds("div#confirm-card");
    ASSERT_TRUE(card);
    // The padding of 1.5 rem on both sides takes 48 of the 300 pixels and leaves 252, less than
    // the 344 the card asks for.
    EXPECT_FLOAT_EQ(card->size.width, 300 - 2 * 1.5f * 16);
    // The viewport height is an upper limit and not a fixed size, so a card with little content
    // may be lower.
    EXPECT_LE(card->size.height, 120);
}

}  // namespace
}  // namespace zephrin::confirm
