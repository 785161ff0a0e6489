/*
 * Shows two texts side by side in two editors and keeps tints, counts, folds, filler rows and
 * scroll positions in step while the right text changes. An edit starts a background comparison,
 * and its result lands in `apply_result`, which keeps the equal blocks, marks both editors and
 * folds. Rows and scrolling are matched later, on drawing, since they depend on how the lines wrap
 * by then. Giving titles makes the view a read-only diff that can fold and scroll together;
 * without them it offers a choice between two versions. Once released, late results and redraws
 * leave the editors alone.
 */
#include "file_comparison/file_comparison.h"

#include <algorithm>

#include "components/input/input.h"
#include "components/input/input_state.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"

namespace zephrin::file_comparison {
namespace {

// The column headings when no titles were set; the button label is shown in that case only.
constexpr const char* kSavedFile = "Saved file";
constexpr const char* kYourEdits = "Your edits";
constexpr const char* kUseThisVersion = "Use this version";

// False when no settings global is installed, so an app without settings gets unwrapped editors.
bool word_wrap(const gui::App& app) {
    const auto* settings = app.try_global<settings::Settings>();
    return settings && settings->config().editor_word_wrap;
}

// Null without a settings global. The pointer leads into the global itself, so callers look it up
// afresh for each use and do not keep it.
const settings::Config* config(const gui::App& app) {
    const auto* settings = app.try_global<settings::Settings>();
    return settings ? &settings->config() : nullptr;
}

// Counts display rows, not lines: a line wrapped over three rows counts as three. `align_rows`
// uses the sum to notice that the wrapping has changed.
size_t total_rows(const components::InputState& s) {
    return s.wrapped_rows_between(0, s.text().line_count());
}

}  // namespace

void stop_blinking(const gui::Entity<components::InputState>& editor, gui::App& app) {
    editor.update(app, [](components::InputState& s, gui::Context<components::InputState>& c) {
        s.deactivate(c);
    });
}

// The left editor is created here and belongs to the comparison; the right one is handed in and
// may be in use elsewhere. `old_text` is moved into the left editor, so later code reads the text
// back from there.
FileComparison::FileComparison(components::Rope old_text, std::string language,
                               gui::Entity<components::InputState> right, gui::Window& window,
                               gui::Context<FileComparison>& cx,
                               std::optional<ComparedTexts> compared)
    : left_(cx.app().new_entity<components::InputState>(
          [&](gui::Context<components::InputState>& icx) {
              return components::InputState(window, icx)
                  .code_editor(language)
                  .soft_wrap(word_wrap(cx.app()))
                  .default_text(std::move(old_text));
          })),
      right_(std::move(right)) {
    left_.update(cx.app(), [](components::InputState& s, gui::Context<components::InputState>& c) {
        s.set_disabled(true, c);
    });
    // Only the right editor's changes are listened for. The left text changes through
    // `set_left_text`, which starts the comparison itself.
    subscriptions_.push_back(cx.template subscribe<components::InputEvent>(
        right_, [](FileComparison& f, const gui::Entity<components::InputState>&,
                   const components::InputEvent& e, gui::Context<FileComparison>& c) {
            if (e.as<components::InputEvent::Change>())
                f.recompute(c);
        }));
    // A run the user unfolds in one column unfolds in the other as well.
    subscriptions_.push_back(cx.template subscribe<components::InputEvent>(
        left_, [](FileComparison& f, const gui::Entity<components::InputState>&,
                  const components::InputEvent& e, gui::Context<FileComparison>& c) {
            // The event is matched by the first line of the run it opened, which is how
            // `mirror_expansion` finds the pair.
            if (const auto* expanded = e.as<components::InputEvent::Expanded>())
                f.mirror_expansion(true, expanded->lines.start, c);
        }));
    subscriptions_.push_back(cx.template subscribe<components::InputEvent>(
        right_, [](FileComparison& f, const gui::Entity<components::InputState>&,
                   const components::InputEvent& e, gui::Context<FileComparison>& c) {
            if (const auto* expanded = e.as<components::InputEvent::Expanded>())
                f.mirror_expansion(false, expanded->lines.start, c);
        }));
    // The left editor follows the word-wrap setting as every code editor does; any change of the
    // settings may change what folds, so the comparison is made again.
    if (cx.app().has_global<settings::Settings>())
        subscriptions_.push_back(cx.template observe_global<settings::Settings>(
            [](FileComparison& f, gui::Context<FileComparison>& c) {
                const bool wrap = word_wrap(c.app());
                f.left_.update(c.app(), [&](components::InputState& s,
                                            gui::Context<components::InputState>& ic) {
                    s.set_soft_wrap(wrap, ic);
                });
                f.recompute(c);
            }));
    // The right editor outlives the comparison: whoever lets it go, its marks go with it.
    cx.on_release([](FileComparison& f, gui::App& app) { f.release(app); }).detach();
    // A ready result is used only if both editors hold exactly the texts it was made from. Spans
    // of any other text would mark the wrong lines and bytes, so a mismatch on either side falls
    // back to a fresh comparison.
    if (compared && cx.app().read(left_).text() == compared->old_text &&
        cx.app().read(right_).text() == compared->new_text)
        apply_result(std::move(compared->result), cx);
    else
        recompute(cx);
}

// Titles switch on folding and, if the settings ask for it, scroll sync. The blocks may have
// arrived before the titles, when `collapse_unchanged` still returned early, so it is run again
// here. Dropping `alignment_` makes the next draw work out the filler rows anew.
void FileComparison::set_titles(std::string left, std::string right,
                                gui::Context<FileComparison>& cx) {
    titles_.emplace(std::move(left), std::move(right));
    alignment_.reset();
    collapse_unchanged(cx);
    cx.notify();
}

void FileComparison::collapse_unchanged(gui::Context<FileComparison>& cx) {
    // A document's comparison shows every line.
    if (!titles_)
        return;
    const settings::Config* c = config(cx.app());
    std::vector<CollapsedPair> wanted;
    // With the setting off `wanted` stays empty, and passing empty lists on is what opens runs
    // folded earlier.
    if (c && c->diff_collapse_unchanged)
        wanted = collapsed_regions(blocks_, c->diff_context_lines);
    // Runs the user opened are no longer in `collapsed_`, so the next call that works out the full
    // list sees a difference and folds them again.
    if (wanted == collapsed_)
        return;
    std::vector<components::LineRange> old_ranges, new_ranges;
    // Both lists are built from the same pairs in the same order, so each fold on one side has its
    // counterpart on the other.
    for (const CollapsedPair& p : wanted) {
        old_ranges.push_back({p.old_lines.start, p.old_lines.end});
        new_ranges.push_back({p.new_lines.start, p.new_lines.end});
    }
    left_.update(cx.app(),
                 [&](components::InputState& s, gui::Context<components::InputState>& ic) {
                     s.set_collapsed_ranges(std::move(old_ranges), ic);
                 });
    right_.update(cx.app(),
                  [&](components::InputState& s, gui::Context<components::InputState>& ic) {
                      s.set_collapsed_ranges(std::move(new_ranges), ic);
                  });
    collapsed_ = std::move(wanted);
}

void FileComparison::mirror_expansion(bool from_left, size_t line,
                                      gui::Context<FileComparison>& cx) {
    auto it = std::find_if(collapsed_.begin(), collapsed_.end(), [&](const CollapsedPair& p) {
        return (from_left ? p.old_lines : p.new_lines).start == line;
    });
    if (it == collapsed_.end())
        return;
    const size_t other = (from_left ? it->new_lines : it->old_lines).start;
    collapsed_.erase(it);
    // The other editor's own expansion event then finds no pair and stops.
    (from_left ? right_ : left_)
        .update(cx.app(), [&](components::InputState& s, gui::Context<components::InputState>& c) {
            // The editor wants a text offset here, not a line number, so the line is converted
            // with that editor's own text.
            s.expand_collapsed_at(s.text().line_start(other), c);
        });
    cx.notify();
}

FileComparison::FileComparison(FileComparison&&) noexcept = default;
FileComparison& FileComparison::operator=(FileComparison&&) noexcept = default;
FileComparison::~FileComparison() = default;

void FileComparison::recompute(gui::Context<FileComparison>& cx) {
    if (released_)
        return;
    // Both ropes are copied into the background job, so it works on the texts as they are now
    // while the editors go on changing.
    components::Rope old_text = cx.app().read(left_).text();
    components::Rope new_text = cx.app().read(right_).text();
    // One text over the limit is enough to skip the comparison; exactly 8 MiB is still compared.
    // The pending task is dropped first, or its late result would put old marks over the empty
    // ones. The empty result clears tints and word marks and sets both counts to zero.
    if (std::max(old_text.len(), new_text.len()) > kCompareLimit) {
        diff_task_.reset();
        apply_result({}, cx);
        return;
    }
    // The comparison starts now, not once the task below first runs: that waits for the frame
    // being drawn, which would then show the texts without their marks. A new job replaces the
    // previous one, whose result is dropped; its marks stay until this one ends.
    auto comparing =
        cx.background_spawn([old_text, new_text] { return compare_texts(old_text, new_text); });
    // The task holds a weak handle, so a comparison still running does not keep the view alive.
    diff_task_ =
        cx.spawn([comparing = std::move(comparing)](gui::WeakEntity<FileComparison> self,
                                                    gui::App& app) mutable -> gui::Task<void> {
            auto result = co_await comparing;
            (void)self.update(app, [&](FileComparison& f, gui::Context<FileComparison>& c) {
                f.diff_task_.reset();
                // `release` may have run while the job was working, and by then the right editor
                // must not be marked again.
                if (!f.released_)
                    f.apply_result(std::move(result), c);
            });
        });
}

void FileComparison::set_left_text(const components::Rope& text, gui::Context<FileComparison>& cx) {
    // The left editor is read-only for the user, so it is enabled just for the reload and disabled
    // again within the same update.
    left_.update(cx.app(), [&](components::InputState& s, gui::Context<components::InputState>& c) {
        s.set_disabled(false, c);
        s.reload_text(text, c);
        s.set_disabled(true, c);
    });
    recompute(cx);
}

// Every result passes through here, whether from the background job, from the constructor's ready
// one or the empty one for texts that are too long. The blocks must be stored before
// `collapse_unchanged`, which folds from them.
void FileComparison::apply_result(ComparisonResult result, gui::Context<FileComparison>& cx) {
    auto count = [](const std::vector<Span>& spans) {
        size_t n = 0;
        // Adds up lines, not spans: {1, 2} and {3, 6} give 1 + 3 = 4. The test keeps an empty or
        // reversed span from wrapping the unsigned subtraction round to a huge number.
        for (const auto& s : spans)
            n += s.end > s.start ? s.end - s.start : 0;
        return n;
    };
    deleted_lines_ = count(result.old_lines);
    inserted_lines_ = count(result.new_lines);
    blocks_ = std::move(result.blocks);
    // Tells `align_rows` that the blocks are new even if the row totals are not. An inserted line
    // that moves from the top to the bottom leaves both totals alone but needs its filler
    // elsewhere.
    ++blocks_generation_;
    // A result made elsewhere than by `compare_texts` brings no marks: they are made here.
    if (!result.marks.made)
        result.marks = marks_for(result);
    decorate(left_, std::move(result.marks.old_side), cx);
    decorate(right_, std::move(result.marks.new_side), cx);
    collapse_unchanged(cx);
    cx.notify();
}

void FileComparison::decorate(const gui::Entity<components::InputState>& editor, EditorMarks marks,
                              gui::Context<FileComparison>& cx) {
    editor.update(cx.app(),
                  [&](components::InputState& s, gui::Context<components::InputState>& c) {
                      s.set_line_backgrounds(std::move(marks.lines), c);
                      // `highlight_ranges` is a plain member, so the redraw has to be asked for by
                      // hand, and it is asked for only when the marks differ.
                      if (s.highlight_ranges != marks.words) {
                          s.highlight_ranges = std::move(marks.words);
                          c.notify();
                      }
                  });
}

// Ends the comparison's hold on the editors; a second call does nothing. The flag is set first, so
// whatever runs from here on already sees the comparison as over. Clearing the subscriptions stops
// further edits in the right editor from starting comparisons.
void FileComparison::release(gui::App& app) {
    if (released_)
        return;
    released_ = true;
    diff_task_.reset();
    subscriptions_.clear();
    stop_blinking(left_, app);
    // A diff view's editors are both the comparison's to show; a document's stays live.
    if (titles_)
        stop_blinking(right_, app);
    // An untitled comparison never folds or pads the right editor, so line tints and word marks
    // are all there is to take off a document that lives on.
    right_.update(app, [&](components::InputState& s, gui::Context<components::InputState>& c) {
        s.set_line_backgrounds({}, c);
        if (!s.highlight_ranges.empty()) {
            s.highlight_ranges.clear();
            c.notify();
        }
    });
}

// Gives each editor blank filler rows so that equal blocks stand at the same height. It runs on
// every draw, so the inputs of the last run are kept in `alignment_` and an unchanged set returns
// at once. Without sync both totals count as 0, so a change in wrapping then causes no work.
void FileComparison::align_rows(bool sync, gui::Context<FileComparison>& cx) {
    const components::InputState& l = cx.app().read(left_);
    const components::InputState& r = cx.app().read(right_);
    const Alignment now{blocks_generation_, sync, sync ? total_rows(l) : 0,
                        sync ? total_rows(r) : 0};
    if (alignment_ == now)
        return;
    // Left empty when sync is off, which removes the filler rows of an earlier synced draw.
    Fillers fillers;
    if (sync)
        fillers = filler_rows(
            blocks_, [&](size_t a, size_t b) { return l.wrapped_rows_between(a, b); },
            l.text().line_count(), [&](size_t a, size_t b) { return r.wrapped_rows_between(a, b); },
            r.text().line_count());
    left_.update(cx.app(), [&](components::InputState& s, gui::Context<components::InputState>& c) {
        s.set_spacer_rows(std::move(fillers.left), c);
    });
    right_.update(cx.app(),
                  [&](components::InputState& s, gui::Context<components::InputState>& c) {
                      s.set_spacer_rows(std::move(fillers.right), c);
                  });
    alignment_ = now;
}

// Compares both scroll offsets with those of the last draw to tell which column moved, then moves
// the other to match. If both stood at -100 and the left is now at -140, the right is set to -140
// as well.
void FileComparison::sync_scroll(bool sync, gui::Window& window, gui::Context<FileComparison>& cx) {
    if (!sync) {
        // Forgetting the offsets makes the next synced draw start afresh instead of taking
        // scrolling done in the meantime for a new move.
        last_scroll_.reset();
        return;
    }
    auto offset = [&](const gui::Entity<components::InputState>& e) {
        return cx.app().read(e).scroll_handle().offset();
    };
    auto move = [&](const gui::Entity<components::InputState>& e, gui::Point<> to) {
        e.update(cx.app(), [&](components::InputState& s, gui::Context<components::InputState>& c) {
            // Skipping an equal offset avoids asking for another redraw when nothing moves.
            if (s.scroll_handle().offset() == to)
                return;
            s.scroll_handle().set_offset(to);
            c.notify();
        });
    };
    const gui::Point<> l = offset(left_), r = offset(right_);
    if (!last_scroll_) {
        // On the first synced draw there is nothing to compare with, so the left column takes the
        // right one's position.
        move(left_, r);
    } else {
        const bool left_moved = !(l == last_scroll_->first);
        const bool right_moved = !(r == last_scroll_->second);
        if (left_moved && !right_moved)
            move(right_, l);
        else if (right_moved && !left_moved)
            move(left_, r);
        else if (left_moved && right_moved) {
            // Both moved (a resize, a fold): the column that has the keys leads.
            if (cx.app().read(left_).is_focused(window))
                move(right_, l);
            else
                move(left_, r);
        }
    }
    // Read again after the move, so the column that was just made to follow does not look like one
    // the user scrolled on the next draw.
    last_scroll_.emplace(offset(left_), offset(right_));
}

gui::AnyElement FileComparison::render(gui::Window& window, gui::Context<FileComparison>& cx) {
    const settings::Config* c = config(cx.app());
    // An untitled comparison never syncs, whatever the setting says.
    const bool sync = titles_ && c && c->diff_sync_scrolling;
    if (!released_) {
        // Rows are aligned before scrolling is matched, because equal offsets show equal lines
        // only once the filler rows are in place.
        align_rows(sync, cx);
        sync_scroll(sync, window, cx);
    }
    const bool titled = titles_.has_value();
    // At a rem size of 16 px this is 30 - 8 = 22 px.
    const float header = 1.875f * window.rem_size() - 8.f;
    auto weak = cx.weak_entity();
    gui::App* app = &cx.app();
    // Builds one column. The click handler runs long after this draw, so it captures the weak
    // handle and the app pointer rather than anything local to `render`.
    auto column = [&](const std::string& title, std::string count,
                      const gui::Entity<components::InputState>& editor, uint32_t colour,
                      bool left) {
        auto pill =
            ui::pill_indexed("use-version", left ? 1 : 0, kUseThisVersion)
                .on_click([weak, app, left](const gui::ClickEvent&, gui::Window&, gui::App&) {
                    (void)weak.update(*app,
                                      [&](FileComparison& f, gui::Context<FileComparison>& c) {
                                          // Only announces the choice, true for the left version;
                                          // no text is changed here.
                                          if (!f.released_)
                                              c.emit(UseVersion{left});
                                      });
                });
        // The zero minimum width lets a column shrink below its longest line, so the two keep
        // equal shares. The left input is always disabled, the right one only in a titled view.
        auto body = gui::div()
                        .flex_1()
                        .min_w(gui::px(0))
                        .flex()
                        .flex_col()
                        .child(gui::div()
                                   .flex_none()
                                   .h(gui::px(header))
                                   .flex()
                                   .flex_row()
                                   .items_center()
                                   .gap(gui::rems(0.5f))
                                   .p_x(gui::rems(0.75f))
                                   .font_family("Geist")
                                   .child(gui::div()
                                              .text_color(gui::rgb(role::muted_text))
                                              .child(gui::text(title)))
                                   .child(gui::div()
                                              .text_color(gui::rgb(colour))
                                              .child(gui::text(std::move(count)))))
                        .child(gui::div()
                                   .flex_1()
                                   .min_h(gui::px(0))
                                   .child(components::Input(editor)
                                              .appearance(false)
                                              .bordered(false)
                                              .focus_bordered(false)
                                              .disabled(left || titled)
                                              // Over the input's fixed size: in rems, so the
                                              // columns grow with the zoom.
                                              .style([](gui::Style& st) {
                                                  // At a rem size of 16 px the text is 13 px high on
                                                  // lines of 18.2 px.
                                                  st.text.font_size = gui::abs_rems(0.8125f);
                                                  st.text.line_height = gui::fraction(1.4f);
                                              })));
        // A diff view's columns are not choices.
        if (titled)
            return body;
        return std::move(body).child(gui::div()
                                         .flex_none()
                                         .p(gui::rems(0.5f))
                                         .font_family("Geist")
                                         .child(std::move(pill).render(window, cx.app())));
    };
    // A count of zero gives an empty string, so the heading shows no "+0"; three deleted lines
    // show as a minus sign and 3.
    std::string deleted = deleted_lines_ ? "\u2212" + std::to_string(deleted_lines_) : "";
    std::string inserted = inserted_lines_ ? "+" + std::to_string(inserted_lines_) : "";
    return gui::div()
        .id("file-comparison")
        .size_full()
        .flex()
        .flex_row()
        .child(column(titled ? titles_->first : kSavedFile, std::move(deleted), left_,
                      role::change_removed, true))
        .child(gui::div().w(gui::px(1)).h_full().bg(gui::rgb(role::divider)))
        .child(column(titled ? titles_->second : kYourEdits, std::move(inserted), right_,
                      role::change_added, false));
}

}  // namespace zephrin::file_comparison
