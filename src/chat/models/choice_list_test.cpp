/*
 * Drives a real ChatPicker inside a test window and checks what the owner hears. The fixture's
 * open builds the window, makes the picker in it, hands the panel to Owner for drawing and records
 * the events in events_. Tests then simulate clicks, keys and pointer moves, or push new rows and
 * groups, and let the app settle before they read events, list state or pixels.
 */
#include "chat/models/choice_list.h"

#include <gtest/gtest.h>

#include <array>

#include "components/root.h"
#include "components/test_support/widget_test.h"
#include "gui/element/div.h"
#include "gui/element/view.h"

namespace zephrin::chat::picker {
namespace {

struct Owner {
    // Empty at first, because the window needs its root view before the picker can be made in that
    // window.
    std::optional<gui::Entity<ChoicePicker>> picker;
    gui::AnyElement render(gui::Window&, gui::Context<Owner>&) {
        auto root = gui::div().size_full().bg(gui::rgb(0x0F0F0F)).p(gui::px(24));
        if (picker)
            root = std::move(root).child(gui::view(*picker));
        return root;
    }
};

std::vector<Choice> models(size_t n) {
    std::vector<Choice> rows;
    for (size_t i = 0; i < n; ++i) {
        Choice c;
        c.label = "Model " + std::to_string(i);
        c.value = "m" + std::to_string(i);
        // False rather than absent, so these rows can be starred but are not favourites.
        c.favorite = false;
        rows.push_back(std::move(c));
    }
    return rows;
}

class ChatPickerTest : public ::testing::Test {
protected:
    void SetUp() override { components::testing::install_widget_environment(cx_); }

    void open(std::vector<Choice> rows, std::optional<Tabs> tabs = std::nullopt) {
        // The window comes first: the picker is made in it.
        owner_ = cx_.new_entity<Owner>(Owner{});
        root_ = cx_.new_entity<components::Root>(components::Root::wrapping(*owner_));
        window_.emplace(gui::TestWindow::open(cx_, gui::root_view(*root_), {640, 520}));
        // The callback captures the fixture, whose events_ collects the events in order of
        // arrival.
        picker_.emplace(ChatPicker::open(
            std::move(rows), std::move(tabs), 340, window_->window(), cx_.app(),
            [this](PickerEvent e, gui::Window&, gui::App&) { events_.push_back(std::move(e)); }));
        // Only now can Owner draw the panel; notify asks for the new render.
        cx_.update(*owner_, [&](Owner& o, gui::Context<Owner>& c) {
            o.picker = picker_->picker;
            c.notify();
        });
        // Settles once so that the panel is drawn before it is focused, and again below so that
        // the focus takes effect before a test sends input.
        window_->run_until_parked();
        picker_->focus(window_->window(), cx_.app());
        window_->run_until_parked();
    }
    gui::Point<> centre_of(std::string_view element) {
        auto b = window_->element_bounds(element);
        EXPECT_TRUE(b) << element;
        // EXPECT_TRUE does not stop the test, so a missing element yields the origin instead of
        // reading an empty optional.
        return b ? b->center() : gui::Point<>{};
    }
    void click(std::string_view element) {
        window_->simulate_click(centre_of(element));
        window_->run_until_parked();
    }
    const ChoicesDelegate& delegate() { return cx_.read(picker_->list).delegate; }

