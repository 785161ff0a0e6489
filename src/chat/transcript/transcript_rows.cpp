// The transcript's area and rows: the list with its resume skeleton and pointer handlers, and one
// element per entry (user bubble, agent markdown, tool-call block, notice) with the message
// actions, the error line and the thinking line under it. Colours are the transcript's own fixed
// values, not theme colours; sizes are rem of the window's text size.

#include <algorithm>
#include <cmath>

#include "chat/composer/display_path.h"
#include "chat/tool_log/connection_row.h"
#include "chat/tool_log/tool_phrase.h"
#include "chat/transcript/transcript.h"
#include "chat/transcript/transcript_links.h"
#include "common/visible_name.h"
#include "components/menu/popup_menu.h"
#include "components/popup/popup_host.h"
#include "components/skeleton.h"
#include "components/spinner.h"
#include "components/text/text_view.h"
#include "components/theme/roles.h"
#include "components/theme/theme.h"
#include "components/tooltip/tooltip.h"
#include "components/ui/builders.h"
#include "gui/element/animation.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "gui/platform/clipboard.h"
#include "gui/window/window.h"
#include "settings/settings.h"

namespace zephrin::chat {
namespace {

using gui::rems;
namespace text = components::text;

// Whether the space under each message is kept free for its buttons. Without installed settings it
// is not, and render_actions then lets the row grow as the buttons appear.
bool actions_space_reserved(const gui::App& app) {
    const auto* settings = app.try_global<settings::Settings>();
    return settings && settings->config().reserve_message_actions_space;
}

// How long newly streamed text takes to fade in; render_agent_text uses it only when
// streams_smoothly allows it.
constexpr gui::Duration kStreamedTextReveal = std::chrono::milliseconds(180);

bool streams_smoothly(const gui::App& app) {
    const auto* settings = app.try_global<settings::Settings>();
    return settings && settings->config().smooth_streaming;
}

// The full-width row that centres the 47.5 rem message column.
// The column is as wide as the row allows; a zero minimum keeps the layout from measuring the
// narrowest width its text could take, which for a reply still streaming in is a second layout
// of all of its text every frame.
gui::Div centred(gui::Div column) {
    // With a text size of 16 px the cap is 760 px. render_tools hands the same 47.5 rem to the
    // tool log as its width, so the two have to change together.
    return gui::div()
        .flex_row()
        .justify_center()
        .w_full()
        .min_w(gui::px(0))
        .child(std::move(column).w_full().min_w(gui::px(0)).max_w(rems(47.5f)));
}

gui::Div message_bubble(bool has_images) {
    // The bubble takes at most 85 percent of its row, which keeps a user's message visibly apart
    // from full-width agent text. Images get more space above and below than text alone.
    return gui::div()
        .flex_col()
        .gap(rems(0.5f))
        .max_w(gui::fraction(0.85f))
        .rounded(gui::abs_rems(0.75f))
        .bg(gui::rgb(role::raised_surface))
        .p_x(rems(0.75f))
        .p_y(rems(has_images ? 0.75f : 0.5f));
}

gui::AnyElement notice_rule() {
    // Two of these stand on either side of a notice. A zero basis with equal growth splits the
    // space left by the text evenly, so the text stays in the middle.
    return gui::div()
        .flex_grow(1)
        .flex_shrink(1)
        .flex_basis(gui::length(gui::fraction(0)))
        .h(rems(0.0625f))
        .bg(gui::rgb(role::divider));
}

// The syntax colours of the installed theme in the rich text view's form, rebuilt only when the
// theme installs a new map.
text::SyntaxThemeRef text_syntax(const gui::App& app) {
    // Both values outlive the call and are shared by every caller. Holding the last map through a
    // shared pointer also keeps its address from being reused, which the pointer comparison below
    // depends on.
    static std::shared_ptr<const components::theme::SyntaxTheme> seen;
    static text::SyntaxThemeRef converted = std::make_shared<const text::SyntaxTheme>();
    const auto* theme = app.try_global<components::theme::Theme>();
    // Compares the map's identity, not its contents: a theme change is noticed only when a new map
    // object is installed. Without a theme the last converted colours are returned, at first an
    // empty set.
    if (!theme || theme->syntax == seen)
        return converted;
    seen = theme->syntax;
    // A new object is built instead of changing the old one, since text styles handed out earlier
    // may still share it.
    auto out = std::make_shared<text::SyntaxTheme>();
    out->name = seen->name;
    for (const auto& [capture, colour] : seen->styles)
        out->colors.emplace(capture, colour);
    converted = out;
    return converted;
}

// The rich text style of agent text.
std::shared_ptr<const text::TextViewStyle> chat_message_text_style(const std::string& folder,
                                                                   float rem, const gui::App& app) {
    // A fresh style for each call, because the folder and the text size can change between frames;
    // the costly parts, heading function and syntax colours, are shared.
    auto style = std::make_shared<text::TextViewStyle>();
    style->style.font_size = gui::abs_rems(0.78125f);
    style->font_family = "Geist";
    // In pixels, unlike the font size above: a 16 px rem gives a base of 13.5 px, and a
    // first-level heading is then 13.5 * 1.6 = 21.6 px.
    style->heading_base_size = rem * 0.84375f;
    static const auto heading =
        std::make_shared<const text::HeadingSize>([](uint8_t level, float base) {
            // From the fourth level on, headings have the base size.
            return base * (level == 1 ? 1.6f : level == 2 ? 1.35f : level == 3 ? 1.15f : 1.0f);
        });
    style->heading_size = heading;
    style->syntax = text_syntax(app);
    if (!folder.empty() && folder.front() == '/')
        style->link_base = "file://" + folder + (folder.back() == '/' ? "" : "/");
    return style;
}

// The line under a message shown cut short, a user's or an agent's alike.
gui::Div cut_notice(uint64_t key, const ShownMessage& shown) {
    // The key gives each message's notice its own element id. The text is worked out from the
    // bytes shown and the bytes in the whole message.
    return gui::div()
        .id(gui::ElementId("chat-text-cut", key))
        .pt(rems(0.5f))
        .text_size(gui::abs_rems(0.75f))
        .text_color(gui::rgb(role::muted_text))
        .child(message_cut_notice(shown.source.size(), shown.total_bytes));
}

// Decides which entries get an action row at all: user messages and agent text, but not tool calls
// or notices. copy_message handles the same two kinds.
bool copies_text(const TranscriptEntry& entry) {
    return std::holds_alternative<transcript_entry::User>(entry) ||
           std::holds_alternative<transcript_entry::Text>(entry);
}

// Builds one small icon button. A disabled one keeps its tooltip, which is how the reason for the
// block reaches the user, but gets no click handler.
gui::AnyElement action_button(std::string id, std::string icon, std::optional<std::string> tooltip,
                              bool enabled, std::function<void(gui::App&)> click,
                              gui::Window& window, gui::App& app) {
    // Button's builders return the same object: each step below makes a new one rather than
    // assigning a button to itself.
    ui::Button base =
        ui::ghost_button(std::move(id))
            .style([](gui::Div d) { return std::move(d).size(rems(1.375f)).p(gui::px(0)); })
            .child(gui::div()
                       .size(gui::px(14))
                       .flex_none()
                       .flex_row()
                       .items_center()
                       .justify_center()
                       .child(ui::icon(std::move(icon), 14)))
            .disabled(!enabled);
    ui::Button tipped = tooltip ? std::move(base).tooltip(std::move(*tooltip)) : std::move(base);
    ui::Button clickable =
        enabled ? std::move(tipped).on_click([click = std::move(click)](const gui::ClickEvent&,
                                                                        gui::Window&,
                                                                        gui::App& a) { click(a); })
                : std::move(tipped);
    return std::move(clickable).render(window, app);
}

}  // namespace

// ---- area ----

gui::AnyElement Transcript::render(gui::Window& window, gui::Context<Transcript>& cx) {
    // One time for the whole clean-up below, so that all entries are judged against the same
    // instant.
    gui::TimePoint now = cx.app().now();
    // Thumbnails no row asks for during this frame are released after it.
    begin_thumbnail_frame(thumbnails_, window, cx.app());
    // Repeated each frame, since rows can grow while a reply streams in. An open find keeps its
    // own position and is not pulled to the end.
    if (!find_open() && *follow_tail_)
        list_.scroll_to_end();
    // Drops the state of buttons that have finished fading out. Earlier removal would cut the fade
    // short, because render_actions draws a message without state as hidden. The test against now
    // comes first so that a start time still ahead is not treated as over.
    std::erase_if(message_actions_, [&](const auto& kv) {
        const MessageActionsState& s = kv.second;
        return !s.shown && s.started && *s.started <= now && now - *s.started >= kActionsTransition;
    });

    // The handlers below hold the transcript weakly: they neither keep it alive nor run on it once
    // it is gone.
    gui::WeakEntity<Transcript> weak = cx.weak_entity();
    auto root = gui::div()
                    .id("chat-transcript")
                    .flex_col()
                    .flex_grow(1)
                    .flex_shrink(1)
                    .flex_basis(gui::length(gui::fraction(0)))
                    .w_full()
                    .min_h(gui::px(0))
                    .on_mouse_down(
                        gui::MouseButton::Left,
                        [weak](const gui::MouseDownEvent& e, gui::Window& w, gui::App& app) {
                            bool claimed = w.default_prevented();
                            (void)weak.update(app, [&](Transcript& t, gui::Context<Transcript>&) {
                                // Remembers where the button went down, so that the release can
                                // tell a click from a drag.
                                t.row_press_.emplace(claimed, e.position);
                            });
                        })
                    .on_mouse_up(gui::MouseButton::Left, [weak](const gui::MouseUpEvent& e,
                                                                gui::Window& w, gui::App& app) {
                        (void)weak.update(app, [&](Transcript& t, gui::Context<Transcript>& tcx) {
                            // Taken out and cleared in one step, so a press is used for one
                            // release at most, whatever the checks below decide.
                            auto press = std::exchange(t.row_press_, std::nullopt);
                            // A plain click is a release at exactly the point of the press with a
                            // click count of one. Drags and double clicks, which select text,
                            // leave the focus alone.
                            if (!press || !(press->second == e.position) || e.click_count != 1)
                                return;
                            // A click that leaves text selected keeps the focus on it, so copy acts
                            // on it.
                            const text::TextSelection& selection = t.selection_.read(app);
                            if (!selection.is_empty() && selection.focus_handle)
                                w.focus(*selection.focus_handle);
                            else
                                tcx.emit(FocusComposer{});
                        });
                    });

    // Placeholders show only while a saved session is connecting and has no entries yet. The first
    // entry, or any other phase, brings the real list, which can also be empty.
    bool skeleton = conversation_ && conversation_->empty() && chat_.resumes_session &&
                    chat_.phase.is(ChatPhase::Kind::Connecting);
    if (skeleton) {
        // Draws one made-up exchange: a bubble at the right and reply lines below it, each width
        // being a fraction of the column.
        auto block = [&](std::vector<float> lines, float bubble) {
            auto reply = gui::div().flex_col().gap(rems(0.625f));
            for (float w : lines)
                reply = std::move(reply).child(components::skeleton()
                                                   .style([w](gui::Div d) {
                                                       return std::move(d)
                                                           .w(gui::fraction(w))
                                                           .h(rems(0.625f))
                                                           .rounded(gui::abs_rems(0.25f));
                                                   })
                                                   .render(cx.app()));
            return gui::div()
                .flex_col()
                .gap(rems(1.875f))
                .child(gui::div().flex_row().justify_end().child(
                    components::skeleton()
                        .style([bubble](gui::Div d) {
                            return std::move(d)
                                .w(gui::fraction(bubble))
                                .h(rems(2.25f))
                                .rounded(gui::abs_rems(0.75f));
                        })
                        .render(cx.app())))
                .child(std::move(reply));
        };
        // Aligned to the bottom, like a conversation that follows its end, and clipped when the
        // area is too low. It uses the column and side padding of real rows, so the placeholders
        // stand where the messages will.
        return std::move(root).child(
            gui::div()
                .id("chat-transcript-skeleton")
                .flex_col()
                .flex_grow(1)
                .flex_shrink(1)
                .flex_basis(gui::length(gui::fraction(0)))
                .w_full()
                .min_h(gui::px(0))
                .overflow_hidden()
                .justify_end()
                .p_x(rems(0.75f))
                .pb(rems(2.5f))
                .child(centred(gui::div()
                                   .flex_col()
                                   .gap(rems(2.125f))
                                   .child(block({0.94f, 0.88f, 0.97f, 0.52f}, 0.46f))
                                   .child(block({0.90f, 0.96f, 0.64f}, 0.30f)))));
    }

    // Rows are built on demand by index. The measure key is the text size in 64ths of a pixel,
    // 1024 for 16 px, so a changed text size gives a different key and even a small fractional
    // step counts.
    auto rows =
        gui::list(list_,
                  [weak](size_t index, gui::Window& w, gui::App& app) -> gui::AnyElement {
                      // Stays empty when the transcript is already gone; the list then gets an
                      // empty element, as it needs one for each index.
                      std::optional<gui::AnyElement> row;
                      (void)weak.update(app, [&](Transcript& t, gui::Context<Transcript>& tcx) {
                          row = t.render_row(index, w, tcx);
                      });
                      return row ? std::move(*row) : gui::AnyElement(gui::div());
                  })
            .flex_1()
            .w_full()
            .measure_key(static_cast<uint64_t>(std::lround(window.rem_size() * 64)));
    // By default a flex item does not shrink below its content; zero lets the list take the height
    // that is left and scroll inside it.
    rows.style().min_size.height = gui::length(gui::px(0));
    // 6 px at a 16 px text size, recomputed on each render so that it follows the window's text
    // size.
    rows.style().padding.bottom = gui::px(0.375f * window.rem_size());
    return std::move(root).child(gui::div()
                                     .flex_grow(1)
                                     .flex_shrink(1)
                                     .flex_basis(gui::length(gui::fraction(0)))
                                     .w_full()
                                     .min_h(gui::px(0))
                                     .child(render_selection_area(std::move(rows), window, cx)));
}

// ---- rows ----

gui::AnyElement Transcript::render_row(size_t index, gui::Window& window,
                                       gui::Context<Transcript>& cx) {
    // The list can ask for an index that the conversation no longer has, so the bounds are checked
    // here, before the entry is touched.
    if (!conversation_ || index >= conversation_->size())
        return gui::div();
    // The editor takes the place of the whole row, actions and error line included. Without an
    // editor callback the message is drawn as usual.
    if (props_.editing == index && props_.render_editor)
        return props_.render_editor(index, window, cx.app());
    return render_entry(index, window, cx);
}

gui::AnyElement Transcript::render_entry(size_t index, gui::Window& window,
                                         gui::Context<Transcript>& cx) {
    // Not checked for null here: render_row, which calls this, has already tested the conversation
    // and the index.
    const Conversation& conversation = (*conversation_);
    const TranscriptEntry& entry = conversation.entry(index);
    // The key belongs to the entry and the index to its current place. Text views and the row's id
    // go by the key, so their state stays with the message when its index changes.
    uint64_t key = conversation.entry_key(index);

    gui::AnyElement content;
    if (const auto* user = std::get_if<transcript_entry::User>(&entry)) {
        content = render_user(index, *user, window, cx);
    } else if (const auto* agent = std::get_if<transcript_entry::Text>(&entry)) {
        content = render_agent_text(index, *agent, window, cx);
    } else if (const auto* tools = std::get_if<transcript_entry::Tools>(&entry)) {
        content = render_tools(index, *tools, window, cx);
    } else {
        // The branch for what is left. std::get throws if the entry is not a Notice, so a new kind
        // of entry needs its own branch above.
        content = gui::div()
                      .flex_row()
                      .items_center()
                      .gap(rems(0.625f))
                      .p_y(rems(0.375f))
                      .text_size(gui::abs_rems(0.75f))
                      .text_color(gui::rgb(role::muted_text))
                      .child(notice_rule())
                      .child(std::get<transcript_entry::Notice>(entry).text)
                      .child(notice_rule());
    }

    // Sets the text defaults for everything in the row: 13.5 px at a 16 px rem, with lines one and
    // a half times as high. Parts that need another size or colour set it themselves.
    auto column = gui::div()
                      .relative()
                      .flex_col()
                      .text_size(gui::abs_rems(0.84375f))
                      .line_height(gui::fraction(1.5f))
                      .text_color(gui::rgb(role::bright_text))
                      .child(std::move(content));
    // Added straight after the content, so the buttons sit above the error, connection and
    // thinking lines that may follow.
    if (copies_text(entry))
        column = std::move(column).child(render_actions(index, entry, window, cx));

    // The error belongs to one row, given by index, and is drawn inside it, so it scrolls along
    // with that message.
    if (error_row_ && error_row_->first == index) {
        // A one-line form of the error; the full text is kept for the tooltip below.
        std::string shown = error_line_text(error_row_->second);
        // Used only for spacing: below a tool block the line gets more room, 0.625 instead of
        // 0.375 rem.
        bool after_tools = std::holds_alternative<transcript_entry::Tools>(entry);
        auto line =
            gui::div()
                .id(gui::ElementId("chat-error", static_cast<uint64_t>(index)))
                .flex_row()
                .items_center()
                .gap(rems(0.375f))
                .pt(rems(after_tools ? 0.625f : 0.375f))
                .pb(rems(0.3125f))
                .text_color(gui::rgb(role::muted_text))
                .child(gui::div()
                           .size(gui::px(14))
                           .flex_none()
                           .text_color(gui::rgb(role::danger))
                           .child(ui::icon("icons/alert-fill.svg", 14)))
                .child(gui::div().min_w(gui::px(0)).whitespace_nowrap().truncate().child(shown));
        // The tooltip is added only when the line differs from the full error, as it would
        // otherwise repeat what is already on screen.
        if (shown != error_row_->second)
            line = std::move(line).tooltip(components::tooltip::text_tooltip(error_row_->second));
        column = std::move(column).child(std::move(line));
    }
    if (wake_check_row_ && wake_check_row_->first == index) {
        // Only a failed check reads as no response; whatever other state the row carries is shown
        // as still waiting.
        auto check = wake_check_row_->second == WakeCheck::Failed
                         ? tool_log::ConnectionCheck::NoResponse
                         : tool_log::ConnectionCheck::Waiting;
        // The result is optional, so the row can end up without a connection line. The last
        // argument tells it that an error is being shown as well.
        if (auto line =
                tool_log::render_connection_check(check, index, index, error_row_.has_value()))
            column = std::move(column).child(std::move(*line));
    }
    if (thinking_row_ == index) {
        // The label is worked out from the user's text, so a thinking row that points at any other
        // kind of entry shows nothing.
        if (const auto* user = std::get_if<transcript_entry::User>(&entry)) {
            // Set once, at the first thinking line, and shared from then on. Taking the time on
            // each render would restart the shimmer every frame and it would never move.
            static const gui::TimePoint shimmer_start = cx.app().now();
            column = std::move(column).child(
                gui::div()
                    .id(gui::ElementId("chat-thinking", static_cast<uint64_t>(index)))
                    .pb(rems(0.3125f))
                    .text_color(gui::rgb(role::accent))
                    .child(gui::text(thinking_label(conversation.reconnecting(), user->text))
                               .shimmer({shimmer_start, std::chrono::milliseconds(1600), 48,
                                         role::thinking_shimmer})));
        }
    }
    return gui::div()
        .id(gui::ElementId("message", key))
        .w_full()
        .p_x(rems(0.75f))
        .p_y(rems(0.3125f))
        .child(centred(std::move(column)));
}

gui::AnyElement Transcript::render_user(size_t index, const transcript_entry::User& user,
                                        gui::Window& window, gui::Context<Transcript>& cx) {
    // Aligned to the right. The delivery marker is added before the bubble and therefore stands to
    // its left.
    auto row = gui::div().flex_row().items_center().justify_end().gap(rems(0.375f));
    // Both unsettled states show the same spinner, a failure shows a warning with a tooltip, and a
    // settled message has no marker, so the bubble stands alone.
    switch (user.delivery.kind) {
        case MessageDelivery::Kind::Waiting:
        case MessageDelivery::Kind::Pending:
            row = std::move(row).child(gui::div().flex_none().child(
                components::spinner()
                    .color(gui::rgb(role::accent))
                    .style([](gui::Div d) { return std::move(d).size(rems(0.875f)); })
                    .render(window, cx.app())));
            break;
        case MessageDelivery::Kind::Failed:
            row = std::move(row).child(
                gui::div()
                    .id(gui::ElementId("delivery-warning", static_cast<uint64_t>(index)))
                    .size(gui::px(14))
                    .flex_none()
                    .text_color(gui::rgb(role::danger))
                    .child(ui::icon("icons/alert-fill.svg", 14))
                    .tooltip(components::tooltip::text_tooltip("Not sent")));
            break;
        case MessageDelivery::Kind::Settled:
            break;
    }
    auto bubble = message_bubble(!user.images.empty());
    if (!user.images.empty())
        bubble = std::move(bubble).child(render_images(index, user.images, cx.app()));
    // A message made of images alone gets no text view, which would otherwise add an empty line
    // and a gap to the bubble.
    if (!user.text.empty()) {
        uint64_t key = (*conversation_).entry_key(index);
        auto state = text_view_state(key, cx);
        link_text_view(state, index, key, cx.app());
        // A user message can be any size too: an agent replays the history it holds.
        ShownMessage shown = shown_plain_text(user.text);
        // Mentions are looked for only in the part that is shown. Ranges found in the full text
        // could lie beyond the end of a shortened one.
        if (shown.cut)
            mark_skill_mentions(state, user.text.substr(0, shown.source.size()), cx.app());
        else
            mark_skill_mentions(state, user.text, cx.app());
        text::RenderContext context;
        // Only the syntax colours are set. Unlike agent text, a user's message gets no link base
        // and no heading sizes of its own.
        auto style = std::make_shared<text::TextViewStyle>();
        style->syntax = text_syntax(cx.app());
        context.style = style;
        context.grouped = true;
        auto body = gui::div()
                        .id(gui::ElementId("chat-user-text", key))
                        .child(text::text_view(state, shown.source, context, window, cx.app()));
        if (shown.cut)
            body = std::move(body).child(cut_notice(key, shown));
        bubble = std::move(bubble).child(std::move(body));
    }
    return std::move(row).child(std::move(bubble));
}

void Transcript::mark_skill_mentions(const gui::Entity<text::TextViewState>& state,
                                     const std::string& text, gui::App& app) const {
    std::vector<text::TextPill> pills;
    // The search for "$" is a cheap first test: without one there can be no mention, and the list
    // of skills is not even fetched.
    if (props_.skills && text.find('$') != std::string::npos)
        for (const agent::SkillMention& mention :
             agent::find_skill_mentions(text, props_.skills(app)))
            pills.push_back(
                {mention.start, mention.end, composer::display_path(mention.skill.path)});
    // Runs with an empty list too, so that pills from an earlier text or skill list are taken away
    // again.
    state.update(app, [&](text::TextViewState& s, gui::Context<text::TextViewState>& scx) {
        // Notifies only when the pills changed. This is called while rendering, so notifying each
        // time would ask for another frame on every frame.
        if (s.set_pills(std::move(pills)))
            scx.notify();
    });
}

gui::AnyElement Transcript::render_images(size_t index, const std::vector<MessageImage>& images,
                                          gui::App& app) {
    // Each image is an empty frame until its thumbnail is decoded, and stays one when it cannot be.
    auto strip = gui::div()
                     .id(gui::ElementId("chat-message-images", static_cast<uint64_t>(index)))
                     .flex_row()
                     .flex_wrap()
                     .items_start()
                     .gap(rems(0.375f));
    // The element goes by the image's own key and the picture by a key made from the attachment.
    // Asking for the thumbnail here on each frame is what keeps it from being released by
    // begin_thumbnail_frame.
    for (const MessageImage& image : images)
        strip = std::move(strip).child(
            gui::div()
                .rounded(gui::abs_rems(0.375f))
                .bg(gui::rgb(role::window_background))
                .child(thumbnail_for(thumbnails_, gui::ElementId("chat-message-image", image.key),
                                     thumbnail_key(image.attachment), image.attachment, 120, app,
                                     view_image_on_click(image.attachment))));
    return strip;
}

gui::AnyElement Transcript::render_agent_text(size_t index, const transcript_entry::Text& agent,
                                              gui::Window& window, gui::Context<Transcript>& cx) {
    uint64_t key = (*conversation_).entry_key(index);
    // The state is fetched, not rebuilt: the parsed document has to survive from frame to frame
    // while the reply grows.
    auto state = text_view_state(key, cx);
    link_text_view(state, index, key, cx.app());
    text::RenderContext context;
    context.style = chat_message_text_style(chat_.folder, window.rem_size(), cx.app());
    // Long replies are measured once per block and drawn only where they are in view.
    context.grouped = true;
    gui::WeakEntity<Transcript> weak = cx.weak_entity();
    // The link callback is given no application, unlike the menu callback below, so a pointer to
    // it is captured here.
    gui::App* app = &cx.app();
    context.on_link = [weak, app](const std::string& link) {
        (void)weak.update(*app, [&](Transcript& t, gui::Context<Transcript>& tcx) {
            // A click and the menu's Open entry end in the same method, so both follow the same
            // rules for what may be opened.
            t.open_chat_link(link, tcx);
        });
    };
    context.on_link_menu = [weak](const std::string& link, gui::Point<> at, gui::Window& w,
                                  gui::App& a) {
        (void)weak.update(a, [&](Transcript& t, gui::Context<Transcript>& tcx) {
            t.show_link_menu(link, at, w, tcx);
        });
    };
    // With smooth streaming, new text fades in instead of appearing at once.
    text::RevealOptions reveal;
    // The distance follows the text size, 1.5 px at a 16 px rem. When smooth streaming is off, the
    // options keep their defaults.
    if (streams_smoothly(cx.app()))
        reveal = {kStreamedTextReveal, 0.09375f * window.rem_size(), false};
    // A column, so that the reply is laid out at the row's width only: a row would first measure
    // the narrowest width its text could take, a second layout of all of it on every streamed
    // frame.
    const ShownMessage& shown = shown_message_of(key, agent.source);
    auto column =
        gui::div()
            .id(gui::ElementId("chat-text", key))
            .flex_col()
            .child(text::text_view(state, shown.source, context, reveal, window, cx.app()));
    // Tells the reader that the message goes on; copy_message still copies all of it.
    if (shown.cut)
        column = std::move(column).child(cut_notice(key, shown));
    return column;
}

// Returns what is drawn for a message and keeps it per key, since shortening and scanning a long
// text on every frame would be costly. The reference points into the cache and holds until this
// key's entry is replaced or removed.
const ShownMessage& Transcript::shown_message_of(uint64_t key, const text::TextSource& whole) {
    auto it = shown_messages_.find(key);
    // Size and format stand for the whole text here, which avoids comparing bytes on each frame. A
    // reply that streams in changes its size with every chunk and so gets here each time.
    if (it == shown_messages_.end() || it->second.size != whole.size() ||
        it->second.shown.source.format() != whole.format()) {
        // A bidirectional control reorders the rest of its paragraph on screen, across later
        // chunks too: a message that holds one is shown with each written as an escape.
        bool controls = false;
        size_t from = 0;
        // If the new text merely continues the cached one, the earlier finding still holds. With
        // 1000 bytes cached and 1040 now, only the last 40 are scanned; any other change starts
        // again from 0.
        if (it != shown_messages_.end() && whole.extends(it->second.whole)) {
            controls = it->second.shown.escaped;
            // Chunks arrive as whole characters: only the new ones are looked at.
            from = it->second.size;
        }
        // Once a control has been found there is no need to search further, as the message stays
        // escaped while it grows.
        if (!controls) {
            std::string scratch;
            controls = common::has_bidi_control(whole.text_from(from, scratch));
        }
        // The shortened form is made from the whole text each time, since both the part shown and
        // the total can change with a chunk.
        ShownMessage shown = shown_message(whole);
        if (controls) {
            // Escapes are written into the shortened text only. The whole text stays as received,
            // which is what the next call compares with and what copying uses.
            shown.source = text::TextSource(shown.source.format(),
                                            common::bidi_controls_visible(shown.source.text()));
            shown.escaped = true;
        }
        // The whole source is stored beside the shown one, because the next call needs it to see
        // whether the text was merely extended.
        it =
            shown_messages_.insert_or_assign(key, ShownCache{whole.size(), std::move(shown), whole})
                .first;
    } else if (!it->second.shown.cut && !it->second.shown.escaped) {
        // A short text is shown as it is; the newest value carries the text view's identity.
        it->second.shown.source = whole;
    }
    return it->second.shown;
}

gui::AnyElement Transcript::render_tools(size_t index, const transcript_entry::Tools& tools,
                                         gui::Window& window, gui::Context<Transcript>& cx) {
    // The tool log gets the column's largest width in pixels, 760 at a 16 px rem, the same cap
    // that centred sets.
    if (props_.render_tool_log)
        return props_.render_tool_log(*this, index, 47.5f * window.rem_size(), window, cx.app());
    // Without the tool log block: one quiet line per call.
    auto block = gui::div()
                     .id(gui::ElementId("tool-log", (*conversation_).entry_key(index)))
                     .flex_col()
                     .gap(rems(0.125f))
                     .p_y(rems(0.25f))
                     .text_size(gui::abs_rems(0.78125f))
                     .text_color(gui::rgb(role::muted_text));
    for (const ToolRow& row : tools.rows) {
        // Kept in a variable because the phrase below is given its address, so it has to live at
        // least until that call returns.
        tool_log::LineIndexedText display =
            tool_log::tool_display_text(row.kind, row.target, row.name);
        tool_log::ToolPhrase phrase = tool_log::tool_call_phrase(
            {row.kind, row.target, row.running(), row.unconfirmed, &display});
        // Verb, target and suffix are joined with single spaces. The two optional parts bring
        // their own space, so a missing one leaves no gap.
        std::string line(phrase.verb);
        if (!phrase.target.empty())
            line += " " + phrase.target;
        if (phrase.suffix)
            line += " " + *phrase.suffix;
        // The dot's colour is picked in order: failed before running, and running before idle. The
        // line shrinks and ends in an ellipsis rather than wrapping, so each call stays one line
        // high.
        block =
            std::move(block).child(gui::div()
                                       .id(gui::ElementId("tool-call", row.sequence))
                                       .flex_row()
                                       .items_center()
                                       .gap(rems(0.375f))
                                       .child(gui::div()
                                                  .size(gui::px(6))
                                                  .flex_none()
                                                  .rounded(gui::abs_px(3))
                                                  .bg(row.failed      ? gui::rgb(role::danger)
                                                      : row.running() ? gui::rgb(role::accent)
                                                                      : gui::rgb(role::idle_dot)))
                                       .child(gui::div()
                                                  .min_w(gui::px(0))
                                                  .whitespace_nowrap()
                                                  .truncate()
                                                  .child(std::move(line))));
    }
    return block;
}

// Returns the one text view state of a message, made on first use. Selection, links and the parsed
// document hang on it, so a new state for each frame would lose them.
gui::Entity<text::TextViewState> Transcript::text_view_state(uint64_t key,
                                                             gui::Context<Transcript>& cx) {
    auto it = text_views_.find(key);
    if (it != text_views_.end())
        return it->second;
    auto state = cx.app().new_entity<text::TextViewState>(text::TextViewState());
    // A newly parsed document may change the row's height: measure it again and keep following.
    gui::WeakEntity<Transcript> weak = cx.weak_entity();
    // The callback holds the transcript weakly because the transcript owns this state; a strong
    // handle would make a cycle that keeps both alive.
    cx.app().update(state, [&](text::TextViewState& s, auto&) {
        s.on_document = [weak, key](gui::App& app) {
            (void)weak.update(app, [&](Transcript& t, gui::Context<Transcript>& tcx) {
                if (!t.conversation_)
                    return;
                // The row is looked up by key when the document arrives, as entries may have moved
                // since the callback was set. An entry that is gone ends it here.
                std::optional<size_t> index = t.conversation_->index_of_key(key);
                if (!index)
                    return;
                // The order counts: the row is measured again first, so that following the end
                // works with its new height, and the redraw is asked for last.
                t.remeasure(index);
                t.follow_end(t.list_.item_count());
                tcx.notify();
            });
        };
    });
    text_views_.emplace(key, state);
    return state;
}

// ---- message actions ----

std::optional<std::string> Transcript::edit_block_reason(size_t index) const {
    // The controller's reason comes first and hides the local one. An empty function means that no
    // controller has a say.
    if (chat_.edit_block_reason)
        if (std::optional<std::string> reason = chat_.edit_block_reason(index))
            return reason;
    // An open editor blocks other messages only when it holds changes or is being sent; one that
    // was merely opened may be left. The edited message itself is never blocked by this test.
    if (props_.editing && *props_.editing != index && (props_.edit_sending || props_.edit_changed))
        return std::string("Finish editing first");
    return std::nullopt;
}

// Draws the buttons under a message together with the invisible zone that reveals them. The zone
// is part of both results below, because without it a hidden row could not notice the pointer.
gui::AnyElement Transcript::render_actions(size_t index, const TranscriptEntry& entry,
                                           gui::Window& window, gui::Context<Transcript>& cx) {
    bool reserve = actions_space_reserved(cx.app());
    auto found = message_actions_.find(index);
    const MessageActionsState* s = found == message_actions_.end() ? nullptr : &found->second;
    // Whether the buttons are showing or fading in. The hover zone is then larger, so that the
    // pointer does not leave it while the row opens and set off a flicker.
    bool active = s && s->shown && s->started;
    float x = active ? 12 : 0;
    // More height is needed when no space is reserved, because the row then opens under the
    // pointer and moves what is around it.
    float h = active ? (reserve ? 12 : 36) : 0;
    const auto* user = std::get_if<transcript_entry::User>(&entry);
    bool failed = user && user->delivery.is(MessageDelivery::Kind::Failed);
    // A failed message has four buttons: 4 * 22 px, three gaps of 2 px and 6 px of padding on each
    // side make 106 at a 16 px rem. The row's sizes and this number have to change together.
    float w = failed && s && s->started ? 106 : 96;

    gui::WeakEntity<Transcript> weak = cx.weak_entity();
    // Dividing by 16 turns the numbers into rem. At rest the zone is 6 rem wide, 3.5 rem high and
    // starts 1.25 rem above the row. Active without reserved space it is 7.5 by 8 rem and starts
    // 3.5 rem above.
    auto zone = gui::div()
                    .id(gui::ElementId("message-actions-hover", static_cast<uint64_t>(index)))
                    .absolute()
                    .top(rems(-(20 + h) / 16))
                    .right(rems(-x / 16))
                    .w(rems((2 * x + w) / 16))
                    .h(rems((56 + 2 * h) / 16))
                    .max_w(gui::fraction(1))
                    .on_hover([weak, index](bool hovered, gui::Window&, gui::App& app) {
                        (void)weak.update(app, [&](Transcript& t, gui::Context<Transcript>& tcx) {
                            t.on_actions_hover(index, hovered, tcx);
                        });
                    });
    auto area = gui::div().relative().w_full().h(rems(reserve ? 1.5f : 0));
    gui::TimePoint now = cx.app().now();
    // Nothing to draw: never hovered, not started, or faded out completely. State that has ended
    // its fade gives the same result as no state, so it does not matter when render removes it.
    bool expired = !s || !s->started || (!s->shown && now - *s->started >= kActionsTransition);
    if (expired)
        return std::move(area).child(std::move(zone));

    // Progress from 0 to 1. The clamp keeps a late frame from running past the end and a start
    // time ahead of now from going below 0.
    float p = std::clamp(std::chrono::duration<float>(now - *s->started).count() /
                             std::chrono::duration<float>(kActionsTransition).count(),
                         0.f, 1.f);
    float e = gui::ease_in_out(p);
    // Fading out runs the same curve backwards: at p = 0 it is 0 for buttons coming in and 1 for
    // buttons going away.
    float v = s->shown ? e : 1 - e;
    // Frames are requested only while the fade runs; afterwards the message causes no redraws of
    // its own.
    if (p < 1)
        window.request_animation_frame();
    // Without reserved space the height grows with the fade and pushes the rows below; with it the
    // height is fixed and only the opacity changes. Clipping hides the part of the buttons that
    // does not fit yet.
    return std::move(area)
        .h(rems(reserve ? 1.5f : 1.5f * v))
        .opacity(v)
        .child(gui::div()
                   .absolute()
                   .top(gui::px(0))
                   .right(gui::px(0))
                   .left(gui::px(0))
                   .bottom(gui::px(0))
                   .overflow_hidden()
                   .child(render_actions_row(index, entry, window, cx)))
        .child(std::move(zone));
}

gui::AnyElement Transcript::render_actions_row(size_t index, const TranscriptEntry& entry,
                                               gui::Window& window, gui::Context<Transcript>& cx) {
    gui::WeakEntity<Transcript> weak = cx.weak_entity();
    // Turns an action on the transcript into the plain application callback that action_button
    // takes. A click that comes after the transcript is gone does nothing.
    auto run = [weak](std::function<void(Transcript&, gui::Context<Transcript>&)> f) {
        return [weak, f = std::move(f)](gui::App& app) { (void)weak.update(app, f); };
    };
    gui::App& app = cx.app();
    auto group = gui::div().flex_row().gap(rems(0.125f));
    // Kind 0 is the message copy, the same value copy_message passes to copy_with_check; the index
    // picks the one row that shows the check mark.
    bool copied = copy_feedback_ && copy_feedback_->kind == 0 && copy_feedback_->item == index;
    group = std::move(group).child(action_button(
        "copy-message", copied ? "icons/check-line.svg" : "icons/copy-2-line.svg", std::nullopt,
        true,
        run([index](Transcript& t, gui::Context<Transcript>& tcx) { t.copy_message(index, tcx); }),
        window, app));

    const auto* user = std::get_if<transcript_entry::User>(&entry);
    if (user && user->delivery.is(MessageDelivery::Kind::Failed)) {
        // Copied out now, since the handlers run later, when the entry may have moved. The events
        // name the prompt rather than the row for that reason.
        uint64_t prompt = user->delivery.prompt;
        // Retrying needs a ready session. While a wake check is under way or has failed, the
        // conversation must also be idle. Editing and removing stay possible in any phase.
        bool resend = chat_.phase.is(ChatPhase::Kind::Ready) &&
                      (chat_.wake_check == WakeCheck::None || !conversation_->busy());
        auto emit = [&](UnsentAction::Kind kind) {
            return run([kind, prompt](Transcript&, gui::Context<Transcript>& tcx) {
                tcx.emit(UnsentAction{kind, prompt});
            });
        };
        group =
            std::move(group)
                .child(action_button("resend-message", "icons/refresh-2-line.svg", "Retry message",
                                     resend, emit(UnsentAction::Kind::Resend), window, app))
                .child(action_button("edit-unsent-message", "icons/pencil-line.svg", "Edit message",
                                     true, emit(UnsentAction::Kind::Edit), window, app))
                .child(action_button("remove-unsent-message", "icons/close-line.svg",
                                     "Remove message", true, emit(UnsentAction::Kind::Remove),
                                     window, app));
    } else {
        // One value serves two ends: it disables the buttons and replaces their tooltip, so a
        // blocked button says why.
        std::optional<std::string> reason = edit_block_reason(index);
        group = std::move(group).child(action_button(
            "retry-message", "icons/refresh-2-line.svg", reason.value_or("Retry message"), !reason,
            run([index](Transcript&, gui::Context<Transcript>& tcx) {
                tcx.emit(RetryMessage{index});
            }),
            window, app));
        // Only a user's message can be edited; agent text has copy and retry alone. Both buttons
        // share the same block reason.
        if (user)
            group = std::move(group).child(action_button(
                "rewind-message", "icons/pencil-line.svg", reason.value_or("Edit message"), !reason,
                run([index](Transcript&, gui::Context<Transcript>& tcx) {
                    tcx.emit(BeginEdit{index});
                }),
                window, app));
    }
    return gui::div()
        .id(gui::ElementId("message-actions", static_cast<uint64_t>(index)))
        .w_full()
        .h(rems(1.5f))
        .flex_row()
        .items_center()
        .justify_end()
        .p_x(rems(0.375f))
        .child(std::move(group));
}

void Transcript::copy_message(size_t index, gui::Context<Transcript>& cx) {
    // Checked again because the conversation may have been replaced or shortened between drawing
    // the button and the click.
    if (!conversation_ || index >= conversation_->size())
        return;
    const TranscriptEntry& entry = (*conversation_).entry(index);
    std::optional<std::string> text;
    if (const auto* user = std::get_if<transcript_entry::User>(&entry)) {
        // Text wins over images: a message with both copies its text only.
        if (!user->text.empty()) {
            text = user->text;
        } else if (!user->images.empty()) {
            // A message of images only copies its first image, as it is shown (annotated or not).
            std::string_view bytes = user->images.front().attachment.data();
            // The format is read from the bytes held in memory, in the same way as copy_image_file
            // does for a file.
            std::optional<ClipboardImageKind> kind = sniff_image(bytes);
            const auto* platform = cx.app().try_global<gui::PlatformGlobal>();
            // Leaves without the check mark, so the button does not claim a copy that never
            // happened.
            if (!kind || !platform || !platform->platform)
                return;
            gui::ClipboardItem item;
            item.entries.push_back(
                gui::ClipboardImage{clipboard_image_format(*kind), std::string(bytes)});
            platform->platform->write_to_clipboard(item);
            copy_with_check(0, index, cx);
            return;
        }
    } else if (const auto* agent = std::get_if<transcript_entry::Text>(&entry)) {
        // The whole source as received, even when the row shows it shortened or with escapes
        // written out.
        text = agent->source.text();
    }
    // Reached for tool calls, notices and user messages with neither text nor images.
    if (!text)
        return;
    ui::copy_text(std::move(*text), cx.app());
    copy_with_check(0, index, cx);
}

// ---- link menu ----

void Transcript::show_link_menu(const std::string& link, gui::Point<> position, gui::Window& window,
                                gui::Context<Transcript>& cx) {
    // Menus are drawn by the host, so without one there is nowhere to open it and the request is
    // dropped.
    if (!props_.popup_host)
        return;
    ChatLink parsed = classify_chat_link(link);
    gui::WeakEntity<Transcript> weak = cx.weak_entity();
    std::vector<popup::MenuEntry> entries;
    // The link's kind picks the entries and each gets its handler here. The handlers run after
    // this method has returned, so they hold copies of the link or path, not references.
    for (const LinkMenuEntry& entry : link_menu_entries(parsed)) {
        popup::EntryHandler act;
        switch (entry.action) {
            case LinkMenuEntry::Action::Open:
            case LinkMenuEntry::Action::OpenInBrowser:
                // Takes the same way as a click on the link itself instead of calling the opener
                // directly.
                act = [weak, link](gui::Window&, gui::App& app) {
                    (void)weak.update(app, [&](Transcript& t, gui::Context<Transcript>& tcx) {
                        t.open_chat_link(link, tcx);
                    });
                };
                break;
            case LinkMenuEntry::Action::Reveal:
                act = [path = parsed.path](gui::Window&, gui::App& app) {
                    reveal_in_file_manager(path, app);
                };
                break;
            case LinkMenuEntry::Action::CopyPath:
                act = [path = parsed.path](gui::Window&, gui::App& app) {
                    copy_file_path(path, app);
                };
                break;
            case LinkMenuEntry::Action::CopyImage:
                act = [path = parsed.path](gui::Window&, gui::App& app) {
                    copy_image_file(path, app);
                };
                break;
            case LinkMenuEntry::Action::CopyLink:
                // Copies the link as it was reported, not the decoded path; a file link has a
                // separate entry for its path.
                act = [link](gui::Window&, gui::App& app) { ui::copy_text(link, app); };
                break;
        }
        entries.emplace_back(entry.label, entry.icon, std::move(act));
    }
    // Built from the entries while they are still whole: they are moved into the host further
    // down, so this has to come first.
    auto menu = cx.app().new_entity<components::menu::PopupMenu>(
        [&](gui::Context<components::menu::PopupMenu>& mc) {
            components::menu::PopupMenu m(mc);
            for (const popup::MenuEntry& e : entries)
                m.push(popup::popup_menu_entry(e));
            return m;
        });
    cx.app().update(
        *props_.popup_host, [&](popup::PopupHost& host, gui::Context<popup::PopupHost>& hcx) {
            host.open(menu, {popup::AnchorKind::Anchored, gui::AnchorCorner::TopLeft, position},
                      window, hcx);
            // The last use of the entries, after the menu was built from them and opened at the
            // pointer's position.
            host.set_entries(std::move(entries));
        });
}

}  // namespace zephrin::chat
