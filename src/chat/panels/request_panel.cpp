/*
 * Holds what the user has entered for one agent request and draws it as a panel, either an
 * approval with its details or a list of questions. The constructor creates the inputs and detail
 * views once, and each render reads them again, so text and selections outlast a redraw. Clicks,
 * typing and Enter change the form through `choose` and `answer`; a verdict that passes the checks
 * leaves as an emitted `Answer` event, which the owner of the form subscribes to. Questions,
 * inputs, details and their views are matched by index, so their vectors have to keep the same
 * order.
 */
#include "chat/panels/request_panel.h"

#include <algorithm>

#include "agent/unicode_text.h"
#include "chat/panels/request_paths.h"
#include "components/button/button.h"
#include "components/input/input.h"
#include "components/input/input_state.h"
#include "components/scroll/scrollable.h"
#include "components/text/text_view.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/window/window.h"

namespace zephrin::chat::panels {

using components::InputEvent;
using components::InputState;
using components::button::Button;
using components::button::ButtonCustomColors;
using components::button::ButtonVariant;

namespace {

// The header icon of an approval panel, by the kind of the tool call asked about.
const char* request_icon(const agent::AgentRequest& request) {
    // Questions win over the tool kind: a request that asks something has no icon even when a kind
    // is set. Returning here also keeps the dereference below from reading an empty optional.
    if (!request.questions.empty() || !request.tool_kind)
        return nullptr;
    switch (*request.tool_kind) {
        case agent::ToolKind::Run:
            return "icons/terminal-box-fill.svg";
        case agent::ToolKind::Edit:
            return "icons/pencil-fill.svg";
        case agent::ToolKind::Read:
            return "icons/file-fill.svg";
        case agent::ToolKind::Search:
            return "icons/search-line.svg";
        case agent::ToolKind::Other:
            return nullptr;
    }
    // Reached only if the kind holds a value outside the cases above; the header is then drawn
    // without an icon.
    return nullptr;
}

// The button that gives `verdict`: allowing is the light, primary one.
Button request_button(std::string id, std::string label, Verdict verdict) {
    // One flag picks the whole colour set, so the two verdicts differ in colour only and keep the
    // same height, padding and font.
    const bool primary = verdict == Verdict::Allow;
    const std::uint32_t bg = primary ? role::light_surface : role::request_button;
    ButtonCustomColors colors{
        std::nullopt,
        gui::rgb(disabled_button_background(bg)),
        gui::rgb(bg),
        primary ? gui::rgb(role::ink) : gui::rgb(role::text),
        primary ? gui::rgb(role::white) : gui::rgb(role::request_button_hover),
        gui::rgb(bg)};
    return Button(gui::ElementId(std::move(id)), ButtonVariant::custom(colors),
                  components::ComponentSize::custom_size(gui::abs_rems(1.75f)))
        .label(std::move(label))
        .style([](gui::Div d) {
            return std::move(d)
                .h(gui::rems(1.75f))
                .p_x(gui::rems(0.75f))
                .text_size(gui::abs_rems(0.8125f))
                .font_weight(gui::FontWeight::Medium);
        });
}

gui::AnyElement answer_option_icon_box(bool selected, bool multiple) {
    auto glyph = gui::svg()
                     .path(std::string(answer_option_icon(selected, multiple)))
                     .size(gui::rems(0.875f));
    // Without a selection no colour is set on the glyph here, so only a chosen option gets the
    // bright one.
    if (selected)
        glyph = std::move(glyph).color(gui::rgb(role::bright_text));
    return gui::div()
        .size(gui::px(14))
        .flex_none()
        .mt(gui::rems(0.15625f))
        .flex_row()
        .items_center()
        .justify_center()
        .child(std::move(glyph));
}

gui::AnyElement render_request_dots(std::size_t pending) {
    const RequestDots dots = request_dots(pending);
    auto row = gui::div()
                   .flex_row()
                   .items_center()
                   .h(gui::rems(1.75f))
                   .p_x(gui::rems(0.25f))
                   .gap(gui::rems(0.3125f));
    // `request_dots` decides between the two forms: when it supplies a text, the text stands in
    // for the dots and the loop below is not reached.
    if (!dots.text.empty()) {
        return std::move(row)
            .text_size(gui::abs_rems(0.75f))
            .text_color(gui::rgb(role::muted_text))
            .child(gui::text(dots.text));
    }
    // The first dot is the bright one, the others stand for the requests still to come. With
    // `dots.dots` at 3 the row shows one bright dot followed by two in the later-page colour.
    for (std::size_t i = 0; i < dots.dots; ++i) {
        row = std::move(row).child(
            gui::div()
                .size(gui::rems(0.375f))
                .rounded(gui::abs_rems(0.1875f))
                .bg(i == 0 ? gui::rgb(role::bright_text) : role::later_page_dot));
    }
    return row;
}

}  // namespace

RequestAnswers::RequestAnswers(agent::AgentRequest request,
                               std::optional<std::filesystem::path> project, gui::Window& window,
                               gui::Context<RequestAnswers>& cx)
    : request_(std::move(request)) {
    // `request_` was moved from the parameter in the initializer list, so everything from here on
    // reads the member and not `request`.
    for (std::size_t i = 0; i < request_.questions.size(); ++i) {
        const agent::Question& q = request_.questions[i];
        auto input = cx.app().new_entity<InputState>([&](gui::Context<InputState>& icx) {
            return InputState(window, icx).placeholder(q.placeholder);
        });
        // The handler captures the index and not the input, since the question's entry is only
        // appended below and appending may move the entries. The index stays right because
        // `questions_` only grows here, in the order of the request's questions. Subscribing also
        // has to precede that append, which moves `input` away.
        subscriptions_.push_back(cx.subscribe<InputEvent>(
            input, [i](RequestAnswers& self, const gui::Entity<InputState>&, const InputEvent& e,
                       gui::Context<RequestAnswers>& rcx) {
                if (e.as<InputEvent::Change>()) {
                    // Typing a free answer replaces the chosen options.
                    self.questions_[i].selected.clear();
                    rcx.notify();
                } else if (const auto* enter = e.as<InputEvent::PressEnter>();
                           enter && !enter->secondary) {
                    // Enter with the secondary modifier is left out. Plain Enter tries to submit
                    // the whole form, not just this question; while another question still lacks a
                    // valid answer, `answer` refuses and nothing is emitted.
                    self.answer(Verdict::Allow, rcx);
                }
            }));
        questions_.push_back({{}, std::move(input)});
    }
    // Source text and view state are made once per detail and looked up by the same index when
    // rendering, so a redraw goes on with the existing view state instead of starting a new one.
    for (std::size_t i = 0; i < request_.details.size(); ++i) {
        field_sources_.push_back(detail_source(request_.details[i]));
        field_views_.push_back(cx.app().new_entity<components::text::TextViewState>(
            [](gui::Context<components::text::TextViewState>&) {
                return components::text::TextViewState();
            }));
    }
    const bool paths = std::any_of(request_.details.begin(), request_.details.end(),
                                   [](const agent::RequestDetail& d) { return names_path(d); });
    // The check needs both a folder to compare with and at least one detail that names a path.
    // Otherwise `field_outside_` stays empty, which the approval panel draws as no warning at all.
    if (!project || !paths)
        return;
    // The task takes its own copy of the details, so the check does not read the form while that
    // may change or go away. Keeping it in `paths_task_` ties the pending check to the form.
    paths_task_.emplace(cx.spawn([details = request_.details, project = std::move(*project)](
                                     gui::WeakEntity<RequestAnswers> weak,
                                     gui::App& app) -> gui::Task<void> {
        // The comparison runs as a background task, so the panel can be drawn and answered before
        // the result is in.
        auto checking =
            app.background_spawn([details, project] { return details_outside(details, project); });
        // The form may be gone by the time the result arrives, for example because the request was
        // answered meanwhile. That is why the result is delivered through the weak handle and the
        // outcome of the update is ignored.
        std::vector<std::optional<std::string>> outside = co_await std::move(checking);
        (void)weak.update(app, [&](RequestAnswers& a, gui::Context<RequestAnswers>& acx) {
            // The results line up with the request's details by index: entry 1 belongs to detail
            // 1, and an empty entry means there is nothing to say about it.
            a.field_outside_ = std::move(outside);
            a.paths_task_.reset();
            // Needed because the panel was probably drawn already without the warnings; the
            // notification brings the render that shows them.
            acx.notify();
        });
    }));
}

void RequestAnswers::set_pending(std::size_t pending, gui::Context<RequestAnswers>& cx) {
    // The count is handed to each form after every agent event, so an unchanged value must not
    // cause a redraw.
    if (pending == pending_)
        return;
    pending_ = pending;
    cx.notify();
}

std::vector<QuestionAnswerState> RequestAnswers::states(const gui::App& app) const {
    std::vector<QuestionAnswerState> out;
    out.reserve(questions_.size());
    // The typed text lives only in the input entity and is read at the moment of the call. The
    // result is a snapshot in question order; a caller that needs later edits has to call again.
    for (const auto& q : questions_)
        out.push_back({q.selected, app.read(q.input).text_string()});
    return out;
}

void RequestAnswers::choose(std::size_t question, const std::string& value,
                            gui::Context<RequestAnswers>& cx) {
    // The index comes from a click handler of an earlier render. It is checked against both
    // vectors, because the selection is taken from one and the `multiple` flag from the other.
    if (question >= questions_.size() || question >= request_.questions.size())
        return;
    // `value` has to be the option's label exactly as the agent sent it, since the render compares
    // the selection with that label to mark the chosen rows.
    choose_answer_option(questions_[question].selected, value,
                         request_.questions[question].multiple);
    cx.notify();
}

bool RequestAnswers::answer(Verdict verdict, gui::Context<RequestAnswers>& cx) {
    const bool allow = verdict == Verdict::Allow;
    const auto answer_states = states(cx.app());
    // Only allowing needs valid answers; a denial goes through with questions left open. On
    // refusal the return value is false and the form stays as it was.
    if (allow && !request_answers_valid(request_, answer_states))
        return false;
    // The form does not remove or lock itself after this. It goes when its request leaves the
    // pending list, and whether the answer is passed on to the agent is decided by the subscriber.
    cx.emit(Answer{request_.id, allow, request_answer_map(request_, answer_states)});
    return true;
}

gui::AnyElement RequestAnswers::render_buttons(bool valid, gui::Window& window,
                                               gui::Context<RequestAnswers>& cx) {
    // The click handlers hold a weak handle, so a button that outlives its form neither keeps the
    // form alive nor acts on it; the update then simply fails.
    auto weak = cx.weak_entity();
    auto row = gui::div().flex_row().items_center().gap(gui::rems(0.5f)).flex_none();
    // The count includes the request on display, so dots appear from two upwards; a single pending
    // request gets the buttons alone.
    if (pending_ >= 2)
        row = std::move(row).child(render_request_dots(pending_));
    const bool questions = !request_.questions.empty();
    // The empty growing element takes the free width, which keeps the dots at the left and both
    // buttons at the right.
    return std::move(row)
        .child(gui::div().flex_1())
        .child(request_button("chat-deny", "Deny", Verdict::Deny)
                   .on_click([weak](const gui::ClickEvent&, gui::Window&, gui::App& app) {
                       (void)weak.update(app,
                                         [](RequestAnswers& a, gui::Context<RequestAnswers>& acx) {
                                             // The result is not needed here: a denial is not
                                             // checked against the questions, so it is always
                                             // emitted.
                                             a.answer(Verdict::Deny, acx);
                                         });
                   })
                   .render(window, cx.app()))
        .child(request_button("chat-allow", questions ? "Submit" : "Allow", Verdict::Allow)
                   .disabled(!valid)
                   .on_click([weak](const gui::ClickEvent&, gui::Window&, gui::App& app) {
                       (void)weak.update(app,
                                         [](RequestAnswers& a, gui::Context<RequestAnswers>& acx) {
                                             a.answer(Verdict::Allow, acx);
                                         });
                   })
                   .render(window, cx.app()));
}

gui::AnyElement RequestAnswers::render_approval(gui::Window& window,
                                                gui::Context<RequestAnswers>& cx) {
    ui::Panel panel = ui::ui_panel_base();
    auto header = gui::div().flex_row().items_center().gap(gui::rems(0.5625f));
    // A null path leaves the icon box out altogether, so the title starts at the left edge without
    // a gap.
    if (const char* path = request_icon(request_)) {
        header = std::move(header).child(gui::div()
                                             .size(gui::px(14))
                                             .flex_none()
                                             .flex_row()
                                             .items_center()
                                             .justify_center()
                                             .child(gui::svg()
                                                        .path(path)
                                                        .size(gui::rems(0.9375f))
                                                        .color(gui::rgb(role::muted_text))));
    }
    header = std::move(header).child(gui::div()
                                         .text_size(gui::abs_rems(0.84375f))
                                         .font_weight(gui::FontWeight::Medium)
                                         .text_color(gui::rgb(role::bright_text))
                                         .child(gui::text(request_title_text(request_.kind))));
    panel.base =
        std::move(panel.base).p(gui::rems(0.875f)).gap(gui::rems(0.625f)).child(std::move(header));
    if (!request_.details.empty()) {
        // The height limit makes long details scroll inside their own box, so the header and the
        // buttons keep their place. The request id in the element id keeps the box of one request
        // apart from that of the next.
        auto details = gui::div()
                           .id(gui::ElementId("request-details-" + request_.id))
                           .flex_col()
                           .gap(gui::rems(0.625f))
                           .max_h(gui::rems(15))
                           .overflow_y_scroll();
        components::text::RenderContext text_context;
        for (std::size_t i = 0; i < request_.details.size(); ++i) {
            const agent::RequestDetail& field = request_.details[i];
            auto column = gui::div().flex_col().gap(gui::rems(0.1875f)).min_w(gui::px(0));
            // A detail labelled exactly "Command" is shown without its label, as is one with an
            // empty label; the text itself is drawn either way.
            if (!field.label.empty() && field.label != "Command") {
                column = std::move(column).child(gui::div()
                                                     .text_size(gui::abs_rems(0.75f))
                                                     .text_color(gui::rgb(role::muted_text))
                                                     .child(gui::text(detail_label(field.label))));
            }
            // The size test matters: until the path check has finished, and for good when none was
            // started, `field_outside_` is empty while the details are not.
            if (i < field_outside_.size() && field_outside_[i]) {
                column = std::move(column).child(
                    gui::div()
                        .id(gui::ElementId("approval-field-outside-" + request_.id + "-" +
                                           std::to_string(i)))
                        .text_size(gui::abs_rems(0.75f))
                        .text_color(gui::rgb(role::danger))
                        .child(gui::text(*field_outside_[i])));
            }
            // The index in the id separates several fields of one request, and the zero minimum
            // width lets long text shrink with the column instead of widening the panel.
            column = std::move(column).child(
                gui::div()
                    .id(gui::ElementId("approval-field-" + request_.id + "-" + std::to_string(i)))
                    .min_w(gui::px(0))
                    .text_color(gui::rgb(role::bright_text))
                    .child(components::text::text_view(field_views_[i], field_sources_[i],
                                                       text_context, window, cx.app())));
            details = std::move(details).child(std::move(column));
        }
        panel.base = std::move(panel.base).child(std::move(details));
    }
    // An approval has no questions to fill in, so its Allow button is enabled from the start.
    panel.base = std::move(panel.base).child(render_buttons(true, window, cx));
    return std::move(panel).render();
}

gui::AnyElement RequestAnswers::render_questions(gui::Window& window,
                                                 gui::Context<RequestAnswers>& cx) {
    auto weak = cx.weak_entity();
    // One snapshot serves the whole render: the marked rows, the error lines and the state of the
    // submit button all come from it and cannot disagree.
    const auto answer_states = states(cx.app());
    // The zero minimum height lets the list shrink below its content in a low window, and the
    // maximum caps it in a tall one; in both cases the rest is reached by scrolling. `scroll_` is
    // a member, so the position survives a redraw.
    auto list = gui::div()
                    .id(gui::ElementId("request-questions-" + request_.id))
                    .flex_col()
                    .gap(gui::rems(0.75f))
                    .min_h(gui::px(0))
                    .max_h(gui::rems(23.75f))
                    .overflow_y_scroll()
                    .track_scroll(scroll_);
    if (shows_request_message(request_)) {
        list = std::move(list).child(gui::div()
                                         .p_x(gui::rems(0.375f))
                                         .text_color(gui::rgb(role::bright_text))
                                         .child(gui::text(sanitize_title(request_.kind.text))));
    }
    // The constructor adds one entry per question, so both sizes are normally equal. The smaller
    // one bounds every index below, including that into `answer_states`, which has the length of
    // `questions_`.
    const std::size_t n = std::min(request_.questions.size(), questions_.size());
    for (std::size_t i = 0; i < n; ++i) {
        const agent::Question& q = request_.questions[i];
        const QuestionAnswerState& state = answer_states[i];
        auto block = gui::div().flex_col().flex_none();
        block = std::move(block).child(gui::div()
                                           .p_x(gui::rems(0.375f))
                                           .pb(gui::rems(0.25f))
                                           .text_color(gui::rgb(role::bright_text))
                                           .child(gui::text(sanitize_title(q.title))));
        if (q.description && !q.description->empty()) {
            block = std::move(block).child(gui::div()
                                               .p_x(gui::rems(0.375f))
                                               .pb(gui::rems(0.25f))
                                               .child(gui::text(description_text(*q.description))));
        }
        for (std::size_t j = 0; j < q.options.size(); ++j) {
            const agent::QuestionOption& option = q.options[j];
            // The comparison uses the raw label, the same string the click handler hands to
            // `choose`. Options of one question with equal labels are therefore marked together.
            const bool selected = std::find(state.selected.begin(), state.selected.end(),
                                            option.label) != state.selected.end();
            // The label is shown cleaned; the chosen value stays the agent's own.
            auto text_column = gui::div()
                                   .flex_1()
                                   .min_w(gui::px(0))
                                   .flex_col()
                                   .child(gui::text(sanitize_title(option.label)));
            if (!option.description.empty()) {
                text_column =
                    std::move(text_column)
                        .child(gui::div()
                                   .text_color(gui::rgb(role::muted_text))
                                   .child(gui::text(description_text(option.description))));
            }
            auto row =
                gui::div()
                    .id(gui::ElementId("answer-option", static_cast<int64_t>(i * 100 + j)))
                    .w_full()
                    .min_h(gui::rems(1.625f))
                    .p_y(gui::rems(0.21875f))
                    .p_x(gui::rems(0.375f))
                    .rounded(gui::abs_rems(0.375f))
                    .flex_row()
                    .items_start()
                    .gap(gui::rems(0.5f))
                    .cursor_pointer()
                    .text_color(selected ? gui::rgb(role::bright_text) : gui::rgb(role::text))
                    .when(
                        selected,
                        [](gui::Div d) { return std::move(d).bg(gui::rgba(role::selected_fill)); })
                    .when(!selected,
                          [](gui::Div d) {
                              return std::move(d).hover([](gui::Style& s) {
                                  s.background = gui::rgba(role::hover_fill);
                              });
                          })
                    .on_click([weak, i, value = option.label](const gui::ClickEvent&, gui::Window&,
                                                              gui::App& app) {
                        (void)weak.update(
                            app, [&](RequestAnswers& a, gui::Context<RequestAnswers>& acx) {
                                a.choose(i, value, acx);
                            });
                    })
                    .child(answer_option_icon_box(selected, q.multiple))
                    .child(std::move(text_column));
            block = std::move(block).child(std::move(row));
        }
        // A question without options gets the text row even if `custom` is not set, as there would
        // otherwise be no way to answer it.
        if (q.custom || q.options.empty()) {
            // The row counts as chosen by what was typed and selected, not by focus. Typing clears
            // the options, so the mark moves from the option rows to this one.
            const bool chosen = free_answer_chosen(state.selected, state.free_text);
            auto input = questions_[i].input;
            block = std::move(block).child(
                gui::div()
                    .id(gui::ElementId("answer-other", static_cast<int64_t>(i)))
                    .w_full()
                    .min_h(gui::rems(1.625f))
                    .p_x(gui::rems(0.375f))
                    .flex_row()
                    .items_center()
                    .gap(gui::rems(0.5f))
                    .rounded(gui::abs_rems(0.375f))
                    .cursor(gui::CursorStyle::IBeam)
                    .when(
                        chosen,
                        [](gui::Div d) { return std::move(d).bg(gui::rgba(role::selected_fill)); })
                    .when(!chosen,
                          [](gui::Div d) {
                              return std::move(d).hover([](gui::Style& s) {
                                  s.background = gui::rgba(role::hover_fill);
                              });
                          })
                    .on_click([input](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                        input.update(app, [&](InputState& s, gui::Context<InputState>& icx) {
                            s.focus(w, icx);
                        });
                    })
                    .child(answer_option_icon_box(chosen, false))
                    .child(gui::div()
                               .flex_1()
                               .min_w(gui::px(0))
                               .h(gui::rems(1.25f))
                               .text_size(gui::abs_rems(0.8125f))
                               .text_color(gui::rgb(role::bright_text))
                               .child(components::Input(input)
                                          .bordered(false)
                                          .focus_bordered(false)
                                          .appearance(false))));
        }
        // The error stands below its own question, so in a long list the user sees which one holds
        // back the submit button.
        if (auto error = question_error(q, state)) {
            block = std::move(block).child(gui::div()
                                               .p_x(gui::rems(0.375f))
                                               .text_color(gui::rgb(role::danger))
                                               .child(gui::text(*error)));
        }
        list = std::move(list).child(std::move(block));
    }
    ui::Panel panel = ui::ui_panel_base();
    panel.base =
        std::move(panel.base)
            .p(gui::rems(1))
            .gap(gui::rems(1))
            .min_h(gui::px(0))
            .child(gui::div()
                       .relative()
                       .flex_col()
                       .min_h(gui::px(0))
                       .text_size(gui::abs_rems(0.8125f))
                       .child(std::move(list))
                       .child(components::scroll::scrollbar_layer(
                           gui::ElementId("request-scrollbar-" + request_.id),
                           std::make_shared<components::scroll::PlainScrollSource>(scroll_))))
            .child(render_buttons(request_answers_valid(request_, answer_states), window, cx));
    return std::move(panel).render();
}

gui::AnyElement RequestAnswers::render(gui::Window& window, gui::Context<RequestAnswers>& cx) {
    // The same test picks the button label and suppresses the icon, so a request with even one
    // question is treated as a question form throughout, and its details are not drawn.
    if (request_.questions.empty())
        return render_approval(window, cx);
    return render_questions(window, cx);
}

}  // namespace zephrin::chat::panels
