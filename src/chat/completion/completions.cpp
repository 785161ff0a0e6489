/*
 * Turns edits and cursor moves in the composer's input into a list of files or skills, and writes
 * the accepted row back into the text. Input events lead to refresh, which finds the mention word,
 * keeps its byte range in range_ and switches state_ between no list, files and skills.
 * Highlighting, accepting and drawing then work from those two members. Skill discovery runs in
 * the background and replaces skills_; the skill matches are positions in that vector, so they
 * have to be computed again whenever it changes.
 */
#include "chat/completion/completions.h"

#include <algorithm>

#include "agent/unicode_text.h"
#include "chat/composer/display_path.h"
#include "common/visible_name.h"
#include "components/input/input_state.h"
#include "components/theme/roles.h"
#include "components/tooltip/tooltip.h"
#include "components/ui/builders.h"
#include "file_icons/file_icons.h"
#include "file_search/fuzzy.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/executor/executor.h"
#include "gui/window/window.h"

namespace zephrin::chat::completion {

namespace fs = std::filesystem;
using components::ByteRange;
using components::InputEvent;
using components::InputState;

namespace {

// Handed to the picker with each file query; skill matching does not use it and runs at once
// inside refresh.
constexpr gui::Duration kQueryDelay = std::chrono::milliseconds(120);

// Order counts: the same skills in another order compare as different. Paths are normalised first,
// so "/s/./a" equals "/s/a".
bool same_skills(const std::vector<SkillEntry>& a, const std::vector<SkillEntry>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].description != b[i].description ||
            a[i].path.lexically_normal() != b[i].path.lexically_normal()) {
            return false;
        }
    }
    return true;
}

// A path lies under `root` (compared by components).
std::optional<fs::path> relative_under(const fs::path& path, const fs::path& root) {
    // Purely lexical: the disk is not read, so symbolic links are not resolved and "a/../b"
    // becomes "b" whatever "a" is.
    auto p = path.lexically_normal();
    auto r = root.lexically_normal();
    auto pi = p.begin();
    for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
        if (ri->empty())
            continue;  // a trailing separator
        // Comparing whole components keeps "/work/app2" from counting as under "/work/app", which
        // a string prefix test would accept.
        if (pi == p.end() || *pi != *ri)
            return std::nullopt;
    }
    fs::path rest;
    for (; pi != p.end(); ++pi)
        rest /= *pi;
    return rest;
}

}  // namespace

// Scans back from the cursor to the nearest white space to find the start, then forward for the
// end. In "see @src/ma now" with the cursor at 11, the scan back stops after the space, so the
// start is 4; the character at 11 is a space, so the end is 11.
std::optional<std::pair<std::size_t, std::size_t>> mention_word(const components::Rope& text,
                                                                std::size_t cursor) {
    // Only the word around the cursor is read, so a long composer text costs nothing per keystroke.
    cursor = std::min(cursor, text.len());
    std::size_t start = cursor;
    while (start > 0) {
        // Steps by whole characters, not bytes, because a separator such as a no-break space takes
        // several bytes in UTF-8.
        const std::size_t before = text.prev_char_boundary(start);
        if (agent::is_unicode_space(text.char_at(before)))
            break;
        start = before;
    }
    // Nothing precedes the cursor in this word, so "@ab" with the cursor at 0 gives no mention.
    // From here on start is below cursor, which later subtractions in refresh rely on.
    if (start == cursor)
        return std::nullopt;
    // One byte is enough, since no byte of a multi-byte UTF-8 character can equal an ASCII sigil.
    // Only the word's first byte counts, so "mail@host" is no mention.
    const std::uint8_t sigil = text.byte_at(start);
    if (sigil != '@' && sigil != '$')
        return std::nullopt;
    // The word runs on past the cursor, so accepting with the cursor in mid-word replaces the tail
    // as well.
    std::size_t end = cursor;
    while (end < text.len() && !agent::is_unicode_space(text.char_at(end)))
        end = text.next_char_boundary(end);
    return std::pair{start, end};
}

std::optional<std::pair<std::size_t, std::size_t>> mention_word(std::string_view text,
                                                                std::size_t cursor) {
    return mention_word(components::Rope(text), cursor);
}

