/*
 * Builds the onboarding card, a frosted panel that steps through numbered pages and shrinks to fit
 * the window. render_onboarding_card picks a scale and hands RemScope a callback, which calls
 * card_content to lay out the page named by card.page. Page 0 is a full-card intro, page 4 lists
 * shortcuts, and the pages between pair a heading column with a live demo. No page state is kept
 * here: the footer buttons pass the target page to card.on_navigate, and the caller is left to
 * supply a Card with the new page.
 */
#include "onboarding/card.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "gui/element/animation.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/window/window.h"
#include "onboarding/files_demo.h"
#include "onboarding/intro.h"
#include "onboarding/rem_scope.h"
#include "onboarding/shortcuts.h"
#include "onboarding/split_demo.h"
#include "onboarding/texts.h"
#include "onboarding/workspace_demo.h"
#include "wordmark/pixel_horse.h"

namespace zephrin::onboarding {
namespace {

// Card measures are in rems, so the layout follows the scaled rem. At a rem of 16 px the card is
// 65 * 16 = 1040 by 40 * 16 = 640, the same numbers card_content gives the intro.
constexpr float kCardWidth = 65;
constexpr float kCardHeight = 40;
constexpr float kColumnWidth = 21.25f;
constexpr std::array<uint8_t, kPageCount> kPageOrder = {0, 1, 2, 3, 4};
constexpr auto kHeadingReveal = std::chrono::milliseconds(180);

// Shared by the card and the demo panel, so a change here alters both.
std::vector<gui::BoxShadow> card_shadows() {
    return {gui::BoxShadow{role::card_shadow, {0, 10}, 15, -3},
            gui::BoxShadow{role::card_shadow, {0, 4}, 6, -4}};
}

// The frosted glass of the card: the window behind blurred, a dark fill, a faint vertical sheen,
// a 1 px border and a lighter top edge.
void paint_glass(gui::Bounds<> bounds, gui::Window& window) {
    // One rem, to match the abs_rems(1) rounding of the card root; if they differ, the glass and
    // the card's clip no longer share an outline.
    const float radius = window.rem_size();
    const auto corners = gui::Corners<>::all(radius);
    auto& scene = window.scene();
    // The layers go from back to front. The blur has to come before the tint and sheen, which
    // would otherwise be blurred or hidden along with the window behind.
    scene.paint_backdrop_blur({bounds, corners, 16});
    auto quad = [&](gui::Background background) {
        gui::Quad q;
        q.bounds = bounds;
        q.corner_radii = corners;
        q.background = background;
        return q;
    };
    scene.paint_quad(quad(role::glass_tint));
    scene.paint_quad(
        quad(gui::LinearGradient{180, {role::glass_sheen_top, 0}, {role::glass_sheen_bottom, 1}}));
    // The fill is transparent so that this quad adds just its edges and leaves the tint and sheen
    // visible.
    gui::Quad border = quad(gui::transparent_black());
    border.border_widths = gui::Edges<>::all(1);
    border.border_color = role::hairline;
    scene.paint_quad(border);
    // Drawn after the full border because it covers the same top pixel row; in the other order the
    // hairline would lie over the lighter edge.
    gui::Quad top = quad(gui::transparent_black());
    top.border_widths = {1, 0, 0, 0};
    top.border_color = role::glass_top_edge;
    scene.paint_quad(top);
}

// The dots take the free width (flex_1), which pushes the buttons to the right end. Click handlers
// capture copies of on_navigate and the target page, not the card reference, because they run on a
// later click when that reference may be gone.
gui::AnyElement footer(const Card& card, gui::Window& window, gui::App& app) {
    auto row = gui::div()
                   .id("onboarding-footer")
                   .w_full()
                   .flex_row()
                   .items_center()
                   .gap(gui::rems(0.5f))
                   .child(render_page_dots(card.page));
    if (auto back = previous_page(card.page))
        row = std::move(row).child(ui::dialog_button("onboarding-back", std::string(texts::kBack),
                                                     ui::DialogButton::Secondary)
                                       .on_click([navigate = card.on_navigate, page = *back](
                                                     const gui::ClickEvent&, gui::Window& w,
                                                     gui::App& a) { navigate(page, w, a); })
                                       .render(window, app));
    // Past the last page next_page gives a number that is no page. It is passed to on_navigate
    // like any other, so the caller must treat kFinishedPage as the end of onboarding.
    const uint8_t next = next_page(card.page);
    return std::move(row).child(
        ui::dialog_button("onboarding-next",
                          std::string(next == kFinishedPage ? texts::kGetStarted : texts::kNext),
                          ui::DialogButton::Primary)
            .on_click([navigate = card.on_navigate, next](const gui::ClickEvent&, gui::Window& w,
                                                          gui::App& a) { navigate(next, w, a); })
            .render(window, app));
}

// The text fades in while rising into place: at a rem of 16 px it starts 0.09375 * 16 = 1.5 px low
// and ends at 0. The page number is part of the animation's id, so each page has a reveal of its
// own.
gui::AnyElement heading(uint8_t page, gui::Window& window) {
    const float rise = 0.09375f * window.rem_size();
    auto text = gui::div()
                    .id("onboarding-heading-text")
                    .relative()
                    .child(std::string(texts::kHeadings[page]));
    return gui::with_animation(gui::ElementId("onboarding-heading", static_cast<int64_t>(page)),
                               std::move(text),
                               gui::Animation(kHeadingReveal).with_easing(gui::ease_out_quint),
                               [rise](gui::Div d, float p) {
                                   return std::move(d).opacity(p).top(gui::px(rise * (1 - p)));
                               });
}

// card_content returns before this for pages 0 and 4, so the default branch serves page 3. The 700
// by 560 size is the panel's 43.75 by 35 rems at 16 px; change both together.
gui::AnyElement demo_for(uint8_t page, gui::Window& window, gui::App& app) {
    switch (page) {
        case 1:
            return split_demo::SplitDemo(700, 560).render(window, app);
        case 2:
            return workspace_demo::WorkspaceDemo(700, 560, 10).render(window, app);
        default:
            return files_demo::FilesDemo(700, 560, 10).render(window, app);
    }
}

gui::AnyElement card_content(const Card& card, gui::Window& window, gui::App& app) {
    // When false, the intro, heading and demo are left out, while the glass, footer and demo panel
    // frame are still built, so navigation keeps working.
    const bool uncovered = window.native_views_uncovered();
    auto root = gui::div()
                    .id("onboarding-card")
                    .relative()
                    .w(gui::rems(kCardWidth))
                    .h(gui::rems(kCardHeight))
                    .rounded(gui::abs_rems(1))
                    .overflow_hidden()
                    .shadow(card_shadows())
                    .font_family("Geist")
                    .text_size(gui::abs_rems(0.8125f))
                    .child(gui::canvas({}, [](gui::Bounds<> b, gui::Window& w, gui::App&) {
                               paint_glass(b, w);
                           }).absolute_fill());
    // The intro fills the card, so the footer is positioned absolutely and added after it to lie
    // on top.
    if (card.page == 0) {
        if (uncovered)
            root = std::move(root).child(intro::Intro(1040, 640, 16).render(window, app));
        return std::move(root).child(gui::div()
                                         .absolute()
                                         .left(gui::rems(2.25f))
                                         .right(gui::rems(2.25f))
                                         .bottom(gui::rems(1.75f))
                                         .child(footer(card, window, app)));
    }
    auto heading_block = gui::div()
                             .mt(gui::rems(1.75f))
                             .text_size(gui::abs_rems(2.125f))
                             .line_height(gui::rems(2.5f))
                             .font_weight(gui::FontWeight::Semibold)
                             .text_color(gui::rgb(role::bright_text));
    if (uncovered)
        heading_block = std::move(heading_block).child(heading(card.page, window));
    auto column = gui::div()
                      .flex_col()
                      .w(gui::rems(kColumnWidth))
                      .h_full()
                      .p(gui::rems(2.25f))
                      .child(gui::div()
                                 .flex_col()
                                 .flex_1()
                                 .justify_center()
                                 .child(wordmark::PixelHorse().size(48).render(window, app))
                                 .child(std::move(heading_block)))
                      .child(footer(card, window, app));
    root = std::move(root).child(std::move(column));
    if (card.page == 4)
        return std::move(root).child(gui::div()
                                         .absolute()
                                         .top(gui::px(0))
                                         .bottom(gui::px(0))
                                         .left(gui::rems(kColumnWidth))
                                         .right(gui::rems(2.25f))
                                         .flex_col()
                                         .justify_center()
                                         .child(shortcuts::Shortcuts().render(window, app)));
    // The panel meets the card's right and bottom edges: 21.25 + 43.75 = 65 rems across and 5 + 35
    // = 40 down. Changing kColumnWidth or the card size means changing these numbers too.
    auto panel = gui::div()
                     .id("onboarding-demo-panel")
                     .absolute()
                     .top(gui::rems(5))
                     .left(gui::rems(kColumnWidth))
                     .w(gui::rems(43.75f))
                     .h(gui::rems(35))
                     .rounded(gui::Corners<gui::AbsoluteLength>{
                         gui::abs_rems(0.75f), {}, gui::abs_rems(1), {}})
                     .overflow_hidden()
                     .shadow(card_shadows());
    if (uncovered)
        panel = std::move(panel).child(demo_for(card.page, window, app));
    return std::move(root).child(std::move(panel));
}

}  // namespace

// Empty on page 0, which is how the footer knows to omit the Back button; without the check, 0 - 1
// would wrap to 255.
std::optional<uint8_t> previous_page(uint8_t page) {
    if (page == 0)
        return std::nullopt;
    return static_cast<uint8_t>(page - 1);
}

// The page is capped before the increment, so the last page and anything beyond it give
// kPageCount.
uint8_t next_page(uint8_t page) {
    return static_cast<uint8_t>(std::min<int>(page, kPageCount - 1) + 1);
}

// Leaves 3 rems free in each direction and takes the tighter fit. For 800 by 600 at a rem of 16,
// width gives 752 / 1040 = 0.72 and height 552 / 640 = 0.86, so the scale is 0.72.
float card_scale(gui::Size<> viewport, float rem) {
    float s = std::min((viewport.width - 3 * rem) / (kCardWidth * rem),
                       (viewport.height - 3 * rem) / (kCardHeight * rem));
    // The card is not enlarged past its natural size, and the lower bound keeps the scale positive
    // when the viewport is under 3 rems and the numerator turns negative.
    return std::clamp(s, 0.1f, 1.0f);
}

gui::AnyElement render_page_dots(uint8_t page) {
    auto row =
        gui::div().id("onboarding-dots").flex_row().items_center().flex_1().gap(gui::rems(0.375f));
    // The colour is shifted left by 8 to make room for alpha in the low byte: 255 for the current
    // page, 64 (about a quarter) for the others.
    for (uint8_t p : kPageOrder)
        row = std::move(row).child(
            gui::div()
                .id(gui::ElementId("onboarding-dot", static_cast<int64_t>(p)))
                .size(gui::rems(0.375f))
                .flex_none()
                .rounded(gui::abs_px(9999))
                .bg(gui::rgba(role::bright_text << 8 | (p == page ? 255u : 64u))));
    return row;
}

// The fit uses the window's own rem, and the result scales both the outer size and the rem given
// to the content, so they shrink together. The card is moved into the callback, which therefore
// owns what it draws from.
gui::AnyElement render_onboarding_card(Card card, gui::Window& window, gui::App&) {
    const float rem = window.rem_size();
    const float scale = card_scale(window.viewport_size(), rem);
    const float scaled = rem * scale;
    return RemScope(
        {kCardWidth * scaled, kCardHeight * scaled}, scaled,
        [card = std::move(card)](gui::Window& w, gui::App& a) { return card_content(card, w, a); });
}

}  // namespace zephrin::onboarding
