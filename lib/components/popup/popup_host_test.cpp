/*
 * Tests the popup host through a real test window, plus the backdrop and the keystroke lookup on
 * their own. The fixture builds an owner view that renders the host and starts with the focus, so
 * a test can tell whether keys and presses reached the owner or were held by the popup, and where
 * the focus returned. Events, focus changes and deferred calls take effect when the window is run
 * until parked, so tests do that between acting and checking. The last test adds a stand-alone
 * window with a native page to check when a popup becomes visible.
 */
#include "components/popup/popup_host.h"

#include <gtest/gtest.h>

#include "components/menu/popup_menu.h"
#include "components/test_support/widget_test.h"
#include "gui/element/svg.h"
#include "gui/element/view.h"
#include "gui/input/keystroke.h"
#include "gui/platform/native_view.h"

namespace zephrin::popup {
namespace {

// The view that owns the host: a focusable area that records the keys reaching it.
struct Owner {
    // Rendered as the last child, so the popup layer is part of the owner's tree and unhandled
    // keys from a popup can travel up to the owner.
    gui::Entity<PopupHost> host;
    gui::FocusHandle focus;
    // Keys that got past the popup, oldest first; empty means that the popup consumed them.
    std::vector<std::string> keys;
    // Left presses that reached the owner, used to show that the popup layer stops them.
    int presses{0};
    // A focusable element inside the owner, for keys held deeper than the owner itself.
    std::optional<gui::FocusHandle> field;

    // The handlers record without consuming or stopping anything. They hold the owner weakly, and
    // a failed update is ignored on purpose, since an element may outlive its entity's last use.
    gui::AnyElement render(gui::Window&, gui::Context<Owner>& cx) {
        auto weak = cx.weak_entity();
        return gui::div()
            .id("owner")
            .size_full()
            .track_focus(focus)
            .on_mouse_down(gui::MouseButton::Left,
                           [weak](const gui::MouseDownEvent&, gui::Window&, gui::App& app) {
                               (void)weak.update(
                                   app, [&](Owner& o, gui::Context<Owner>&) { ++o.presses; });
                           })
            .on_key_down([weak](const gui::KeyDownEvent& e, gui::KeyPropagation&, gui::Window&,
                                gui::App& app) {
                (void)weak.update(app, [&](Owner& o, gui::Context<Owner>&) {
                    o.keys.push_back(e.keystroke.key);
                });
            })
            .child(field ? gui::AnyElement(gui::div()
                                               .id("owner-field")
                                               .track_focus(*field)
                                               .w(gui::px(80))
                                               .h(gui::px(20)))
                         : gui::AnyElement())
            .child(gui::view(host));
    }
};

// A plain hosted view that can be dismissed from a test.
struct Dialog {
    // Created by the test and shared with the host through focus_handle, which PopupHost::open
    // reads to know where to move the focus.
    gui::FocusHandle focus;
    const gui::FocusHandle& focus_handle() const { return focus; }
    gui::AnyElement render(gui::Window&, gui::Context<Dialog>&) {
        // The fixed 100 × 50 size lets tests work out where the popup's edges must fall.
        return gui::div().id("dialog").track_focus(focus).w(gui::px(100)).h(gui::px(50));
    }
};

// Holds a context, a host, its owner and an 800 × 600 window. The entities are optional because
// they can be created only once the context has its widget environment, in SetUp.
class PopupHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        components::testing::install_widget_environment(cx_);
        host_ = cx_.new_entity<PopupHost>(PopupHost());
        // The owner takes a handle to the host, so the host has to exist first; the window in turn
        // needs the owner as its root view.
        owner_ = cx_.new_entity<Owner>(
            Owner{*host_, gui::focus_registry(cx_.app()).create(), {}, 0, std::nullopt});
        window_.emplace(gui::TestWindow::open(cx_, gui::root_view(*owner_), {800, 600}));
        // Gives the owner the keys at the start, so that opening a popup has a focus to save and
        // closing it a place to return to.
        window_->window().focus(cx_.read(*owner_).focus);
        window_->run_until_parked();
    }
    gui::Window& window() { return window_->window(); }