// The result holds positions in `skills`, not copies, so it is valid only while that vector stays
// unchanged.
std::vector<std::size_t> match_skills(const std::vector<SkillEntry>& skills,
                                      std::string_view query) {
    const file_search::FuzzyAtom atom = file_search::query_atom(query);
    std::vector<std::pair<std::uint16_t, std::size_t>> scored;
    for (std::size_t i = 0; i < skills.size(); ++i) {
        const auto s = file_search::fuzzy_atom_score(atom, skills[i].name);
        if (s.matched)
            scored.push_back({s.score, i});
    }
    // Equal scores must not swap places, so a plain sort would not do here.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::size_t> out;
    out.reserve(scored.size());
    for (const auto& [score, i] : scored)
        out.push_back(i);
    return out;
}

// Gives no label while the picker is pending, for a special first row, or for a row past the end.
std::optional<std::string> completion_item_label(const PathPicker& picker, std::size_t row) {
    if (picker.pending() || (row == 0 && picker.first_row_special()) || row >= picker.rows().size())
        return std::nullopt;
    const PathRow& r = picker.rows()[row];
    std::string text = composer::display_path(r.path);
    if (r.folder) {
        // All trailing slashes go before one is added, so "src" and "src/" both become "src/", and
        // "/" is emptied and then restored to "/".
        while (!text.empty() && text.back() == '/')
            text.pop_back();
        text += '/';
    }
    return text;
}

Completions::Completions(gui::Entity<InputState> input, bool enabled, gui::Context<Completions>& cx)
    : input_(std::move(input)), enabled_(enabled) {
    input_events_ =
        cx.subscribe<InputEvent>(input_, [](Completions& self, const gui::Entity<InputState>&,
                                            const InputEvent& e, gui::Context<Completions>& ccx) {
            // Only an edit lifts a dismissal. Cursor moves and focus refresh too, but leave
            // dismissed_ set, so a list closed by the user stays closed until the text changes.
            if (e.as<InputEvent::Change>()) {
                self.dismissed_ = false;
                self.mark_skill_mentions(ccx);
                self.refresh(ccx);
            } else if (e.as<InputEvent::SelectionChange>() || e.as<InputEvent::Focus>()) {
                self.refresh(ccx);
            } else if (e.as<InputEvent::Blur>()) {
                // Losing focus drops the list but leaves range_ and dismissed_ alone; the refresh
                // on the next focus rebuilds the list from the text.
                self.state_ = std::monostate{};
                ccx.notify();
            }
        });
}

void Completions::update(const fs::path& directory, agent::Harness harness,
                         gui::Context<Completions>& cx) {
    // A new object holds an empty folder and Codex, so a first call with exactly those values
    // returns here and starts no discovery.
    if (directory.lexically_normal() == directory_.lexically_normal() && harness == harness_)
        return;
    directory_ = directory;
    harness_ = harness;
    // The entries belonged to the earlier target. With them cleared, a later set_agent_entries
    // call with the same non-empty list counts as a change and starts a discovery that includes
    // them.
    agent_entries_.clear();
    skills_.clear();
    state_ = std::monostate{};
    // With skills_ just emptied this removes the marked ranges at once, so names from the old
    // folder stop acting as tokens before the new discovery ends.
    mark_skill_mentions(cx);
    start_discovery(cx);
    // State was cleared above, so a mention under the cursor gets a fresh picker for the new
    // folder, or a fresh skills list.
    refresh(cx);
}

void Completions::set_agent_entries(std::vector<SkillEntry> entries,
                                    gui::Context<Completions>& cx) {
    // Without this check, passing the same list again would restart discovery each time.
    if (same_skills(entries, agent_entries_))
        return;
    agent_entries_ = std::move(entries);
    // skills_ keeps its old content until the discovery that takes in these entries has finished.
    start_discovery(cx);
}

