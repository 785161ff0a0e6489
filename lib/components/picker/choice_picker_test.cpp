#include "components/picker/choice_picker.h"

#include <gtest/gtest.h>

#include "components/input/actions.h"
#include "components/root.h"
#include "components/test_support/widget_test.h"
#include "components/theme/theme.h"
#include "gui/app/dismiss_event.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/input/keymap.h"

namespace zephrin::chat::picker {
namespace {

// ---- Sizes and placement

TEST(ChoicePickerSizes, WidthAndListHeightFollowTheWindow) {
    float r = picker_rem(16);  // 14.4 px
    struct Case {
        const char* why;
        float design_width, viewport_w;
        float width;
    };
    // At r = 14.4 the design width of 180 becomes 180 * 14.4 / 16 = 162. The window limit is in
    // plain pixels, not scaled by r: 100 - 16 = 84, and 10 - 16 is raised to 0 instead of going
    // negative.
    const Case widths[] = {
        {"design width at r", 180, 800, 162},
        {"never wider than the window less 16 px", 180, 100, 84},
        {"a window narrower than 16 px gives 0", 180, 10, 0},
    };
    for (const auto& c : widths)
        EXPECT_FLOAT_EQ(picker_panel_width(c.design_width, r, c.viewport_w), c.width) << c.why;

    struct HeightCase {
        const char* why;
        bool tabs;
        size_t settings;
        float viewport_h;
        bool fixed;
        float px;
    };
    // With tabs, three setting rows come off the fixed height: 372.6 - 97.2 = 275.4. Without tabs
    // the cap is the same with three settings as with none, since 21.25 * 14.4 = 306. In short
    // windows the height stops at 0, and the fixed flag still follows the tabs alone.
    const HeightCase heights[] = {
        {"tabs, three settings: fixed 372.6 less the settings block", true, 3, 800, true,
         372.6f - 97.2f},
        {"no tabs, three settings: at most 306", false, 3, 800, false, 306},
        {"no tabs, no settings: bounded by 21.25 r", false, 0, 800, false, 21.25f * 14.4f},
        {"a short window collapses the list", true, 3, 150, true, 0},
        {"a short window without tabs too", false, 1, 100, false, 0},
    };
    for (const auto& c : heights) {
        ChoiceListHeight h = picker_list_height(c.tabs, c.settings, r, c.viewport_h);
        EXPECT_EQ(h.fixed, c.fixed) << c.why;
        EXPECT_NEAR(h.px, c.px, 0.01f) << c.why;
    }
}

TEST(ChoicePickerSizes, OptionListsOpenRightThenLeftThenOverThePicker) {
    float r = 14.4f;
    float w = option_list_width(r, 800);
    EXPECT_FLOAT_EQ(w, 162);
    struct Case {
        const char* why;
        float x, width, viewport;
        gui::AnchorCorner corner;
        float offset;
    };
    // The gap is 3.6 px, a quarter of r. From x = 100 the list would end at 100 + 162 + 3.6 + 162
    // = 427.6, inside 800. From 600 it would end at 927.6, so it goes left, starting at 434.4.
    // From 20 it would end at 347.6, past 340, and going left would start below 0, so its right
    // edge sits 5.4 px inside the picker's, at 176.6, which puts its left edge at 14.6.
    const Case cases[] = {
        {"room on the right", 100, 162, 800, gui::AnchorCorner::BottomLeft, 162 + 3.6f},
        {"no room on the right, room on the left", 600, 162, 800, gui::AnchorCorner::BottomRight,
         -3.6f},
        {"room on neither side", 20, 162, 340, gui::AnchorCorner::BottomRight,
         162 - 0.375f * 14.4f},
    };
    for (const auto& c : cases) {
        OptionListPlacement p = option_list_placement(c.x, c.width, w, r, c.viewport);
        EXPECT_EQ(p.corner, c.corner) << c.why;
        EXPECT_NEAR(p.offset, c.offset, 0.001f) << c.why;
    }
}

TEST(ChoicePickerSizes, TintedOptionsBlendTheirColourOverTheDarkBase) {
    struct Case {
        uint32_t color, background, hover, pressed;
    };
    // Pure red shows the blend channel by channel: the red channel rises to 0x2F while green and
    // blue stay at 0x21. Pressed lies between normal and hover in brightness. The comparison is
    // exact, so a change in how channels are rounded fails here too.
    const Case cases[] = {
        {0xFF0000, 0x2F2121, 0x382828, 0x322424},
        {0x7DB7F5, 0x272B2E, 0x303337, 0x2B2E32},
    };
    for (const auto& c : cases) {
        TintedOption t = tinted_option(c.color);
        EXPECT_EQ(t.background, c.background) << std::hex << c.color;
        EXPECT_EQ(t.hover, c.hover) << std::hex << c.color;
        EXPECT_EQ(t.pressed, c.pressed) << std::hex << c.color;
    }
}

// ---- The picker in a window

// The choice list stand-in: rows of text in a focusable box that takes the arrow keys as a text
// input would.
struct FakeList {
    // Must be set before render() is called, which dereferences it unchecked; open() does so
    // first.
    std::optional<gui::FocusHandle> focus_;
    // Shared with the closures that render() hands out, so the test reads the counts and heights
    // of the list the picker really draws, although the picker holds its own copy of the function.
    std::shared_ptr<int> caret_moves = std::make_shared<int>(0);
    std::shared_ptr<ChoiceListHeight> last_height = std::make_shared<ChoiceListHeight>();