    gui::TestAppContext cx_;
    std::optional<gui::Entity<Owner>> owner_;
    std::optional<gui::Entity<components::Root>> root_;
    std::optional<gui::TestWindow> window_;
    std::optional<ChatPicker> picker_;
    std::vector<PickerEvent> events_;
};

TEST(ChatPickerSearch, ShowsWithTabsOrMoreThanTenRows) {
    // Checks both sides of the bound, then that tabs alone are enough even with no rows.
    EXPECT_FALSE(shows_search(false, 10));
    EXPECT_TRUE(shows_search(false, 11));
    EXPECT_TRUE(shows_search(true, 0));
}

// The picker's list searches with "Search", shows its scrollbar and rounds its rows 0.5 rem.
TEST_F(ChatPickerTest, TheListCarriesThePickersOptions) {
    open(models(12));
    // The options are set on the List element while it renders, so they are read from the state
    // after open has drawn the window.
    const auto& state = cx_.read(picker_->list);
    EXPECT_EQ(state.options.search_placeholder, std::optional<std::string>("Search"));
    EXPECT_TRUE(state.options.show_scrollbar);
    EXPECT_EQ(state.item_rounding, std::optional<gui::AbsoluteLength>(gui::abs_rems(0.5f)));
}

TEST_F(ChatPickerTest, ClickingARowChoosesItsValue) {
    open(models(3));
    click("div#list-item-IndexPath(section: 0, row: 1, column: 0)");
    // Exactly one event: a click must not report the choice twice.
    ASSERT_EQ(events_.size(), 1u);
    auto* chosen = std::get_if<picker_event::ValueChosen>(&events_[0]);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->value, "m1");
}

TEST_F(ChatPickerTest, ClickingAStarTogglesTheFavouriteWithoutChoosingTheRow) {
    auto rows = models(2);
    rows[0].favorite = true;
    open(std::move(rows));
    // Both rows can be starred and their stars share this name; the "m0" expected below relies on
    // the lookup finding the first row's star.
    click("div#star-model");
    // A single event also proves that the row under the star did not report ValueChosen.
    ASSERT_EQ(events_.size(), 1u);
    auto* star = std::get_if<picker_event::FavoriteToggled>(&events_[0]);
    ASSERT_TRUE(star);
    EXPECT_EQ(star->value, "m0");
}

TEST_F(ChatPickerTest, NewRowsKeepTheTypedQueryAndHighlightTheSelectedRow) {
    // Twelve rows without tabs are enough for a search field, which open has focused, so the typed
    // "1" lands in it.
    open(models(12));
    window_->simulate_input("1");
    window_->run_until_parked();
    EXPECT_EQ(delegate().query, "1");
    auto rows = models(12);
    rows[11].selected = true;
    picker_->set_choices(std::move(rows), 0, std::nullopt, cx_.app());
    window_->run_until_parked();
    EXPECT_EQ(delegate().query, "1");
    ASSERT_EQ(delegate().sections.size(), 1u);
    // "1" occurs in the labels Model 1, Model 10 and Model 11. The numbers are indices into all
    // the rows, not positions in the filtered list.
    EXPECT_EQ(delegate().sections[0].matches, (std::vector<size_t>{1, 10, 11}));
    // Row 11 is the third match of the only section, hence row 2 in section 0.
    EXPECT_EQ(cx_.read(picker_->list).selected, (components::list::IndexPath{0, 2, 0}));
}

// A star of a row that is not a favourite is drawn only while the pointer is over its row, anywhere
// on the row.
TEST_F(ChatPickerTest, AStarThatIsNoFavouriteShowsOnlyOverItsRow) {
    open(models(2));
    auto star = window_->element_bounds("div#star-model");
    ASSERT_TRUE(star);
    auto drawn = [&] {
        auto rgba = window_->render_rgba(gui::black());
        auto at = [&](float x, float y) {
            // The buffer holds rows of 640 pixels with 4 bytes each, so 640 must equal the window
            // width given in open. For x = 10, y = 2 the offset is (2 * 640 + 10) * 4 = 5160.
            const size_t i = (static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 4;
            return std::array<uint8_t, 3>{rgba[i], rgba[i + 1], rgba[i + 2]};
        };
        // The box's inside: its edges meet the row's, which are not whole pixels.
        const float left = star->origin.x + 3, top = star->origin.y + 3;
        const float right = star->origin.x + star->size.width - 3,
                    bottom = star->origin.y + star->size.height - 3;
        // The corner pixel stands for the background, and any pixel that differs from it counts as
        // a drawn star. This needs a star that leaves that corner free.
        const auto ground = at(left, top);
        for (float y = top; y < bottom; ++y)
            for (float x = left; x < right; ++x)
                if (at(x, y) != ground)
                    return true;
        return false;
    };
    EXPECT_FALSE(drawn());
    // Anywhere on the row, also far from the star: the row spans the list.
    auto row = window_->element_bounds("div#list-item-IndexPath(section: 0, row: 0, column: 0)");
    ASSERT_TRUE(row);
    window_->simulate_mouse_move({row->origin.x + 12, row->center().y});
    window_->run_until_parked();
    EXPECT_TRUE(drawn());
    // This point lies in Owner's 24 px padding, outside the picker, so the row is no longer
    // hovered.
    window_->simulate_mouse_move({2, 2});
    window_->run_until_parked();
    EXPECT_FALSE(drawn());
}

TEST_F(ChatPickerTest, EscapeDismisses) {
    open(models(2));
    window_->simulate_keystrokes("escape");
    window_->run_until_parked();
    ASSERT_FALSE(events_.empty());
    // Looks at the last event only, so the test does not fix how many events one Escape causes.
    EXPECT_TRUE(std::holds_alternative<picker_event::Dismissed>(events_.back()));
}

TEST_F(ChatPickerTest, SettingsGroupsReportTheirKindAndValue) {
    open(models(1));
    ChoiceGroup speed;
    speed.label = "Standard speed";
    speed.icon = "icons/dashboard-3-fill.svg";
    speed.kind = SettingKind::Speed;
    Choice fast;
    fast.label = "Fast";
    fast.value = "fast";
    speed.choices = {fast};
    picker_->set_groups({speed}, cx_.app());
    window_->run_until_parked();
    // The first click opens the group and lets the window redraw; only then does the option below
    // exist to be clicked.
    click("div#picker-setting#0");
    click("div#setting-option#0");
    // Opening the group must report nothing, so the option's event is the only one.
    ASSERT_EQ(events_.size(), 1u);
    auto* setting = std::get_if<picker_event::SettingChosen>(&events_[0]);
    ASSERT_TRUE(setting);
    // Checks that the kind survives its trip through the panel as a byte.
    EXPECT_EQ(setting->kind, SettingKind::Speed);
    EXPECT_EQ(setting->value, "fast");
}

}  // namespace
}  // namespace zephrin::chat::picker