void Completions::start_discovery(gui::Context<Completions>& cx) {
    if (!enabled_)
        return;
    // Cleared only when a discovery delivers its result. If one is replaced midway, the flag stays
    // set for its successor.
    discovering_ = true;
    // Folder, entries and harness are captured by value, so the background work uses a snapshot
    // and does not touch members while the main side changes them.
    loading_.emplace(
        cx.spawn([dir = directory_, entries = agent_entries_, harness = harness_](
                     gui::WeakEntity<Completions> weak, gui::App& app) -> gui::Task<void> {
            // A named task: a closure made inside the co_await expression would not outlive the
            // suspension.
            auto discovering = app.background_spawn(
                [dir, entries, harness] { return agent::discover_skills(harness, dir, entries); });
            auto found = co_await std::move(discovering);
            (void)weak.update(app, [&](Completions& c, gui::Context<Completions>& ccx) {
                // Order matters: marking and matching below both read skills_, so the new list
                // must be in place first.
                c.skills_ = std::move(found);
                c.mark_skill_mentions(ccx);
                // An open list holds positions in the vector just replaced and must be matched
                // again. The state is already SkillsState, so this refresh does not start another
                // discovery; it does move the highlight back to the first row.
                if (std::holds_alternative<SkillsState>(c.state_))
                    c.refresh(ccx);
                c.discovering_ = false;
                ccx.notify();
            });
        }));
    cx.notify();
}

// Recomputes the ranges from the whole text, so it has to run after the text changes and after
// skills_ changes.
void Completions::mark_skill_mentions(gui::Context<Completions>& cx) {
    std::vector<ByteRange> ranges;
    // With no skills the ranges stay empty and the text is not copied; any ranges marked earlier
    // are then removed below.
    if (!skills_.empty()) {
        const std::string text = cx.app().read(input_).text_string();
        for (const auto& m : agent::find_skill_mentions(text, skills_))
            ranges.push_back({m.start, m.end});
    }
    // Edits that leave the mentions where they were end here, without an update of the input.
    if (ranges == cx.app().read(input_).atomic_ranges())
        return;
    input_.update(cx.app(), [&](InputState& s, gui::Context<InputState>& icx) {
        s.set_atomic_ranges(std::move(ranges), icx);
    });
}

// Brings range_ and state_ in line with the text, the cursor and dismissed_. It is the one place
// that opens a list, and it also closes it when the cursor leaves the word.
void Completions::refresh(gui::Context<Completions>& cx) {
    if (!enabled_)
        return;
    const InputState& input = cx.app().read(input_);
    const ByteRange selection = input.selected_range();
    std::optional<std::pair<std::size_t, std::size_t>> word;
    // With a selection there is no single cursor to complete at, so word stays empty and the list
    // closes.
    if (selection.empty())
        word = mention_word(input.text(), input.head());
    std::string w;
    if (word) {
        w = input.text().substr(word->first, word->second);
        // A word that already starts with a known skill mention needs no completing. With a skill
        // "review", typing "$rev" lists it and "$review" closes the list. Indexing w[0] is fine
        // because a found word holds at least its sigil.
        if (w[0] == '$') {
            for (const auto& m : agent::find_skill_mentions(w, skills_)) {
                if (m.start == 0)
                    word.reset();
            }
        }
    }
    if (!word) {
        range_.reset();
        state_ = std::monostate{};
        cx.notify();
        return;
    }
    // Stored before the dismissal check, so range_ follows the cursor even while the list is kept
    // closed.
    range_ = word;
    if (dismissed_) {
        state_ = std::monostate{};
        cx.notify();
        return;
    }
    // Only the part between the sigil and the cursor is searched for. With the word at 4 and the
    // cursor at 7, the length is 7 - 4 - 1 = 2, so "@src" gives "sr".
    const std::string query = w.substr(1, input.head() - word->first - 1);
    if (w[0] == '$') {
        if (!std::holds_alternative<SkillsState>(state_)) {
            state_ = SkillsState{};
            // Opening the list reads the skills afresh; until that ends it shows the ones found
            // when the chat opened.
            start_discovery(cx);
        }
        auto& skills = std::get<SkillsState>(state_);
        skills.matches = match_skills(skills_, query);
        // The matches may have changed order, so an old row number would point at some other
        // skill.
        skills.selected = 0;
    } else {
        // One picker serves all keystrokes while the list is open. It takes directory_ when made,
        // which holds because update clears the state whenever the folder changes.
        if (!std::holds_alternative<FilesState>(state_)) {
            auto picker = cx.app().new_entity<PathPicker>(
                [&](gui::Context<PathPicker>& pcx) { return PathPicker(directory_, pcx); });
            // The picker's rows can change after refresh has returned, so its changes must repaint
            // the list. The subscription is stored beside the picker and goes away with it.
            auto observing =
                cx.observe(picker, [](Completions&, const gui::Entity<PathPicker>&,
                                      gui::Context<Completions>& ccx) { ccx.notify(); });
            state_ = FilesState{std::move(picker), std::move(observing)};
        }
        std::get<FilesState>(state_).picker.update(
            cx.app(), [&](PathPicker& p, gui::Context<PathPicker>& pcx) {
                p.set_query(query, kQueryDelay, pcx);
            });
    }
    // A new query means new rows, so the list starts from its top again.
    scroll_.set_offset({0, 0});
    cx.notify();
}