    ChoiceListRender render() const {
        // Captures copies of the handle and the shared pointers rather than this, so the function
        // doesn't depend on where the FakeList lives.
        return [f = *focus_, moves = caret_moves, last = last_height](
                   ChoiceListHeight h, gui::Window&, gui::App&) -> gui::AnyElement {
            *last = h;
            // The key context has to match the one in the bindings added by SetUp; otherwise the
            // arrow keys would not turn into move actions here, and a count of 0 would prove
            // nothing.
            auto box = gui::div()
                           .id("fake-list")
                           .key_context("PickerTestInput")
                           .track_focus(f)
                           .flex_col()
                           .overflow_hidden()
                           .on_action<::input::MoveRight>(
                               [moves](const ::input::MoveRight&, gui::ActionPropagation&,
                                       gui::Window&, gui::App&) { ++*moves; })
                           .on_action<::input::MoveLeft>(
                               [moves](const ::input::MoveLeft&, gui::ActionPropagation&,
                                       gui::Window&, gui::App&) { ++*moves; });
            // Treats the height as choice_list does: an exact height when fixed, otherwise only an
            // upper bound, so the panel gets the same layout as with the real list.
            box = h.fixed ? std::move(box).h(gui::px(h.px)) : std::move(box).max_h(gui::px(h.px));
            box = std::move(box)
                      .p_x(gui::px(6))
                      .child(
                          gui::div().h(gui::px(20)).text_color(gui::rgb(0x9E9E9E)).child("Search"));
            for (const char* name : {"GPT-5.2", "GPT-5.2 Codex", "o4-mini"})
                box = std::move(box).child(gui::div()
                                               .h(gui::px(26))
                                               .items_center()
                                               .text_color(gui::rgb(0xEDEDED))
                                               .child(name));
            return box;
        };
    }
};

// Puts the picker 24 px from the window's edges. In the default 640 px window that leaves room to
// its right for an option list, and free space around it for a press outside.
struct Owner {
    gui::Entity<ChoicePicker> picker;
    gui::AnyElement render(gui::Window&, gui::Context<Owner>&) {
        return gui::div()
            .size_full()
            .bg(gui::rgb(0x0F0F0F))
            .p(gui::px(24))
            .child(gui::view(picker));
    }
};

class ChoicePickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        components::testing::install_widget_environment(cx_);
        // Binds the arrows in the list's own context, as a text input would, so the picker's tab
        // stepping has a real competitor for the same keys.
        cx_.app().default_global<gui::Keymap>().add_bindings({
            {"right", ::input::MoveRight{}, "PickerTestInput"},
            {"left", ::input::MoveLeft{}, "PickerTestInput"},
        });
    }

    // The order matters: the list's focus handle exists before render() copies it, fill runs
    // before the first draw, and the subscriptions are in place before any input. Focus goes to
    // the list, not the picker, so keys start where a user typing a search would be.
    void open(std::function<void(ChoicePicker&)> fill, gui::Size<> size = {640, 480}) {
        list_.focus_ = gui::focus_registry(cx_.app()).create();
        picker_ = cx_.app().new_entity<ChoicePicker>(
            ChoicePicker(180, list_.render(), gui::focus_registry(cx_.app()).create()));
        cx_.update(*picker_, [&](ChoicePicker& p, gui::Context<ChoicePicker>&) { fill(p); });
        subs_.push_back(cx_.app().subscribe<ChoicePickerEvent>(
            *picker_,
            [this](const auto&, const ChoicePickerEvent& e, gui::App&) { events_.push_back(e); }));
        subs_.push_back(cx_.app().subscribe<gui::DismissEvent>(
            *picker_, [this](const auto&, const gui::DismissEvent&, gui::App&) { ++dismissed_; }));
        owner_ = cx_.new_entity<Owner>(Owner{*picker_});
        root_ = cx_.new_entity<components::Root>(components::Root::wrapping(*owner_));
        window_.emplace(gui::TestWindow::open(cx_, gui::root_view(*root_), size));
        window_->window().focus(*list_.focus_);
        window_->run_until_parked();
    }
    // Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value.
    // A missing element therefore records a failure and the test goes on with a default point.
    gui::Point<> centre_of(std::string_view element) {
        auto b = window_->element_bounds(element);
        EXPECT_TRUE(b) << element;
        return b ? gui::Point<>{b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2}
                 : gui::Point<>{};
    }
    // Takes several keystrokes separated by spaces, such as "right left".
    void press(const char* keys) {
        window_->simulate_keystrokes(keys);
        window_->run_until_parked();
    }
    // Plays the owner, who alone moves the chosen tab. Needs a picker with tabs, as the optional
    // is dereferenced unchecked.
    void set_selected(size_t i) {
        cx_.update(*picker_, [&](ChoicePicker& p, gui::Context<ChoicePicker>& c) {
            p.tabs->second = i;
            c.notify();
        });
        window_->run_until_parked();
    }
    // Drains the log: each call returns the tab choices since the previous one and also discards
    // any option choices recorded meanwhile.
    std::vector<size_t> tab_events() {
        std::vector<size_t> out;
        for (const auto& e : events_)
            if (auto* t = std::get_if<TabSelected>(&e))
                out.push_back(t->index);
        events_.clear();
        return out;
    }

