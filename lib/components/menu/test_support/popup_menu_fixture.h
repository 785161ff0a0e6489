#pragma once

// The popup menu tests' fixtures (header-only, for *_test.cpp files): a menu shown by an owner
// view that counts what reaches it, and a menu with a submenu.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/actions.h"
#include "components/menu/aim.h"
#include "components/menu/popup_menu.h"
#include "components/test_support/widget_test.h"
#include "gui/element/anchored.h"
#include "gui/element/div.h"
#include "gui/element/view.h"

namespace zephrin::components::testing {

using menu::is_aiming;
using menu::Item;
using menu::PopupMenu;

struct TestOwnerAction final : gui::ActionOf<TestOwnerAction> {
    static constexpr std::string_view kName = "menu_test::OwnerAction";
};

// The owner of a menu: shows it at a point, counts dismiss events and actions that reach it.
struct Owner {
    std::optional<gui::Entity<PopupMenu>> menu;
    gui::Point<> at{20, 20};
    int owner_actions{0};
    int passed_left{0};
    gui::AnyElement render(gui::Window&, gui::Context<Owner>& cx) {
        auto weak = cx.weak_entity();
        auto root =
            gui::div()
                .id("owner")
                .size_full()
                .on_action<TestOwnerAction>([weak](const TestOwnerAction&, gui::Window&,
                                                   gui::App& app) {
                    if (auto o = weak.upgrade())
                        app.update(*o, [](Owner& o, gui::Context<Owner>&) { ++o.owner_actions; });
                })
                .on_action<ui::SelectLeft>(
                    [weak](const ui::SelectLeft&, gui::Window&, gui::App& app) {
                        if (auto o = weak.upgrade())
                            app.update(*o, [](Owner& o, gui::Context<Owner>&) { ++o.passed_left; });
                    });
        // A plain child: the key path runs from the menu through this owner.
        if (menu)
            root = std::move(root).child(gui::div()
                                             .absolute()
                                             .left(gui::px(at.x))
                                             .top(gui::px(at.y))
                                             .child(gui::view(*menu)));
        return root;
    }
};

class PopupMenuTest : public ::testing::Test {
protected:
    void SetUp() override { install_widget_environment(cx_); }

    gui::Entity<PopupMenu> make_menu(const std::function<void(PopupMenu&, gui::App&)>& fill) {
        auto menu = cx_.app().new_entity<PopupMenu>([&](gui::Context<PopupMenu>& cx) {
            PopupMenu m(cx);
            fill(m, cx.app());
            return m;
        });
        subscriptions_.push_back(cx_.app().subscribe<gui::DismissEvent>(
            menu, [this](const gui::Entity<PopupMenu>& m, const gui::DismissEvent&, gui::App&) {
                dismissed_.push_back(m.id());
            }));
        return menu;
    }

    gui::TestWindow open(gui::Entity<PopupMenu> menu, gui::Size<> size = {800, 600}) {
        owner_ = cx_.new_entity<Owner>(Owner{});
        cx_.update(*owner_, [&](Owner& o, gui::Context<Owner>&) { o.menu = menu; });
        auto window = gui::TestWindow::open(cx_, gui::root_view(*owner_), size);
        window.window().focus(cx_.read(menu).focus_handle());
        window.run_until_parked();
        return window;
    }

    std::optional<size_t> selected(const gui::Entity<PopupMenu>& m) {
        return cx_.read(m).selected_index();
    }

    static Item item(std::string label, bool disabled = false) {
        Item i;
        i.label = std::move(label);
        i.disabled = disabled;
        return i;
    }

    gui::TestAppContext cx_;
    std::optional<gui::Entity<Owner>> owner_;
    std::vector<gui::Subscription> subscriptions_;
    std::vector<gui::EntityId> dismissed_;
};

// Opens the submenu with a first move over its row, then finds a point of the row below that
// lies inside the aim triangle.
struct AimPath {
    gui::Point<> start;
    gui::Point<> sibling;
};

inline std::optional<AimPath> aim_path(gui::Bounds<> parent, gui::Bounds<> sub) {
    float row1 = parent.origin.y + 1 + 4 + 26 + 1.75f + 13;
    float row2_top = row1 + 13 + 1.75f;
    gui::Point<> start{sub.origin.x - 30, row1};
    for (float x = start.x + 1; x < sub.origin.x; x += 0.5f) {
        gui::Point<> p{x, row2_top + 0.5f};
        if (is_aiming(sub, start, p))
            return AimPath{start, p};
    }
    return std::nullopt;
}

class SubmenuTest : public PopupMenuTest {
protected:
    void build(bool open_left = false) {
        sub_ = make_menu([](PopupMenu& m, gui::App&) {
            m.push(item("Inner 1"));
            m.push(item("Inner 2"));
        });
        root_ = make_menu([&](PopupMenu& m, gui::App& app) {
            m.push(item("Top"));
            m.submenu("More", std::nullopt, *sub_, app);
            m.push(item("Bottom"));
        });
        restore_ = cx_.app().default_global<gui::FocusRegistry>().create();
        cx_.update(*root_,
                   [&](PopupMenu& m, gui::Context<PopupMenu>&) { m.restore_focus = *restore_; });
        window_.emplace(open(*root_, open_left ? gui::Size<>{400, 600} : gui::Size<>{800, 600}));
        if (open_left) {
            cx_.update(*owner_, [](Owner& o, gui::Context<Owner>& cx) {
                o.at = {300, 20};
                cx.notify();
            });
            window_->run_until_parked();
            // The placement reads the bounds of the frame before.
            cx_.update(*root_, [](PopupMenu&, gui::Context<PopupMenu>& cx) { cx.notify(); });
            window_->run_until_parked();
        }
    }
    // The path of `aim_path` over this menu and its submenu.
    std::optional<AimPath> aim_path() {
        return testing::aim_path(cx_.read(*root_).bounds(), cx_.read(*sub_).bounds());
    }
    // Opens the menus, selects the submenu's row from the keyboard, then moves the pointer from
    // that row onto the row below, inside the aim triangle: the move that waits.
    [[nodiscard]] bool aim_past_a_sibling() {
        build();
        window_->simulate_keystrokes("down down");
        auto path = aim_path();
        if (!path)
            return false;
        window_->simulate_mouse_move(path->start);
        window_->simulate_mouse_move(path->sibling);
        return true;
    }
    std::optional<gui::Entity<PopupMenu>> root_, sub_;
    std::optional<gui::FocusHandle> restore_;
    std::optional<gui::TestWindow> window_;
};

}  // namespace zephrin::components::testing
