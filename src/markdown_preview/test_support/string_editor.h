/*
 * Keeps the text in a plain string and applies byte-range replacements to it, noting for the
 * latest one its old range, its new range and a version that rises by one. Replacements made
 * through the port also go on an undo stack, tagged with the current group. Undo and redo share
 * one routine that moves a whole group from one stack to the other, so edits made without a new
 * undo step between them are undone together.
 */
#pragma once

// An editor over a plain string with the change record, version and undo of the document's
// editor: the preview's model is tried (and fuzzed) against it without a window.

#include <string>
#include <vector>

#include "markdown_preview/preview.h"

namespace zephrin::markdown_preview {

class StringEditor final : public EditorPort {
public:
    explicit StringEditor(std::string text = {}) : text_(std::move(text)) {}

    bool read_only{false};

    size_t length() const override { return text_.size(); }
    std::string text() const override { return text_; }
    std::string slice(Range r) const override { return text_.substr(r.start, r.length()); }
    uint64_t version() const override { return version_; }
    std::optional<EditorChange> last_change() const override { return change_; }
    void replace(Range r, std::string_view with) override {
        if (read_only)
            return;
        // The removed text has to be copied before the string changes, since undo puts it back
        // from here.
        Edit e{r.start, text_.substr(r.start, r.length()), std::string(with), group_};
        text_.replace(r.start, r.length(), with);
        record({r.start, r.end}, {r.start, r.start + with.size()});
        undos_.push_back(std::move(e));
        redos_.clear();
        // The selection collapses after the inserted text: replacing {1, 3} with "xyz" leaves both
        // ends at 4.
        anchor_ = head_ = r.start + with.size();
    }
    void start_new_undo_step() override { ++group_; }
    void undo() override { step(undos_, redos_, false); }
    void redo() override { step(redos_, undos_, true); }
    size_t anchor() const override { return anchor_; }
    size_t head() const override { return head_; }
    void select(size_t a, size_t h) override {
        anchor_ = a;
        head_ = h;
    }
    // A change the preview was not told about in between (two edits in one notification).
    void replace_silently(Range r, std::string_view with) {
        text_.replace(r.start, r.length(), with);
        record({r.start, r.end}, {r.start, r.start + with.size()});
    }

private:
    struct Edit {
        size_t at;
        std::string removed;
        std::string inserted;
        uint64_t group;
    };
    void record(Range old_range, Range new_range) {
        ++version_;
        change_ = EditorChange{old_range, new_range, version_};
    }
    void step(std::vector<Edit>& from, std::vector<Edit>& to, bool forward) {
        if (from.empty())
            return;
        const uint64_t group = from.back().group;
        // For a single edit these bounds are exact: undoing "xyz" typed over "ab" at 4 gives {4,
        // 7} as the old range and {4, 6} as the new.
        size_t lo = SIZE_MAX, hi_old = 0, hi_new = 0;
        size_t count = 0;
        // Edits come off newest first, so each offset fits the text as it then stands. Pushing
        // them in that order leaves the oldest on top of the other stack, where the opposite step
        // needs it first.
        while (!from.empty() && from.back().group == group) {
            Edit e = std::move(from.back());
            from.pop_back();
            const std::string& out = forward ? e.removed : e.inserted;
            const std::string& in = forward ? e.inserted : e.removed;
            text_.replace(e.at, out.size(), in);
            lo = std::min(lo, e.at);
            hi_old = std::max(hi_old, e.at + out.size());
            hi_new = std::max(hi_new, e.at + in.size());
            head_ = anchor_ = e.at + in.size();
            to.push_back(std::move(e));
            ++count;
        }
        // Several steps in one go: the record no longer describes them all.
        ++version_;
        change_ = count == 1 ? std::optional(EditorChange{{lo, hi_old}, {lo, hi_new}, version_})
                             : std::nullopt;
    }

    std::string text_;
    uint64_t version_{0};
    uint64_t group_{0};
    std::optional<EditorChange> change_;
    std::vector<Edit> undos_, redos_;
    size_t anchor_{0}, head_{0};
};

}  // namespace zephrin::markdown_preview