    // Declared first so that it is destroyed last, after the entities, window and subscriptions
    // below that were made from it.
    gui::TestAppContext cx_;
    FakeList list_;
    std::optional<gui::Entity<ChoicePicker>> picker_;
    std::optional<gui::Entity<Owner>> owner_;
    std::optional<gui::Entity<components::Root>> root_;
    std::optional<gui::TestWindow> window_;
    std::vector<gui::Subscription> subs_;
    std::vector<ChoicePickerEvent> events_;
    int dismissed_{0};
};

// Index 2 is disabled and lies between enabled tabs, so stepping over it can be tested from both
// sides; the last tab has a label where the others show only an icon.
std::vector<PickerTab> harness_tabs() {
    return {{"", std::string("Favourites"), "icons/star-fill.svg", true},
            {"", std::string("Codex"), "icons/openai-fill.svg", true},
            {"", std::string("Can\u2019t switch mid-thread"), "icons/sparkles-fill.svg", false},
            {"Pi", std::nullopt, "icons/brain-fill.svg", true}};
}

// The settings differ in kind, 0 and 2, and each has a coloured option, so the kind passed back
// with a choice can be told apart.
std::vector<PickerSetting> speed_settings() {
    return {PickerSetting{"Speed",
                          {PickerOption{"Standard", "standard", std::nullopt, std::nullopt, true},
                           PickerOption{"Fast", "fast", 0xFFB224,
                                        std::string("icons/flash-fill.svg"), false}},
                          std::nullopt,
                          "icons/flash-fill.svg",
                          0},
            PickerSetting{"Ask before edits",
                          {PickerOption{"Always", "always", 0xFF0000, std::nullopt, false}},
                          0xEB8186,
                          "icons/shield-line.svg",
                          2}};
}

TEST_F(ChoicePickerTest, ArrowKeysStepToTheNextEnabledTabWithoutWrappingAndNeverMoveTheCaret) {
    open([](ChoicePicker& p) { p.tabs = {{harness_tabs(), 1}}; });
    press("right");  // tab 2 is disabled: skips to 3
    EXPECT_EQ(tab_events(), std::vector<size_t>{3});
    // A key press only emits an event. Without this step the picker would still be on tab 1 and
    // the next press would report 3 again.
    set_selected(3);
    press("right");  // the last enabled tab: nothing
    EXPECT_EQ(tab_events(), std::vector<size_t>{});
    // From 3, stepping left passes the disabled 2 and lands on 1.
    press("left");
    EXPECT_EQ(tab_events(), std::vector<size_t>{1});
    set_selected(0);
    press("left");
    EXPECT_EQ(tab_events(), std::vector<size_t>{});
    // Covers the presses at either end as well: with tabs present, an arrow that has nowhere to go
    // is still kept from the list.
    EXPECT_EQ(*list_.caret_moves, 0);
}

TEST_F(ChoicePickerTest, WithoutTabsTheArrowKeysReachTheSearchField) {
    open([](ChoicePicker&) {});
    press("right left");
    EXPECT_EQ(*list_.caret_moves, 2);
    EXPECT_TRUE(events_.empty());
    EXPECT_FALSE(list_.last_height->fixed);
}

