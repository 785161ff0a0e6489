/*
 * Keeps the highlighter in step with the text in two stages: an edit is patched into the stored
 * trees at once, then a delayed job goes from the timer to the background executor and back
 * through the dispatcher to swap in a new parse. The requests are kept apart by a shared cancel
 * flag, one for each, which the job tests at every hop. A new request sets the flag of the one
 * before it, so an outdated result is dropped even if its parse had finished.
 */
#include "components/input/code_editor_mode.h"

#include "components/input/input_state.h"
#include "components/input/text_wrapper.h"

namespace zephrin::components {

namespace {

// Frees a highlighter's trees away from the main thread.
void drop_in_background(gui::App& app, std::optional<SyntaxHighlighter> h) {
    if (!h)
        return;
    // The shared box keeps the closure copyable, and the explicit reset frees the highlighter
    // inside the job, not wherever the last copy of the closure dies.
    auto boxed = std::make_shared<std::optional<SyntaxHighlighter>>(std::move(h));
    app.dispatcher().post_background([boxed]() mutable { boxed->reset(); });
}

// Line and byte column of an offset: in "ab\ncd", offset 4 is one byte past its line's start at 3,
// so the column is 1.
std::pair<size_t, size_t> point_of(const Rope& text, size_t offset) {
    size_t line = text.line_of_offset(offset);
    return {line, offset - text.line_start(line)};
}

}  // namespace

void CodeEditorSyntax::cancel_pending() {
    if (cancel_)
        cancel_->store(true);
    cancel_.reset();
}

void CodeEditorSyntax::clear(gui::App& app) {
    cancel_pending();
    drop_in_background(app, std::move(highlighter_));
    // Moving from an optional leaves it engaged with a moved-from value, so it has to be emptied
    // explicitly.
    highlighter_.reset();
}

void CodeEditorSyntax::on_text_change(const std::string& language, const Rope& new_text,
                                      ByteRange old_range, std::string_view inserted, bool is_edit,
                                      gui::Context<InputState>& cx,
                                      const std::shared_ptr<CodeEditorSyntax>& self) {
    gui::App& app = cx.app();
    if (new_text.len() > kLargeTextBytes) {
        clear(app);
        return;
    }
    // A call without an edit only starts the first parse. cancel_ stays non-null after a parse was
    // applied, so it also counts as started.
    if (!is_edit && (highlighter_ || cancel_))
        return;
    cancel_pending();
    if (is_edit && highlighter_) {
        Rope& copy = highlighter_->text();
        TextEdit edit;
        edit.start_byte = old_range.start;
        edit.old_end_byte = old_range.end;
        edit.new_end_byte = old_range.start + inserted.size();
        // Both old points need the text before the replacement and the new end point needs the
        // text after it, so replace stands between them. Replacing bytes 3 to 5 with four bytes
        // gives a new end of 7.
        edit.start_point = point_of(copy, old_range.start);
        edit.old_end_point = point_of(copy, old_range.end);
        copy.replace(old_range.start, old_range.end, inserted);
        edit.new_end_point = point_of(copy, edit.new_end_byte);
        highlighter_->edit_trees(edit);
    }
    // Stays empty when nothing was parsed yet; the job then builds a highlighter from the language
    // name.
    auto snapshot = std::make_shared<std::optional<SyntaxHighlighter>>();
    if (highlighter_)
        *snapshot = highlighter_->snapshot();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    cancel_ = cancel;
    Rope text = new_text;
    std::weak_ptr<CodeEditorSyntax> weak_self = self;
    gui::WeakEntity<InputState> input = cx.weak_entity();
    gui::Dispatcher& dispatcher = app.dispatcher();
    dispatcher.post_after(kReparseDelay, [=, &app, &dispatcher]() mutable {
        if (cancel->load())
            return;
        dispatcher.post_background([=, &app, &dispatcher]() mutable {
            if (cancel->load())
                return;
            SyntaxHighlighter h =
                *snapshot ? std::move(**snapshot) : LanguageRegistry::language_or_text(language);
            SyntaxTree previous = h.take_tree();
            h.parse(text, std::move(previous), *cancel);
            auto result = std::make_shared<std::optional<SyntaxHighlighter>>(std::move(h));
            dispatcher.post([=, &app]() mutable {
                // A result nobody takes is freed away from the main thread as well.
                if (!input.update(app, [&](InputState& s, gui::Context<InputState>& c) {
                        // Tested again here because an edit, a language change or a mode change
                        // may have come in while the parse ran.
                        auto owner = weak_self.lock();
                        auto* mode = std::get_if<CodeEditorMode>(&s.mode());
                        if (!owner || cancel->load() || !mode || mode->syntax != owner ||
                            mode->language != language) {
                            drop_in_background(app, std::move(*result));
                            return;
                        }
                        drop_in_background(app, std::move(owner->highlighter_));
                        owner->highlighter_ = std::move(*result);
                        ++owner->applied_;
                        // Marks the request as finished, so parse_pending turns false although
                        // cancel_ is still held.
                        cancel->store(true);
                        c.notify();
                    }))
                    drop_in_background(app, std::move(*result));
            });
        });
    });
}

}  // namespace zephrin::components