    gui::Entity<Dialog> dialog() {
        return cx_.new_entity<Dialog>(Dialog{gui::focus_registry(cx_.app()).create()});
    }
    // Builds the visible rows. Their keystrokes are served by the host, so a test that types one
    // must pass the same entries to `open` as well.
    gui::Entity<components::menu::PopupMenu> menu(const std::vector<MenuEntry>& entries) {
        return cx_.app().new_entity<components::menu::PopupMenu>(
            [&](gui::Context<components::menu::PopupMenu>& cx) {
                // Built inside new_entity because the menu needs its own context to be
                // constructed.
                components::menu::PopupMenu m(cx);
                for (const auto& e : entries)
                    m.push(popup_menu_entry(e));
                return m;
            });
    }
    template <typename V>
    void open(gui::Entity<V> view, PopupAnchor anchor, std::vector<MenuEntry> entries = {}) {
        cx_.update(*host_, [&](PopupHost& h, gui::Context<PopupHost>& hcx) {
            h.open(view, anchor, window(), hcx);
            // Has to follow the opening, which clears the entries of the popup before it.
            h.set_entries(std::move(entries));
        });
        // Lets the frame be drawn and deferred calls run, so the test sees the popup settled.
        window_->run_until_parked();
    }
    bool is_open() { return cx_.read(*host_).is_open(); }

    // Declared first and so destroyed last: the entities and the window below are released while
    // the context still exists.
    gui::TestAppContext cx_;
    std::optional<gui::Entity<PopupHost>> host_;
    std::optional<gui::Entity<Owner>> owner_;
    std::optional<gui::TestWindow> window_;
};

// Behind a modal the window is blurred by 0.1875 rem and darkened with black at 24 %.
TEST(ModalBackdrop, BlursAndDarkensWhatLiesBehind) {
    gui::TestAppContext cx;
    components::testing::install_widget_environment(cx);
    auto w = gui::TestWindow::open(cx,
                                   [](gui::Window& window, gui::App&) {
                                       return gui::AnyElement(gui::div()
                                                                  .size_full()
                                                                  .relative()
                                                                  .bg(gui::rgb(0xFFFFFF))
                                                                  .child(modal_backdrop(window)));
                                   },
                                   {200, 100});
    // The scene is filled by drawing, so it must be drawn before its primitives are read.
    w.draw();
    bool blurred = false;
    for (const auto& p : w.scene().primitives())
        if (const auto* blur = std::get_if<gui::BackdropBlur>(&p.kind))
            blurred |= blur->radius == 0.1875f * w.window().rem_size();
    EXPECT_TRUE(blurred);
    auto rgba = w.render_rgba();
    // Byte offset of the pixel in the middle of the 200 × 100 window, four bytes to a pixel: (50 ×
    // 200 + 100) × 4 = 40400. Blurring plain white leaves it white there, so the colour shows the
    // veil alone.
    const size_t at = (50 * 200 + 100) * 4;
    // White under black at 24 %: 255 × 0.76.
    EXPECT_NEAR(rgba[at], 194, 3);
    EXPECT_NEAR(rgba[at + 1], 194, 3);
}

// Before any opening the host is part of the tree but must add no layer, since a layer would
// swallow presses meant for the owner.
TEST_F(PopupHostTest, WithNoPopupTheHostRendersNothingAndNoModalIsOpen) {
    EXPECT_FALSE(window_->element_bounds("div#popup-layer"));
    EXPECT_FALSE(window_has_modal_popup(window(), cx_.app()));
}

TEST_F(PopupHostTest, AModalPopupCoversTheWindowTakesFocusAndIsReportedForItsWindowOnly) {
    auto d = dialog();
    open(d, {AnchorKind::Modal});
    EXPECT_TRUE(window_has_modal_popup(window(), cx_.app()));
    // The layer takes the whole 800 × 600 viewport, although the dialog in it is smaller.
    EXPECT_EQ(window_->element_bounds("div#popup-layer"), (gui::Bounds<>{{0, 0}, {800, 600}}));
    EXPECT_TRUE(window().is_focused(cx_.read(d).focus));

    // A second window in the same application shares the registry, so this checks that records are
    // compared by window id.
    auto other = gui::TestWindow::open(
        cx_, [](gui::Window&, gui::App&) { return gui::AnyElement(gui::div()); });
    EXPECT_FALSE(window_has_modal_popup(other.window(), cx_.app()));
}

