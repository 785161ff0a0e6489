/*
 * Builds four fixed scenes out of nested flex boxes and hands back the one picked by a kind value.
 * A raw byte becomes a kind through mock_pane_kind, then render_mock_pane_content dispatches on it
 * to one builder per scene. The source, terminal and chat builders take no arguments, while the
 * browser first passes its width to browser_layout and arranges its toolbar from the result. No
 * state is kept between calls apart from the sample source table, which is built once. Builder
 * calls consume the element they are made on, hence the repeated pattern of moving a box into a
 * call and assigning the result back.
 */
#include "onboarding/mock_pane.h"

#include <array>
#include <string>
#include <vector>

#include "components/theme/roles.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "onboarding/design.h"

namespace zephrin::onboarding {
namespace {

// One run of text in a single colour, written as 0xRRGGBB. The pointer is not owned, so it has to
// refer to storage that outlives the table, as the string literals below do.
struct Token {
    const char* text;
    uint32_t color;
};

// The sample file's lines, tokens coloured by role: keyword #70BDFF, identifier #DCDEE2,
// punctuation #7C8088, comment #70757D, function #C9ADFD, operator #9399A2, number #FA9075,
// macro #F589B6, string #6BDEB0.
const std::array<std::vector<Token>, 8>& source_lines() {
    // A function-local static is built on the first call and reused by later ones, so redrawing
    // the pane does not allocate the vectors again. The empty second entry is a blank line of the
    // sample. Indentation and the spaces between words are part of the literals, because the row
    // that joins the tokens sets no gap.
    static const std::array<std::vector<Token>, 8> lines = {{
        {{"mod", 0x70BDFF}, {" server", 0xDCDEE2}, {";", 0x7C8088}},
        {},
        {{"/// Serves the site on port 3000.", 0x70757D}},
        {{"fn", 0x70BDFF}, {" main", 0xC9ADFD}, {"() {", 0x7C8088}},
        {{"    let", 0x70BDFF},
         {" port ", 0xDCDEE2},
         {"= ", 0x9399A2},
         {"3000", 0xFA9075},
         {";", 0x7C8088}},
        {{"    println!", 0xF589B6},
         {"(", 0x7C8088},
         {"\"Listening on {port}\"", 0x6BDEB0},
         {");", 0x7C8088}},
        {{"    server", 0xDCDEE2}, {"::", 0x7C8088}, {"start", 0xC9ADFD}, {"(port);", 0x7C8088}},
        {{"}", 0x7C8088}},
    }};
    // The reference stays valid after the call because the table has static storage; callers can
    // iterate it without copying.
    return lines;
}

// Returns a Div and not an AnyElement so that callers can keep styling the result, as
// mock_status_line does when it makes its label bold.
gui::Div colored(std::string text, uint32_t rgb) {
    return gui::div().text_color(gui::rgb(rgb)).child(std::move(text));
}

// Lays out one line of code as a fixed gutter followed by one box per token. The gutter may not
// shrink, so the code starts at the same x in each row, and numbers are aligned to the right. The
// index counts from zero and is shown plus one: index 0 prints 1.
gui::AnyElement mock_numbered_row(size_t index, const std::vector<Token>& tokens) {
    auto row =
        gui::div().flex_row().items_center().child(gui::div()
                                                       .w(dp(34))
                                                       .pr(dp(12))
                                                       .flex_none()
                                                       .flex_row()
                                                       .justify_end()
                                                       .text_color(gui::rgb(role::muted_text))
                                                       .opacity(0.6f)
                                                       .child(std::to_string(index + 1)));
    // A line without tokens skips this loop and still yields a row holding its number, so a blank
    // line keeps its place in the listing.
    for (const Token& token : tokens)
        row = std::move(row).child(colored(token.text, token.color));
    return row;
}

// Stacks three absolutely placed blocks, whose offsets have to be changed together. The file name
// starts at 2 and is 26 high, so it ends at 28; the folder label starts at 26 with a line height
// of 14 and ends at 40; the code begins at 44. The label's left edge of 28 matches the file name's
// text: 8 of offset, 16 of icon and 4 of gap.
gui::AnyElement source_file() {
    auto code = gui::div()
                    .absolute()
                    .top(dp(44))
                    .left(dp(0))
                    .flex_col()
                    .font_family("Geist Mono")
                    .line_height(dp(19))
                    .whitespace_nowrap();
    const auto& lines = source_lines();
    // The position in the table doubles as the line number, so the table's order is the display
    // order.
    for (size_t i = 0; i < lines.size(); ++i)
        code = std::move(code).child(mock_numbered_row(i, lines[i]));
    // The root has to be relative, since the blocks inside it are positioned against it.
    return gui::div()
        .size_full()
        .relative()
        .child(gui::div()
                   .absolute()
                   .top(dp(2))
                   .left(dp(8))
                   .flex_row()
                   .items_center()
                   .h(dp(26))
                   .gap(dp(4))
                   .text_size(dpa(12))
                   .text_color(gui::rgb(role::muted_text))
                   .child(gui::div().size(dp(16)).flex_row().items_center().justify_center().child(
                       file_icon("main.rs", 0, 16)))
                   .child("main.rs"))
        .child(gui::div()
                   .absolute()
                   .top(dp(26))
                   .left(dp(28))
                   .text_size(dpa(11))
                   .line_height(dp(14))
                   .text_color(gui::rgb(role::muted_text))
                   .opacity(0.8f)
                   .child("src"))
        .child(std::move(code));
}

// Draws the path and the prompt sign, then either a command or a cursor. A null pointer selects
// the cursor; an empty string is not null and would give an empty command with no cursor.
gui::Div mock_prompt_line(const char* command) {
    auto row = gui::div()
                   .flex_row()
                   .items_center()
                   .child(colored("~/zephrin", role::ansi[4]))
                   .child(colored(" $ ", role::ansi[2]));
    // The command sets no colour, so it takes the one given to the whole terminal block.
    if (command)
        return std::move(row).child(gui::div().child(command));
    return std::move(row).child(gui::div().w(dp(7)).h(dp(14)).bg(gui::rgb(role::terminal_cursor)));
}

// The padding that lines up the labels comes from the caller: three spaces before "Compiling" and
// four before "Finished" both make 12 characters, which end at the same column in a monospaced
// font.
gui::Div mock_status_line(const char* label, const char* rest) {
    return gui::div()
        .flex_row()
        .items_center()
        .child(colored(label, role::ansi[2]).font_weight(gui::FontWeight::Bold))
        .child(colored(rest, role::muted_text));
}

// The outer column sets font, size, line height and default colour once for all its rows. The test
// result is split into three pieces so that just the "ok" gets its own colour, and the closing
// prompt passes null to show the waiting cursor.
gui::AnyElement terminal() {
    return gui::div().size_full().relative().child(
        gui::div()
            .absolute()
            .top(dp(10))
            .left(dp(12))
            .flex_col()
            .font_family("Geist Mono")
            .text_size(dpa(12))
            .line_height(dp(18))
            .whitespace_nowrap()
            .text_color(gui::rgb(role::bright_text))
            .child(mock_prompt_line("cargo test"))
            .child(mock_status_line("   Compiling", " zephrin v1.0.1"))
            .child(mock_status_line("    Finished", " test in 3.2s"))
            .child(gui::div()
                       .flex_row()
                       .items_center()
                       .child(colored("test result: ", role::muted_text))
                       .child(colored("ok", role::ansi[2]))
                       .child(colored(". 214 passed", role::muted_text)))
            .child(mock_prompt_line(nullptr)));
}

// Siblings share the row's width equally through flex_1. The index goes into the element id alone,
// to keep the blocks distinct, and does not affect the look.
gui::AnyElement mock_page_block(size_t index) {
    return gui::div()
        .id(gui::ElementId("demo-page-block", static_cast<int64_t>(index)))
        .flex_1()
        .h(dp(54))
        .rounded(dpa(6))
        .bg(gui::rgb(role::raised_surface));
}

// Stacks a tab strip of height 29, a toolbar of height 38 and a page that takes whatever height is
// left. Width affects just the toolbar's contents, by way of browser_layout; header_slots affects
// its right padding and the icon of its menu button.
gui::AnyElement browser(uint64_t header_slots, float width, gui::Window& window, gui::App& app) {
    BrowserLayout layout = browser_layout(width);
    auto tab = gui::div()
                   .flex_row()
                   .items_center()
                   .w(dp(164))
                   .h(dp(26))
                   .min_w(gui::px(0))
                   .rounded(dpa(6))
                   .p_x(dp(7))
                   .gap(dp(6))
                   .text_size(dpa(12))
                   .text_color(gui::rgb(role::bright_text))
                   .bg(gui::rgb(role::raised_surface))
                   .child(mock_icon("icons/world-2-fill.svg", 13))
                   .child(gui::div()
                              .flex_1()
                              .min_w(gui::px(0))
                              .truncate()
                              .whitespace_nowrap()
                              .child("Example Domain"))
                   .child(gui::div()
                              .size(dp(18))
                              .flex_none()
                              .flex_row()
                              .items_center()
                              .justify_center()
                              .child(mock_icon("icons/close-line.svg", 12)));
    // The height of 29 is the top padding of 3 plus the tab's 26, so a change to either needs the
    // same change here.
    auto strip = gui::div()
                     .flex_row()
                     .items_center()
                     .h(dp(29))
                     .flex_none()
                     .gap(dp(3))
                     .pt(dp(3))
                     .pr(dp(4))
                     .pl(dp(4))
                     .child(std::move(tab))
                     .child(gui::div()
                                .size(dp(24))
                                .flex_none()
                                .flex_row()
                                .items_center()
                                .justify_center()
                                .child(mock_icon("icons/add-line.svg", 16)));
    // The right padding grows with the reserved slots: none gives 4, two give 2 * 30 + 4 = 64. The
    // address box gives up that width, as it is the flexible item in this row.
    auto toolbar =
        gui::div().flex_row().items_center().h(dp(38)).flex_none().gap(dp(2)).pl(dp(4)).pr(
            dp(browser_toolbar_right_padding(header_slots)));
    const std::array<std::pair<const char*, const char*>, 3> navigation = {{
        {"demo-back", "icons/left-fill.svg"},
        {"demo-forward", "icons/right-fill.svg"},
        {"demo-reload", "icons/refresh-2-line.svg"},
    }};
    // Takes buttons from the front of the list, so a count of 1 leaves just the back button. The
    // count must not exceed the three entries of the array; browser_layout returns 3, 1 or 0.
    for (int i = 0; i < layout.navigation_buttons; ++i)
        toolbar = std::move(toolbar).child(
            mock_icon_button(navigation[static_cast<size_t>(i)].first,
                             navigation[static_cast<size_t>(i)].second, 28, false, window, app));
    // Being flexible with a minimum width of zero, the address box absorbs what the buttons and
    // padding leave over and can shrink below the width of its text.
    auto address = gui::div()
                       .id("demo-address")
                       .flex_row()
                       .items_center()
                       .flex_1()
                       .min_w(gui::px(0))
                       .h(dp(28))
                       .p_x(dp(layout.address_padding))
                       .gap(dp(8))
                       .rounded(dpa(8))
                       .bg(gui::rgb(role::raised_surface))
                       .text_size(dpa(13))
                       .text_color(gui::rgb(role::bright_text))
                       .overflow_hidden();
    // The lock has to be added before the host name, because children are laid out in the order
    // they are added.
    if (layout.lock_icon)
        address = std::move(address).child(mock_icon("icons/lock-fill.svg", 14));
    address = std::move(address).child(
        gui::div().min_w(gui::px(0)).truncate().whitespace_nowrap().child("example.com"));
    toolbar = std::move(toolbar)
                  .child(std::move(address))
                  .child(mock_icon_button(
                      "demo-browser-menu",
                      header_slots == 0 ? "icons/down-fill.svg" : "icons/settings-3-fill.svg", 28,
                      false, window, app));
    // A placeholder line of text. The width is a fraction of the parent and alpha runs from 0 to
    // 255: 128 gives an opacity of about 0.5 and 72 about 0.28. It returns a Div, which lets the
    // first bar add a top margin.
    auto bar = [](float width_fraction, float height, uint8_t alpha) {
        return gui::div()
            .w(gui::fraction(width_fraction))
            .h(dp(height))
            .rounded(dpa(4))
            .bg(gui::rgb(role::muted_text).opacity(static_cast<float>(alpha) / 255.0f));
    };
    auto page = gui::div()
                    .flex_col()
                    .flex_1()
                    .min_h(gui::px(0))
                    .p(dp(14))
                    .gap(dp(10))
                    .child(gui::div().h(dp(84)).flex_none().rounded(dpa(8)).bg(
                        gui::rgb(role::raised_surface)))
                    .child(bar(0.5f, 9, 128).mt(dp(4)))
                    .child(bar(0.85f, 6, 72))
                    .child(bar(0.7f, 6, 72))
                    .child(gui::div()
                               .flex_row()
                               .items_center()
                               .mt(dp(4))
                               .gap(dp(8))
                               .child(mock_page_block(0))
                               .child(mock_page_block(1))
                               .child(mock_page_block(2)));
    return gui::div()
        .flex_col()
        .size_full()
        .child(std::move(strip))
        .child(std::move(toolbar))
        .child(std::move(page));
}

// A transcript that fills the free height above a composer of fixed height. The messages are
// packed against the bottom edge, next to the composer, and none of them may shrink, so in a low
// pane they are clipped and not squeezed.
gui::AnyElement chat() {
    auto transcript =
        gui::div()
            .flex_col()
            .flex_1()
            .min_h(gui::px(0))
            .overflow_hidden()
            .justify_end()
            .gap(dp(14))
            .child(gui::div().flex_row().flex_none().justify_end().child(
                gui::div()
                    .p_y(dp(8))
                    .p_x(dp(12))
                    .rounded(dpa(12))
                    .bg(gui::rgb(role::raised_surface))
                    .truncate()
                    .whitespace_nowrap()
                    .child("Add a dark mode toggle")))
            .child(
                gui::div()
                    .flex_row()
                    .items_center()
                    .flex_none()
                    .gap(dp(6))
                    .text_color(gui::rgb(role::muted_text))
                    .child(mock_icon("icons/check-line.svg", 13))
                    .child(gui::div().truncate().whitespace_nowrap().child("Edited settings.rs")))
            .child(
                gui::div().flex_none().child("Done. The toggle is in Settings, under Appearance."));
    // The muted colour set here overrides the bright one from the chat's root, for the placeholder
    // text in particular.
    auto composer = gui::div()
                        .flex_row()
                        .items_center()
                        .h(dp(40))
                        .flex_none()
                        .pl(dp(12))
                        .pr(dp(6))
                        .rounded(dpa(12))
                        .bg(gui::rgb(role::raised_surface))
                        .text_color(gui::rgb(role::muted_text))
                        .child(gui::div()
                                   .flex_1()
                                   .min_w(gui::px(0))
                                   .truncate()
                                   .whitespace_nowrap()
                                   .child("Message"))
                        .child(gui::div()
                                   .size(dp(28))
                                   .flex_none()
                                   .flex_row()
                                   .items_center()
                                   .justify_center()
                                   .child(mock_icon("icons/arrow-up-fill.svg", 16)));
    return gui::div()
        .flex_col()
        .size_full()
        .pt(dp(36))
        .pr(dp(12))
        .pb(dp(10))
        .pl(dp(12))
        .gap(dp(14))
        .text_size(dpa(12))
        .text_color(gui::rgb(role::bright_text))
        .child(std::move(transcript))
        .child(std::move(composer));
}

}  // namespace

// The range check has to come before the cast, so that a byte such as 4 or 255 never becomes a
// value without an enumerator. It relies on the enumerators running from 0 to 3 without gaps and
// on Chat being the last.
MockPaneKind mock_pane_kind(uint8_t kind) {
    return kind > 3 ? MockPaneKind::Chat : static_cast<MockPaneKind>(kind);
}

// Subtracts a fixed 168 from the width and picks one of three layouts from the rest. A width of
// 300 leaves 132 and gets all three buttons with the lock; 240 leaves 72 and gets one button with
// the lock; 200 leaves 32 and gets neither. The steps thus fall at widths of 288 and 228, both
// inclusive. Zero and negative widths end in the smallest layout.
BrowserLayout browser_layout(float width) {
    float w = width - 8 - 160;
    if (w >= 120)
        return {3, true, 10};
    if (w >= 60)
        return {1, true, 10};
    return {0, false, 6};
}

// There is no default case, which lets a compiler that checks enum switches point out a newly
// added kind. Chat leaves the switch to reach the final return, and so would a value that matches
// no enumerator.
gui::AnyElement render_mock_pane_content(MockPaneKind kind, uint64_t header_slots, float width,
                                         gui::Window& window, gui::App& app) {
    switch (kind) {
        case MockPaneKind::Source:
            return source_file();
        case MockPaneKind::Terminal:
            return terminal();
        case MockPaneKind::Browser:
            return browser(header_slots, width, window, app);
        case MockPaneKind::Chat:
            break;
    }
    return chat();
}

}  // namespace zephrin::onboarding
