/*
 * Adapts a text input entity to the query interface a list searches with. One InputState entity
 * holds the text, placeholder and any composition in progress; reads go straight to it, changes go
 * through update with a context, and edits come back through the subscription from on_change.
 */
#include "components/list/input_query.h"

#include "components/input/input.h"

namespace zephrin::components::list {

std::shared_ptr<InputStateQuery> InputStateQuery::create(const std::string& placeholder,
                                                         gui::Window& window, gui::App& app) {
    auto input = app.new_entity<InputState>([&](gui::Context<InputState>& cx) {
        return InputState(window, cx).placeholder(placeholder);
    });
    return std::make_shared<InputStateQuery>(std::move(input));
}

std::string InputStateQuery::text(const gui::App& app) const {
    return input_.read(app).text_string();
}

void InputStateQuery::set_placeholder(const std::string& placeholder, gui::App& app) {
    // Setting the text already shown returns here, so repeated calls with the same placeholder
    // never update the entity.
    if (input_.read(app).placeholder_text() == placeholder)
        return;
    input_.update(app, [&](InputState& s, gui::Context<InputState>& cx) {
        s.set_placeholder(placeholder, cx);
    });
}

// Builds a new Input on each call over the same entity, so the typed text does not depend on any
// one element.
gui::AnyElement InputStateQuery::element() const {
    return Input(input_).appearance(false).bordered(false).focus_bordered(false);
}

void InputStateQuery::focus(gui::Window& window, gui::App& app) {
    input_.update(app, [&](InputState& s, gui::Context<InputState>& cx) { s.focus(window, cx); });
}

void InputStateQuery::set_text(const std::string& text, gui::App& app) {
    input_.update(app, [&](InputState& s, gui::Context<InputState>& cx) { s.set_value(text, cx); });
}

// True while the input has a marked range, meaning text an input method has not yet committed.
bool InputStateQuery::composing(const gui::App& app) const {
    return input_.read(app).marked_range().has_value();
}

gui::Subscription InputStateQuery::on_change(std::function<void(gui::App&)> on_change,
                                             gui::App& app) {
    return app.subscribe<InputEvent>(
        input_, [on_change = std::move(on_change)](const gui::Entity<InputState>&,
                                                   const InputEvent& event, gui::App& a) {
            // Other kinds of input event are dropped; on_change is called unchecked, so it must
            // not be empty.
            if (std::holds_alternative<InputEvent::Change>(event.kind))
                on_change(a);
        });
}

}  // namespace zephrin::components::list
