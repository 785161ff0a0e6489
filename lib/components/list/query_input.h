#pragma once

// The query input of a list, seen through what the list needs of it: its text, its placeholder,
// its element (which a delegate's search header shows), focus, and one callback per replacement
// of its text (cursor and selection moves do not call it).

#include <functional>
#include <memory>
#include <string>

#include "gui/app/subscription.h"
#include "gui/element/element.h"

namespace gui {
class App;
class Window;
}  // namespace gui

namespace zephrin::components::list {

// Owned by its list through a shared pointer; handlers that outlive a frame hold it weakly.
class QueryInput : public std::enable_shared_from_this<QueryInput> {
public:
    virtual ~QueryInput() = default;

    // The whole text.
    virtual std::string text(const gui::App& app) const = 0;
    // Replaces the placeholder; the input notifies itself only when it differs.
    virtual void set_placeholder(const std::string& placeholder, gui::App& app) = 0;
    // The input's own element, for the search header.
    virtual gui::AnyElement element() const = 0;
    virtual void focus(gui::Window& window, gui::App& app) = 0;
    // Replaces the whole text, as an edit would (the change callbacks run).
    virtual void set_text(const std::string& text, gui::App& app) = 0;
    // Whether an input method is composing text in it: the keys are the composition's then.
    virtual bool composing(const gui::App&) const { return false; }
    // `on_change(App&)` after every replacement of the text; ends with the subscription or the
    // input.
    virtual gui::Subscription on_change(std::function<void(gui::App&)> on_change,
                                        gui::App& app) = 0;
};

// Replaces how lists make their query input (tests install one): an application global.
struct QueryInputFactory {
    std::function<std::shared_ptr<QueryInput>(const std::string& placeholder, gui::Window&,
                                              gui::App&)>
        make;
};

// A new query input: from the installed factory, else a single-line text input.
std::shared_ptr<QueryInput> make_query_input(const std::string& placeholder, gui::Window& window,
                                             gui::App& app);

}  // namespace zephrin::components::list