TEST_F(PopupHostTest, TheDismissEventOfAModalPopupClosesItAndGivesFocusBack) {
    auto d = dialog();
    open(d, {AnchorKind::Modal});
    // The host hears this through the subscription made at opening; as the popup is modal, it goes
    // through close and not through a bare dismiss.
    cx_.update(d, [](Dialog&, gui::Context<Dialog>& dcx) { dcx.emit(gui::DismissEvent{}); });
    window_->run_until_parked();
    EXPECT_FALSE(is_open());
    EXPECT_FALSE(window_has_modal_popup(window(), cx_.app()));
    EXPECT_FALSE(window_->element_bounds("div#popup-layer"));
    EXPECT_TRUE(window().is_focused(cx_.read(*owner_).focus));
}

// A modal popup, and an anchored one opened with `restore_focus`, give the keys back to the
// element that had them when it opened when they ask to be dismissed. An anchored popup opened
// without it leaves the focus where it is: the keys then start from the nearest element still
// drawn, and once the popup's view is gone that element holds the focus itself.
TEST_F(PopupHostTest, TheDismissEventGivesTheKeysBackOnlyWhenThePopupSaysSo) {
    gui::FocusHandle field = gui::focus_registry(cx_.app()).create();
    cx_.update(*owner_, [&](Owner& o, gui::Context<Owner>& ocx) {
        // Setting the field makes the owner render a focusable child, which needs a new frame
        // before it can be focused.
        o.field = field;
        ocx.notify();
    });
    struct Case {
        // The modal case leaves `restore_focus` false to show that its kind alone is enough to
        // give the keys back.
        AnchorKind kind;
        bool restore_focus;
        bool gives_back;
    };
    for (const Case& c :
         {Case{AnchorKind::Anchored, false, false}, Case{AnchorKind::Anchored, true, true},
          Case{AnchorKind::Modal, false, true}}) {
        SCOPED_TRACE(std::string(c.kind == AnchorKind::Modal ? "modal" : "anchored") +
                     (c.restore_focus ? " restoring" : ""));
        // Puts the keys deeper than the owner, so that going back to the field can be told apart
        // from falling to the owner.
        window().focus(field);
        window_->run_until_parked();
        // The owner is shared by the three rounds, so keys recorded in the one before are cleared.
        cx_.update(*owner_, [](Owner& o, gui::Context<Owner>&) { o.keys.clear(); });
        std::optional<gui::Entity<Dialog>> d = dialog();
        // Only its id: a copy of the handle would keep it alive.
        const auto dialog_focus = cx_.read(*d).focus.id();
        open(*d, {c.kind, gui::AnchorCorner::TopLeft, {10, 10}, c.restore_focus});
        ASSERT_EQ(window().focused(), dialog_focus);
        cx_.update(*d, [](Dialog&, gui::Context<Dialog>& dcx) { dcx.emit(gui::DismissEvent{}); });
        window_->run_until_parked();
        EXPECT_FALSE(is_open());
        EXPECT_EQ(window().is_focused(field), c.gives_back);
        // Without restoring, the focus still names the dialog's element although the dialog is no
        // longer drawn.
        EXPECT_EQ(window().focused() == dialog_focus, !c.gives_back);
        window_->simulate_keystroke("a");
        window_->run_until_parked();
        // The key arrives at the owner in each case: by way of the field when the focus went back,
        // otherwise from the nearest element still drawn.
        EXPECT_EQ(cx_.read(*owner_).keys, std::vector<std::string>{"a"});
        // Drops the test's own handle to the dialog, so that its view and focus handle can be
        // released.
        d.reset();
        window_->draw();
        window_->run_until_parked();
        // The owner and not the field gets the focus here, because the popup was drawn inside the
        // owner and beside the field.
        if (!c.gives_back)
            EXPECT_TRUE(window().is_focused(cx_.read(*owner_).focus));
        else
            EXPECT_TRUE(window().is_focused(field));
    }
}

