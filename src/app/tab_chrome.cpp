/*
 * Keeps the tab chrome's lasting state on the heap beside two input subscriptions and a popup host
 * made on demand. Enter and blur events reach the subscriptions, which defer the owner's callback
 * until the field has handled the event itself. A rename runs from start_rename through that
 * callback to end_rename, which takes the editor out, stops listening and trims the text.
 * finish_rename builds on it, writes the name to the workbench and saves the session; it works
 * through the window given to install, so install has to come first.
 */
#include "app/tab_chrome.h"

#include <variant>

#include "app/window_services.h"
#include "components/input/input_state.h"
#include "components/popup/popup_host.h"
#include "gui/app/app.h"
#include "tab_strip/tab_strip.h"
#include "tab_strip/texts.h"
#include "workbench/workbench.h"

namespace zephrin::app {
namespace {

// Leading and trailing white space go; what remains is the name.
std::string without_outer_blanks(std::string text) {
    // The range covers codes 9 to 13. Bytes of multi-byte UTF-8 characters are 0x80 and above, so
    // they never match and no character is cut apart.
    auto blank = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    // Trimming the back first empties an all-blank text here, so the result is "". With "  Work  "
    // this leaves "  Work", then start stops at 2 and "Work" is returned.
    while (!text.empty() && blank(static_cast<unsigned char>(text.back())))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && blank(static_cast<unsigned char>(text[start])))
        ++start;
    return text.substr(start);
}

}  // namespace

bool wake_tab(workbench::Workbench& bench, uint32_t id) {
    workbench::Tab* t = bench.tab(id);
    if (!t)
        return false;
    // Both flags are read before the tab is touched, because the result reports the state it was
    // found in. A tab with neither flag gives false, so a caller can tell that nothing changed.
    bool was_preview = t->preview;
    bool was_stale = t->stale;
    t->preview = false;
    if (was_stale)
        bench.mark_used(id);
    return was_preview || was_stale;
}

TabChrome::TabChrome() : state_(std::make_unique<tab_strip::TabStripState>()) {}
// Defined here because the header only forward-declares TabStripState, and unique_ptr needs the
// complete type to delete it.
TabChrome::~TabChrome() = default;
TabChrome::TabChrome(TabChrome&&) noexcept = default;
TabChrome& TabChrome::operator=(TabChrome&&) noexcept = default;

void TabChrome::ensure_filter(gui::Window& window, gui::App& app, Submit submit) {
    if (state_->filter_input)
        return;
    state_->filter_input =
        app.new_entity<components::InputState>([&](gui::Context<components::InputState>& icx) {
            return components::InputState(window, icx).placeholder(tab_strip::texts::kFilter);
        });
    // Enter in the filter opens the first row it shows: after the key, never inside it.
    filter_events_ = app.subscribe<components::InputEvent>(
        *state_->filter_input,
        [submit = std::move(submit)](const gui::Entity<components::InputState>&,
                                     const components::InputEvent& e, gui::App& a) {
            if (!std::holds_alternative<components::InputEvent::PressEnter>(e.kind))
                return;
            // The deferred call holds its own copy of submit, so it can still run if the
            // subscription is gone by then.
            a.defer([submit](gui::App& a2) { submit(a2); });
        });
}

std::string TabChrome::filter(const gui::App& app) const {
    return tab_strip::current_filter(*state_, app);
}

void TabChrome::clear_filter(gui::App& app) {
    if (!state_->filter_input)
        return;
    state_->filter_input->update(
        app, [](components::InputState& i, gui::Context<components::InputState>& c) {
            if (!i.text_string().empty())
                i.clear(c);
        });
}

void TabChrome::start_rename(tab_strip::RenameTarget target, uint32_t id, const std::string& text,
                             gui::Window& window, gui::App& app, RenameEnded ended) {
    auto input =
        app.new_entity<components::InputState>([&](gui::Context<components::InputState>& icx) {
            return components::InputState(window, icx).default_value(text);
        });
    input.update(app, [&](components::InputState& i, gui::Context<components::InputState>& c) {
        i.select_all(c);
        i.focus(window, c);
    });
    state_->rename = tab_strip::RenameEditor{target, id, input};
    // Enter commits and gives the keys back to the pane; leaving the field commits too.
    rename_events_ = app.subscribe<components::InputEvent>(
        input,
        [target, id, ended = std::move(ended)](const gui::Entity<components::InputState>&,
                                               const components::InputEvent& e, gui::App& a) {
            bool enter = std::holds_alternative<components::InputEvent::PressEnter>(e.kind);
            bool blur = std::holds_alternative<components::InputEvent::Blur>(e.kind);
            if (!enter && !blur)
                return;
            // The target and id are those the field was opened for, not those of the rename in
            // progress when the call runs. A callback queued before the rename ended still
            // arrives, so the receiver checks renaming(target, id).
            a.defer([ended, target, id, enter](gui::App& a2) {
                ended(target, id, enter ? RenameKey::Enter : RenameKey::Blur, a2);
            });
        });
}

bool TabChrome::renaming(tab_strip::RenameTarget target, uint32_t id) const {
    return state_->rename && state_->rename->target == target && state_->rename->id == id;
}

std::optional<TabChrome::Renamed> TabChrome::end_rename(const gui::App& app) {
    if (!state_->rename)
        return std::nullopt;
    // The editor is moved out before the reset so its input entity outlives the state and can
    // still be read below. Dropping the subscription stops a later blur of the same field from
    // reporting again.
    auto editor = std::move(*state_->rename);
    state_->rename.reset();
    rename_events_.reset();
    return Renamed{editor.target, editor.id,
                   without_outer_blanks(app.read(editor.input).text_string())};
}

void TabChrome::finish_rename(tab_strip::RenameEnd end) {
    // The rename ends before `end` is looked at, so a discard also removes the field; only the
    // write and the save are skipped.
    auto renamed = end_rename(window_->app());
    if (!renamed || end == tab_strip::RenameEnd::Discard)
        return;
    workbench::Workbench& bench = window_->workbench();
    if (renamed->target == tab_strip::RenameTarget::Tab)
        bench.rename_tab(renamed->id, renamed->text);
    else
        bench.rename_workspace(renamed->id, renamed->text);
    window_->save_session();
}

bool TabChrome::renaming() const {
    return state_->rename.has_value();
}

void TabChrome::reveal(uint32_t tab) {
    state_->reveal_tab = tab;
}

gui::Entity<popup::PopupHost> TabChrome::popups(gui::App& app) {
    if (!popups_)
        popups_ = app.new_entity<popup::PopupHost>(popup::PopupHost());
    return *popups_;
}

bool TabChrome::popup_open(const gui::App& app) const {
    return popups_ && app.read(*popups_).is_open();
}

void TabChrome::begin_divider_drag(float grab) {
    state_->divider_drag = grab;
}

std::optional<float> TabChrome::divider_grab() const {
    return state_->divider_drag;
}

void TabChrome::end_divider_drag() {
    state_->divider_drag.reset();
}

void TabChrome::reset_list() {
    state_->hovered.reset();
    state_->armed_trash.reset();
    state_->reveal_tab.reset();
}

}  // namespace zephrin::app