void Completions::highlight(std::size_t row, gui::Context<Completions>& cx) {
    if (auto* skills = std::get_if<SkillsState>(&state_)) {
        // Stored without a range check; accept compares it with the matches before using it.
        skills->selected = row;
        cx.notify();
    } else if (auto* files = std::get_if<FilesState>(&state_)) {
        files->picker.update(
            cx.app(), [&](PathPicker& p, gui::Context<PathPicker>& pcx) { p.select(row, pcx); });
    }
}

// Leaves range_ in place. The flag is needed besides the cleared state, since otherwise the next
// cursor move would open the list again.
void Completions::dismiss(gui::Context<Completions>& cx) {
    dismissed_ = true;
    state_ = std::monostate{};
    cx.notify();
}

void Completions::accept(gui::Context<Completions>& cx) {
    if (!range_ || std::holds_alternative<std::monostate>(state_))
        return;
    std::string inserted;
    if (const auto* skills = std::get_if<SkillsState>(&state_)) {
        // Also covers an empty list, where selected is 0 and so is the size.
        if (skills->selected >= skills->matches.size())
            return;
        const std::size_t i = skills->matches[skills->selected];
        if (i >= skills_.size())
            return;
        inserted = "$" + skills_[i].name;
    } else {
        const PathPicker& picker = cx.app().read(std::get<FilesState>(state_).picker);
        if (picker.pending())
            return;
        // With no row selected, the first one is accepted.
        const std::size_t row = picker.selected().value_or(0);
        if (row >= picker.rows().size())
            return;
        const PathRow& r = picker.rows()[row];
        std::string after;
        // A row under the picker's root keeps the parent as the user typed it. With "src/ma" typed
        // and "main.rs" as the relative part, the parent is "src/" and the result "src/main.rs".
        if (auto rel = relative_under(r.path, picker.root())) {
            std::string_view q = picker.query();
            while (!q.empty() && (q.front() == ' ' || q.front() == '\t'))
                q.remove_prefix(1);
            std::string parent = split_display_path(q).first;
            // The split gives ".." and "~" as parents without a slash, so one is added: ".." with
            // "notes.md" becomes "../notes.md".
            if (!parent.empty() && parent.back() != '/')
                parent += '/';
            after = parent + rel->generic_string();
        } else {
            // A row outside the root has no relative form, so its display path replaces all that
            // was typed.
            after = composer::display_path(r.path);
            if (after.empty())
                return;
        }
        if (r.folder)
            after += '/';
        inserted = "@" + after;
    }
    // A folder gets no trailing space, so the cursor stays inside the mention word and the
    // folder's contents can be listed next.
    const bool folder = inserted.ends_with("/");
    // Copied out first, because the edit below changes the text and a refresh that follows will
    // assign range_ anew.
    const auto [start, word_end] = *range_;
    input_.update(cx.app(), [&](InputState& s, gui::Context<InputState>& icx) {
        std::size_t end = word_end;
        std::string text = inserted;
        if (!folder) {
            // Takes in a space that already follows the word, so that the added one does not make
            // two. In "open @sr now" the word is 5 to 8, byte 8 is a space, and bytes 5 to 9 are
            // replaced.
            const std::string whole = s.text_string();
            if (end < whole.size() && whole[end] == ' ')
                ++end;
            text += ' ';
        }
        s.replace_bytes({start, end}, text, icx);
    });
}

bool Completions::is_visible(gui::Window& window, const gui::App& app) const {
    if (dismissed_ || !range_ || !app.read(input_).is_focused(window))
        return false;
    // Shown even without matches, since the panel then says that skills are loading or that none
    // were found.
    if (std::holds_alternative<SkillsState>(state_))
        return true;
    if (const auto* files = std::get_if<FilesState>(&state_)) {
        const PathPicker& p = app.read(files->picker);
        // A finished file search with no rows and nothing to report hides the panel instead of
        // showing an empty box.
        return !p.rows().empty() || p.error() || p.searching() || p.unreadable();
    }
    return false;
}

