#include "onboarding/card.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "assets/test_support/ui_environment.h"
#include "gui/element/div.h"
#include "gui/window/window.h"

namespace zephrin::onboarding {
namespace {

using namespace std::chrono_literals;

TEST(OnboardingCard, PagesAndScale) {
    EXPECT_EQ(previous_page(0), std::nullopt);
    EXPECT_EQ(previous_page(3), 2);
    EXPECT_EQ(next_page(0), 1);
    EXPECT_EQ(next_page(4), kFinishedPage);
    EXPECT_FLOAT_EQ(card_scale({1100, 740}, 16), 1);
    EXPECT_FLOAT_EQ(card_scale({800, 480}, 16), 0.675f);
    EXPECT_FLOAT_EQ(card_scale({60, 60}, 16), 0.1f);
}

struct CardView : ::testing::Test {
    gui::TestAppContext cx;
    std::optional<gui::TestWindow> window;
    uint8_t page = 0;
    std::vector<uint8_t> asked;

    void SetUp() override { testing::install_ui_environment(cx.app()); }
    void show(uint8_t p, gui::Size<> size = {1100, 740}) {
        page = p;
        window = gui::TestWindow::open(
            cx,
            [this](gui::Window& w, gui::App& a) -> gui::AnyElement {
                Card card{
                    [this](uint8_t target, gui::Window&, gui::App&) { asked.push_back(target); },
                    page};
                return gui::div().size_full().flex_row().items_center().justify_center().child(
                    render_onboarding_card(std::move(card), w, a));
            },
            size);
        window->run_until_parked();
    }
    bool has(std::string_view name) const { return window->element_bounds(name).has_value(); }
    void click(std::string_view name) {
        auto b = window->element_bounds(name);
        ASSERT_TRUE(b) << name << "\n" << window->element_tree();
        window->simulate_click(b->center());
        window->run_until_parked();
    }
    // The last frame's pixel at (x, y) as 0xRRGGBB.
    uint32_t pixel(const std::vector<uint8_t>& rgba, float x, float y) const {
        auto w = static_cast<size_t>(window->native().content_size().width);
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + static_cast<size_t>(x)) * 4];
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
};

// Page 0 has only "Next"; pages 1 to 3 "Back" and "Next"; page 4 "Back" and "Get Started".
// Back asks for the page before, Next and Get Started for the one after (5 finishes).
TEST_F(CardView, NavigationButtons) {
    struct Case {
        uint8_t page;
        bool back;
        const char* next_label;
    };
    const Case cases[] = {{0, false, "Next"},
                          {1, true, "Next"},
                          {2, true, "Next"},
                          {3, true, "Next"},
                          {4, true, "Get Started"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.page));
        show(c.page);
        EXPECT_EQ(has("div#onboarding-back"), c.back);
        EXPECT_TRUE(has(std::string("text \"") + c.next_label + "\""));
        asked.clear();
        click("div#onboarding-next");
        EXPECT_EQ(asked, std::vector<uint8_t>{static_cast<uint8_t>(c.page + 1)});
        if (c.back) {
            asked.clear();
            click("div#onboarding-back");
            EXPECT_EQ(asked, std::vector<uint8_t>{static_cast<uint8_t>(c.page - 1)});
        }
    }
}

// Five dots, only the current one opaque.
TEST_F(CardView, PageDots) {
    show(2);
    auto rgba = window->render_rgba(gui::black());
    for (int64_t p = 0; p < kPageCount; ++p) {
        auto dot = window->element_bounds("div#onboarding-dot#" + std::to_string(p));
        ASSERT_TRUE(dot) << p;
        uint32_t c = pixel(rgba, dot->center().x, dot->center().y);
        uint32_t green = (c >> 8) & 0xFF;
        if (p == 2)
            EXPECT_GT(green, 200u) << p;
        else
            EXPECT_LT(green, 110u) << p;
    }
}