// Placed at (800, 600), the 100 × 50 dialog would end at (900, 650), outside the window. The
// margin of 8 moves it back to end at (792, 592), so it starts at (692, 542).
TEST_F(PopupHostTest, AnAnchoredPopupAtTheBottomRightCornerIsMovedEightPixelsInside) {
    open(dialog(), {AnchorKind::Anchored, gui::AnchorCorner::TopLeft, {800, 600}});
    auto bounds = window_->element_bounds("div#popup");
    ASSERT_TRUE(bounds);
    EXPECT_FLOAT_EQ(bounds->origin.x + bounds->size.width, 792);
    EXPECT_FLOAT_EQ(bounds->origin.y + bounds->size.height, 592);
    // An anchored popup has a registry record too, but one that is not modal.
    EXPECT_FALSE(window_has_modal_popup(window(), cx_.app()));
}

TEST_F(PopupHostTest, AnAnchoredPopupGoesWhenTheFocusLeavesIt) {
    open(dialog(), {AnchorKind::Anchored, gui::AnchorCorner::TopLeft, {10, 10}});
    // Moves the focus by hand, without any dismissal: the focus listener notices it in the next
    // frame and defers the closing.
    window().focus(cx_.read(*owner_).focus);
    window_->run_until_parked();
    EXPECT_FALSE(is_open());
}

TEST(EntryForKeystroke, TheFirstEnabledEntryWithTheSameKeyAndModifiersWins) {
    auto none = [](gui::Window&, gui::App&) {};
    // The order matters: First and Second share a keystroke, so the lookup must stop at the
    // earlier. The last entry has no keystroke and must not match anything.
    std::vector<MenuEntry> entries = {
        menu_keystroke(MenuEntry("Disabled", "icons/close-line.svg", none), "ctrl-d")
            .disabled_entry(),
        menu_keystroke(MenuEntry("First", "icons/close-line.svg", none), "ctrl-enter"),
        menu_keystroke(MenuEntry("Second", "icons/close-line.svg", none), "ctrl-enter"),
        menu_keystroke(MenuEntry("Shifted", "icons/close-line.svg", none), "ctrl-shift-enter"),
        MenuEntry("No key", "icons/close-line.svg", none),
    };
    struct Case {
        const char* typed;
        // Null when no entry is to be found.
        const char* expected;
        const char* why;
    };
    const Case cases[] = {
        {"ctrl-enter", "First", "two entries with one keystroke: the earlier wins"},
        {"ctrl-shift-enter", "Shifted", "modifiers must all match"},
        {"ctrl-d", nullptr, "a disabled entry's keystroke passes through"},
        {"enter", nullptr, "a missing modifier does not match"},
        {"ctrl-alt-enter", nullptr, "an extra modifier does not match"},
        {"x", nullptr, "no entry has it"},
    };
    for (const auto& c : cases) {
        // The result points into `entries`, which therefore stays unchanged through the loop.
        const MenuEntry* e = entry_for_keystroke(entries, gui::parse_keystroke(c.typed));
        if (c.expected) {
            ASSERT_NE(e, nullptr) << c.why;
            EXPECT_EQ(e->label, c.expected) << c.why;
        } else {
            EXPECT_EQ(e, nullptr) << c.why;
        }
    }
}

// The death test runs the call in a child process and looks for the text in its error output. The
// entry's handler is empty, which does no harm as it is never called.
TEST(MenuKeystroke, AnUnparsableKeystrokeStopsTheProcess) {
    EXPECT_DEATH(menu_keystroke(MenuEntry("x", "icons/close-line.svg", nullptr), "cmd-nosuchkey"),
                 "valid command key");
}

TEST_F(PopupHostTest, AMenuKeystrokeClosesTheHostRunsTheEntryAndIsConsumed) {
    std::vector<std::string> ran;
    // Names are recorded through a reference to `ran`, so the list has to outlive the handlers
    // that the menu and the host share.
    auto entry = [&](std::string name, const char* key) {
        return menu_keystroke(
            MenuEntry(name, "icons/close-line.svg",
                      [&ran, name](gui::Window&, gui::App&) { ran.push_back(name); }),
            key);
    };
    std::vector<MenuEntry> entries = {entry("Commit", "ctrl-enter"),
                                      entry("Push", "ctrl-shift-enter")};
    open(menu(entries), {AnchorKind::Anchored, gui::AnchorCorner::TopLeft, {20, 20}}, entries);
    // Both entries use enter, so running Push and not Commit shows that the shift modifier is
    // compared.
    window_->simulate_keystroke("ctrl-shift-enter");
    window_->run_until_parked();
    EXPECT_EQ(ran, std::vector<std::string>{"Push"});
    EXPECT_FALSE(is_open());
    EXPECT_TRUE(window().is_focused(cx_.read(*owner_).focus));
    // The owner has the focus again by the time the handler runs, yet the key must not arrive
    // there: the host consumed it.
    EXPECT_TRUE(cx_.read(*owner_).keys.empty());
}