std::size_t Completions::row_count(const gui::App& app) const {
    if (const auto* skills = std::get_if<SkillsState>(&state_))
        return skills->matches.size();
    if (const auto* files = std::get_if<FilesState>(&state_))
        return app.read(files->picker).rows().size();
    return 0;
}

std::optional<std::size_t> Completions::highlighted(const gui::App& app) const {
    if (const auto* skills = std::get_if<SkillsState>(&state_)) {
        // selected is 0 even for an empty list, so emptiness has to be tested first.
        if (skills->matches.empty())
            return std::nullopt;
        return skills->selected;
    }
    if (const auto* files = std::get_if<FilesState>(&state_))
        return app.read(files->picker).selected();
    return std::nullopt;
}

// Builds the panel from the current state on each call. Its mouse handlers hold a weak handle and
// a row number, and go through highlight and accept like any other caller.
gui::AnyElement Completions::render_list(gui::Pixels max_height, gui::Window&,
                                         gui::Context<Completions>& cx) {
    const gui::App& app = cx.app();
    const std::optional<std::size_t> highlighted_row = highlighted(app);
    std::string query;
    // The query is read again from the input, only to mark the matching letters; the rows come
    // from the state.
    if (range_) {
        const InputState& input = app.read(input_);
        const std::string text = input.text_string();
        // Without this test the length would wrap around if the cursor stood at or before the
        // sigil.
        if (input.head() > range_->first)
            query = text.substr(range_->first + 1, input.head() - range_->first - 1);
    }
    const file_search::FuzzyAtom atom = file_search::query_atom(query);
    auto weak = cx.weak_entity();
    auto list = gui::div()
                    .id("chat-completion-list")
                    .flex_col()
                    .min_h(gui::px(0))
                    .max_h(gui::px(std::max(0.0f, max_height)))
                    .overflow_y_scroll()
                    .track_scroll(scroll_);
    const std::size_t count = row_count(app);
    const PathPicker* picker = nullptr;
    if (const auto* files = std::get_if<FilesState>(&state_))
        picker = &app.read(files->picker);
    for (std::size_t i = 0; i < count; ++i) {
        auto row =
            ui::ui_list_row_base()
                .id(gui::ElementId("chat-completion", static_cast<int64_t>(i)))
                .h(gui::rems(1.75f))
                .p_x(gui::rems(0.5f))
                .gap(gui::rems(0.5f))
                .flex_shrink(0)
                .cursor_pointer()
                .when(highlighted_row == i,
                      [](gui::Div d) { return std::move(d).bg(gui::rgba(role::hover_fill)); })
                .on_hovered_mouse_move(
                    [weak, i](const gui::MouseMoveEvent&, gui::Window&, gui::App& a) {
                        (void)weak.update(a, [&](Completions& c, gui::Context<Completions>& ccx) {
                            // Moves within one row would otherwise select it again and ask for a
                            // repaint each time.
                            if (c.highlighted(ccx.app()) != i)
                                c.highlight(i, ccx);
                        });
                    })
                .on_click([weak, i](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                    (void)weak.update(a, [&](Completions& c, gui::Context<Completions>& ccx) {
                        // accept takes no row but uses the highlighted one, so the clicked row
                        // must be highlighted first.
                        c.highlight(i, ccx);
                        c.accept(ccx);
                    });
                });
        if (const auto* skills = std::get_if<SkillsState>(&state_)) {
            const std::size_t index = skills->matches[i];
            if (index >= skills_.size())
                continue;
            const SkillEntry& skill = skills_[index];
            std::vector<gui::Highlight> highlights;
            for (auto [s, e] : file_search::fuzzy_match_positions(atom, skill.name)) {
                gui::TextStyleRefinement style;
                style.color = gui::rgb(role::accent);
                // Positions refer to the bare name while the text shown begins with "$", hence the
                // shift by one: a match over 0 to 3 in "review" is coloured at 1 to 4 in
                // "$review".
                highlights.push_back({s + 1, e + 1, style});
            }
            const std::string shown_path = composer::display_path(skill.path);
            const std::string tip =
                skill.description.empty() ? shown_path : skill.description + "\n" + shown_path;
            row = std::move(row)
                      .child(gui::div()
                                 .flex_1()
                                 .min_w(gui::px(0))
                                 .overflow_hidden()
                                 .whitespace_nowrap()
                                 .truncate()
                                 .child(gui::styled_text("$" + skill.name, std::move(highlights))))
                      .child(gui::div()
                                 .min_w(gui::px(0))
                                 .overflow_hidden()
                                 .whitespace_nowrap()
                                 .truncate()
                                 .text_color(gui::rgb(role::muted_text))
                                 .child(gui::text(common::visible_name(shown_path))))
                      .tooltip(components::tooltip::text_tooltip(tip));
        } else if (picker) {
            // Rows under the root are shown relative to it, others by their display path. The name
            // comes first and its parent follows in muted text.
            const PathRow& r = picker->rows()[i];
            const auto rel = relative_under(r.path, picker->root());
            const std::string shown = rel ? rel->generic_string() : composer::display_path(r.path);
            const auto [raw_parent, raw_name] = split_display_path(shown);
            // Shown with their control characters as escapes; the letters typed are marked where
            // the user sees them.
            const std::string parent = common::visible_name(raw_parent);
            const std::string name = common::visible_name(raw_name);
            // Only the last part of the query is marked in the name: for "src/ma" that is "ma".
            const file_search::FuzzyAtom name_atom =
                file_search::query_atom(split_display_path(query).second);
            std::vector<gui::Highlight> highlights;
            for (auto [s, e] : file_search::fuzzy_match_positions(name_atom, name)) {
                gui::TextStyleRefinement style;
                style.color = gui::rgb(role::accent);
                // No shift is needed here, as the name opens the text and a folder's slash is
                // added behind it.
                highlights.push_back({s, e, style});
            }
            row = std::move(row)
                      .child(file_icons::file_icon(
                          raw_name,
                          r.folder ? file_icons::IconKind::Folder : file_icons::IconKind::File, 14))
                      .child(gui::div()
                                 .min_w(gui::px(0))
                                 .overflow_hidden()
                                 .whitespace_nowrap()
                                 .truncate()
                                 .child(gui::styled_text(name + (r.folder ? "/" : ""),
                                                         std::move(highlights))))
                      .child(gui::div()
                                 .min_w(gui::px(0))
                                 .overflow_hidden()
                                 .whitespace_nowrap()
                                 .truncate()
                                 .text_size(gui::abs_rems(0.75f))
                                 .text_color(gui::rgb(role::muted_text))
                                 .child(gui::text(parent)));
        }
        list = std::move(list).child(std::move(row));
    }
    // The first case that applies wins. A picker error is reported even when there are rows, while
    // unreadable folders and a running search are mentioned only when there are none.
    std::optional<std::string> status;
    if (const auto* skills = std::get_if<SkillsState>(&state_); skills && skills->matches.empty()) {
        status = discovering_ ? "Loading skills\u2026" : "No skills found";
    } else if (picker && picker->error()) {
        status = *picker->error();
    } else if (picker && picker->unreadable() && picker->rows().empty()) {
        status = "Some folders could not be read";
    } else if (picker && picker->rows().empty() && picker->searching()) {
        status = "Searching\u2026";
    }
    auto panel = gui::div()
                     .flex_col()
                     .relative()
                     .min_h(gui::px(0))
                     .rounded(gui::abs_rems(0.75f))
                     .overflow_hidden()
                     .bg(gui::rgb(role::panel))
                     .shadow({gui::BoxShadow{role::close_shadow, {0, 4}, 16, 0}})
                     .p(gui::rems(0.25f))
                     .text_size(gui::abs_rems(0.8125f))
                     .text_color(gui::rgb(role::text))
                     // Native views of other panes must not draw over the list.
                     .child(gui::canvas([](gui::Bounds<> bounds, gui::Window& w,
                                           gui::App&) { w.push_cover_frame(bounds); },
                                        nullptr)
                                .absolute_fill())
                     .child(std::move(list));
    // Placed after the list, so an error appears below whatever rows were found.
    if (status) {
        panel = std::move(panel).child(gui::div()
                                           .p_x(gui::rems(0.5f))
                                           .p_y(gui::rems(0.25f))
                                           .text_size(gui::abs_rems(0.75f))
                                           .text_color(gui::rgb(role::muted_text))
                                           .child(gui::text(*status)));
    }
    return panel;
}

}  // namespace zephrin::chat::completion