// The card keeps 3 rem around it and shrinks its whole subtree with it.
TEST_F(CardView, ScalesToTheWindow) {
    show(1, {1100, 740});
    EXPECT_EQ(window->element_bounds("div#onboarding-card")->size, (gui::Size<>{1040, 640}));
    show(1, {800, 480});
    auto card = window->element_bounds("div#onboarding-card");
    EXPECT_NEAR(card->size.width, 702, 0.01);
    EXPECT_NEAR(card->size.height, 432, 0.01);
    auto panel = window->element_bounds("div#onboarding-demo-panel");
    ASSERT_TRUE(panel);
    EXPECT_NEAR(panel->size.width, 700 * 0.675f, 0.01);
}

// Key frames of the intro: the sky behind, nothing of the tagline typed at first but the caret,
// the whole tagline in white three seconds later.
TEST_F(CardView, IntroKeyFrames) {
    show(0);
    auto card = *window->element_bounds("div#onboarding-card");
    auto tagline = window->element_bounds("div#onboarding-tagline");
    ASSERT_TRUE(tagline) << window->element_tree();
    auto white_in_tagline = [&] {
        auto rgba = window->render_rgba(gui::black());
        int count = 0;
        for (float y = tagline->origin.y; y < tagline->bottom(); ++y)
            for (float x = tagline->origin.x; x < tagline->right(); ++x)
                count += pixel(rgba, x, y) == 0xFFFFFF;
        return count;
    };
    const int at_start = white_in_tagline();
    EXPECT_LT(at_start, 200) << "only the caret";
    auto rgba = window->render_rgba(gui::black());
    uint32_t sky = pixel(rgba, card.right() - 40, card.origin.y + 30);
    EXPECT_GT(sky & 0xFF, (sky >> 16) & 0xFF) << std::hex << sky << ": the sky is blue";
    cx.advance_clock(3s);
    window->run_until_parked();
    EXPECT_GT(white_in_tagline(), at_start + 1500);
}

// The split demo two and a half seconds in: the browser pane and the new chat pane side by
// side, the demo's background showing in the gap between them.
TEST_F(CardView, SplitDemoKeyFrame) {
    show(1);
    EXPECT_TRUE(has("div#demo-pane#1"));
    EXPECT_FALSE(has("div#demo-pane#2"));
    cx.advance_clock(2500ms);
    window->run_until_parked();
    auto left = window->element_bounds("div#demo-pane#1");
    auto right = window->element_bounds("div#demo-pane#2");
    ASSERT_TRUE(left && right) << window->element_tree();
    EXPECT_NEAR(right->origin.x - left->right(), 8, 0.01);
    auto rgba = window->render_rgba(gui::black());
    EXPECT_EQ(pixel(rgba, left->right() + 4, left->center().y + 100), 0x171717u);
    EXPECT_EQ(pixel(rgba, right->origin.x + 4, right->bottom() - 60), 0x0F0F0Fu);
}

// The files demo three and a half seconds in: the tree is open and "src" expanded.
TEST_F(CardView, FilesDemoKeyFrame) {
    show(3);
    cx.advance_clock(3600ms);
    window->run_until_parked();
    EXPECT_TRUE(has("div#mock-tree"));
    EXPECT_TRUE(has("text \"server.rs\"")) << window->element_tree();
    auto row = window->element_bounds("div#demo-tree-row#2");
    ASSERT_TRUE(row);
    auto rgba = window->render_rgba(gui::black());
    // The selected row's light background over the panel.
    uint32_t c = pixel(rgba, row->right() - 3, row->center().y);
    EXPECT_GT(c & 0xFF, 0x0Fu) << std::hex << c;
}

TEST_F(CardView, ShortcutsPageListsTheBoundCommands) {
    show(4);
    EXPECT_TRUE(has("div#onboarding-shortcuts"));
    EXPECT_TRUE(has("text \"Move fast\"")) << window->element_tree();
}

}  // namespace
}  // namespace zephrin::onboarding
