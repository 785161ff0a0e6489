#pragma once

// MarkdownPreview: the rendered, editable form of one markdown document. It keeps a copy of the
// document's text at a known editor version and the rows built from it, and its own selection
// over that copy. The text itself belongs to the document's editor: every edit made here is one
// byte-range replacement in the editor, after which the preview brings itself up to date exactly
// as after any other change of the editor (incrementally, around the change, with a whole-text
// rebuild once the document is quiet). Undo and redo are the editor's.
//
// This is the model, free of any window: the editor is reached through `EditorPort`, and what the
// view must redo after a change (its row list, the caret's blink, the delayed rebuild) reaches it
// through `PreviewObserver`. The view (view.h) owns one and draws it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markdown_preview/directions.h"
#include "markdown_preview/editing_rules.h"
#include "markdown_preview/rows.h"
#include "markdown_preview/text_rows.h"

namespace zephrin::markdown_preview {

// Texts above this are shown as plain text: no preview is made or kept for them.
inline constexpr size_t kPreviewLimit = 8 * 1024 * 1024;

inline constexpr uint64_t kNeverSynced = ~uint64_t{0};

struct EditorChange {
    Range old_range;  // in the text before
    Range new_range;  // in the text after
    uint64_t version{0};
};

// The document's editor as the preview uses it. Offsets are UTF-8 byte offsets.
class EditorPort {
public:
    virtual ~EditorPort() = default;
    virtual size_t length() const = 0;
    virtual std::string text() const = 0;
    virtual std::string slice(Range range) const = 0;
    virtual uint64_t version() const = 0;
    virtual std::optional<EditorChange> last_change() const = 0;
    // Replaces the range as one change of the editor (one version step, its history recorded);
    // a read-only editor changes nothing.
    virtual void replace(Range range, std::string_view text) = 0;
    // Closes the current undo group, so that the next edit starts a step of its own.
    virtual void start_new_undo_step() = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;
    virtual size_t anchor() const = 0;
    virtual size_t head() const = 0;
    virtual void select(size_t anchor, size_t head) = 0;
};

struct PreviewObserver {
    // Rows [start, end) were replaced by `count` new ones.
    std::function<void(size_t start, size_t end, size_t count)> rows_replaced;
    // The caret moved by an edit or a selection change: reveal it and restart its blink.
    std::function<void()> caret_restarted;
    // An incremental update happened: rebuild the whole text once the document is quiet.
    std::function<void()> settle;
};

enum class Step : uint8_t { Previous, Next, Close };

// Where a document offset is drawn in a row: its visual line (counted over the row's cells in
// order), that line's cell, and its x in the preview's content coordinates (the row's text left
// included), so that a column is kept across rows indented differently.
struct LinePlace {
    size_t line{0};
    size_t cell{0};
    float x{0};
};

// How rows wrap as they are drawn, in document offsets: the view knows, the model has no window.
// A row in view answers with what it drew; one out of view is laid out for the question, so
// vertical moves go over visual lines everywhere. No answer: the row cannot be laid out (no
// window has drawn the preview yet), and moves then go by rows.
class RowGeometry {
public:
    virtual ~RowGeometry() = default;
    // The row's visual lines over all its cells; 0 when it cannot be laid out.
    virtual size_t line_count(size_t row) const = 0;
    virtual std::optional<LinePlace> locate(size_t row, size_t offset, Affinity affinity) const = 0;
    // The cell of visual line `line`.
    virtual std::optional<size_t> line_cell(size_t row, size_t line) const = 0;
    // The last (`Edge::End`) or first (`Edge::Start`) visual line of the row's cell nearest `x`,
    // or the row's first line when that cell has none.
    virtual std::optional<size_t> edge_line(size_t row, float x, Edge edge) const = 0;
    // The offset nearest `x` on visual line `line` (markup before it passed), and whether it
    // stays at the end of that line where it wraps.
    virtual std::optional<CaretPlace> offset_at(size_t row, size_t line, float x) const = 0;
    // The start and end of visual line `line`, markup before each passed.
    virtual std::optional<Range> line_span(size_t row, size_t line) const = 0;
};

class MarkdownPreview {
public:
    MarkdownPreview(EditorPort& editor, CodeHighlighter* highlighter, PreviewObserver observer);

