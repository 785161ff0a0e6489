/*
 * Turns a git failure into interface elements: an inline strip or centred block, a modal that can
 * offer one recovery, and a modal with git's raw output. Both the inline notice and the failure
 * modal lead to the output modal through a weak handle to the popup host, which is upgraded only
 * when the button is pressed. Buttons and keys close a dialog by having it emit a dismiss event,
 * while running a recovery closes it through the host first. The output modal's keystroke watch is
 * set up after the host has opened it, because the watch compares the host's content with the
 * dialog.
 */
#include "git_feedback/git_feedback.h"

#include <algorithm>

#include "agent/child_process.h"
#include "components/confirm/confirm.h"
#include "components/input/input.h"
#include "components/spinner.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "git_feedback/text_style_scope.h"
#include "gui/app/dismiss_event.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/executor/task.h"
#include "gui/window/window.h"

namespace zephrin::git_feedback {
namespace {

constexpr const char* kAlertIcon = "icons/alert-fill.svg";

// True for Enter alone: Shift+Enter or Ctrl+Enter gives false, so the dialogs' key handlers let
// those combinations pass on.
bool plain_enter(const gui::KeyDownEvent& e) {
    const auto& m = e.keystroke.modifiers;
    return e.keystroke.key == "enter" && !m.control && !m.alt && !m.shift && !m.platform &&
           !m.function;
}

// Handlers capture a weak handle and come through here, so a button or key closure does not itself
// keep its dialog alive. The result of the update is dropped, so callers are not told whether the
// event went out.
template <typename V>
void emit_dismiss(const gui::WeakEntity<V>& weak, gui::App& app) {
    (void)weak.update(app, [](V&, gui::Context<V>& cx) { cx.emit(gui::DismissEvent{}); });
}

// Height, padding and text size are in rems and come from the caller, which lets the two notice
// layouts share one button. The click function is moved into the handler and outlives this call.
gui::AnyElement text_button(std::string id, std::string label, float height_rem, float pad_rem,
                            float text_rem, std::function<void(gui::Window&, gui::App&)> click,
                            gui::Window& window, gui::App& app) {
    return ui::ghost_button(std::move(id))
        .label(std::move(label))
        .style([=](gui::Div d) {
            return std::move(d)
                .h(gui::rems(height_rem))
                .p_x(gui::rems(pad_rem))
                .text_size(gui::abs_rems(text_rem))
                .text_color(gui::rgb(role::muted_text));
        })
        .on_click([click = std::move(click)](const gui::ClickEvent&, gui::Window& w, gui::App& a) {
            // Stopped before the action runs, so a click on the button does not also count as a
            // click on whatever surrounds the notice.
            w.stop_propagation();
            click(w, a);
        })
        .render(window, app);
}

// Returns the bare column rather than a finished element, so each dialog can nest it in its own
// content above the footer.
gui::Div title_and_message(const std::string& title, const std::string& message) {
    return gui::div()
        .flex_col()
        .child(gui::div()
                   .text_size(gui::abs_rems(0.9375f))
                   .font_weight(gui::FontWeight::Semibold)
                   .line_height(gui::rems(1.25f))
                   .text_color(gui::rgb(role::bright_text))
                   .child(title))
        .child(gui::div()
                   .mt(gui::rems(0.375f))
                   .text_size(gui::abs_rems(0.8125f))
                   .line_height(gui::fraction(1.5f))
                   .text_color(gui::rgb(role::soft_text))
                   .child(message));
}

}  // namespace

// Callable only on a temporary or a moved notice, since owners build a fresh one per render. The
// button closures still copy the host, failure and callbacks: they outlive the notice, and the
// title and message are read again further down.
gui::AnyElement Notice::render(gui::Window& window, gui::App& app) && {
    std::vector<gui::AnyElement> buttons;
    // The full layout gets larger buttons, 1.5 rem high with 0.8125 rem text, against 1.25 rem and
    // 0.71875 rem in the strip.
    const float height = full ? 1.5f : 1.25f;
    const float pad = full ? 0.625f : 0.3125f;
    const float text = full ? 0.8125f : 0.71875f;
    // Offered even when git printed nothing; the output dialog then shows its "no output" line
    // instead of a text box.
    buttons.push_back(text_button(
        "git-failure-details", "Details", height, pad, text,
        [host = host, failure = failure](gui::Window& w, gui::App& a) {
            show_git_output(host, failure, w, a);
        },
        window, app));
    // Only the pointer is tested, so a callback that is set must hold a callable function: calling
    // an empty std::function throws.
    if (on_retry) {
        buttons.push_back(text_button(
            "git-failure-retry", "Retry", height, pad, text,
            [retry = on_retry](gui::Window& w, gui::App& a) { (*retry)(w, a); }, window, app));
    }
    // The full layout is the only one that shows the title. It does not look at the dismiss
    // callback or at the kind of failure, so setting those changes nothing here.
    if (full) {
        auto row = gui::div().flex_row().items_center().mt(gui::rems(0.25f));
        // The elements are moved out, which leaves the vector spent. That is fine because each
        // layout has its own loop and only one of them runs.
        for (auto& b : buttons)
            row = std::move(row).child(std::move(b));
        return gui::div()
            .id(id)
            .flex_1()
            .min_h(gui::px(0))
            .flex_col()
            .items_center()
            .justify_center()
            .gap(gui::rems(0.375f))
            .p_x(gui::rems(1))
            .child(
                gui::div().text_color(gui::rgb(role::muted_text)).child(ui::icon(kAlertIcon, 14)))
            .child(gui::div()
                       .text_size(gui::abs_rems(0.8125f))
                       .text_color(gui::rgb(role::bright_text))
                       .text_center()
                       .child(failure.title))
            .child(gui::div()
                       .text_size(gui::abs_rems(0.71875f))
                       .text_color(gui::rgb(role::muted_text))
                       .text_center()
                       .child(failure.message))
            .child(std::move(row));
    }
    // The negative margin cancels the 0.3125 rem padding of the first strip button, so the word
    // "Details" starts on the same left edge as the message above it.
    auto row = gui::div().flex_row().items_center().ml(gui::rems(-0.3125f));
    for (auto& b : buttons)
        row = std::move(row).child(std::move(b));
    // A cancelled operation gets a muted icon instead of the danger colour; text and buttons stay
    // the same.
    const bool cancelled = failure.kind == git::GitFailureKind::Cancelled;
    auto notice = gui::div()
                      .id(id)
                      .flex_row()
                      .flex_shrink(0)
                      .items_start()
                      .gap(gui::rems(0.375f))
                      .pr(gui::rems(0.375f))
                      .pb(gui::rems(0.375f))
                      .pl(gui::rems(0.75f))
                      .child(gui::div()
                                 .w(gui::px(14))
                                 .h(gui::px(14))
                                 .flex_none()
                                 .mt(gui::rems(0.125f))
                                 .text_color(gui::rgb(cancelled ? role::muted_text : role::danger))
                                 .child(ui::icon(kAlertIcon, 12)))
                      .child(gui::div()
                                 .flex_1()
                                 .min_w(gui::px(0))
                                 .flex_col()
                                 .child(gui::div()
                                            .text_size(gui::abs_rems(0.71875f))
                                            .text_color(gui::rgb(role::bright_text))
                                            .child(failure.message))
                                 .child(std::move(row)));
    // Added last, as the third item of the row, so it sits to the right of the text column, which
    // takes the free width.
    if (on_dismiss) {
        notice = std::move(notice).child(
            ui::ghost_button("git-failure-dismiss")
                .child(ui::icon("icons/close-line.svg", 12))
                .style([](gui::Div d) {
                    // Zero padding, so the 12-sized icon fits inside the fixed 1.125 rem square.
                    return std::move(d).w(gui::rems(1.125f)).h(gui::rems(1.125f)).p(gui::px(0));
                })
                .on_click(
                    [dismiss = on_dismiss](const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                        w.stop_propagation();
                        (*dismiss)(w, a);
                    })
                .render(window, app));
    }
    return notice;
}

void show_git_output(const gui::WeakEntity<popup::PopupHost>& host, const git::GitFailure& failure,
                     gui::Window& window, gui::App& app) {
    // With the host gone there is nowhere to show the output, so the call ends before a dialog is
    // created.
    auto strong = host.upgrade();
    if (!strong)
        return;
    // The dialog takes its own title, message and converted output before the host is dismissed
    // below, so it no longer needs the caller's failure. What it shows and copies is the result of
    // the UTF-8 conversion, not the raw output.
    auto dialog = app.new_entity<OutputDialog>([&](gui::Context<OutputDialog>& cx) {
        return OutputDialog(window, cx, failure.title, failure.message,
                            agent::utf8_lossy(failure.output));
    });
    strong->update(app, [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
        // Dismissing has to come first: after the open it would hit the new dialog. When the
        // failure dialog's "Show Output" led here, that dialog is what gets replaced.
        h.dismiss(hcx);
        h.open(dialog, {popup::AnchorKind::Modal}, window, hcx);
    });
    // Done after the open, when the dialog has become the host's content, which the watch checks
    // before it closes anything.
    dialog.update(app, [&](OutputDialog& d, gui::Context<OutputDialog>& dcx) {
        d.close_on_shortcuts_elsewhere(window, host, dcx);
    });
}

// The focus handle is created once here and kept, so every render passes the frame the same one.
// The host is held weakly, so the dialog does not keep alive the host that shows it.
FailureDialog::FailureDialog(gui::Context<FailureDialog>& cx, git::GitFailure failure,
                             gui::WeakEntity<popup::PopupHost> host,
                             std::optional<Recovery> recovery)
    : failure_(std::move(failure)),
      focus_(gui::focus_registry(cx.app()).create()),
      host_(std::move(host)),
      recovery_(std::move(recovery)) {}

void FailureDialog::recover(gui::Window& window, gui::Context<FailureDialog>& cx) {
    // Without a recovery Enter lands here too and simply closes the dialog, the same as its
    // "Close" button.
    if (!recovery_) {
        cx.emit(gui::DismissEvent{});
        return;
    }
    // A copy of the shared pointer, because closing the dialog may release it together with its
    // recovery. The local copy keeps the function alive until it has run.
    Callback action = recovery_->action;
    // If the host is gone, the recovery is not run either.
    auto host = host_.upgrade();
    if (!host)
        return;
    // Closing comes before the action, so a popup that the action opens in the same host is not
    // closed by this step.
    host->update(cx.app(), [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
        h.close(window, hcx);
    });
    // Both the pointer and the function inside it are tested, so a recovery with no action only
    // closes the dialog.
    if (action && *action)
        (*action)(window, cx.app());
}

gui::AnyElement FailureDialog::render(gui::Window& window, gui::Context<FailureDialog>& cx) {
    auto weak = cx.weak_entity();
    gui::App& app = cx.app();
    // The closure owns copies of the host handle and failure and does not go back to this dialog,
    // which showing the output dismisses.
    auto show_output = ui::dialog_text_button("git-failure-output", "Show Output")
                           .on_click([host = host_, failure = failure_](
                                         const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                               show_git_output(host, failure, w, a);
                           })
                           .render(window, app);
    auto footer = gui::div()
                      .flex_row()
                      .items_center()
                      .gap(gui::rems(0.5f))
                      .mt(gui::rems(1.375f))
                      .child(std::move(show_output))
                      .child(gui::div().flex_grow());
    // With a recovery this button reads "Cancel" and is secondary, leaving the primary look to the
    // recovery button. Without one it reads "Close" and is primary. Either way, plain Enter does
    // what the primary button does.
    footer = std::move(footer).child(
        ui::dialog_button("git-failure-close", recovery_ ? "Cancel" : "Close",
                          recovery_ ? ui::DialogButton::Secondary : ui::DialogButton::Primary)
            .on_click([weak](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                emit_dismiss(weak, a);
            })
            .render(window, app));
    if (recovery_) {
        footer = std::move(footer).child(
            ui::dialog_button("git-failure-recover", recovery_->label, ui::DialogButton::Primary)
                .on_click([weak](const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                    (void)weak.update(a, [&](FailureDialog& d, gui::Context<FailureDialog>& c) {
                        d.recover(w, c);
                    });
                })
                .render(window, app));
    }
    auto content = gui::div()
                       .flex_col()
                       .p(gui::rems(1.375f))
                       .child(gui::div()
                                  .mb(gui::rems(0.75f))
                                  .text_color(gui::rgb(role::danger))
                                  .child(ui::icon(kAlertIcon, 18)))
                       .child(title_and_message(failure_.title, failure_.message))
                       .child(std::move(footer));
    return confirm::dialog_frame(
        "git-failure", 25, std::move(content), focus_,
        [weak](gui::Window&, gui::App& a) { emit_dismiss(weak, a); },
        [weak](const gui::KeyDownEvent& e, gui::KeyPropagation& p, gui::Window& w, gui::App& a) {
            // Escape closes without running the recovery, even when there is one. Keys other than
            // Escape and plain Enter are left to propagate.
            if (e.keystroke.key == "escape") {
                p.stop_propagation();
                emit_dismiss(weak, a);
            } else if (plain_enter(e)) {
                p.stop_propagation();
                (void)weak.update(
                    a, [&](FailureDialog& d, gui::Context<FailureDialog>& c) { d.recover(w, c); });
            }
        },
        window);
}

void show_failure_dialog(const gui::Entity<popup::PopupHost>& host, git::GitFailure failure,
                         std::optional<Recovery> recovery, gui::Window& window, gui::App& app) {
    auto dialog = app.new_entity<FailureDialog>([&](gui::Context<FailureDialog>& cx) {
        // Failure and recovery are moved from the enclosing parameters, so neither may be used
        // after this point.
        return FailureDialog(cx, std::move(failure), host.downgrade(), std::move(recovery));
    });
    host.update(app, [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
        // Both dismissals precede the open, since dismissing the host afterwards would take away
        // the new dialog.
        popup::dismiss_overlay(host.id(), hcx.app());
        h.dismiss(hcx);
        h.open(dialog, {popup::AnchorKind::Modal}, window, hcx);
    });
}

OutputDialog::OutputDialog(gui::Window& window, gui::Context<OutputDialog>& cx, std::string title,
                           std::string message, std::string output)
    : title_(std::move(title)),
      message_(std::move(message)),
      output_(std::move(output)),
      focus_(gui::focus_registry(cx.app()).create()) {
    // Empty output leaves the input and its focus handle unset. Rendering dereferences the input
    // after the same emptiness test, so the two conditions have to stay in step.
    if (output_.empty())
        return;
    // The output in an input of its own, so it can be selected, searched by eye and copied in
    // part; 1 to 14 rows as its wrapped lines need, the rest scrolls.
    input_ =
        cx.app().new_entity<components::InputState>([&](gui::Context<components::InputState>& icx) {
            return components::InputState(window, icx)
                .multi_line()
                .auto_grow(1, 14)
                .default_value(output_);
        });
    // Cached so that the focus accessor can return a reference without needing the app to read the
    // input.
    input_focus_ = cx.app().read(*input_).focus_handle();
}

const gui::FocusHandle& OutputDialog::focus_handle() const {
    // Falls back to the dialog's own handle when there was no output and so no input. The
    // reference points into the dialog and is valid only as long as the dialog is.
    return input_focus_ ? *input_focus_ : focus_;
}

void OutputDialog::close_on_shortcuts_elsewhere(gui::Window& window,
                                                gui::WeakEntity<popup::PopupHost> host,
                                                gui::Context<OutputDialog>& cx) {
    // The target handle is copied now, which works because the constructor has already settled
    // whether there is an input. The closure holds host and dialog weakly, so the watch stored in
    // the dialog does not keep the dialog alive.
    keystroke_watch_ = window.observe_keystrokes(
        [self = cx.weak_entity(), host = std::move(host), target = focus_handle()](
            gui::Window& w, gui::App& app, const gui::Keystroke& keystroke) {
            const auto& m = keystroke.modifiers;
            // Shift or Alt alone does not count, so Shift+Tab leaves the dialog open even if the
            // focus moves. Ctrl+C with the focus still in the output also returns here.
            if (!(m.control || m.platform || m.function) || w.contains_focused(target))
                return;
            auto strong_host = host.upgrade();
            auto dialog = self.upgrade();
            if (!strong_host || !dialog)
                return;
            strong_host->update(app, [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
                // The shortcut may itself have put another popup in the host. Comparing ids keeps
                // that one open and dismisses only this dialog.
                if (h.content().id() == dialog->id())
                    h.dismiss(hcx);
            });
        });
}

void OutputDialog::copy_output(gui::Context<OutputDialog>& cx) {
    // Copies the stored output as a whole, whatever part of it is selected in the input.
    ui::copy_text(output_, cx.app());
    // A new task replaces (and so cancels) the one before: "Copied" lasts 2 s from the last copy.
    copy_reset_ =
        cx.spawn([](gui::WeakEntity<OutputDialog> weak, gui::App& app) -> gui::Task<void> {
            // For example, copies at 0 s and 1.5 s bring the label back at 3.5 s, because the
            // second copy replaced the first timer.
            co_await gui::timer(std::chrono::seconds(2));
            (void)weak.update(app, [](OutputDialog& d, gui::Context<OutputDialog>& c) {
                // Whether this task is set is what copied() reports, so clearing it is what turns
                // the label back to "Copy"; the notify then redraws it.
                d.copy_reset_.reset();
                c.notify();
            });
        });
    // Redraws at once, with the task now set, so the button reads "Copied" without waiting for the
    // timer.
    cx.notify();
}

gui::AnyElement OutputDialog::render(gui::Window& window, gui::Context<OutputDialog>& cx) {
    auto weak = cx.weak_entity();
    gui::App& app = cx.app();
    auto content = gui::div()
                       .flex_col()
                       .min_h(gui::px(0))
                       .p(gui::rems(1.375f))
                       .child(title_and_message(title_, message_));
    auto footer = gui::div()
                      .flex_row()
                      .items_center()
                      .gap(gui::rems(0.5f))
                      .mt(gui::rems(1.375f))
                      .child(gui::div().flex_grow());
    if (output_.empty()) {
        content = std::move(content).child(gui::div()
                                               .mt(gui::rems(0.75f))
                                               .text_color(gui::rgb(role::muted_text))
                                               .child(std::string(kNoOutput)));
    } else {
        // One style used twice: for the scope around the input, and again on the input itself, so
        // the two have to agree.
        gui::TextStyleRefinement mono;
        mono.font_family = "Geist Mono";
        mono.font_size = gui::abs_rems(0.75f);
        mono.line_height = gui::fraction(1.5f);
        mono.color = role::bright_text_hsla;
        content = std::move(content).child(
            gui::div()
                .id("git-output-text")
                .mt(gui::rems(0.75f))
                .p(gui::rems(0.625f))
                .rounded(gui::abs_rems(0.375f))
                .bg(gui::rgb(role::raised_surface))
                .child(TextStyleScope(mono, [input = *input_, mono](gui::Window&, gui::App&) {
                    // The input's own size and line give way to the output's.
                    return components::Input(input).style([mono](gui::Style& st) {
                        st.text.font_family = mono.font_family;
                        st.text.font_size = mono.font_size;
                        st.text.line_height = mono.line_height;
                        st.text.color = mono.color;
                    });
                })));
        // Added only when there is output, so a dialog with nothing to copy has just the "Close"
        // button.
        footer = std::move(footer).child(
            ui::dialog_button("git-output-copy", copied() ? "Copied" : "Copy",
                              ui::DialogButton::Secondary)
                .on_click([weak](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                    (void)weak.update(a, [](OutputDialog& d, gui::Context<OutputDialog>& c) {
                        d.copy_output(c);
                    });
                })
                .render(window, app));
    }
    footer = std::move(footer).child(
        ui::dialog_button("git-output-close", "Close", ui::DialogButton::Primary)
            .on_click([weak](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                emit_dismiss(weak, a);
            })
            .render(window, app));
    content = std::move(content).child(std::move(footer));
    // The frame gets the dialog's own focus handle, even when the focus accessor hands out the
    // input's.
    return confirm::dialog_frame(
        "git-output", 35, std::move(content), focus_,
        [weak](gui::Window&, gui::App& a) { emit_dismiss(weak, a); },
        [weak](const gui::KeyDownEvent& e, gui::KeyPropagation& p, gui::Window&, gui::App& a) {
            // There is no recovery here, so Escape and plain Enter both just close the dialog.
            if (e.keystroke.key == "escape" || plain_enter(e)) {
                p.stop_propagation();
                emit_dismiss(weak, a);
            }
        },
        window);
}

}  // namespace zephrin::git_feedback