TEST_F(ChoicePickerTest, ClickingTabsChoosesOnlyOtherEnabledOnes) {
    open([](ChoicePicker& p) { p.tabs = {{harness_tabs(), 1}}; });
    for (int i : {1, 2}) {  // the chosen tab, a disabled tab
        window_->simulate_click(centre_of("div#segment#" + std::to_string(i)));
        window_->run_until_parked();
    }
    EXPECT_EQ(tab_events(), std::vector<size_t>{});
    window_->simulate_click(centre_of("div#segment#0"));
    window_->run_until_parked();
    EXPECT_EQ(tab_events(), std::vector<size_t>{0});
    // An icon-only segment is as wide as it is high.
    auto star = window_->element_bounds("div#segment#0");
    ASSERT_TRUE(star);
    EXPECT_FLOAT_EQ(star->size.width, star->size.height);
}

TEST_F(ChoicePickerTest, TheTabRowScalesWithThePickersOwnRem) {
    open([](ChoicePicker& p) { p.tabs = {{harness_tabs(), 1}}; });
    for (float rem : {16.f, 20.f}) {
        // The window takes the theme's font size as its rem size.
        cx_.app().update_global<components::theme::Theme>(
            [rem](components::theme::Theme& t, gui::App&) { t.font_size = rem; });
        cx_.update(*picker_, [](ChoicePicker&, gui::Context<ChoicePicker>& pcx) { pcx.notify(); });
        window_->run_until_parked();
        // Worked out here instead of through picker_rem, so a change to that factor fails the
        // test. At rem 16, r is 14.4: a segment is 25.2 px high and the track 25.2 + 2 * 2.7 =
        // 30.6.
        const float r = 0.9f * rem;
        auto star = window_->element_bounds("div#segment#0");
        auto track = window_->element_bounds("div#picker-tabs");
        ASSERT_TRUE(star && track) << rem;
        EXPECT_NEAR(star->size.height, 28 * r / 16, 0.01f) << rem;
        EXPECT_NEAR(star->size.width, 28 * r / 16, 0.01f) << rem;
        EXPECT_NEAR(track->size.height, 28 * r / 16 + 2 * 0.1875f * r, 0.01f) << rem;
    }
}

TEST_F(ChoicePickerTest, SettingRowsOpenTheirOptionsAndChoicesReachTheOwner) {
    open([](ChoicePicker& p) { p.settings = speed_settings(); });
    EXPECT_FALSE(window_->element_bounds("div#picker-options"));
    window_->simulate_click(centre_of("div#picker-setting#0"));
    window_->run_until_parked();
    EXPECT_EQ(cx_.read(*picker_).open, std::optional<size_t>(0));
    auto options = window_->element_bounds("div#picker-options");
    auto panel = window_->element_bounds("div#choice-picker-panel");
    ASSERT_TRUE(options && panel);
    EXPECT_GE(options->left(), panel->right());  // room on the right: it opens there
    // The last option ends level with the open row.
    auto row = window_->element_bounds("div#picker-setting#0");
    auto last = window_->element_bounds("div#setting-option#1");
    ASSERT_TRUE(row && last);
    EXPECT_NEAR(last->bottom(), row->bottom(), 1.0f);

    window_->simulate_click(centre_of("div#setting-option#1"));
    window_->run_until_parked();
    // Stops the test here if the count is wrong, since the next line indexes the first event.
    ASSERT_EQ(events_.size(), 1u);
    auto* chosen = std::get_if<OptionChosen>(&events_[0]);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->kind, 0);
    EXPECT_EQ(chosen->value, "fast");
    EXPECT_EQ(dismissed_, 0) << "a press on the option list is no press outside the picker";
    EXPECT_EQ(cx_.read(*picker_).open, std::optional<size_t>(0)) << "choosing leaves the list open";

    // Near the bottom right corner of the 640 by 480 window, clear of both the panel and the
    // option list, so this press counts as outside and dismisses once.
    window_->simulate_click({630, 470});
    window_->run_until_parked();
    EXPECT_EQ(dismissed_, 1);
}

// The open index is a public field that the owner can set or leave stale after replacing the
// settings. With two settings, 5 must draw no list rather than read past the end.
TEST_F(ChoicePickerTest, AnOpenIndexBeyondTheSettingsShowsNoList) {
    open([](ChoicePicker& p) {
        p.settings = speed_settings();
        p.open = 5;
    });
    EXPECT_FALSE(window_->element_bounds("div#picker-options"));
}

TEST_F(ChoicePickerTest, LooksLikeTheReference) {
    // Fills every optional part at once, so a single image covers the title, the tab row, the
    // setting rows and an open option list.
    open([](ChoicePicker& p) {
        p.title = "Model";
        p.tabs = {{harness_tabs(), 1}};
        p.settings = speed_settings();
        p.open = 0;
    });
    window_->run_until_parked();
    EXPECT_EQ(components::testing::compare_with_reference(*window_, "choice_picker"), "");
}

}  // namespace
}  // namespace zephrin::chat::picker