    // ---- State
    bool active() const { return active_; }
    const std::string& text() const { return text_; }
    // Every row, settled (see `MarkdownRow::lag`): for a look over the whole document.
    const std::vector<MarkdownRow>& rows() const {
        for (MarkdownRow& r : rows_)
            r.settle();
        return rows_;
    }
    size_t row_count() const { return rows_.size(); }
    bool has_rows() const { return !rows_.empty(); }
    // One row, settled: what drawing and editing read.
    const MarkdownRow& row(size_t index) const { return row_ref(index); }
    // The index of the row holding `offset` (the last row starting at or before it).
    size_t row_of(size_t offset) const { return row_index(offset); }
    const std::string& definitions() const { return definitions_; }
    uint64_t synced_version() const { return synced_version_; }
    size_t anchor() const { return anchor_; }
    size_t head() const { return head_; }
    Affinity affinity() const { return affinity_; }
    const std::optional<Range>& marked_range() const { return marked_range_; }
    Range selection() const { return {std::min(anchor_, head_), std::max(anchor_, head_)}; }
    Range changed_rows() const { return changed_rows_; }
    EditorPort& editor() { return editor_; }
    void set_geometry(const RowGeometry* geometry) { geometry_ = geometry; }
    // Off, an edit inside a list rebuilds whole blocks like any other: the reference that the
    // rows of item windows are tried against.
    void set_item_windows(bool on) { item_windows_ = on; }

    // ---- Document sync
    void set_active(bool active);
    void sync_from_document();
    void on_document_changed();
    // Replaces the rows that differ from `build`'s; returns what of the build is left over (rows
    // swapped out among them), so that a caller can free a large one off the main thread. The
    // first `known` rows are taken to be equal without a look.
    BuildResult apply_rows(BuildResult build, size_t known = 0);
    void replace_rows(size_t start, size_t end, std::vector<MarkdownRow> rows);
    // A whole-text build of the text at `version` (the settle task's result): applied only while
    // the preview still shows that version.
    // Only the rows that an edit may have left unlike such a build are compared with it: after
    // item windows alone, which are exact, none are.
    BuildResult apply_settled(BuildResult build, uint64_t version);
    // The rows' colours are to change (a new theme): the next settled build is compared whole.
    void restyle() { exact_ = false; }

    // ---- Caret and selection
    size_t snap_offset(size_t offset) const;
    void set_selection(size_t anchor, size_t head, Affinity affinity = Affinity::Downstream);
    void restart_caret();
    // What a double click selects at `offset`: the word-boundary segment of its row's shown
    // text, markup around it included; and what a triple click selects: its source line past
    // the hidden line prefix, without the line break.
    Range word_range_at(size_t offset) const;
    Range line_range_at(size_t offset) const;

    // ---- Editing (every one ends in at most one replacement of the document's text)
    void replace_range(size_t start, size_t end, std::string_view replacement, size_t caret);
    void insert_text(size_t start, size_t end, std::string_view text);
    // Typed text over the marked text, else the selection.
    void type_text(std::string_view text);
    // Text the input method commits over `range` (else the marked text, else the selection).
    // The third backtick typed at the end of a line holding two closes the code fence they
    // open: the fence's closing line follows, under the same quotes and indentation.
    void commit_text(std::optional<Range> range, std::string_view text);
    // Composition text of an input method over `range` (else the marked text, else the
    // selection): inserted like typed text, then marked as far as the insertion reached.
    // Returns where it starts.
    size_t set_marked_text(std::string_view text, std::optional<Range> range = std::nullopt);
    // The selection the input method asks for inside its composition (document offsets).
    void select_in_composition(size_t anchor, size_t head);
    void unmark_text() { marked_range_.reset(); }
    void delete_backward();
    void delete_forward();
    bool delete_at_cell_edge(Direction direction);
    std::string copy() const;
    std::string cut();
    void paste(std::string_view clipboard);
    void indent();
    void outdent();
    void move_to_adjacent_cell(Direction direction);
    void insert_table_row(size_t row, size_t column);
    void shift_lines(const RowPrefix& item, long long delta);
    void newline();
    void toggle_task(size_t offset);
    void undo_redo(bool redo);
    size_t line_end(size_t offset) const;

    // ---- Caret movement over what the rows show
    void move_horizontally(Direction direction, Selecting selecting);
    void move_vertically(long rows, Selecting selecting);
    void move_to_line_edge(Edge edge, Selecting selecting);
    void move_to_document_edge(Edge edge, Selecting selecting);
    // Word moves keep a selection's anchor and start from the head; a page is as many rows as
    // fit the viewport at `line_height`, less two, at least one.
    void move_by_word(Direction direction, Selecting selecting);
    // Forward is down.
    void move_by_page(Direction direction, Selecting selecting, float viewport_height,
                      float line_height);
    // One shown character away from `offset`, crossing into the neighbouring row at an edge.
    size_t char_target(size_t offset, Direction direction) const;
    // The end (forward) or start (backward) of the next word of the head's row, markup around
    // the word staying outside it; at the row's edge one character on.
    size_t word_target(Direction direction) const;
    size_t line_edge_target(Edge edge) const;
    // Deletes the selection, or the text between the head and `target`, never across a cell.
    void delete_to(size_t target);
    void delete_by_word(Direction direction);
    // With nothing between the head and the line's edge it deletes one character instead.
    void delete_to_line_edge(Edge edge);
    void select_all();

