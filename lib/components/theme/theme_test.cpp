/*
 * Checks the theme by installing it in a test context, applying the palette and reading fields
 * back through `theme()`. The transparent-background switch takes no context, so its value
 * outlives a test; the fixture turns it off both before and after each one. Two tests at the end
 * do without the fixture: one reads the global where nothing was installed, the other works out
 * chat heading sizes from a body size.
 */
#include "components/theme/theme.h"

#include <gtest/gtest.h>

#include "components/theme/colors.h"
#include "gui/test/test_app_context.h"

namespace zephrin::components::theme {
namespace {

class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the palette is applied: with the switch on, the palette would get a
        // transparent background.
        set_transparent_background_active(false);
        Theme::install(cx_);
        Theme::apply_palette(cx_);
    }
    void TearDown() override { set_transparent_background_active(false); }
    const Theme& theme() { return Theme::global(cx_); }
    gui::TestAppContext cx_;
};

TEST_F(ThemeTest, TransparentBackgroundClearsOnlyTheBackground) {
    set_transparent_background_active(true);
    Theme::apply_palette(cx_);
    EXPECT_EQ(theme().background, gui::transparent_black());
    EXPECT_EQ(theme().surface.a, 1.f);
    EXPECT_EQ(theme().popover_background.a, 1.f);
    EXPECT_EQ(theme().foreground, hsla_from_rgb_hex_opaque(0xdcdee2));
    set_transparent_background_active(false);
    // The switch is read when the palette is applied, so each flip is followed by a new apply
    // before the colours are compared.
    Theme::apply_palette(cx_);
    EXPECT_EQ(theme().background, hsla_from_rgb_hex_opaque(0x0f0f0f));
}

TEST_F(ThemeTest, AlphasWrittenAsFractionsOf255AreExact) {
    // Compared with == and no tolerance: 28/255 is about 0.1098, so an alpha rounded to 0.11 would
    // fail.
    EXPECT_EQ(theme().selected_background.a, 28.f / 255.f);
    EXPECT_EQ(theme().active_background.a, 20.f / 255.f);
    EXPECT_EQ(theme().hover_background.a, 10.f / 255.f);
    EXPECT_EQ(theme().highlight_background.a, 56.f / 255.f);
    EXPECT_EQ(theme().focus_ring.a, 0.4f);
    EXPECT_EQ(theme().row_border, gui::transparent_black());
}

TEST_F(ThemeTest, ReapplyingReplacesTheSyntaxThemeWithoutDisturbingHolders) {
    // Holding the first syntax theme keeps it alive, so the second can't reuse its address and the
    // pointer comparison below means something.
    auto held = theme().syntax;
    Theme::apply_palette(cx_);
    EXPECT_NE(theme().syntax.get(), held.get());
    EXPECT_EQ(held->styles.size(), 33u);
    EXPECT_EQ(held->name, "Zephrin");
}

TEST_F(ThemeTest, SyntaxMapAnswersOnlyItsExactKeys) {
    auto syntax = Theme::build_syntax_map();
    EXPECT_EQ(syntax->styles.size(), 33u);
    // A dotted key has to be present itself; "string.special.key" and "string.special" are
    // separate entries with their own colours.
    EXPECT_FALSE(syntax->styles.contains("function.method"));
    EXPECT_EQ(syntax->styles.at("string.special.key"), hsla_from_rgb_hex_opaque(0xccd1d9));
    EXPECT_EQ(syntax->styles.at("string.special"), hsla_from_rgb_hex_opaque(0xf589b6));
    EXPECT_EQ(syntax->styles.at("keyword"), hsla_from_rgb_hex_opaque(0x70bdff));
}

TEST_F(ThemeTest, ApplyingThePaletteLeavesFontsAndSizes) {
    auto& t = Theme::global_mut(cx_);
    t.text_size = 13;
    t.font_size = 20;
    t.font_family = "Geist Mono";
    Theme::apply_palette(cx_);
    EXPECT_EQ(theme().text_size, 13.f);
    EXPECT_EQ(theme().font_size, 20.f);
    EXPECT_EQ(theme().font_family, "Geist Mono");
    EXPECT_EQ(theme().glass.blur_radius, 16.f);
    EXPECT_EQ(theme().glass.layers[2], hsla_from_rgb_hex_opaque(0xffffff).opacity(0.045f));
}

TEST(ThemeGlobal, ReadingBeforeInstallIsABrokenInvariant) {
    // A bare context, because the fixture's SetUp would install the theme.
    gui::TestAppContext cx;
    EXPECT_DEATH((void)Theme::global(cx), "");
}

TEST(ChatTextStyle, HeadingsScaleTheBodyByLevel) {
    float body = chat_body_text_size(16);
    EXPECT_FLOAT_EQ(body, 13.5f);
    // The factors are 1.6, 1.35 and 1.15 for levels 1 to 3, so level 1 gives 13.5 * 1.6 = 21.6;
    // levels 4 to 6 keep the body size.
    const std::pair<int, float> cases[] = {{1, 21.6f}, {2, 18.225f}, {3, 15.525f},
                                           {4, 13.5f}, {5, 13.5f},   {6, 13.5f}};
    for (auto [level, expected] : cases)
        EXPECT_FLOAT_EQ(chat_heading_size(level, body), expected) << level;
}

}  // namespace
}  // namespace zephrin::components::theme