TEST_F(PopupHostTest, OpeningAnotherMenuReplacesTheOldOneAndItsKeystrokes) {
    std::vector<std::string> ran;
    auto entry = [&](std::string name, const char* key) {
        return menu_keystroke(
            MenuEntry(name, "icons/close-line.svg",
                      [&ran, name](gui::Window&, gui::App&) { ran.push_back(name); }),
            key);
    };
    std::vector<MenuEntry> first = {entry("Old", "ctrl-o")};
    std::vector<MenuEntry> second = {entry("New", "ctrl-n")};
    open(menu(first), {AnchorKind::Anchored, gui::AnchorCorner::TopLeft, {20, 20}}, first);
    auto replacement = menu(second);
    open(replacement, {AnchorKind::Anchored, gui::AnchorCorner::TopLeft, {40, 40}}, second);
    // The host now holds the second menu, though the first was never dismissed.
    EXPECT_EQ(cx_.read(*host_).content(), gui::AnyEntity(replacement));
    // The old menu's keystroke matches nothing now, so it neither runs an entry nor closes the
    // popup.
    window_->simulate_keystroke("ctrl-o");
    window_->run_until_parked();
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(is_open());
    window_->simulate_keystroke("ctrl-n");
    window_->run_until_parked();
    EXPECT_EQ(ran, std::vector<std::string>{"New"});
}

TEST_F(PopupHostTest, ADialogReplacingAFocusedMenuGivesTheKeysBackWhereTheMenuTookThem) {
    open(menu({MenuEntry("Apply", "icons/edit-line.svg", [](gui::Window&, gui::App&) {})}),
         {AnchorKind::Anchored, gui::AnchorCorner::TopLeft, {20, 20}});
    // Makes sure that the menu took the keys; otherwise the dialog would save the owner's focus by
    // itself and the test would prove nothing.
    ASSERT_FALSE(window().is_focused(cx_.read(*owner_).focus));
    auto d = dialog();
    open(d, {AnchorKind::Modal});
    ASSERT_TRUE(window().is_focused(cx_.read(d).focus));
    cx_.update(d, [](Dialog&, gui::Context<Dialog>& dcx) { dcx.emit(gui::DismissEvent{}); });
    window_->run_until_parked();
    EXPECT_FALSE(is_open());
    // The focus saved by the menu was kept when the dialog replaced it. Saving anew would have
    // stored the menu's own element, and the owner would not get the keys back.
    EXPECT_TRUE(window().is_focused(cx_.read(*owner_).focus));
}

TEST_F(PopupHostTest, ClickingAMenuEntryRunsItsHandlerAfterTheClickAndTheMenuGoes) {
    int runs = 0;
    std::vector<MenuEntry> entries = {
        MenuEntry("Rename", "icons/edit-line.svg", [&](gui::Window&, gui::App&) { ++runs; })};
    open(menu(entries), {AnchorKind::Anchored, gui::AnchorCorner::TopLeft, {20, 20}}, entries);
    auto row = window_->element_bounds("div#popup");
    ASSERT_TRUE(row);
    // A point 30 right of and 15 below the popup's corner, meant to land on its single row.
    window_->simulate_click({row->origin.x + 30, row->origin.y + 15});
    window_->run_until_parked();
    // Exactly one run: the click is deferred, but must not be repeated or lost when the menu goes.
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(is_open());
}

TEST_F(PopupHostTest, PressesOnTheLayerDoNotReachTheViewsBelow) {
    // The first click, with no popup open, shows that a press at this point does reach the owner.
    // The second, at the same point, must leave the count at 1.
    window_->simulate_click({500, 500});
    EXPECT_EQ(cx_.read(*owner_).presses, 1);
    // The dialog covers 10 to 110 across and 10 to 60 down, so (500, 500) hits the layer around it
    // and not the dialog.
    open(dialog(), {AnchorKind::Anchored, gui::AnchorCorner::TopLeft, {10, 10}});
    window_->simulate_click({500, 500});
    window_->run_until_parked();
    EXPECT_EQ(cx_.read(*owner_).presses, 1);
}

