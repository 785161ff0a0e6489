/*
 * Draws the message card of a chat and turns keys, clicks and pastes into events; it does not send
 * messages itself. The owner supplies the state through set_props, and the card answers with
 * events such as Submit, Cancel or OpenChooser. Keys are caught before the text input sees them
 * and offered to the completion list, then to the slash list, before they submit or go on to the
 * input. The input, completions and thumbnails are entities of their own, whose changes are
 * observed to redraw the card. Widths measured after one layout decide the form of the next frame.
 */
#include "chat/composer/composer.h"

#include <atomic>
#include <functional>

#include "chat/completion/completions.h"
#include "chat/composer/display_path.h"
#include "chat/composer/image_strip.h"
#include "chat/images/clipboard_images.h"
#include "chat/images/thumbnails.h"
#include "chat/resume/thread_picker.h"
#include "common/visible_name.h"
#include "components/button/button.h"
#include "components/icon.h"
#include "components/input/actions.h"
#include "components/input/input.h"
#include "components/input/input_state.h"
#include "components/theme/colors.h"
#include "components/theme/roles.h"
#include "components/tooltip/tooltip.h"
#include "components/ui/builders.h"
#include "components/ui/comet_indicator.h"
#include "file_search/fuzzy.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/element/view.h"
#include "gui/input/action_registry.h"
#include "gui/input/keymap.h"
#include "gui/window/window.h"
#include "onboarding/tour_callout.h"