    // ---- Find
    void search(std::string_view query);
    const std::vector<Range>& matches() const { return matches_; }
    std::optional<size_t> current_match() const { return current_match_; }
    bool find_open() const { return find_open_; }
    void open_find() { find_open_ = true; }
    // The find bar goes, its matches with it; the selection stays.
    void close_find();
    void select_match(Step step);
    // The query changed: search, then select the first match at or after the selection (a
    // selected match that no longer exists collapses to its start).
    void on_find_query_changed(std::string_view query);

private:
    // Only the rows' starts are read, and those an edit keeps exact.
    size_t row_index(size_t offset) const { return row_at(rows_, offset); }
    // The text and rows as the editing rules read them.
    TextRows text_rows() const { return TextRows(text_, rows_); }
    // A rule's answer, applied to the document's editor.
    void apply(const std::optional<Edit>& edit);
    void apply(const KeyEffect& effect);
    const MarkdownRow& row_ref(size_t index) const {
        rows_[index].settle();
        return rows_[index];
    }
    size_t line_start_of(size_t offset) const;
    // What input over `range` replaces: the range clamped to the text, or with none the marked
    // text, else the selection.
    Range input_target(std::optional<Range> range) const;
    size_t visible_before(const MarkdownRow& row, size_t offset) const;
    void map_editor_selection();
    // One step up (-1) or down (1) from `from` over visual lines, at `goal`: within a table row
    // only inside the same cell, else into the nearest cell of the next row; none when the rows
    // involved cannot be laid out.
    std::optional<CaretPlace> visual_step(CaretPlace from, int direction, float goal) const;
    // The offset at `column` shown bytes into row `r` (rows not drawn).
    size_t column_target(size_t r, size_t column) const;
    // After a change of [old_start, old_end) (already made to `text_`; `removed` the bytes it
    // took away) inside a list: rebuilds only the items around it, from the last item whose
    // first line the change left alone to the first such item after it, where the rest of the
    // list is seen to parse as before. False, with nothing changed, where that cannot be shown:
    // the caller rebuilds whole blocks.
    bool rebuild_list_items(size_t old_start, size_t old_end, long long diff,
                            std::string_view removed);
    // The same where the change (its end in row `last`) is in a top-level list's last items:
    // the rows from the item `first` (whose first line the change left alone) to the end of the
    // block after the change's end.
    bool rebuild_list_tail(size_t first, size_t last, size_t old_start, size_t old_end,
                           long long diff);
    // Whether the top-level block starting at `block` is a list of its own: its first row is an
    // item's first line. A block whose rows an earlier block's reach took over is not.
    bool block_opens_with_item(size_t block) const;
    // The selection, the version and the find matches after the rows followed `change`.
    void finish_change(const EditorChange& change, size_t inserted);
    // The find matches after a change of [old_start, old_end) to `inserted` bytes.
    void research(size_t old_start, size_t old_end, size_t inserted);

    EditorPort& editor_;
    CodeHighlighter* highlighter_;
    const RowGeometry* geometry_{nullptr};
    PreviewObserver observer_;
    bool active_{true};
    bool item_windows_{true};
    std::string text_;
    uint64_t synced_version_{kNeverSynced};
    // Mutable only so that a read settles a row's offsets (its `lag`), as if every edit had
    // moved them at once.
    mutable std::vector<MarkdownRow> rows_;
    // The rows are known to equal a whole-text build of `text_`, but for links whose definitions
    // changed: every edit since the last such build was rebuilt in item windows, which are exact.
    bool exact_{false};
    std::string definitions_;
    size_t anchor_{0};
    size_t head_{0};
    Affinity affinity_{Affinity::Downstream};
    std::optional<float> goal_x_;
    std::optional<size_t> goal_column_;
    std::optional<Range> marked_range_;
    Range changed_rows_;
    bool find_open_{false};
    std::string query_;
    std::vector<Range> matches_;
    std::optional<size_t> current_match_;
};

}  // namespace zephrin::markdown_preview
