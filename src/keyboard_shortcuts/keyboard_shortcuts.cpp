/*
 * Builds the keyboard shortcuts overlay from a fixed table of sections and rows. build_sections
 * turns that table into display text, looking actions up in the keymap and formatting fixed keys,
 * and a KeyboardShortcuts object keeps the result. Rendering then works only from the stored
 * sections and the window size: column_count picks the number of columns, distribute assigns
 * sections to them, and the same number goes to panel_width so that panel and contents agree. The
 * close button, the backdrop and the Escape key share one way out, emit_dismiss, which emits an
 * event and leaves the removal to whoever listens.
 */
#include "keyboard_shortcuts/keyboard_shortcuts.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "base/panic.h"
#include "chat/composer/composer.h"
#include "chat/models/model_chooser.h"
#include "chat/view/chat_actions.h"
#include "common/actions.h"
#include "common/view_actions.h"
#include "components/input/actions.h"
#include "components/kbd.h"
#include "components/popup/popup_host.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "document/document_actions.h"
#include "gui/app/dismiss_event.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/input/keymap.h"
#include "gui/input/keystroke.h"
#include "gui/window/window.h"
#include "keyboard_shortcuts/texts.h"

namespace zephrin::keyboard_shortcuts {
namespace {

// The table's own key texts: one that does not parse is a fault of the table, not of the user.
gui::Keystroke fixed_keystroke(std::string_view keys) {
    auto parsed = gui::parse_keystroke_text(keys);
    if (!parsed.ok())
        zephrin::panic("valid shortcut key");
    return std::move(parsed).value().keystroke;
}

// A row's shortcut: an action whose binding is looked up, or fixed keys (a range when `last` is
// set: the first keystroke's label, an en dash, and the last key as written).
struct Spec {
    // The views here, like the title and icon below, point at string literals in table(), so
    // copies of them stay valid after the table itself is destroyed.
    std::string_view label;
    // Null marks a row of fixed keys. When it is set, `keys` and `last` stay empty and the keymap
    // alone decides the text.
    std::shared_ptr<const gui::Action> action;
    std::string_view keys;
    std::string_view last;
};

// The arguments become the action's data, which takes part in the lookup: Split Right and Split
// Down are both SplitPane and differ only in the Side passed here.
template <typename A, typename... Args>
Spec act(std::string_view label, Args... args) {
    return {label, std::make_shared<A>(args...), {}, {}};
}
Spec keys(std::string_view label, std::string_view text, std::string_view last = {}) {
    return {label, nullptr, text, last};
}

struct SectionSpec {
    std::string_view title;
    std::string_view icon;
    std::vector<Spec> rows;
};

// The table of rows. Document and image rows wait for their panes' actions; until then no binding
// could show there. The window's own keys: tabs on Ctrl+digit, workspaces on
// Ctrl+Alt+digit and Ctrl+Alt+PageUp/PageDown.
std::vector<SectionSpec> table() {
    // The order here is the order on screen, since build_sections and distribute both keep it. The
    // fixed key texts must parse, or building the sections panics.
    return {
        {"General",
         "icons/settings-3-fill.svg",
         {act<OpenPalette>("Command Palette"), act<SearchFiles>("Search Files"),
          act<SearchProject>("Search in Files"), act<OpenHistory>("Chat History"),
          act<OpenSettings>("Settings"), act<::zoom::ZoomIn>("Zoom In"),
          act<::zoom::ZoomOut>("Zoom Out"), act<::zoom::ResetZoom>("Reset Zoom"),
          act<CloseWindow>("Close Window")}},
        {"Chat",
         "icons/chat-3-fill.svg",
         {keys("Send", "enter"), keys("New Line", "shift-enter"),
          act<::chat::QueueMessage>("Queue Message"), act<::chat::SteerMessage>("Steer"),
          keys("Stop", "escape"), act<input::Search>("Find"),
          act<::chat::OpenModelSelector>("Choose Model"),
          act<::chat::OpenFolderSelector>("Choose Folder"),
          act<::chat::RaiseReasoning>("Raise Reasoning"),
          act<::chat::LowerReasoning>("Lower Reasoning")}},
        {"Workspaces & Tabs",
         "icons/layout-top-fill.svg",
         {act<NewTab>("New Tab"), act<NewWorkspace>("New Workspace"),
          act<OpenWorkspace>("Switch Workspace"), act<CloseTab>("Close Tab"),
          act<ReopenClosed>("Reopen Closed"), keys("Go to Tab", "ctrl-1", "9"),
          keys("Go to Workspace", "ctrl-alt-1", "9"), keys("Previous Workspace", "ctrl-alt-pageup"),
          keys("Next Workspace", "ctrl-alt-pagedown"), act<ToggleSidebar>("Toggle File Sidebar"),
          act<ToggleVerticalTabs>("Toggle Tab Sidebar")}},
        {"Files", "icons/folder-fill.svg", {keys("Open", "space"), keys("Rename", "enter")}},
        {"Editor",
         "icons/code-line.svg",
         {act<::zephrin::document::Save>("Save"), act<input::Search>("Find"),
          act<input::Indent>("Indent"), act<input::Outdent>("Outdent")}},
        {"Panes",
         "icons/columns-2-fill.svg",
         {act<SplitPane>("Split Right", Side::Right), act<SplitPane>("Split Down", Side::Down),
          act<ClosePane>("Close Pane"), act<MovePane>("Focus Left", Side::Left),
          act<MovePane>("Focus Right", Side::Right), act<MovePane>("Focus Up", Side::Up),
          act<MovePane>("Focus Down", Side::Down)}},
        {"Browser",
         "icons/world-2-fill.svg",
         {act<::web_browser::FocusAddress>("Focus Address Bar"),
          act<::web_browser::Reload>("Reload"), act<input::Search>("Find"),
          act<::browser_tabs::NewBrowserTab>("New Browser Tab"),
          act<::browser_tabs::CloseBrowserTab>("Close Browser Tab"),
          act<::browser_tabs::NextBrowserTab>("Next Browser Tab"),
          act<::browser_tabs::PreviousBrowserTab>("Previous Browser Tab")}},
        {"Git",
         "icons/git-branch-fill.svg",
         {keys("Commit", "ctrl-enter"), keys("Commit & Push", "ctrl-shift-enter"),
          keys("Stage or Unstage", "space")}},
    };
}

// The overlay's caps carry its palette's text colour at the regular weight.
const components::KeyCapStyle kKeycapStyle{role::text, gui::FontWeight::Normal};

// Handlers hold a weak handle rather than the overlay itself, so a leftover click or key handler
// does not keep a closed overlay alive.
void emit_dismiss(const gui::WeakEntity<KeyboardShortcuts>& weak, gui::App& app) {
    (void)weak.update(app, [](KeyboardShortcuts&, gui::Context<KeyboardShortcuts>& cx) {
        cx.emit(gui::DismissEvent{});
    });
}

}  // namespace

// The label takes the width the caps leave over. Its zero minimum width lets it shrink below its
// natural size, so a long label is cut short instead of pushing the caps out of the row.
gui::AnyElement render_shortcut_row(const ShortcutEntry& row) {
    auto caps = components::key_caps(row.keys, kKeycapStyle);
    return gui::div()
        .flex_row()
        .items_center()
        .h(gui::rems(1.625f))
        .pl(gui::rems(0.375f))
        .pr(gui::rems(0.375f))
        .gap(gui::rems(0.75f))
        .child(gui::div()
                   .flex_1()
                   .min_w(gui::px(0))
                   .overflow_hidden()
                   .whitespace_nowrap()
                   .truncate()
                   .text_size(gui::abs_rems(0.78125f))
                   .text_color(gui::rgb(role::text))
                   .child(gui::text(std::string(row.label))))
        .child(std::move(caps));
}

gui::AnyElement render_shortcut_section(const ShortcutSection& section) {
    auto card = gui::div()
                    .flex_col()
                    .rounded(gui::abs_rems(0.75f))
                    .bg(role::section_fill)
                    .pt(gui::rems(0.25f))
                    .pr(gui::rems(0.375f))
                    .pb(gui::rems(0.375f))
                    .pl(gui::rems(0.375f))
                    .child(gui::div()
                               .flex_row()
                               .items_center()
                               .h(gui::rems(1.875f))
                               .pl(gui::rems(0.375f))
                               .pr(gui::rems(0.375f))
                               .gap(gui::rems(0.5f))
                               .child(gui::svg()
                                          .path(std::string(section.icon))
                                          .size(gui::px(14))
                                          .flex_none()
                                          .color(gui::rgb(role::muted_text)))
                               .child(gui::div()
                                          .text_size(gui::abs_rems(0.78125f))
                                          .font_weight(gui::FontWeight::Medium)
                                          .text_color(gui::rgb(role::bright_text))
                                          .child(gui::text(std::string(section.title)))));
    // The builder calls consume the element they are called on, so the card is moved in and
    // assigned back for each row.
    for (const auto& row : section.rows)
        card = std::move(card).child(render_shortcut_row(row));
    return card;
}

// Columns grow equally and may shrink below their content's width, which keeps them the same width
// whatever labels they hold. The pointers are only read during the call.
gui::AnyElement render_shortcut_column(const std::vector<const ShortcutSection*>& sections) {
    auto column = gui::div().flex_col().flex_1().min_w(gui::px(0)).gap(gui::rems(0.75f));
    for (const ShortcutSection* s : sections)
        column = std::move(column).child(render_shortcut_section(*s));
    return column;
}

std::vector<ShortcutSection> build_sections(const gui::Keymap& keymap) {
    std::vector<ShortcutSection> out;
    // The temporary table lives until the loop ends; what goes into the result is the views of its
    // literals and newly made key strings.
    for (const auto& spec : table()) {
        ShortcutSection section{spec.title, spec.icon, {}};
        for (const auto& row : spec.rows) {
            // Stays empty only for an action without a binding, and that drops the row below.
            std::optional<std::string> text;
            if (row.action) {
                text = common::action_keys(keymap, *row.action);
            } else {
                text = gui::format_keystroke(fixed_keystroke(row.keys));
                if (!row.last.empty())
                    *text += "\u2013" + std::string(row.last);
            }
            if (text)
                section.rows.push_back({row.label, std::move(*text)});
        }
        // Sections made up of actions alone, such as Browser or Panes, can vanish here; one with a
        // fixed row, such as Git, is always kept.
        if (!section.rows.empty())
            out.push_back(std::move(section));
    }
    return out;
}

// Three rem of the width stay free as a margin. The limits are the panel widths for three and two
// columns expressed in rem: 836 / 16 = 52.25 and 564 / 16 = 35.25. With a rem of 16, a viewport of
// 1000 leaves 952, enough for three. Change these together with panel_width.
size_t column_count(float viewport_width, float rem) {
    float available = viewport_width - 3 * rem;
    if (available >= 52.25f * rem)
        return 3;
    if (available >= 35.25f * rem)
        return 2;
    return 1;
}

// At a rem of 16 a column is 260 wide, the gaps between columns are 12 and the panel's padding is
// 32 in all, so three columns need 780 + 24 + 32 = 836. Other rem sizes scale that sum, and a
// narrow viewport caps it.
float panel_width(size_t columns, float rem, float viewport_width) {
    float n = static_cast<float>(columns);
    return std::min(rem * (260 * n + 12 * (n - 1) + 32) / 16, viewport_width);
}

// Walks the sections once and decides before each whether to start a new column. Order is kept, no
// column is empty unless there are no weights at all, and then the result is one empty column.
std::vector<std::vector<size_t>> distribute(const std::vector<size_t>& weights, size_t columns) {
    std::vector<std::vector<size_t>> out(1);
    size_t total = 0;
    for (size_t w : weights)
        total += w;
    size_t before = 0;
    size_t closed = 0;
    // A request for zero columns counts as one, which also keeps the division below valid.
    const size_t n = std::max<size_t>(columns, 1);
    for (size_t j = 0; j < weights.size(); ++j) {
        size_t remaining = weights.size() - j;
        // A column may close only if it holds something, another column is allowed, and enough
        // sections remain, this one included, to fill every column still to come. Two sections
        // over three columns therefore stay together in one.
        if (!out.back().empty() && closed + 2 <= n && remaining + closed + 2 > n) {
            // The ideal running total at the end of the current column. The values are signed
            // because the total may lie on either side of it, and an unsigned difference would
            // wrap.
            auto target = static_cast<long long>(total * (closed + 1) / n);
            auto b = static_cast<long long>(before);
            auto w = static_cast<long long>(weights[j]);
            // Closes the column when stopping short lands nearer the target than taking the
            // section; a tie takes it. For weights 11, 12, 13, 4, 6, 9, 9, 5 over three columns
            // the first target is 69 / 3 = 23. At 11 the 12 is taken and hits 23 exactly, so the
            // 13 opens the second column.
            if (std::llabs(target - b) < std::llabs(target - (b + w))) {
                out.emplace_back();
                ++closed;
            }
        }
        out.back().push_back(j);
        before += weights[j];
    }
    return out;
}

// Takes sections that are already resolved, so later keymap changes do not alter an open overlay.
KeyboardShortcuts::KeyboardShortcuts(gui::Context<KeyboardShortcuts>& cx,
                                     std::vector<ShortcutSection> sections)
    : sections_(std::move(sections)), focus_handle_(gui::focus_registry(cx.app()).create()) {}

gui::AnyElement KeyboardShortcuts::render(gui::Window& window,
                                          gui::Context<KeyboardShortcuts>& cx) {
    float rem = window.rem_size();
    gui::Size<> viewport = window.viewport_size();
    auto weak = cx.weak_entity();
    size_t n = column_count(viewport.width, rem);
    std::vector<size_t> weights;
    // The extra 2 stands for what a section needs besides its rows: a 1.875 rem header, 0.625 rem
    // of padding and the 0.75 rem gap make 3.25 rem, exactly two rows of 1.625.
    for (const auto& s : sections_)
        weights.push_back(s.rows.size() + 2);

    auto columns = gui::div().flex_row().gap(gui::rems(0.75f)).items_start();
    for (const auto& indexes : distribute(weights, n)) {
        std::vector<const ShortcutSection*> column;
        // The indexes refer to `sections_`, which does not change during the render, so the
        // pointers hold until the column is built.
        for (size_t i : indexes)
            column.push_back(&sections_[i]);
        columns = std::move(columns).child(render_shortcut_column(column));
    }

    auto close = ui::icon_button("keyboard-shortcuts-close", "icons/close-line.svg")
                     .on_click([weak](const gui::ClickEvent&, gui::Window&, gui::App& app) {
                         emit_dismiss(weak, app);
                     })
                     .render(window, cx.app());
    ui::Panel panel = ui::ui_panel_base();
    // The height limit leaves the same three rem free as the width rule and stops at zero in a
    // very low window. Only the inner box scrolls, so title and close button stay in view; its
    // zero minimum height is what lets it shrink below its content and scroll.
    panel.base = std::move(panel.base)
                     .flex_col()
                     .w_full()
                     .max_h(gui::px(std::max(0.0f, viewport.height - 3 * rem)))
                     .font_family("Geist")
                     .p(gui::rems(1))
                     .gap(gui::rems(0.75f))
                     .child(gui::div()
                                .flex_row()
                                .items_center()
                                .justify_between()
                                .child(gui::div()
                                           .text_size(gui::abs_rems(0.9375f))
                                           .font_weight(gui::FontWeight::Semibold)
                                           .text_color(gui::rgb(role::bright_text))
                                           .child(gui::text(std::string(texts::kTitle))))
                                .child(std::move(close)))
                     .child(gui::div()
                                .id("keyboard-shortcuts-scroll")
                                .flex_col()
                                .min_h(gui::px(0))
                                .overflow_y_scroll()
                                .child(std::move(columns)));

    // A left press inside the panel is stopped here, so it does not travel on to the backdrop,
    // whose handler dismisses the overlay.
    auto card =
        gui::div()
            .id("keyboard-shortcuts-panel")
            .flex_col()
            .w(gui::px(panel_width(n, rem, viewport.width)))
            .max_h(gui::px(std::max(0.0f, viewport.height - 3 * rem)))
            .on_mouse_down(gui::MouseButton::Left, [](const gui::MouseDownEvent&, gui::Window& w,
                                                      gui::App&) { w.stop_propagation(); })
            .child(std::move(panel).render());
    auto centre = gui::div()
                      .absolute()
                      .top(gui::px(0))
                      .left(gui::px(0))
                      .w(gui::px(viewport.width))
                      .h(gui::px(viewport.height))
                      .flex_col()
                      .items_center()
                      .justify_center()
                      .child(std::move(card));
    // Escape arrives here only while the focus is on this handle or inside it. Rendering attaches
    // the handle but does not request the focus.
    return popup::modal_backdrop(window,
                                 [weak](gui::Window&, gui::App& app) { emit_dismiss(weak, app); })
        .id("keyboard-shortcuts-backdrop")
        .track_focus(focus_handle_)
        .on_key_down([weak](const gui::KeyDownEvent& e, gui::KeyPropagation& p, gui::Window&,
                            gui::App& app) {
            if (e.keystroke.key != "escape")
                return;
            // Stopped before dismissing, so the same press does not also reach a handler further
            // out; Escape is listed as the chat's Stop key too.
            p.stop_propagation();
            emit_dismiss(weak, app);
        })
        .child(std::move(centre));
}

}  // namespace zephrin::keyboard_shortcuts
