/*
 * Draws tool log blocks and handles the clicks, hovers and scrolling on them. ToolLogs::render
 * works from the transcript's calls: it refreshes the block's state and rows, builds the header,
 * and hands a list a row builder that looks each row up again by index through
 * render_tool_outputs. Handlers hold a weak handle plus keys, change the state through ToolLogs,
 * then emit an event or ask for a redraw. The shared following flag ties these paths together:
 * scrolling or opening something above the end clears it, and jumping to the latest row sets it.
 * File paths are resolved on a background task and show up as chips in a later frame.
 */
#include "chat/tool_log/tool_log_view.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/panic.h"
#include "chat/tool_log/working_title.h"
#include "chat/transcript/text_trim.h"
#include "common/visible_name.h"
#include "components/highlighter/language_registry.h"
#include "components/highlighter/syntax_highlighter.h"
#include "components/input/rope.h"
#include "components/scroll/scrollable.h"
#include "components/spinner.h"
#include "components/theme/roles.h"
#include "components/theme/theme.h"
#include "components/ui/builders.h"
#include "file_icons/file_icons.h"
#include "gui/element/div.h"
#include "gui/element/list.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/executor/executor.h"
#include "gui/window/window.h"

namespace zephrin::chat::tool_log {

namespace {

// tool_row_frame gives each row this group name, and the icon, copy button and chevron look it up
// in group_hover. They therefore react to the pointer anywhere on the row, not just over
// themselves.
constexpr const char* kRowGroup = "tool-row";

gui::AnyElement icon(const char* path, gui::DefiniteLength size) {
    return gui::svg().path(path).size(size).flex_none();
}

// Kinds without a case of their own fall to the generic tool icon, so a new ToolKind still draws.
const char* kind_icon(ToolKind kind) {
    switch (kind) {
        case ToolKind::Read:
            return "icons/file-fill.svg";
        case ToolKind::Search:
            return "icons/search-line.svg";
        case ToolKind::Edit:
            return "icons/pencil-fill.svg";
        case ToolKind::Run:
            return "icons/terminal-box-fill.svg";
        default:
            return "icons/tool-fill.svg";
    }
}

// What a body row builder needs, shared by the rows of one block for one frame.
struct RowContext {
    gui::WeakEntity<ToolLogs> logs;
    std::uint64_t key = 0;
    ToolLogFrame frame;
    // Borrowed from the vector passed to ToolLogs::render, so the context must not be used after
    // that vector is gone. Click and hover handlers copy the weak handle, the key and the ids
    // instead of keeping the context.
    const std::vector<ToolRow>* calls = nullptr;
};

// Runs f on the view through its weak handle. The result is dropped, so a handler that fires after
// the view is gone has no effect.
void with_logs(const gui::WeakEntity<ToolLogs>& logs, gui::App& app,
               const std::function<void(ToolLogs&, gui::Context<ToolLogs>&)>& f) {
    (void)logs.update(app, [&](ToolLogs& t, gui::Context<ToolLogs>& cx) { f(t, cx); });
}

// The frame of a call row and a read group row: the icon box, then what the caller appends.
gui::Div tool_row_frame(gui::ElementId id, gui::AnyElement row_icon, bool clickable) {
    auto icon_box = gui::div()
                        .size(gui::rems(0.875f))
                        .flex_none()
                        .mr(gui::rems(0.125f))
                        .flex_row()
                        .items_center()
                        .justify_center()
                        .text_color(role::faded_text)
                        .when(clickable,
                              [](gui::Div d) {
                                  return std::move(d).group_hover(kRowGroup, [](gui::Style& s) {
                                      s.text.color = gui::rgb(role::text);
                                  });
                              })
                        .child(std::move(row_icon));
    return gui::div()
        .id(std::move(id))
        .group(kRowGroup)
        .w_full()
        .h(gui::rems(1.5f))
        .pl(gui::rems(2.0f))
        .pr(gui::rems(0.375f))
        .flex_row()
        .items_center()
        .gap(gui::rems(0.375f))
        .text_size(gui::abs_rems(0.78125f))
        .text_color(gui::rgb(role::muted_text))
        .when(clickable,
              [](gui::Div d) {
                  return std::move(d).cursor_pointer().hover(
                      [](gui::Style& s) { s.text.color = gui::rgb(role::text); });
              })
        .child(std::move(icon_box));
}

// The title is sanitized before it is cut to 64 graphemes, so the limit counts what is shown. The
// zero minimum width lets the label shrink below its text width and end in a truncation instead of
// pushing the row's right-hand controls out.
gui::AnyElement tool_log_label(const std::string& target, bool hovered) {
    return gui::div()
        .min_w(gui::px(0))
        .flex_shrink(1)
        .overflow_hidden()
        .whitespace_nowrap()
        .truncate()
        .text_color(hovered ? gui::rgb(role::bright_text) : gui::rgb(role::text))
        .child(gui::text(ui::truncate_graphemes(sanitize_title(target), 64)));
}

gui::AnyElement render_tool_file_row(const gui::WeakEntity<ToolLogs>& logs, std::uint64_t id,
                                     const std::filesystem::path& path, bool hovered) {
    // A path that ends in a separator has an empty filename, and "a/.." has "..". Neither names a
    // file, so the name is left empty for both the icon lookup and the label.
    const std::filesystem::path last = path.filename();
    const std::string name =
        (last.empty() || last == "." || last == "..") ? std::string() : last.string();
    return gui::div()
        .id(gui::ElementId("tool-file", id))
        .h(gui::rems(1.25f))
        .min_w(gui::px(0))
        .flex_shrink(1)
        .flex_row()
        .items_center()
        .gap(gui::rems(0.3125f))
        .pl(gui::rems(0.375f))
        .pr(gui::rems(0.4375f))
        .rounded(gui::abs_rems(0.375f))
        .bg(gui::rgba(role::faint_fill))
        .text_size(gui::abs_rems(0.75f))
        .text_color(hovered ? gui::rgb(role::bright_text) : gui::rgb(role::text))
        .cursor_pointer()
        .hover([](gui::Style& s) {
            s.background = gui::rgba(role::subtle_border);
            s.text.color = gui::rgb(role::bright_text);
        })
        .on_click([logs, path](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
            // The chip lies inside a row whose own click opens or closes the call or group.
            // Without this, opening the file would toggle that row as well.
            w.stop_propagation();
            with_logs(logs, app, [&](ToolLogs&, gui::Context<ToolLogs>& cx) {
                cx.emit(ToolLogs::OpenPath{path});
            });
        })
        .child(gui::div()
                   .size(gui::rems(0.875f))
                   .flex_none()
                   .flex_row()
                   .items_center()
                   .justify_center()
                   .child(file_icons::file_icon(name, file_icons::IconKind::File, 12)))
        .child(gui::div()
                   .min_w(gui::px(0))
                   .overflow_hidden()
                   .whitespace_nowrap()
                   .truncate()
                   // A file the agent named: its controls show as escapes, on the chip's one line.
                   .child(gui::text(common::visible_name(name))));
}

// A closed chevron is made transparent rather than left out, so its 14 pixels stay reserved and
// the row does not shift when the pointer enters. An open one stays visible without hover.
gui::AnyElement tool_row_chevron(bool open) {
    return gui::div()
        .size(gui::px(14))
        .flex_none()
        .flex_row()
        .items_center()
        .justify_center()
        .text_color(role::faded_text)
        .opacity(open ? 1.0f : 0.0f)
        .group_hover(kRowGroup,
                     [](gui::Style& s) {
                         s.opacity = 1.0f;
                         s.text.color = gui::rgb(role::muted_text);
                     })
        .child(icon(open ? "icons/down-fill.svg" : "icons/right-fill.svg", gui::rems(0.75f)));
}

// What the copy button puts on the clipboard: the command and its output, or the output alone.
std::string copy_text_of(const ToolRow& call) {
    // A call with no target, or with a title only, has no command worth pasting back, so the
    // output goes alone.
    if (call.target.empty() || call.title_only)
        return call.output.text();
    const LineIndexedText& display = call_display_text(call);
    std::string out;
    // Newlines go between the display lines and one more goes before the output: lines "ls" and
    // "pwd" with output "a" give "ls", "pwd" and "a" on three lines. That last newline is there
    // even when the output is empty.
    for (std::size_t i = 0; i < display.line_count(); ++i) {
        if (i > 0)
            out += '\n';
        out += display.nth_line(i);
    }
    out += '\n';
    out += call.output.text();
    return out;
}

// The working test of a call row or read group: unfinished, the chat working, no reply yet.
bool row_live(bool unfinished, const ToolLogFrame& frame) {
    return unfinished && frame.chat_working && !frame.message_follows;
}

gui::AnyElement verb_box(std::string_view verb, bool live, bool hovered,
                         gui::ElementId shimmer_id) {
    const gui::Hsla color = hovered ? gui::rgb(role::text) : gui::rgb(role::muted_text);
    auto box = gui::div().flex_none().text_color(color);
    // The live branch hands the color to working_title explicitly, so the animated verb follows
    // the same hover color as the plain text below.
    if (live)
        return std::move(box).child(working_title(std::string(verb), std::move(shimmer_id), color));
    return std::move(box).child(gui::text(std::string(verb)));
}

// Picks one result for a finished call, in order of weight: a failure hides the line counts, and
// line counts hide the elapsed time. The caller must have checked that the call is no longer
// running.
gui::AnyElement status_box(const ToolRow& call, bool hovered) {
    auto box = gui::div()
                   .flex_none()
                   .text_size(gui::abs_rems(0.75f))
                   .text_color(hovered ? gui::rgb(role::muted_text) : role::faded_text);
    if (call.failed)
        return std::move(box).text_color(gui::rgb(role::danger)).child(gui::text("Failed"));
    // The first count is added lines and the second removed ones, so {3, 1} reads as +3 and then 1
    // with a true minus sign, which is not the ASCII hyphen.
    if (call.lines) {
        return std::move(box)
            .flex_row()
            .items_center()
            .gap(gui::rems(0.25f))
            .child(gui::div()
                       .text_color(gui::rgb(role::change_added))
                       .child(gui::text("+" + std::to_string((*call.lines)[0]))))
            .child(gui::div()
                       .text_color(gui::rgb(role::change_removed))
                       .child(gui::text("\u2212" + std::to_string((*call.lines)[1]))));
    }
    // The dereference relies on elapsed being set, which is why render_tool_call_row asks for a
    // status only when call.running() is false.
    std::string elapsed = elapsed_status(*call.elapsed);
    if (elapsed.empty())
        return gui::div();
    return std::move(box).child(gui::text(std::move(elapsed)));
}

// Builds one call's row: icon, verb, target, optional suffix, status, then the copy button and
// chevron at the right. The open argument comes from the row list, where it means that content
// rows of this call follow. Only a call with outputs gets hover, click and a chevron.
gui::AnyElement render_tool_call_row(const RowContext& rc, const ToolLogState& state,
                                     std::size_t index, bool nested, bool open, gui::Window& window,
                                     gui::App& app, const ToolFiles& files) {
    const std::vector<ToolRow>& calls = *rc.calls;
    const ToolRow& call = calls[index];
    const std::uint64_t id = call.sequence;
    const bool outputs = has_outputs(call);
    // Rows without outputs install no hover handler, so the stored id is tested only for those
    // that can set it.
    const bool hovered = outputs && state.hovered == gui::ElementId("tool-call", id);
    const bool copied = rc.frame.copied_call == id;
    // An inactive call may still have no elapsed time. Leaving it out here gives it its kind icon
    // instead of a spinner that nothing would stop.
    const bool live = row_live(call.running() && !call.inactive, rc.frame);

    gui::AnyElement row_icon = components::spinner().render(window, app);
    if (!live) {
        auto glyph = gui::svg().path(kind_icon(call.kind)).size(gui::rems(0.875f)).flex_none();
        // A failed call keeps the icon of its kind and changes only the color, so the kind can
        // still be read.
        if (call.failed)
            glyph = std::move(glyph).color(gui::rgb(role::danger));
        row_icon = std::move(glyph);
    }

    const ToolPhrase phrase = tool_call_phrase(
        {call.kind, call.target, call.running(), call.unconfirmed, &call_display_text(call)});
    auto row =
        tool_row_frame(gui::ElementId("tool-call", id), std::move(row_icon), outputs)
            .child(verb_box(phrase.verb, live, hovered, gui::ElementId("tool-verb-shimmer", id)));
    // The path appears once files_ has resolved it for this call. Until then, and for targets that
    // resolve to nothing, the row shows the phrase's text.
    if (const auto* path = files.path_for(id)) {
        row = std::move(row).child(render_tool_file_row(rc.logs, id, *path, hovered));
    } else {
        row = std::move(row).child(tool_log_label(phrase.target, hovered));
    }
    if (phrase.suffix) {
        row = std::move(row).child(
            gui::div()
                .min_w(gui::px(0))
                .flex_shrink(1)
                .overflow_hidden()
                .whitespace_nowrap()
                .truncate()
                .text_size(gui::abs_rems(0.75f))
                .text_color(hovered ? gui::rgb(role::muted_text) : role::faded_text)
                .child(gui::text(sanitize_title(*phrase.suffix))));
    }
    // An unconfirmed call gets no status even though it no longer runs; the flag is passed to the
    // phrase instead, so the wording can carry it.
    if (!call.running() && !call.unconfirmed)
        row = std::move(row).child(status_box(call, hovered));
    // This empty box takes up the spare width, which pushes the copy button and the chevron to the
    // right edge.
    row = std::move(row).child(gui::div().flex_1());

    auto logs = rc.logs;
    const std::uint64_t key = rc.key;
    // The button is always laid out and merely transparent until the row is hovered, so nothing
    // moves when it appears. While frame.copied_call names this call it stays visible with a check
    // mark. The text to copy is put together at render time, so a click copies what this frame
    // showed.
    auto copy =
        ui::ghost_button_indexed("copy-tool", static_cast<int64_t>(id))
            .style([copied](gui::Div d) {
                return std::move(d)
                    .size(gui::rems(1.25f))
                    .opacity(copied ? 1.0f : 0.0f)
                    .group_hover(kRowGroup, [](gui::Style& s) { s.opacity = 1.0f; });
            })
            .child(icon(copied ? "icons/check-line.svg" : "icons/copy-2-fill.svg", gui::px(14)))
            .on_click([logs, call_text = copy_text_of(call), id](const gui::ClickEvent&,
                                                                 gui::Window& w, gui::App& a) {
                // Keeps the click from reaching the row, which would otherwise open or close its
                // output while copying.
                w.stop_propagation();
                ui::copy_text(call_text, a);
                with_logs(logs, a, [&](ToolLogs&, gui::Context<ToolLogs>& cx) {
                    cx.emit(ToolLogs::Copied{id});
                });
            });
    row = std::move(row).child(std::move(copy).render(window, app));
    if (outputs) {
        // Tells toggle_call whether this is the block's last call. It is the position among the
        // calls, not among the rows, since one call can have many content rows.
        const bool last_call = index + 1 == calls.size();
        row = std::move(row)
                  .child(tool_row_chevron(open))
                  .on_hover([logs, key, id](bool in, gui::Window&, gui::App& a) {
                      with_logs(logs, a, [&](ToolLogs& t, gui::Context<ToolLogs>& cx) {
                          t.hover(key, gui::ElementId("tool-call", id), in, cx);
                      });
                  })
                  .on_click([logs, key, id, open, last_call](const gui::ClickEvent&, gui::Window&,
                                                             gui::App& a) {
                      // The handler passes on the open value this row was drawn with, and
                      // toggle_call stores its opposite.
                      with_logs(logs, a, [&](ToolLogs& t, gui::Context<ToolLogs>& cx) {
                          t.toggle_call(key, id, open, last_call, cx);
                      });
                  });
    }
    return gui::div()
        .w_full()
        .when(nested, [](gui::Div d) { return std::move(d).pl(gui::rems(1.375f)); })
        .child(std::move(row));
}

// Draws several read calls as one row, using the summary kept in the state under the first call's
// id. The summary decides which members are shown, how many are only counted and whether the group
// is still running; the row itself holds just the first call and the group's extent.
gui::AnyElement render_read_group_row(const RowContext& rc, const ToolLogState& state,
                                      const ToolLogRow& row, gui::Window& window, gui::App& app,
                                      const ToolFiles& files) {
    const std::vector<ToolRow>& calls = *rc.calls;
    const ToolRow& first = calls[row.call];
    const std::uint64_t first_id = first.sequence;
    // Static, because the summary below is a reference and must outlive the lookup. A group
    // without a stored summary draws as finished, with no members.
    static const ReadGroupSummary kNone;
    auto found = state.group_summaries.find(first_id);
    const ReadGroupSummary& summary = found != state.group_summaries.end() ? found->second : kNone;
    // The first call alone decides between the folder and file wording, so the whole group is
    // labeled after it.
    const bool listing = first.kind == ToolKind::Read && first.target.starts_with("List files");
    const gui::ElementId id("tool-reads", first_id);
    const bool hovered = state.hovered == id;
    const bool live = row_live(summary.running, rc.frame);

    gui::AnyElement row_icon =
        live ? components::spinner().render(window, app)
             : gui::AnyElement(icon(listing ? "icons/folder-fill.svg" : "icons/file-fill.svg",
                                    gui::rems(0.875f)));
    const char* verb = listing ? (live ? "Listing" : "Listed") : (live ? "Reading" : "Read");
    auto members = gui::div()
                       .flex_row()
                       .items_center()
                       .gap(gui::rems(0.25f))
                       .min_w(gui::px(0))
                       .flex_shrink(1)
                       .overflow_hidden();
    // The summary stores indices into calls, not ids, so it has to belong to the same call list
    // that this frame draws.
    for (std::size_t m : summary.shown) {
        const ToolRow& member = calls[m];
        if (const auto* path = files.path_for(member.sequence)) {
            members = std::move(members).child(
                render_tool_file_row(rc.logs, member.sequence, *path, hovered));
        } else {
            const ToolPhrase phrase =
                tool_call_phrase({member.kind, member.target, member.running(), member.unconfirmed,
                                  &call_display_text(member)});
            members = std::move(members).child(tool_log_label(phrase.target, hovered));
        }
    }
    auto out =
        tool_row_frame(id, std::move(row_icon), true)
            .child(verb_box(verb, live, hovered, gui::ElementId("tool-verb-shimmer", first_id)))
            .child(std::move(members));
    // Members left out of the row are only counted, so two of them read as "+2".
    if (summary.more > 0) {
        out = std::move(out).child(
            gui::div()
                .flex_none()
                .text_size(gui::abs_rems(0.75f))
                .text_color(hovered ? gui::rgb(role::muted_text) : role::faded_text)
                .child(gui::text("+" + std::to_string(summary.more))));
    }
    auto logs = rc.logs;
    const std::uint64_t key = rc.key;
    const bool last_item = row.line == calls.size();
    return std::move(out)
        .child(gui::div().flex_1())
        .child(tool_row_chevron(state.expanded_groups.contains(first_id)))
        .on_hover([logs, key, id](bool in, gui::Window&, gui::App& a) {
            with_logs(logs, a,
                      [&](ToolLogs& t, gui::Context<ToolLogs>& cx) { t.hover(key, id, in, cx); });
        })
        .on_click(
            [logs, key, first_id, last_item](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                with_logs(logs, a, [&](ToolLogs& t, gui::Context<ToolLogs>& cx) {
                    t.toggle_group(key, first_id, last_item, cx);
                });
            });
}

// The bash highlighting of a Run command, made once per call and theme.
const std::vector<CommandSpan>& command_spans(const ToolRow& call, gui::App& app) {
    // The cached spans are reused while the theme's syntax map is the one they were made with. A
    // theme change makes the maps differ and forces one new parse. The returned reference points
    // into this cache, so it must not be kept past a rebuild.
    CallViewCache& cache = call_view_cache(call);
    const auto& style_map = components::theme::Theme::global(app).syntax;
    if (cache.spans && cache.style_map == style_map)
        return *cache.spans;
    const std::string& text = cache.display.text();
    components::SyntaxHighlighter highlighter =
        components::LanguageRegistry::language_or_text("bash");
    // The parser wants a cancel flag, but nothing here sets it, so the parse runs to its end
    // within this call. That cost is the reason for the cache.
    std::atomic<bool> cancel{false};
    highlighter.parse(components::Rope(text), components::SyntaxTree(), cancel);
    // Works on a copy, so the accent color for functions stays within command lines and does not
    // leak into the theme's shared map. Without a theme map it starts from an empty one.
    components::theme::SyntaxTheme map = style_map ? *style_map : components::theme::SyntaxTheme{};
    map.styles["function"] = gui::rgb(role::accent);
    std::vector<CommandSpan> spans;
    for (const auto& span : highlighter.highlight_range(0, text.size(), map)) {
        // Empty spans and spans without a color add nothing; their text keeps the muted color of
        // the line's body.
        if (span.range.start < span.range.end && span.style.color) {
            spans.push_back({span.range.start, span.range.end, *span.style.color});
        }
    }
    cache.spans = std::move(spans);
    cache.style_map = style_map;
    return *cache.spans;
}

// Draws one line of a call's display text. Run commands get a prompt column and syntax colors;
// other kinds get plain text.
gui::AnyElement render_command_line(const ToolRow& call, std::size_t line, gui::App& app) {
    const LineIndexedText& display = call_display_text(call);
    const std::string_view text = display.nth_line(line);
    auto row = gui::div().flex_row().items_start();
    if (call.kind == ToolKind::Run) {
        // Later lines put a space in the same fixed-width column, so a command of several lines
        // stays aligned behind its "$".
        row = std::move(row).child(
            gui::div().w(gui::rems(0.875f)).flex_none().child(gui::text(line == 0 ? "$" : " ")));
    }
    auto body = gui::div().flex_1().min_w(gui::px(0)).text_color(gui::rgb(role::muted_text));
    if (call.kind == ToolKind::Run && !call.target.empty()) {
        const std::size_t start = static_cast<std::size_t>(text.data() - display.text().data());
        std::vector<gui::Highlight> highlights;
        for (const CommandSpan& span :
             spans_for_line(command_spans(call, app), start, start + text.size())) {
            gui::TextStyleRefinement style;
            style.color = span.color;
            highlights.push_back({span.start, span.end, style});
        }
        body = std::move(body).child(gui::styled_text(std::string(text), std::move(highlights)));
    } else {
        body = std::move(body).child(gui::text(std::string(text)));
    }
    return std::move(row).child(std::move(body));
}

gui::AnyElement render_output_line(const ToolRow& call, std::size_t line) {
    // A row whose line index lies past the output draws as an empty box instead of reading beyond
    // the last line.
    if (line >= call.output.line_count())
        return gui::div();
    const std::string_view text = nth_line(call.output, line);
    auto box = gui::div();
    // The first character alone decides the color, and only for edits, so a leading dash in the
    // output of a command stays neutral.
    if (call.kind == ToolKind::Edit && text.starts_with("-"))
        box = std::move(box).text_color(gui::rgb(role::change_removed));
    if (call.kind == ToolKind::Edit && text.starts_with("+"))
        box = std::move(box).text_color(gui::rgb(role::change_added));
    return std::move(box).child(gui::text(std::string(text)));
}

// Draws the link that shows or hides the rest of a long output. Its label gets the output's full
// line count, and collapsed picks the wording. The font is set here because the enclosing content
// box uses the monospaced one.
gui::AnyElement render_expand_row(const RowContext& rc, const ToolRow& call, bool collapsed) {
    auto logs = rc.logs;
    const std::uint64_t key = rc.key;
    const std::uint64_t id = call.sequence;
    return gui::div()
        .id(gui::ElementId("tool-expand", id))
        .pt(gui::rems(0.125f))
        .font_family("Geist")
        .text_color(gui::rgb(role::muted_text))
        .cursor_pointer()
        .hover([](gui::Style& s) { s.text.color = gui::rgb(role::text); })
        .on_click([logs, key, id](const gui::ClickEvent&, gui::Window&, gui::App& a) {
            with_logs(logs, a, [&](ToolLogs& t, gui::Context<ToolLogs>& cx) {
                t.toggle_full_output(key, id, cx);
            });
        })
        .child(gui::text(expand_label(text_lines(call.output), collapsed)));
}

// The rail beside a body row: a line down the left, bending into node rows.
void paint_tool_rail(gui::Bounds<> bounds, float line, float next, bool node, gui::Pixels rem,
                     gui::Window& window) {
    // With a rem of 16, the rail runs 16 pixels from the left edge and a node's bend sits 12
    // pixels down. That is the middle of the 1.5 rem row that tool_row_frame makes, so the rail
    // points at the icon.
    const float x = bounds.origin.x + 1.0f * rem;
    const float top = bounds.origin.y;
    const float bottom = bounds.origin.y + bounds.size.height;
    const float mid = bounds.origin.y + 0.75f * rem;
    // A path that cannot be built is skipped for this frame; the row's content does not depend on
    // it.
    auto fill = [&](std::vector<gui::Point<>> points) {
        gui::PathBuilder builder;
        thin_polyline_path(builder, points);
        if (auto path = builder.build(); path.ok()) {
            window.scene().paint_path(
                {std::move(*path), gui::PathFill{gui::rgba(role::rail_fill)}});
        }
    };
    if (node) {
        // The arm grows with line: at a rem of 16 it reaches 4 pixels at one half and 8 at the
        // end. The corner already ends at x + 3, so the last point is held at x + 3.01 or beyond,
        // which keeps the final segment from having no length or turning back.
        const float reach = x + (1.5f * rem - 1.0f * rem) * line;
        if (line > 0)
            fill({{x, top}, {x, mid - 3}, {x + 3, mid}, {std::max(reach, x + 3.01f), mid}});
        // The part below the bend belongs to the next node and grows with that node's progress, so
        // the rail does not run on below the last node.
        if (next > 0)
            fill({{x, mid}, {x, mid + (bottom - mid) * next}});
    } else {
        const float end = top + (bottom - top) * std::max(line, next);
        if (end > top)
            fill({{x, top}, {x, end}});
    }
}

// Builds the list item at one index: the content for its kind, the rail behind it and the appear
// animation of both. The list calls it by index, so the state and row are fetched anew on each
// call instead of being captured when the list is set up.
gui::AnyElement render_tool_outputs(const RowContext& rc, std::size_t index, gui::Window& window,
                                    gui::App& app) {
    // The view may be gone, its state cleared, or the rows fewer than the list expects. Each case
    // gives an empty item rather than an access to something that is not there.
    auto logs_entity = rc.logs.upgrade();
    if (!logs_entity)
        return gui::div();
    const ToolLogs& logs = app.read(*logs_entity);
    const ToolLogState* state = logs.state(rc.key);
    if (!state || index >= state->rows.size())
        return gui::div();
    const std::vector<ToolRow>& calls = *rc.calls;
    const ToolLogRow& row = state->rows[index];
    const ToolLogRow* next_row = index + 1 < state->rows.size() ? &state->rows[index + 1] : nullptr;
    // Content rows come directly after their call, so looking one row ahead is enough. The answer
    // tells a call row that it is open, and tells a content row whether it is the last and needs
    // space below.
    const bool next_is_content_of_call =
        next_row && next_row->is_content() && next_row->call == row.call;

    gui::AnyElement content;
    switch (row.kind) {
        case ToolLogRowKind::Call:
            // flag1 depends on the row's kind: for a call row it means nested, for an expand row
            // it means collapsed.
            content = render_tool_call_row(rc, *state, row.call, row.flag1, next_is_content_of_call,
                                           window, app, logs.files());
            break;
        case ToolLogRowKind::ReadGroup:
            content = render_read_group_row(rc, *state, row, window, app, logs.files());
            break;
        case ToolLogRowKind::CommandLine:
        case ToolLogRowKind::OutputLine:
        case ToolLogRowKind::Expand: {
            const ToolRow& call = calls[row.call];
            gui::AnyElement inner =
                row.kind == ToolLogRowKind::CommandLine  ? render_command_line(call, row.line, app)
                : row.kind == ToolLogRowKind::OutputLine ? render_output_line(call, row.line)
                                                         : render_expand_row(rc, call, row.flag1);
            // The two indents differ by 1.375 rem, the same step by which render_tool_call_row
            // moves a nested call, so the content stays under its call's text.
            content = gui::div()
                          .w_full()
                          .pl(gui::rems(row.nested() ? 4.75f : 3.375f))
                          .pr(gui::rems(0.375f))
                          .when(!next_is_content_of_call,
                                [](gui::Div d) { return std::move(d).pb(gui::rems(0.375f)); })
                          .font_family("Geist Mono")
                          .text_size(gui::abs_rems(0.75f))
                          .line_height(gui::rems(1.0625f))
                          .text_color(role::faded_text)
                          .child(std::move(inner));
            break;
        }
    }

    // Appear and rail.
    const Instant now = app.now();
    // Negative ages are cut to zero, so a row whose turn has not come yet holds at the start of
    // its animation.
    auto seconds = [&](Instant t) {
        return std::chrono::duration<float>(std::max(Duration{0}, now - t)).count();
    };
    // Rows without an appear time are settled and draw at full strength.
    float fade = 1;
    float line = 1;
    if (auto t = row_appear_time(*state, index, now)) {
        // The fade runs over 360 ms and the rail over 480 ms, so the text is fully there shortly
        // before its line is complete. The divisors repeat kRowFade and kRowAppearWindow in
        // seconds and must change together with them.
        fade = appear_ease(seconds(*t) / 0.36f);
        line = appear_ease(seconds(*t) / 0.48f);
    }
    float next = 0;
    bool has_next_node = false;
    // The search needs node_rows in ascending order. It finds the first node strictly after this
    // row, so a node looks past itself to the following one.
    auto node_it = std::upper_bound(state->node_rows.begin(), state->node_rows.end(), index);
    if (node_it != state->node_rows.end()) {
        has_next_node = true;
        auto t = row_appear_time(*state, *node_it, now);
        // Dividing by 0.45 finishes the connecting stretch once the next node's eased progress
        // reaches 0.45. At 0.225 it is half drawn. The line thus arrives before that node's own
        // arm is complete.
        next = t ? std::min(appear_ease(seconds(*t) / 0.48f) / 0.45f, 1.0f) : 1.0f;
    }
    // Asks for another frame only while this row's rail or the stretch to the next node is still
    // growing, so a settled log causes no steady redrawing.
    if (line < 1 || (has_next_node && next < 1))
        window.request_animation_frame();
    const bool node = row.is_node();
    const gui::Pixels rem = rc.frame.rem;
    // The canvas is absolute and comes before the content, so it takes no space and paints
    // underneath. Only the content fades and rises by a quarter rem; the rail stays in place and
    // so meets those of the neighboring rows.
    return gui::div()
        .relative()
        .w_full()
        .child(gui::canvas([](gui::Bounds<>, gui::Window&, gui::App&) {},
                           [line, next, node, rem](gui::Bounds<> b, gui::Window& w, gui::App&) {
                               paint_tool_rail(b, line, next, node, rem, w);
                           })
                   .absolute_fill())
        .child(gui::div()
                   .relative()
                   .w_full()
                   .opacity(fade)
                   .top(gui::rems((1 - fade) * 0.25f))
                   .child(std::move(content)));
}

// The body's scroll handle: a thumb drag decides whether the body follows its end again.
class BodyScrollSource final : public components::scroll::ScrollbarHandle {
public:
    // The app is kept as a reference, since the scrollbar interface passes none to set_offset; it
    // must outlive this handle.
    BodyScrollSource(gui::ListState list, gui::WeakEntity<ToolLogs> logs, std::uint64_t key,
                     gui::App& app)
        : list_(std::move(list)), logs_(std::move(logs)), key_(key), app_(app) {}
    // The scrollbar counts offsets as negative and the list as positive: a list scrolled by 40
    // reports -40, and set_offset flips the sign back.
    gui::Point<> offset() const override { return {0, -list_.scroll_offset()}; }
    void set_offset(gui::Point<> offset) override {
        list_.set_offset_from_scrollbar(-offset.y);
        // Two pixels of slack make up for fractional positions, so 99 of 100 counts as being at
        // the end. The wheel handler uses the same limit, and the two should agree.
        const bool at_end = list_.max_offset_for_scrollbar() - list_.scroll_offset() <= 2;
        with_logs(logs_, app_, [&](ToolLogs& t, gui::Context<ToolLogs>& cx) {
            // The block can be forgotten during a drag. The list has moved by then, but there is
            // no state left to update.
            ToolLogState* s = t.state_mut(key_);
            if (!s)
                return;
            *s->following = at_end;
            cx.emit(
                ToolLogs::EntryChanged{key_, at_end ? std::nullopt : std::optional<bool>(false)});
            cx.notify();
        });
    }
    gui::Size<> content_size() const override {
        // The size never falls below the viewport, so content that is shorter than its window
        // offers no negative scroll range.
        return {0, std::max(list_.viewport_height(), list_.content_height())};
    }

private:
    gui::ListState list_;
    gui::WeakEntity<ToolLogs> logs_;
    std::uint64_t key_;
    gui::App& app_;
};

}  // namespace

// ---- ToolLogs ----

const ToolLogState* ToolLogs::state(std::uint64_t key) const {
    // A missing key gives null rather than a new state. Only sync and render add states.
    auto it = states_.find(key);
    return it == states_.end() ? nullptr : &it->second;
}

ToolLogState* ToolLogs::state_mut(std::uint64_t key) {
    auto it = states_.find(key);
    return it == states_.end() ? nullptr : &it->second;
}

std::vector<std::uint64_t> ToolLogs::sync(const std::vector<ToolLogEntryInfo>& entries, bool busy,
                                          Instant now) {
    // The returned keys are those whose phase changed; the caller needs them to measure those
    // entries again.
    return sync_tool_log_phases(states_, entries, busy, now);
}

void ToolLogs::forget_all(gui::Context<ToolLogs>& cx) {
    // The task and files_ have to go together. files_ carries the task_running flag, and dropping
    // just the task in mid-run would leave the flag set with nothing to clear it, so that no later
    // task would start. The wheel capture goes too, as it names a key that no longer exists.
    states_.clear();
    resolve_task_.reset();
    files_ = ToolFiles();
    wheel_.reset();
    cx.notify();
}

void ToolLogs::toggle(std::uint64_t key, const ToolLogFrame& frame, gui::Context<ToolLogs>& cx) {
    ToolLogState* s = state_mut(key);
    // render creates the state before it builds the header, so a header click counts on finding
    // one, while the row handlers below quietly return without it.
    ZCHECK(s != nullptr, "tool log header without a state");
    // The anchor and busy flag are those of the frame the user clicked in, so the block is tied to
    // the conversation as it was on screen.
    toggle_tool_log_phase(*s, frame.last_message, frame.busy, cx.app().now());
    cx.emit(EntryChanged{key, false});
    cx.notify();
}

void ToolLogs::toggle_call(std::uint64_t key, std::uint64_t call, bool open, bool last_call,
                           gui::Context<ToolLogs>& cx) {
    ToolLogState* s = state_mut(key);
    if (!s)
        return;
    // Writes the opposite of what was drawn instead of flipping the stored value. A call absent
    // from the map can thus be toggled from its default, and two clicks on the same frame store
    // the same choice.
    s->open_calls[call] = !open;
    // Opening a call further up means the user is reading there, so the body stops following its
    // end. For the last call the new lines are at the end, and following keeps them in view.
    if (!last_call)
        *s->following = false;
    cx.emit(EntryChanged{key, std::nullopt});
    cx.notify();
}

void ToolLogs::toggle_group(std::uint64_t key, std::uint64_t first, bool last_item,
                            gui::Context<ToolLogs>& cx) {
    ToolLogState* s = state_mut(key);
    if (!s)
        return;
    // erase returns how many entries it removed: zero means the group was closed, and it is
    // inserted. One lookup thus serves both directions.
    if (!s->expanded_groups.erase(first))
        s->expanded_groups.insert(first);
    if (!last_item)
        *s->following = false;
    cx.emit(EntryChanged{key, std::nullopt});
    cx.notify();
}

void ToolLogs::toggle_full_output(std::uint64_t key, std::uint64_t call,
                                  gui::Context<ToolLogs>& cx) {
    ToolLogState* s = state_mut(key);
    if (!s)
        return;
    // Toggles as in toggle_group, but following ends even for the last call, so a long output does
    // not carry the reader from the row just clicked to its end.
    if (!s->fully_expanded.erase(call))
        s->fully_expanded.insert(call);
    *s->following = false;
    cx.emit(EntryChanged{key, std::nullopt});
    cx.notify();
}

void ToolLogs::jump_to_latest(std::uint64_t key, bool last_entry, gui::Context<ToolLogs>& cx) {
    ToolLogState* s = state_mut(key);
    if (!s)
        return;
    *s->following = true;
    // The list may not have caught up with the rows yet. With 12 rows and 10 list items the target
    // is 10, one past the last known item, so the index stays within what the list can take.
    s->list.scroll_to({std::min(s->rows.size(), s->list.item_count()), 0});
    cx.emit(EntryChanged{key, last_entry ? std::optional<bool>(true) : std::nullopt});
    cx.notify();
}

void ToolLogs::hover(std::uint64_t key, const gui::ElementId& id, bool hovered,
                     gui::Context<ToolLogs>& cx) {
    ToolLogState* s = state_mut(key);
    if (!s)
        return;
    // Asks for a redraw only when the stored hover changed, so a late leave from an earlier row
    // costs nothing.
    if (set_tool_log_hover(*s, id, hovered))
        cx.notify();
}

// Decides whether a wheel gesture belongs to this body or to the scroller around it. Returning
// true tells the caller to stop the event; false lets it travel on. The choice is made at the
// first movement of a gesture and then kept in wheel_, so one gesture does not switch between
// scrollers halfway.
bool ToolLogs::wheel(std::uint64_t key, const gui::ScrollWheelEvent& event, gui::Pixels rem,
                     gui::Pixels max_height, gui::Context<ToolLogs>& cx) {
    ToolLogState* s = state_mut(key);
    if (!s)
        return false;
    gui::ListState& list = s->list;
    const gui::Pixels viewport = list.viewport_height();
    const gui::Pixels range = list.content_height() - viewport;
    // A body below its full height or without overflow has nothing to scroll, so the event is
    // passed on. Rounding down the limit lets a viewport of 319 count as full when max_height is
    // 319.5.
    if (viewport < std::floor(max_height) || range <= 0) {
        wheel_.reset();
        return false;
    }
    // One wheel line moves 1.5 rem, the height of a call row: at a rem of 16, two lines are 48
    // pixels. Touchpads deliver pixels already.
    const gui::Pixels delta = event.is_lines ? event.delta.y * 1.5f * rem : event.delta.y;
    // Line events are not grouped into a gesture here, so each one is decided anew, while pixel
    // events keep their decision until the next Started.
    if (event.is_lines || event.phase == gui::TouchPhase::Started)
        wheel_ = WheelCapture{WheelCapture::Kind::Undecided, key};
    if (wheel_ && wheel_->key == key && wheel_->kind == WheelCapture::Kind::Undecided) {
        // A start without movement gives no direction yet. The event is held here and the decision
        // waits for the next one.
        if (delta == 0)
            return true;
        const gui::Pixels offset = list.scroll_offset();
        // Scrolling back needs rows above, scrolling forward needs rows below. At the end of the
        // body a forward gesture finds no room and goes to the outer scroller.
        const bool can_move = delta > 0 ? offset > 0 : offset < list.max_offset_for_scrollbar();
        if (can_move) {
            wheel_->kind = WheelCapture::Kind::Captured;
        } else {
            // Letting go of the capture leaves the rest of this gesture to the outer scroller,
            // even if it later turns around.
            wheel_.reset();
        }
    }
    // Once captured, the gesture stays here even when the body reaches its edge, so the transcript
    // does not start moving in the same stroke.
    if (!wheel_ || wheel_->key != key || wheel_->kind != WheelCapture::Kind::Captured)
        return false;
    // A positive wheel delta shows earlier rows.
    list.scroll_by(-delta);
    // This is measured after the scroll, so reaching the end by wheel turns following on again and
    // any other position turns it off.
    const bool at_end = list.max_offset_for_scrollbar() - list.scroll_offset() <= 2;
    *s->following = at_end;
    // Covers the last two pixels, so a body that follows really rests at its end.
    if (at_end)
        list.scroll_to_end();
    cx.emit(EntryChanged{key, at_end ? std::nullopt : std::optional<bool>(false)});
    cx.notify();
    return true;
}

void ToolLogs::start_resolving(gui::Context<ToolLogs>& cx) {
    // Set before the task is spawned, so a render that comes before its first step does not start
    // a second one.
    files_.task_running = true;
    resolve_task_.emplace(cx.spawn([](gui::WeakEntity<ToolLogs> weak,
                                      gui::App& app) -> gui::Task<void> {
        while (true) {
            std::optional<ResolveBatch> batch;
            bool alive = weak.update(app,
                                     [&](ToolLogs& t, gui::Context<ToolLogs>&) {
                                         // Taking the batch and clearing the flag happen in one
                                         // update. No render can come between them, so work added
                                         // later finds the flag clear and starts a new task, and
                                         // work added earlier is in the batch.
                                         batch = t.files_.take_batch();
                                         if (!batch)
                                             t.files_.task_running = false;
                                     })
                             .ok();
            if (!alive || !batch)
                co_return;
            // The background job gets its own copies of the items and the directory, while the
            // batch stays behind for matching the results. The view is held only weakly across the
            // wait and may go away meanwhile.
            auto resolving = app.background_spawn([items = batch->items, dir = batch->directory] {
                return resolve_tool_paths(items, dir);
            });
            auto results = co_await std::move(resolving);
            (void)weak.update(app, [&](ToolLogs& t, gui::Context<ToolLogs>& cx) {
                // files_ may have been synced or replaced during the wait, so the results are
                // handed back with the directory they were resolved against. A redraw follows only
                // if they were taken up.
                if (t.files_.apply_results(batch->directory, results))
                    cx.notify();
            });
        }
    }));
}

// Builds the whole element for one tool-call entry. The order counts: the rows must be current
// before the list asks for them, and the state must exist before handlers and the clock refer to
// it. The phase is only read here; sync and the header click change it.
gui::AnyElement ToolLogs::render(const std::vector<ToolRow>& calls, const ToolLogFrame& frame,
                                 gui::Window& window, gui::Context<ToolLogs>& cx) {
    ZCHECK(!calls.empty(), "a tool-call entry without calls");
    // The first call's id names the block for as long as it lasts, so calls added at the end keep
    // its state. It must equal the key given to sync for the same entry.
    const std::uint64_t key = calls.front().sequence;
    const Instant now = cx.app().now();

    // 1-4: the header's state and labels.
    bool running_call = false;
    std::size_t failed = 0;
    std::vector<ToolCallTime> times;
    times.reserve(calls.size());
    for (const ToolRow& c : calls) {
        // Inactive calls do not keep the header in its working form, matching the test for the row
        // spinner.
        running_call = running_call || (c.running() && !c.inactive);
        failed += c.failed ? 1 : 0;
        times.push_back({c.started, c.elapsed, c.turn_ended});
    }
    // Thinking counts as work even with no call running, such as between two calls. no_response
    // overrides both, so a turn that gets no answer does not keep the clock going.
    const bool working =
        !frame.no_response &&
        ((frame.busy && !frame.message_follows && running_call) || frame.thinking_here);
    const ToolLogTiming timing = tool_log_timing(times, now);

    // 5: file chips for read and edit targets.
    std::vector<ToolFileCall> file_calls;
    file_calls.reserve(calls.size());
    for (const ToolRow& c : calls)
        file_calls.push_back({c.sequence, c.kind, c.target, c.running()});
    // sync_calls stands first so that it runs in every render. If a task is already running, it
    // picks up the new work with its next batch, and a second one is not needed.
    if (files_.sync_calls(frame.directory, file_calls) && !files_.task_running)
        start_resolving(cx);

    // 6-10: the state and its rows.
    ToolLogState& state = states_[key];
    update_tool_log_rows(state, calls, frame.auto_expand, now);

    // 11: the working clock ticks once a second while the block works.
    if (working && !state.ticking) {
        // The flag allows one pending timer per block, however many renders happen within the
        // second.
        state.ticking = true;
        state.tick.emplace(
            cx.spawn([key](gui::WeakEntity<ToolLogs> weak, gui::App& app) -> gui::Task<void> {
                // Each timer fires once. It clears the flag and asks for a redraw, and that render
                // starts the next timer if the block still works, so the clock stops by itself
                // with the work.
                co_await gui::timer(kWorkingTick);
                (void)weak.update(app, [&](ToolLogs& t, gui::Context<ToolLogs>& tcx) {
                    if (ToolLogState* s = t.state_mut(key))
                        s->ticking = false;
                    tcx.emit(EntryChanged{key, std::nullopt});
                    tcx.notify();
                });
            }));
    } else if (!working) {
        // Drops a timer still waiting and clears its flag; with the flag left set, the clock would
        // not start again when work resumes.
        state.tick.reset();
        state.ticking = false;
    }

    // 12: the element.
    auto weak = cx.weak_entity();
    const bool expanded = state.phase.shows_body();
    auto label = gui::div().flex_row().items_center().gap(gui::rems(0.5f));
    // The working clock counts from the earliest start to now, while the finished label uses the
    // span that the calls covered. The failure count is held back until the block is finished.
    if (working) {
        label = std::move(label)
                    .child(working_title("Working", gui::ElementId("tool-log-working", key),
                                         gui::rgb(role::muted_text)))
                    .child(gui::div()
                               .text_color(role::faded_text)
                               .child(gui::text(working_clock(timing.start, now))));
    } else {
        label = std::move(label).child(gui::text(finished_label(timing)));
        if (failed > 0)
            label = std::move(label).child(
                gui::div().text_color(role::faded_text).child(gui::text(failed_label(failed))));
    }
    auto header =
        gui::div()
            .id(gui::ElementId("tool-log-header", key))
            .h(gui::rems(1.875f))
            .p_x(gui::rems(0.375f))
            .flex_row()
            .items_center()
            .gap(gui::rems(0.5f))
            .rounded(gui::abs_rems(0.5f))
            .cursor_pointer()
            .text_size(gui::abs_rems(0.8125f))
            .line_height(gui::rems(1.125f))
            .text_color(gui::rgb(role::muted_text))
            .hover([](gui::Style& s) { s.text.color = gui::rgb(role::text); })
            .on_click([weak, key, frame](const gui::ClickEvent&, gui::Window&, gui::App& app) {
                // The frame is captured by value, so the click still has its last message and busy
                // flag after this render has returned.
                with_logs(weak, app, [&](ToolLogs& t, gui::Context<ToolLogs>& tcx) {
                    t.toggle(key, frame, tcx);
                });
            })
            .child(gui::div()
                       .size(gui::rems(0.875f))
                       .flex_none()
                       .flex_row()
                       .items_center()
                       .justify_center()
                       .text_color(role::faded_text)
                       .child(icon(expanded ? "icons/down-fill.svg" : "icons/right-fill.svg",
                                   gui::px(14))))
            .child(gui::div().min_w(gui::px(0)).child(std::move(label)))
            .child(gui::div().flex_1());
    // The button is offered only while the body is open and has left its end; jumping there sets
    // following, which removes it again.
    if (expanded && !*state.following) {
        const bool last_entry = frame.last_entry;
        header = std::move(header).child(
            ui::ghost_button_indexed("tool-log-latest", static_cast<int64_t>(key))
                .style(
                    [](gui::Div d) { return std::move(d).size(gui::rems(1.375f)).p(gui::px(0)); })
                .child(icon("icons/download-line.svg", gui::px(14)))
                .tooltip("Jump to latest")
                .on_click(
                    [weak, key, last_entry](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                        // The button sits in the header, whose click would otherwise close the
                        // block it is meant to scroll.
                        w.stop_propagation();
                        with_logs(weak, app, [&](ToolLogs& t, gui::Context<ToolLogs>& tcx) {
                            t.jump_to_latest(key, last_entry, tcx);
                        });
                    })
                .render(window, cx.app()));
    }

    auto root = gui::div()
                    .relative()
                    .flex_col()
                    .ml(gui::rems(-0.375f))
                    .mr(gui::rems(-0.375f))
                    .child(std::move(header));
    if (expanded) {
        // Shared, since the list keeps the row builder and calls it after this block has ended.
        // The calls themselves are still borrowed from the caller.
        auto rc = std::make_shared<RowContext>(RowContext{weak, key, frame, &calls});
        // The body is limited to 20 rem or the given budget, whichever is less: a rem of 16 allows
        // 320 pixels, and a budget of 250 lowers that to 250. The wheel handler gets the same
        // value to tell whether the body is at its full height.
        const gui::Pixels max_height = std::min(20 * frame.rem, frame.height_budget);
        // Row heights scale with the rem, so the list gets a key made from it and can tell that
        // older measurements no longer fit. Copying the bits keeps even small differences in rem,
        // which rounding to an integer would lose.
        const float measure = 1.5f * frame.rem;
        std::uint32_t measure_bits = 0;
        std::memcpy(&measure_bits, &measure, sizeof measure_bits);
        auto list = gui::List(state.list,
                              [rc](std::size_t index, gui::Window& w, gui::App& app) {
                                  return render_tool_outputs(*rc, index, w, app);
                              })
                        .w_full()
                        .size_to_content(max_height)
                        .measure_key(measure_bits);
        const gui::Pixels rem = frame.rem;
        root = std::move(root).child(
            gui::div()
                .id(gui::ElementId("tool-log-body", key))
                .relative()
                .pb(gui::rems(0.25f))
                // Ahead of the list's own scrolling, which knows nothing of following the end
                // or of which scroller a gesture belongs to.
                .capture_scroll_wheel([weak, key, rem, max_height](const gui::ScrollWheelEvent& e,
                                                                   gui::Window& w, gui::App& app) {
                    bool taken = false;
                    // If the view is gone, taken stays false and the wheel event goes on to the
                    // other scrollers.
                    with_logs(weak, app, [&](ToolLogs& t, gui::Context<ToolLogs>& tcx) {
                        taken = t.wheel(key, e, rem, max_height, tcx);
                    });
                    if (taken)
                        w.stop_propagation();
                })
                .child(std::move(list))
                .child(components::scroll::scrollbar_layer(
                    gui::ElementId("tool-log-scrollbar", key),
                    std::make_shared<BodyScrollSource>(state.list, weak, key, cx.app()))));
    }

    // A block added during a running turn fades in while rising a little.
    if (state.created_at && now - *state.created_at < kAppearDuration) {
        // Runs from 0 to just below 1 over kAppearDuration, so 120 ms after creation it is 0.5.
        const float t = std::chrono::duration<float>(now - *state.created_at).count() /
                        std::chrono::duration<float>(kAppearDuration).count();
        const float p = appear_ease(t);
        root = std::move(root).opacity(p).top(gui::rems(0.25f * (1 - p)));
        // Frames are requested only within this window. After it the block is drawn without
        // opacity or offset, which is where the animation ends.
        window.request_animation_frame();
    }
    return root;
}

}  // namespace zephrin::chat::tool_log
