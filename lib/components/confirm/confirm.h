#pragma once

// Confirm: the small modal dialog that asks the user to confirm one action before it runs. Its
// owner creates it with the texts, an optional mark and the confirming button's label and action,
// and opens it in its popup host as a modal popup:
//
//   auto dialog = app.new_entity<confirm::Confirm>([&](gui::Context<confirm::Confirm>& cx) {
//       return confirm::Confirm(cx, "Reset limits now?", std::nullopt, std::nullopt, "Reset",
//                               [](gui::Window& w, gui::App& app) { ... });
//   });
//   host.update(app, [&](popup::PopupHost& h, auto& hcx) {
//       h.open(dialog, {popup::AnchorKind::Modal}, window, hcx);
//   });
//
// Every way out (Escape, "Cancel", the confirming button, a press outside the card) emits
// gui::DismissEvent; only the confirming button runs the action, once per click, after emitting.

#include <functional>
#include <optional>
#include <string>

#include "components/ui/mark.h"
#include "gui/app/app.h"
#include "gui/element/element.h"
#include "gui/input/focus_handle.h"

namespace gui {
struct KeyDownEvent;
class KeyPropagation;
}  // namespace gui

namespace zephrin::confirm {

using ConfirmAction = std::function<void(gui::Window&, gui::App&)>;

// The dialog card this one and other small modal dialogs share: `content` in the panel with its
// top bands, `width_rem` wide, centred over the modal backdrop (a press there calls `dismiss`),
// holding `focus` and its `keys`. The card's element id is `id` + "-card".
gui::AnyElement dialog_frame(
    std::string id, float width_rem, gui::AnyElement content, const gui::FocusHandle& focus,
    std::function<void(gui::Window&, gui::App&)> dismiss,
    std::function<void(const gui::KeyDownEvent&, gui::KeyPropagation&, gui::Window&, gui::App&)>
        keys,
    gui::Window& window);

class Confirm {
public:
    Confirm(gui::Context<Confirm>& cx, std::string title, std::optional<std::string> message,
            std::optional<ui::Mark> icon, std::string confirm_label, ConfirmAction on_confirm);

    const std::string& title() const { return title_; }
    const std::optional<std::string>& message() const { return message_; }
    const gui::FocusHandle& focus_handle() const { return focus_handle_; }

    gui::AnyElement render(gui::Window& window, gui::Context<Confirm>& cx);

private:
    std::string title_;
    std::optional<std::string> message_;
    std::optional<ui::Mark> icon_;
    gui::FocusHandle focus_handle_;
    std::string confirm_label_;
    std::shared_ptr<const ConfirmAction> on_confirm_;
};

}  // namespace zephrin::confirm