// A page laid over the window by the platform, which steps aside for overlays only a frame later.
struct SlowPage final : gui::NativeChildView {
    // Set by the test to choose when the page counts as out of the way.
    bool stepped_aside{false};
    // The covers reported to the page, oldest first, so the last is the current one.
    std::vector<gui::NativeCover> told;
    void apply_cover(const gui::NativeCover& cover) override { told.push_back(cover); }
};

// A hosted view that shows: a red card.
struct Card {
    // Reached through focus_handle, as PopupHost::open requires of a hosted view.
    gui::FocusHandle focus;
    const gui::FocusHandle& focus_handle() const { return focus; }
    gui::AnyElement render(gui::Window&, gui::Context<Card>&) {
        return gui::div()
            .id("card")
            .track_focus(focus)
            .w(gui::px(100))
            .h(gui::px(50))
            .bg(gui::rgb(0xFF0000));
    }
};

TEST(PopupOverANativeView, IsLaidOutAndCoversItButStaysUnseenUntilThePageSteppedAside) {
    gui::TestAppContext cx;
    components::testing::install_widget_environment(cx);
    auto page = std::make_shared<SlowPage>();
    auto host = cx.new_entity<PopupHost>(PopupHost());
    auto window = gui::TestWindow::open(
        cx,
        [&](gui::Window&, gui::App&) -> gui::AnyElement {
            // The region refers to the page weakly, while the test's own pointer keeps the page
            // alive until the end.
            std::weak_ptr<SlowPage> weak = page;
            auto region = gui::canvas(nullptr, [weak](gui::Bounds<> b, gui::Window& w, gui::App&) {
                              gui::NativeRegion r;
                              r.view = weak;
                              r.bounds = b;
                              // Ties the region's readiness to the flag, so the window treats the
                              // page as still in the way until the test sets it.
                              r.ready = [weak] { return weak.lock()->stepped_aside; };
                              w.push_native_region(std::move(r));
                          }).absolute_fill();
            return gui::div().size_full().child(std::move(region)).child(gui::view(host));
        },
        {400, 300});
    window.run_until_parked();
    auto card = cx.new_entity<Card>(Card{gui::focus_registry(cx.app()).create()});
    cx.update(host, [&](PopupHost& h, gui::Context<PopupHost>& hcx) {
        h.open(card, {AnchorKind::Anchored, gui::AnchorCorner::TopLeft, {40, 40}}, window.window(),
               hcx);
    });
    window.run_until_parked();

    auto red_at = [&](gui::Point<> p) {
        auto pixels = window.render_rgba();
        // Offset into a picture 400 pixels wide with four bytes to a pixel. The card's centre (90,
        // 65) gives (65 × 400 + 90) × 4 = 104360.
        size_t at = (static_cast<size_t>(p.y) * 400 + static_cast<size_t>(p.x)) * 4;
        return pixels[at] == 0xFF && pixels[at + 1] == 0 && pixels[at + 2] == 0;
    };
    auto bounds = window.element_bounds("div#card");
    ASSERT_TRUE(bounds);
    // The card already has its place and size while it is transparent, so nothing jumps when it
    // appears.
    EXPECT_EQ(*bounds, (gui::Bounds<>{{40, 40}, {100, 50}}));
    ASSERT_FALSE(page->told.empty());
    // The page must be told of the cover while the popup is still unseen; if the popup waited to
    // be visible before covering, the page would never step aside.
    EXPECT_TRUE(page->told.back().covered);
    EXPECT_TRUE(page->told.back().full);
    EXPECT_FALSE(red_at(bounds->center())) << "drawn while the page still shows over it";

    page->stepped_aside = true;
    // Changing the flag does not cause a frame by itself, and the opacity is decided in render, so
    // a redraw is asked for.
    window.window().refresh();
    window.run_until_parked();
    EXPECT_TRUE(red_at(bounds->center()));
}

}  // namespace
}  // namespace zephrin::popup
