/*
 * Carries the preview's reads and changes over to an input state held through a weak handle. Reads
 * go through `read()`, which is null once that state is gone; they then answer zero, an empty
 * string or nullopt. Changes go through `update_input`, which drops the update's result, so a
 * caller hears nothing of one that failed.
 */
#include <algorithm>

#include "markdown_preview/view.h"

// The document's editor as the preview's model reaches it: the document's input state, read and
// changed through its entity.

namespace zephrin::markdown_preview {

const components::InputState* InputEditor::read() const {
    // The strong handle ends with this call, so callers use the pointer at once and don't keep it.
    auto strong = input_.upgrade();
    return strong ? &app_.read(*strong) : nullptr;
}

size_t InputEditor::length() const {
    const auto* s = read();
    return s ? s->text().len() : 0;
}

std::string InputEditor::text() const {
    const auto* s = read();
    return s ? s->text().to_string() : std::string();
}

std::string InputEditor::slice(Range r) const {
    const auto* s = read();
    if (!s)
        return {};
    // The end is clamped first, then the start to that end: over 10 bytes, {4, 20} reads 4 to 10
    // and {12, 15} reads nothing.
    size_t end = std::min(r.end, s->text().len());
    return s->text().substr(std::min(r.start, end), end);
}

uint64_t InputEditor::version() const {
    const auto* s = read();
    return s ? s->version() : 0;
}

std::optional<EditorChange> InputEditor::last_change() const {
    const auto* s = read();
    if (!s || !s->last_change())
        return std::nullopt;
    const auto& c = *s->last_change();
    return EditorChange{
        {c.old_range.start, c.old_range.end}, {c.new_range.start, c.new_range.end}, c.version};
}

std::optional<components::Rope> InputEditor::snapshot() const {
    const auto* s = read();
    if (!s)
        return std::nullopt;
    // Unlike `text()`, this tells a gone editor (nullopt) from an empty text.
    return s->text();
}

namespace {

// The callers' lambdas capture their arguments by reference, which relies on `update` running `f`
// before it returns.
template <typename F>
void update_input(const gui::WeakEntity<components::InputState>& input, gui::App& app, F f) {
    (void)input.update(
        app, [&](components::InputState& s, gui::Context<components::InputState>& c) { f(s, c); });
}

}  // namespace

void InputEditor::replace(Range range, std::string_view text) {
    update_input(input_, app_, [&](components::InputState& s, auto& c) {
        s.replace_bytes({range.start, range.end}, text, c);
    });
}

void InputEditor::start_new_undo_step() {
    update_input(input_, app_,
                 [](components::InputState& s, auto&) { s.history().start_new_group(); });
}

void InputEditor::undo() {
    update_input(input_, app_, [](components::InputState& s, auto& c) { s.undo(c); });
}

void InputEditor::redo() {
    update_input(input_, app_, [](components::InputState& s, auto& c) { s.redo(c); });
}

size_t InputEditor::anchor() const {
    const auto* s = read();
    return s ? s->anchor() : 0;
}

size_t InputEditor::head() const {
    const auto* s = read();
    return s ? s->head() : 0;
}

void InputEditor::select(size_t anchor, size_t head) {
    update_input(input_, app_, [&](components::InputState& s, auto& c) {
        // The anchor is set first and the head stretched from it, so a head before the anchor
        // selects backwards.
        s.move_to(anchor, components::ScrollDirection::Any, c);
        s.select_to(head, c);
    });
}

}  // namespace zephrin::markdown_preview