namespace zephrin::chat::composer {

using components::InputEvent;
using components::InputState;

namespace {

// Attachment ids are unique in the process, so an id never names a later image by chance.
std::uint64_t next_attachment_id() {
    static std::atomic<std::uint64_t> counter{0};
    // The increment comes first, so the first id handed out is 1.
    return ++counter;
}

// The chat's fixed colours.

const char* harness_logo(agent::Harness harness) {
    switch (harness) {
        case agent::Harness::Codex:
            return "icons/openai.svg";
        case agent::Harness::Claude:
            return "icons/claude-logo.webp";
        case agent::Harness::Pi:
            return "icons/pi-logo.webp";
        case agent::Harness::Orvik:
            return "icons/orvik.svg";
    }
    // Reached when the value is none of the four listed harnesses.
    return "icons/openai.svg";
}

// The size is in absolute pixels and so does not follow the rem size. Without a colour none is set
// on the icon.
gui::AnyElement icon(const char* path, float px, std::optional<gui::Hsla> color = std::nullopt) {
    auto i = components::icon_base().path(path).size(
        components::ComponentSize::custom_size(gui::abs_px(px)));
    if (color)
        i = std::move(i).color(*color);
    return i;
}

// Covers its parent and, after layout, stores whether the parent is narrower than `rems`; a
// change renders the composer again, so the next frame takes the other form.
// Measures its parent after layout; when it crosses `rems` wide, `relayout` re-renders whoever
// draws the parent.
gui::AnyElement width_probe(std::shared_ptr<bool> narrow, float rems,
                            std::function<void(gui::App&)> relayout) {
    return gui::canvas(
               [narrow = std::move(narrow), rems, relayout = std::move(relayout)](
                   gui::Bounds<> bounds, gui::Window& w, gui::App& app) {
                   // The limit is given in rems, so it moves with the zoom: 26.25 rems at a rem of
                   // 16 is 420 px, which makes a parent of 419 px narrow and one of 420 px not.
                   const bool now_narrow = bounds.size.width < rems * w.rem_size();
                   // Acts on a crossing alone. Without this test each layout would ask for another
                   // frame, and the window would never come to rest.
                   if (now_narrow == *narrow)
                       return;
                   *narrow = now_narrow;
                   // Deferred, so the redraw is requested after the current pass and not from
                   // inside it.
                   app.defer(relayout);
               },
               [](gui::Bounds<>, gui::Window&, gui::App&) {})
        .absolute_fill();
}

// Holds the composer weakly, because a deferred call can run after the composer has gone; the
// update then fails and its result is ignored.
std::function<void(gui::App&)> notify_composer(gui::WeakEntity<Composer> weak) {
    return [weak](gui::App& a) {
        (void)weak.update(a, [](Composer&, gui::Context<Composer>& ccx) { ccx.notify(); });
    };
}

// The message grows to this many rows before it scrolls.
constexpr size_t kMaxRows = 8;

}  // namespace

// The completions are built from input_, and members are initialised in the order the class
// declares them, so input_ must stay declared before completions_.
Composer::Composer(gui::Window& window, gui::Context<Composer>& cx, bool completions)
    : input_(cx.app().new_entity<InputState>([&](gui::Context<InputState>& icx) {
          return InputState(window, icx).placeholder("Message").auto_grow(1, kMaxRows);
      })),
      completions_(cx.app().new_entity<completion::Completions>(
          [&](gui::Context<completion::Completions>& ccx) {
              return completion::Completions(input_, completions, ccx);
          })),
      thumbnails_(
          cx.app().new_entity<Thumbnails>([](gui::Context<Thumbnails>&) { return Thumbnails(); })),
      window_id_(window.id()) {
    // The completion list and the thumbnails are drawn through the composer, so a change in either
    // has to mark the composer for a new frame.
    completion_changes_ = cx.observe(
        completions_, [](Composer&, const auto&, gui::Context<Composer>& ccx) { ccx.notify(); });
    thumbnail_changes_ = cx.observe(
        thumbnails_, [](Composer&, const auto&, gui::Context<Composer>& ccx) { ccx.notify(); });
    input_events_ =
        cx.subscribe<InputEvent>(input_, [](Composer& self, const gui::Entity<InputState>&,
                                            const InputEvent& e, gui::Context<Composer>& ccx) {
            // Other input events, such as those that leave the text alone, are of no interest
            // here.
            if (!e.as<InputEvent::Change>())
                return;
            // Typing again brings a dismissed slash list back.
            self.slash_.dismissed = false;
            ccx.emit(Changed{});
            ccx.notify();
        });
}

// The text lives in the input entity and no second copy is kept, so the draft is read from there
// each time.
std::string Composer::draft(const gui::App& app) const {
    return app.read(input_).text_string();
}

// Replaces the text first and then moves the cursor, because the end to move to is that of the new
// text.
void Composer::set_draft(std::string_view text, gui::Window&, gui::Context<Composer>& cx) {
    input_.update(cx.app(), [&](InputState& s, gui::Context<InputState>& icx) {
        s.set_value(text, icx);
        s.move_to(s.text().len(), components::ScrollDirection::Any, icx);
    });
    cx.notify();
}

// Remembers the window as well, since the thread picker's event callbacks receive none and look it
// up through bound_window. While the thread picker is open it gets the focus in place of the
// message input.
void Composer::focus(gui::Window& window, gui::Context<Composer>& cx) {
    window_id_ = window.id();
    if (thread_picker_) {
        thread_picker_->update(cx.app(),
                               [&](resume::ThreadPicker& p, auto&) { p.focus(window, cx.app()); });
        return;
    }
    input_.update(cx.app(),
                  [&](InputState& s, gui::Context<InputState>& icx) { s.focus(window, icx); });
}

// The observation has to be renewed together with the entity; otherwise the card would go on
// listening to the old thumbnails and miss pictures that become ready in the shared ones.
void Composer::share_thumbnails(gui::Entity<Thumbnails> thumbnails, gui::Context<Composer>& cx) {
    thumbnails_ = std::move(thumbnails);
    thumbnail_changes_ = cx.observe(
        thumbnails_, [](Composer&, const auto&, gui::Context<Composer>& ccx) { ccx.notify(); });
}

// Looks at the message input alone. With the focus in the thread picker or the folder chooser's
// field this is false, which also reaches the slash list's gate and hides the tour callouts.
bool Composer::is_focused(gui::Window& window, const gui::App& app) const {
    return app.read(input_).is_focused(window);
}

void Composer::set_props(ComposerProps props, gui::Context<Composer>& cx) {
    // Compares the new props with the old ones, so it must come before the move below. The thread
    // picker hears of a lost connection once, at the change, and not again with each later update
    // that is still disconnected.
    const bool lost = props.disconnected && !props_.disconnected;
    props_ = std::move(props);
    if (lost && thread_picker_)
        thread_picker_->update(
            cx.app(), [](resume::ThreadPicker& p, gui::Context<resume::ThreadPicker>& pcx) {
                p.connection_lost(pcx);
            });
    completions_.update(
        cx.app(), [&](completion::Completions& c, gui::Context<completion::Completions>& ccx) {
            c.update(props_.directory, props_.harness, ccx);
        });
    cx.notify();
}

bool Composer::completion_open(gui::Window& window, const gui::App& app) const {
    const auto& c = app.read(completions_);
    return c.is_visible(window, app);
}

// Gathers what can hold the slash list back and leaves the decision to slash_command_matches.
// Drawing, the menu keys and Enter all ask here, so a key acts on the same list that is drawn.
std::vector<SlashCommand> Composer::slash_matches(gui::Window& window, const gui::App& app) const {
    SlashListGate gate{props_.folder_chooser_open, props_.picker_open || thread_picker_.has_value(),
                       is_focused(window, app), slash_.dismissed};
    return slash_command_matches(draft(app), props_.harness, gate);
}

// Entry i of attachments_ belongs to entry i of attachment_ids_, and each method that changes the
// list keeps both the same length. All images get fresh ids here, so an edit begun on the earlier
// list no longer matches. Unlike attach, this emits no Changed.
void Composer::set_attachments(std::vector<agent::ImageAttachment> images,
                               gui::Context<Composer>& cx) {
    attachments_ = std::move(images);
    attachment_ids_.clear();
    for (std::size_t i = 0; i < attachments_.size(); ++i)
        attachment_ids_.push_back(next_attachment_id());
    notice_.reset();
    cx.notify();
}

// Adds to the end and leaves the ids of earlier images alone, so edits in progress on those still
// find them. An empty list changes nothing, and the notice stays.
void Composer::attach(std::vector<agent::ImageAttachment> images, gui::Context<Composer>& cx) {
    if (images.empty())
        return;
    notice_.reset();
    for (auto& image : images) {
        attachments_.push_back(std::move(image));
        attachment_ids_.push_back(next_attachment_id());
    }
    cx.emit(Changed{});
    cx.notify();
}

// Both lists lose the same position: removing index 1 from the ids 4, 5, 6 leaves 4, 6. The focus
// then returns to the input, so typing can go on after the click. An index past the end is
// ignored.
void Composer::remove_attachment(std::size_t index, gui::Window& window,
                                 gui::Context<Composer>& cx) {
    if (index >= attachments_.size())
        return;
    notice_.reset();
    attachments_.erase(attachments_.begin() + static_cast<std::ptrdiff_t>(index));
    attachment_ids_.erase(attachment_ids_.begin() + static_cast<std::ptrdiff_t>(index));
    cx.emit(Changed{});
    focus(window, cx);
    cx.notify();
}

// The id stays the same after a replacement, so the image can be edited again. Example: an edit
// starts on index 1 with id 5, then image 0 is removed; index 1 now holds another id or nothing,
// and the late result is dropped.
void Composer::replace_attachment(std::size_t index, std::uint64_t id, agent::ImageAttachment image,
                                  gui::Context<Composer>& cx) {
    // The list may have changed while the image was edited: only the same attachment is replaced.
    if (index >= attachments_.size() || attachment_ids_[index] != id)
        return;
    notice_.reset();
    attachments_[index] = std::move(image);
    // The draft keeps the marks as they are drawn.
    cx.emit(Changed{});
    cx.notify();
}

// An empty value takes the notice away. Adding, removing, replacing or resetting attachments
// clears it as well.
void Composer::set_notice(std::optional<std::string> notice, gui::Context<Composer>& cx) {
    notice_ = std::move(notice);
    cx.notify();
}

// The result tells the paste handler whether the clipboard was used up: false means it held no
// images and the text input should have the paste.
bool Composer::paste_images(gui::Context<Composer>& cx) {
    std::vector<agent::ImageAttachment> images = clipboard_images(cx.app());
    if (images.empty())
        return false;
    attach(std::move(images), cx);
    return true;
}

// Drops the subscriptions to an earlier picker first, so that one can no longer close or answer
// for the new one. Subscribing comes before the move into thread_picker_, because it needs the
// handle.
void Composer::open_thread_picker(gui::Entity<resume::ThreadPicker> picker, gui::Window& window,
                                  gui::Context<Composer>& cx) {
    picker_subscriptions_.clear();
    picker_subscriptions_.push_back(cx.subscribe<resume::ThreadPicker::Chosen>(
        picker, [](Composer& c, const auto&, const resume::ThreadPicker::Chosen& e,
                   gui::Context<Composer>& ccx) {
            // Copied before closing, which drops the subscriptions and this composer's hold on the
            // picker while e is still only a reference to the event.
            agent::ChatState chosen = e.state;
            if (gui::Window* w = c.bound_window(ccx.app()))
                c.close_thread_picker(*w, ccx);
            // Emitted even when the window was not found and the picker could not be closed, so
            // the choice is not lost.
            ccx.emit(ResumeChat{std::move(chosen)});
        }));
    picker_subscriptions_.push_back(cx.subscribe<resume::ThreadPicker::Dismissed>(
        picker, [](Composer& c, const auto&, const resume::ThreadPicker::Dismissed&,
                   gui::Context<Composer>& ccx) {
            if (gui::Window* w = c.bound_window(ccx.app()))
                c.close_thread_picker(*w, ccx);
        }));
    thread_picker_ = std::move(picker);
    window_id_ = window.id();
    thread_picker_->update(cx.app(),
                           [&](resume::ThreadPicker& p, auto&) { p.focus(window, cx.app()); });
    cx.notify();
}

void Composer::close_thread_picker(gui::Window& window, gui::Context<Composer>& cx) {
    if (!thread_picker_)
        return;
    picker_subscriptions_.clear();
    // Must come before focus, which would otherwise hand the focus back to the picker being
    // closed.
    thread_picker_.reset();
    focus(window, cx);
    cx.notify();
}

// An empty result means that nothing floats above the card. The thread picker takes the place of
// the list while it is open, whatever the completions report.
std::optional<gui::AnyElement> Composer::render_completions(gui::Pixels max_height,
                                                            gui::Window& window,
                                                            gui::Context<Composer>& cx) {
    if (thread_picker_ || !completion_open(window, cx.app()))
        return std::nullopt;
    return completions_.update(cx.app(), [&](completion::Completions& c, auto& ccx) {
        return c.render_list(max_height, window, ccx);
    });
}

// Gives null when no window has the remembered id, so callers test the result before using it.
gui::Window* Composer::bound_window(gui::App& app) const {
    return gui::find_window(app, window_id_);
}

// Returns whether a list took the key; on false the caller lets the key go on to the input. An
// open completion list comes before the slash list, in the same order of precedence as the drawing
// in render.
bool Composer::menu_key(MenuKey key, gui::Window& window, gui::App& app) {
    if (completion_open(window, app)) {
        completions_.update(
            app, [&](completion::Completions& c, gui::Context<completion::Completions>& ccx) {
                const std::size_t n = c.row_count(app);
                // With nothing highlighted the count starts at row 0, so Down then goes to row 1
                // and Up to the last row.
                const std::size_t current = c.highlighted(app).value_or(0);
                switch (key) {
                    case MenuKey::Up:
                        // The remainder by n needs at least one row. Adding n before subtracting
                        // keeps the unsigned value from wrapping below zero: with 5 rows, Up from
                        // row 0 gives (0 + 5 - 1) % 5 = 4.
                        if (n > 0)
                            c.highlight((current + n - 1) % n, ccx);
                        break;
                    case MenuKey::Down:
                        // Wraps at the other end: with 5 rows, Down from row 4 gives 5 % 5 = 0.
                        if (n > 0)
                            c.highlight((current + 1) % n, ccx);
                        break;
                    // Both keys accept the highlighted completion. The slash list below does get
                    // to tell them apart, since the key is passed on to slash_menu_key.
                    case MenuKey::Complete:
                    case MenuKey::Accept:
                        c.accept(ccx);
                        break;
                    case MenuKey::Dismiss:
                        c.dismiss(ccx);
                        break;
                }
            });
        // Taken even when the list has no rows, so the arrows do not move the cursor in the text
        // while the list is open.
        return true;
    }
    auto matches = slash_matches(window, app);
    if (matches.empty())
        return false;
    // Only the text replacement is acted on here. A command to run comes out of the Enter handler
    // in render, which calls slash_menu_key itself.
    SlashMenuOutcome out = slash_menu_key(slash_, matches, key);
    if (out.replace_text) {
        input_.update(app, [&](InputState& s, gui::Context<InputState>& icx) {
            s.set_value(*out.replace_text, icx);
            s.move_to(s.text().len(), components::ScrollDirection::Any, icx);
            s.focus(window, icx);
        });
    }
    return true;
}

// Undoes the flag set by a press on the card, and redraws only if it was set.
void Composer::release_press(gui::Context<Composer>& cx) {
    if (!pressed_)
        return;
    pressed_ = false;
    cx.notify();
}

void composer_key_bindings(gui::App& app) {
    // A function-local static runs its initialiser once, so the actions are registered a single
    // time however often this function is called.
    static const bool registered = [] {
        gui::register_action<::chat::QueueMessage>();
        gui::register_action<::chat::SteerMessage>();
        return true;
    }();
    (void)registered;
    // The words in the conditions are those that render puts into the card's key context. "busy"
    // is there while a turn runs, so tab and alt-enter queue a message only then and otherwise
    // keep their other bindings, while ctrl-enter works in both states.
    app.default_global<gui::Keymap>().add_bindings({
        gui::KeyBinding("shift-enter", input::Enter(true), "ChatComposer > Input"),
        gui::KeyBinding("shift-enter", input::Enter(true), "MessageEditor > Input"),
        gui::KeyBinding("tab", ::chat::QueueMessage{}, "(ChatComposer && busy) > Input"),
        gui::KeyBinding("alt-enter", ::chat::QueueMessage{}, "(ChatComposer && busy) > Input"),
        gui::KeyBinding("ctrl-enter", ::chat::SteerMessage{}, "ChatComposer > Input"),
    });
}

// Expects at least one match and a draft that is not empty. Hovering moves the same highlight that
// the arrow keys move, so mouse and keyboard share one position.
gui::AnyElement Composer::render_slash_list(const std::vector<SlashCommand>& matches, gui::Window&,
                                            gui::Context<Composer>& cx) {
    // The stored highlight can be left over from a longer list, so the row is worked out again
    // against the present number of matches.
    const std::size_t highlighted = slash_highlight_row(slash_.highlight, matches.size());
    // Drops the leading slash, because the command names are matched without it. substr(1) throws
    // on an empty string, which is why the draft must hold at least one character.
    const auto pattern = file_search::query_atom(draft(cx.app()).substr(1));
    auto weak = cx.weak_entity();
    auto list = gui::div().id("chat-command-list").flex_col().p(gui::rems(0.25f));
    for (std::size_t i = 0; i < matches.size(); ++i) {
        const SlashCommand command = matches[i];
        std::string label = "/" + std::string(slash_command_name(command));
        std::vector<gui::Highlight> highlights;
        for (auto [start, end] :
             file_search::fuzzy_match_positions(pattern, slash_command_name(command))) {
            // Positions are counted in the bare name while the label begins with a slash, so both
            // ends move by one: a match over 0 to 2 of the name colours 1 to 3 of the label.
            gui::TextStyleRefinement style;
            style.color = gui::rgb(role::accent);
            highlights.push_back({start + 1, end + 1, style});
        }
        auto row =
            gui::div()
                .id(gui::ElementId("chat-command", static_cast<int64_t>(i)))
                .flex_row()
                .items_center()
                .h(gui::rems(1.75f))
                .flex_shrink(0)
                .p_x(gui::rems(0.5f))
                .rounded(gui::abs_rems(0.5f))
                .text_size(gui::abs_rems(0.8125f))
                .text_color(gui::rgb(role::text))
                .cursor_pointer()
                .on_hover([weak, i](bool hovered, gui::Window&, gui::App& app) {
                    // Leaving a row changes nothing, so the arrow keys carry on from the row last
                    // hovered.
                    if (!hovered)
                        return;
                    (void)weak.update(app, [&](Composer& c, gui::Context<Composer>& ccx) {
                        // Saves a redraw when the pointer enters the row that is already
                        // highlighted.
                        if (c.slash_.highlight == i)
                            return;
                        c.slash_.highlight = i;
                        ccx.notify();
                    });
                })
                .on_click([weak, command](const gui::ClickEvent&, gui::Window&, gui::App& app) {
                    (void)weak.update(app, [&](Composer&, gui::Context<Composer>& ccx) {
                        // The command goes out as an event; the draft is not changed here.
                        ccx.emit(RunSlashCommand{command});
                    });
                })
                .child(gui::styled_text(std::move(label), std::move(highlights)));
        if (i == highlighted)
            row = std::move(row).bg(gui::rgba(role::hover_fill));
        list = std::move(list).child(std::move(row));
    }
    return gui::div()
        .flex_col()
        .w_full()
        .bg(gui::rgb(role::panel))
        .rounded(gui::abs_rems(1.0f))
        .overflow_hidden()
        .shadow({gui::BoxShadow{role::dialog_shadow, {0, 24}, 64, 0},
                 gui::BoxShadow{role::close_shadow, {0, 2}, 8, 0}})
        .child(std::move(list));
}

// A callout shows for the current step of the tour, in a fresh chat, with no chooser open and the
// focus in the input. Opening a chooser therefore hides it at once.
bool Composer::tour_step_active(std::uint8_t step, gui::Window& window, const gui::App& app) const {
    return props_.tour_step == step && props_.fresh && !props_.open_chooser &&
           is_focused(window, app);
}

gui::AnyElement Composer::render_chips(gui::Window& window, gui::Context<Composer>& cx) {
    auto weak = cx.weak_entity();
    // The index has three uses that must agree: it names the chooser in OpenChooser, it is
    // compared with open_chooser to show the chip as open, and it is the key under which the
    // chip's bounds are stored after layout. 0 is the model and 1 the reasoning level.
    auto segment = [&](int index, gui::AnyElement logo, std::string label, bool accent,
                       bool caret = true) {
        // An empty open_chooser equals no index, so no chip is shown as open.
        bool open = props_.open_chooser == index;
        return gui::div()
            .id(gui::ElementId("chat-picker", static_cast<int64_t>(index)))
            .relative()
            .flex_row()
            .items_center()
            .gap(gui::rems(0.3125f))
            .min_w(gui::rems(4.75f))
            .max_w(gui::rems(index == 0 ? 10.625f : 7.5f))
            .flex_shrink(1)
            .h(gui::rems(1.625f))
            .p_x(gui::rems(0.5f))
            .rounded(gui::abs_rems(0.375f))
            .cursor_pointer()
            .text_size(gui::abs_rems(0.78125f))
            .text_color(accent ? gui::rgb(role::speed) : gui::rgb(role::muted_text))
            .when(open, [](gui::Div d) { return std::move(d).bg(gui::rgba(role::selected_fill)); })
            .hover([](gui::Style& s) { s.background = gui::rgba(role::hover_fill); })
            .on_click([weak, index](const gui::ClickEvent&, gui::Window&, gui::App& app) {
                (void)weak.update(app, [&](Composer&, gui::Context<Composer>& ccx) {
                    ccx.emit(OpenChooser{index});
                });
            })
            .child(std::move(logo))
            .when(!label.empty(),
                  [&](gui::Div d) {
                      return std::move(d).child(gui::div()
                                                    .min_w(gui::px(0))
                                                    .overflow_hidden()
                                                    .whitespace_nowrap()
                                                    .truncate()
                                                    .child(std::move(label)));
                  })
            .when(caret,
                  [](gui::Div d) {
                      return std::move(d).child(
                          icon("icons/down-fill.svg", 12, gui::rgb(role::muted_text)));
                  })
            .child(gui::canvas([cell = chip_bounds_, index](gui::Bounds<> b, gui::Window&,
                                                            gui::App&) { (*cell)[index] = b; },
                               nullptr)
                       .absolute_fill());
    };
    auto row =
        gui::div().flex_1().min_w(gui::px(0)).flex_row().items_center().gap(gui::rems(0.125f));
    // Two of the harness logos are pictures, not glyphs.
    auto model = segment(0, ui::icon(harness_logo(props_.harness), 16), props_.model_label,
                         props_.model_accent);
    // Added as a child of the chip, so the callout is placed relative to it and moves with it.
    if (tour_step_active(onboarding::kTourModelStep, window, cx.app()))
        model = std::move(model).child(onboarding::render_tour_callout(
            onboarding::kTourModelStep, onboarding::TourSide::Below, window));
    row = std::move(row).child(std::move(model));
    // Tested before the label, so while a change is pending the indicator stands in for the old
    // level. It has no label and no caret, but a click still emits OpenChooser for index 1.
    if (props_.reasoning_pending) {
        row = std::move(row).child(
            segment(1,
                    ui::comet_indicator(gui::ElementId("chat-comet", 1), gui::rems(1.25f),
                                        gui::rgb(role::muted_text)),
                    "", false, false));
    } else if (props_.reasoning_label) {
        // Measured by the card's probe in an earlier layout. A card that becomes narrow is drawn
        // once in the wide form before the probe's notification brings the other one.
        const bool narrow = *narrow_;
        // An empty label makes segment leave the text out altogether, and the caret goes with it,
        // so nothing but the icon remains when narrow.
        auto levels = segment(1,
                              icon(props_.reasoning_icon.c_str(), 16,
                                   props_.reasoning_tint ? gui::rgb(*props_.reasoning_tint)
                                                         : gui::rgb(role::muted_text)),
                              narrow ? std::string() : *props_.reasoning_label, false, !narrow);
        // A narrow card keeps the level's icon alone in a box that does not shrink.
        if (narrow)
            levels = std::move(levels)
                         .w(gui::rems(2))
                         .min_w(gui::rems(2))
                         .flex_shrink(0)
                         .justify_center();
        row = std::move(row).child(std::move(levels));
    }
    // Before the chat starts, and whenever the start view shows, the folder chip stands in the
    // start view's row instead: one chip a chat.
    if (props_.fresh || props_.start_view)
        return gui::AnyElement(std::move(row));
    // The chip gets its own redraw callback, because the width it measures is its own and not that
    // of the card.
    return std::move(row).child(render_folder_chip(weak, notify_composer(weak)));
}

// The composer handle and the redraw callback are parameters, since the chip can stand in a view
// other than this card, and it is the view drawing it that must be laid out again. Clicks still go
// to the composer through the weak handle.
gui::AnyElement Composer::render_folder_chip(gui::WeakEntity<Composer> weak,
                                             std::function<void(gui::App&)> relayout) const {
    const bool enabled = props_.folder_enabled;
    // When the last measurement found the chip narrow, the label is empty and the folder icon
    // stands alone.
    const std::string label =
        *folder_narrow_ ? std::string() : common::visible_name(display_path(props_.directory));
    auto row = gui::div()
                   .flex_row()
                   .items_center()
                   .w_full()
                   .flex_shrink(1)
                   .min_w(gui::px(0))
                   .text_size(gui::abs_rems(0.78125f))
                   .gap(gui::rems(0.3125f))
                   .child(ui::icon("icons/folder-fill.svg", 16));
    if (!label.empty()) {
        row = std::move(row).child(gui::div()
                                       .flex_shrink(1)
                                       .min_w(gui::px(0))
                                       .overflow_hidden()
                                       .whitespace_nowrap()
                                       .truncate()
                                       .child(gui::text(label)));
        // The caret hints at a click, so it is left out when the chip is disabled, and it
        // disappears with the label when space is short.
        if (enabled) {
            row = std::move(row).child(
                gui::div()
                    .size(gui::px(14))
                    .flex_none()
                    .flex_row()
                    .items_center()
                    .justify_center()
                    .child(gui::svg().path("icons/down-fill.svg").size(gui::rems(0.75f))));
        }
    }
    auto button = gui::div()
                      .id("chat-folder")
                      .w_full()
                      .max_w(gui::fraction(1))
                      .h(gui::rems(1.625f))
                      .flex_shrink(1)
                      .min_w(gui::px(0))
                      .flex_row()
                      .items_center()
                      .rounded(gui::abs_rems(0.375f))
                      .p_x(gui::rems(0.5f))
                      .text_color(gui::rgb(role::muted_text))
                      .child(std::move(row));
    // The click handler is attached only here, so a disabled chip emits no OpenFolder; it is drawn
    // at half opacity.
    if (enabled) {
        button = std::move(button)
                     .cursor_pointer()
                     .hover([](gui::Style& s) { s.background = gui::rgba(role::selected_fill); })
                     .on_click([weak](const gui::ClickEvent&, gui::Window&, gui::App& app) {
                         (void)weak.update(app, [](Composer&, gui::Context<Composer>& ccx) {
                             ccx.emit(OpenFolder{});
                         });
                     });
    } else {
        button = std::move(button).opacity(0.5f);
    }
    // Measures the outer box, whose width comes from the row and its limits of 2 and 17.5 rems.
    // Measuring something that shrinks with the label could make the two forms alternate for ever.
    // At a rem of 16 the change comes at 5.5 * 16 = 88 px.
    auto measure = width_probe(folder_narrow_, 5.5f, std::move(relayout));
    return gui::div()
        .relative()
        .flex_1()
        .min_w(gui::rems(2))
        .max_w(gui::rems(17.5f))
        .child(std::move(button))
        .child(std::move(measure));
}

gui::AnyElement Composer::render_attachments(gui::Window&, gui::Context<Composer>& cx) {
    auto weak = cx.weak_entity();
    // The edit callback carries a copy of the ids as they were when this frame was drawn.
    // replace_attachment compares that id with the current list, so an edit finished after the
    // list has changed does not overwrite another image.
    return render_image_attachments(
        attachments_,
        [weak](std::size_t index, gui::Window& w, gui::App& app) {
            (void)weak.update(app, [&](Composer& c, gui::Context<Composer>& ccx) {
                c.remove_attachment(index, w, ccx);
            });
        },
        thumbnails_, cx.app(),
        [weak, ids = attachment_ids_](std::size_t index, agent::ImageAttachment image,
                                      gui::App& app) {
            // Checks against the copied ids; the current list is checked again in
            // replace_attachment, as the two can differ in length.
            if (index >= ids.size())
                return;
            (void)weak.update(app, [&](Composer& c, gui::Context<Composer>& ccx) {
                c.replace_attachment(index, ids[index], std::move(image), ccx);
            });
        });
}

// The box is absolute and exactly reserve wide, while the rows that run beneath it leave the same
// width free on their right. Both must use the same value, or text would run under the buttons.
gui::AnyElement Composer::render_controls(float reserve, gui::Window& window,
                                          gui::Context<Composer>& cx) {
    const bool busy = props_.turn.busy();
    auto weak = cx.weak_entity();
    auto send = gui::div()
                    .id("chat-send")
                    .flex_none()
                    .size(gui::rems(1.875f))
                    .rounded(gui::abs_rems(0.5f))
                    .flex_row()
                    .items_center()
                    .justify_center()
                    .bg(busy ? role::busy_send_fill : gui::rgb(role::bright_text))
                    // A chat that cannot send shows it here; a click still asks, so the chat
                    // can say why.
                    .opacity(busy || props_.send_available ? 1.0f : 0.4f)
                    .cursor_pointer()
                    .on_mouse_down(gui::MouseButton::Left,
                                   [](const gui::MouseDownEvent&, gui::Window& w, gui::App&) {
                                       // Keeps the focus in the input.
                                       w.prevent_default();
                                   })
                    .on_click([weak](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                        (void)weak.update(app, [&](Composer& c, gui::Context<Composer>& ccx) {
                            // Reads the turn at the moment of the click. The value used for
                            // drawing may be out of date if the turn ended after the last frame,
                            // and a stop would then be sent in place of a message.
                            if (c.props_.turn.busy()) {
                                ccx.emit(Cancel{});
                            } else {
                                ccx.emit(Submit{Delivery::Now});
                            }
                            // Returns the focus to the message input, or to the thread picker if
                            // that is open.
                            c.focus(w, ccx);
                        });
                    })
                    .child(icon(busy ? "icons/stop-fill.svg" : "icons/arrow-up-fill.svg", 14,
                                gui::rgb(role::window_background)));
    // While a turn runs the button stops it, so a note about sending would not fit and is left
    // off.
    if (!busy && props_.send_note)
        send = std::move(send).tooltip(components::tooltip::text_tooltip(*props_.send_note));

    // They stay at the card's bottom right while the toolbar folds.
    auto controls = gui::div()
                        .absolute()
                        .right(gui::rems(0.5f))
                        .bottom(gui::rems(0.5f))
                        .h(gui::rems(1.875f))
                        .w(gui::px(reserve))
                        .flex_row()
                        .items_center()
                        .justify_end()
                        .gap(gui::px(10));
    // One indicator at most is shown, in this order: the reconnect button, the sign of a running
    // turn, the status dot. The order has to agree with controls_reserve, which is given the same
    // three conditions to find the width.
    if (props_.reconnect_visible) {
        controls = std::move(controls).child(
            components::button::Button("chat-reconnect", components::button::ButtonVariant::ghost(),
                                       components::ComponentSize::medium())
                .icon(components::icon_base().path("icons/refresh-2-line.svg"))
                .label("Reconnect")
                .style([](gui::Div d) { return std::move(d).w(gui::rems(6.5f)); })
                .on_click([weak](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                    (void)weak.update(app, [&](Composer& c, gui::Context<Composer>& ccx) {
                        ccx.emit(Reconnect{});
                        c.focus(w, ccx);
                    });
                })
                .render(window, cx.app()));
    } else if (busy) {
        controls = std::move(controls).child(ui::comet_indicator(
            gui::ElementId("chat-comet", 0), gui::rems(1.25f), gui::rgb(role::muted_text)));
    } else if (props_.status_dot) {
        controls = std::move(controls).child(
            gui::div().size(gui::px(8)).rounded(gui::abs_px(4)).bg(gui::rgb(*props_.status_dot)));
    }
    // Added after the indicator in a row aligned to its end, so the send button keeps its place at
    // the right edge whichever indicator appears.
    controls = std::move(controls).child(std::move(send));
    if (tour_step_active(onboarding::kTourSendStep, window, cx.app()))
        controls = std::move(controls).child(onboarding::render_tour_callout(
            onboarding::kTourSendStep, onboarding::TourSide::Left, window));

    return controls;
}

// Names the model beside the text while the toolbar is folded. It fades out as the toolbar comes
// in: a reveal of 0.25 draws it at an opacity of 0.75. Its right edge stays 4 px clear of the
// controls.
gui::AnyElement Composer::render_inline_chip(float reserve, float reveal) const {
    return gui::div()
        .id("chat-inline-chip")
        .absolute()
        .top(gui::px(0))
        .bottom(gui::px(0))
        .right(gui::px(reserve + 4))
        .max_w(gui::percent(50))
        .flex_row()
        .items_center()
        .gap(gui::rems(0.3125f))
        .opacity(1 - reveal)
        .text_size(gui::abs_rems(0.78125f))
        .text_color(props_.model_accent ? gui::rgb(role::speed) : gui::rgb(role::muted_text))
        .child(ui::icon(harness_logo(props_.harness), 13))
        .child(gui::div()
                   .min_w(gui::px(0))
                   .overflow_hidden()
                   .whitespace_nowrap()
                   .truncate()
                   .child(gui::text(props_.model_label)));
}

// Stands in for the message row while a folder is typed. Escape and Enter are caught before the
// field handles them and are not passed on, so Enter chooses the folder and adds no line break.
gui::AnyElement Composer::render_folder_chooser(const gui::Entity<InputState>& input, float reserve,
                                                gui::Context<Composer>& cx) {
    auto weak = cx.weak_entity();
    return gui::div()
        .id("chat-folder-chooser")
        .w_full()
        .min_h(gui::rems(1.875f))
        .flex_row()
        .items_center()
        .pr(gui::px(reserve))
        .capture_action<input::Escape>([weak](const input::Escape&, gui::Window&, gui::App& app) {
            (void)weak.update(
                app, [](Composer&, gui::Context<Composer>& ccx) { ccx.emit(CloseFolder{}); });
        })
        .capture_action<input::Enter>(
            [weak, input](const input::Enter&, gui::Window&, gui::App& app) {
                // Read at the key press, so the event carries the text as it is then. It is passed
                // on unchanged, even when empty.
                std::string path = app.read(input).text_string();
                (void)weak.update(app, [&](Composer&, gui::Context<Composer>& ccx) {
                    ccx.emit(ChooseFolder{std::move(path)});
                });
            })
        .child(gui::div()
                   .flex_1()
                   .min_w(gui::px(0))
                   .child(components::Input(input).bordered(false).focus_bordered(false).appearance(
                       false)));
}

// Rebuilds the card from the props and the local state on each frame. Two animated values shape
// it: reveal, from 0 for the folded form to 1 for the full toolbar, and folder, which folds the
// toolbar again while a folder is chosen. Above the card stands either the thread picker or the
// slash list, if one is open.
gui::AnyElement Composer::render(gui::Window& window, gui::Context<Composer>& cx) {
    const bool busy = props_.turn.busy();
    // Thumbnails of images no longer attached (and their decodes) go after this frame.
    begin_thumbnail_frame(thumbnails_, window, cx.app());
    // Taken once for the frame and used below to decide on the slash list and to draw it. The key
    // handlers ask again, since the draft may have changed by the time they run.
    const auto matches = slash_matches(window, cx.app());
    auto weak = cx.weak_entity();
    const gui::TimePoint now = cx.app().now();
    // The width of the controls depends on which of them are shown. It is worked out once and then
    // shared by the input row, the inline chip, the folder chooser, the toolbar and the controls.
    const float reserve =
        controls_reserve(props_.reconnect_visible, busy, props_.status_dot.has_value());
    // These are the conditions that decide whether the toolbar is unfolded. reveal_target turns
    // them into a goal, and reveal_ moves towards it over the following frames.
    RevealInputs shown;
    shown.conversation_empty = props_.conversation_empty;
    shown.text_empty = draft(cx.app()).empty();
    shown.reconnect_visible = props_.reconnect_visible;
    shown.attachments = !attachments_.empty();
    shown.folder_chooser_open = props_.folder_chooser_open;
    shown.chooser_open = props_.open_chooser.has_value();
    shown.pressed = pressed_;
    shown.chat_short = props_.chat_short;
    const float reveal = reveal_.update(reveal_target(shown), now);
    // The folder chooser takes the input row's place and folds the toolbar while it opens.
    float folder = 0;
    // Without a transition the value stays 0, and the toolbar follows reveal alone.
    if (props_.folder_transition) {
        folder = components::theme::transition_progress(props_.folder_opening,
                                                        *props_.folder_transition, now);
        // Frames are requested while the transition runs and no longer. Without the request the
        // movement would stop until something else redrew the window.
        if (components::theme::transition_running(*props_.folder_transition, now))
            window.request_animation_frame();
    }
    if (reveal_.animating(now))
        window.request_animation_frame();

    // Lets a menu take a key first; otherwise the key goes on to the input.
    auto menu_action = [weak](MenuKey key) {
        // Generic in the action's type, so one body serves the up, down, complete and dismiss
        // keys; the key to report is fixed when the handler is made.
        return [weak, key](const auto&, gui::ActionPropagation& p, gui::Window& w, gui::App& app) {
            // Stays false when the composer has gone, so the key is then passed on and not
            // swallowed.
            bool taken = false;
            (void)weak.update(app, [&](Composer& c, gui::Context<Composer>& ccx) {
                taken = c.menu_key(key, w, app);
                if (taken)
                    ccx.notify();
            });
            if (!taken)
                p.propagate();
        };
    };

    auto input_row =
        gui::div()
            .id("chat-composer")
            .key_context(busy ? "ChatComposer busy" : "ChatComposer")
            .w_full()
            .min_h(gui::rems(1.875f))
            .relative()
            .flex_row()
            .items_center()
            .font_family("Geist")
            .text_size(gui::abs_rems(0.84375f))
            // Capture phase: the input handles these keys itself in the bubble phase.
            .capture_action<input::MoveUp>(menu_action(MenuKey::Up))
            .capture_action<input::MoveDown>(menu_action(MenuKey::Down))
            .capture_action<input::IndentInline>(menu_action(MenuKey::Complete))
            .capture_action<input::Escape>(menu_action(MenuKey::Dismiss))
            .capture_action<::chat::QueueMessage>([weak](const ::chat::QueueMessage&,
                                                         gui::ActionPropagation&, gui::Window& w,
                                                         gui::App& app) {
                (void)weak.update(app, [&](Composer& c, gui::Context<Composer>& ccx) {
                    // While a turn runs, tab arrives as QueueMessage and not as the input's own
                    // action. Asking the menus first lets tab still complete an entry; otherwise
                    // it would queue a half-typed message with a list open.
                    if (c.menu_key(MenuKey::Complete, w, app)) {
                        ccx.notify();
                    } else {
                        ccx.emit(Submit{Delivery::Queue});
                    }
                });
            })
            .capture_action<::chat::SteerMessage>([weak](const ::chat::SteerMessage&,
                                                         gui::ActionPropagation&, gui::Window&,
                                                         gui::App& app) {
                (void)weak.update(app, [&](Composer&, gui::Context<Composer>& ccx) {
                    // Goes out without asking the menus, so this key delivers now even when a list
                    // is open.
                    ccx.emit(Submit{Delivery::Now});
                });
            })
            .capture_action<input::Enter>([weak](const input::Enter& e, gui::ActionPropagation& p,
                                                 gui::Window& w, gui::App& app) {
                (void)weak.update(app, [&](Composer& c, gui::Context<Composer>& ccx) {
                    // The secondary form of Enter belongs to the input, and so does Enter while
                    // the folder chooser is open. The order of the tests that follow matters: an
                    // open list takes Enter before the message can be submitted.
                    if (e.secondary || c.props_.folder_chooser_open) {
                        p.propagate();
                        return;
                    }
                    if (c.completion_open(w, app)) {
                        c.menu_key(MenuKey::Accept, w, app);
                        ccx.notify();
                        return;
                    }
                    // With a slash list showing, Enter does not submit the draft, even when the
                    // outcome holds no command to run.
                    auto list = c.slash_matches(w, app);
                    if (!list.empty()) {
                        SlashMenuOutcome out = slash_menu_key(c.slash_, list, MenuKey::Accept);
                        if (out.run)
                            ccx.emit(RunSlashCommand{*out.run});
                        ccx.notify();
                        return;
                    }
                    // Whether a plain Enter queues or delivers now depends on the turn, read when
                    // the key is pressed.
                    ccx.emit(Submit{enter_queues(c.props_.turn) ? Delivery::Queue : Delivery::Now});
                });
            })
            .pr(gui::px((1 - reveal) * reserve))
            .child(
                gui::div()
                    .flex_1()
                    .min_w(gui::px(0))
                    .child(
                        components::Input(input_).bordered(false).focus_bordered(false).appearance(
                            false)));
    // The row's right padding shrinks as the toolbar opens: with a reserve of 80 px and a reveal
    // of 0.25 it is 60 px, and at 1 the text has the full width because the controls then stand
    // beside the toolbar.
    if (reveal < 1)
        input_row = std::move(input_row).child(render_inline_chip(reserve, reveal));

    auto card =
        gui::div()
            .id("chat-composer-card")
            .w_full()
            .flex_col()
            .relative()
            .p(gui::rems(0.5f))
            .gap(gui::rems(0.375f))
            .rounded(gui::abs_rems(0.75f))
            .overflow_hidden()
            .bg(gui::rgb(role::raised_surface))
            .shadow({gui::BoxShadow{role::soft_shadow, {0, 2}, 12, 0}})
            .text_color(gui::rgb(role::bright_text))
            .on_mouse_down(gui::MouseButton::Left,
                           [weak](const gui::MouseDownEvent&, gui::Window&, gui::App& app) {
                               (void)weak.update(app, [](Composer& c, gui::Context<Composer>& ccx) {
                                   // Further presses inside the card change nothing, so they cause
                                   // no redraw from here.
                                   if (c.pressed_)
                                       return;
                                   c.pressed_ = true;
                                   ccx.notify();
                               });
                           })
            .on_mouse_down_out([weak](const gui::MouseDownEvent&, gui::Window&, gui::App& app) {
                (void)weak.update(app, [](Composer& c, gui::Context<Composer>& ccx) {
                    // Tested before the early return, since a press outside must close the folder
                    // chooser even if the card was never pressed.
                    if (c.props_.folder_input)
                        ccx.emit(CloseFolder{});
                    if (!c.pressed_)
                        return;
                    c.pressed_ = false;
                    ccx.notify();
                });
            })
            .capture_action<input::Paste>([weak](const input::Paste&, gui::ActionPropagation& p,
                                                 gui::Window&, gui::App& app) {
                bool taken = false;
                (void)weak.update(app, [&](Composer& c, gui::Context<Composer>& ccx) {
                    // The order of the two tests matters: with the folder chooser open
                    // paste_images is not called, so nothing gets attached and the paste goes on
                    // as text.
                    taken = !c.props_.folder_chooser_open && c.paste_images(ccx);
                });
                // Without images the input pastes the text itself.
                if (!taken)
                    p.propagate();
            });
    // The fold state belongs to the composer, while the messages and the paused and idle flags
    // come from the owner with the props.
    pending::PendingStripProps strip{
        props_.pending, props_.pending_paused,          props_.idle, pending_fold_, props_.owner,
        thumbnails_,    props_.open_chooser.has_value()};
    auto strip_element = pending::render_pending_messages(
        strip, prepared_images_,
        [weak](pending::PendingAction action, gui::Window&, gui::App& app) {
            (void)weak.update(app, [&](Composer& c, gui::Context<Composer>& ccx) {
                // Folding changes only how the strip is drawn and is handled here; the other
                // actions concern the messages and go to the owner as events.
                if (action.kind == pending::PendingAction::Kind::Fold)
                    c.pending_fold_.toggle(ccx.app().now());
                else
                    ccx.emit(PendingCommand{action});
                ccx.notify();
            });
        },
        window, cx.app());
    // The probe fills the card, which is relative for that reason, and tells the reasoning chip
    // when to drop its label: at a rem of 16, below 420 px.
    card = std::move(card).child(width_probe(narrow_, 26.25f, notify_composer(weak)));
    if (props_.conversation_empty)
        if (auto check = tool_log::render_connection_check(
                props_.connection_check, 0, 0, false, agent::harness_display_name(props_.harness)))
            card = std::move(card).child(std::move(*check));
    if (props_.send_note)
        card = std::move(card).child(gui::div()
                                         .id("chat-send-note")
                                         .pt(gui::rems(0.375f))
                                         .pl(gui::rems(0.75f))
                                         .pr(gui::rems(0.75f))
                                         .text_size(gui::abs_rems(0.8125f))
                                         .text_color(gui::rgb(role::muted_text))
                                         .child(gui::text(*props_.send_note)));
    if (strip_element)
        card = std::move(card).child(std::move(*strip_element));
    if (!attachments_.empty())
        card = std::move(card).child(render_attachments(window, cx));
    // The chooser and the message row exclude each other. The row built above is simply dropped
    // when the chooser is shown, and the draft is kept in its own entity.
    if (props_.folder_input)
        card = std::move(card).child(render_folder_chooser(*props_.folder_input, reserve, cx));
    else
        card = std::move(card).child(std::move(input_row));
    // Either value alone can fold the toolbar. With a reveal of 0.5 and the folder transition
    // halfway, the result is 0.25: a height of 9 px out of 36 and a quarter of the opacity. At 0
    // the toolbar is left out, so its chips can neither be clicked nor measured.
    const float toolbar = reveal * (1 - folder);
    if (toolbar > 0) {
        card =
            std::move(card).child(gui::div()
                                      .id("chat-composer-toolbar")
                                      .w_full()
                                      .flex_shrink(0)
                                      // 36 px at any zoom; the row inside grows with it and is cut.
                                      .h(gui::px(toolbar * 36.f))
                                      .overflow_hidden()
                                      .child(gui::div()
                                                 .flex_row()
                                                 .items_center()
                                                 .w_full()
                                                 .h(gui::rems(2.25f))
                                                 .pt(gui::rems(0.375f))
                                                 .pr(gui::px(reserve))
                                                 .gap(gui::rems(0.25f))
                                                 .opacity(toolbar)
                                                 .child(render_chips(window, cx))));
    }
    // Added after the rows, so the absolutely placed controls are drawn over them.
    card = std::move(card).child(render_controls(reserve, window, cx));

    auto column = gui::div().flex_col().w_full().gap(gui::rems(0.5f));
    // The thread picker takes precedence over the slash list. An open completion list also holds
    // the slash list back; it is not drawn here but handed out by render_completions, to float
    // above the whole area.
    if (thread_picker_) {
        column = std::move(column).child(gui::view(*thread_picker_));
    } else if (!matches.empty() && !completion_open(window, cx.app())) {
        column = std::move(column).child(render_slash_list(matches, window, cx));
    }
    return std::move(column).child(std::move(card));
}

}  // namespace zephrin::chat::composer
