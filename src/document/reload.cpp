#include "document/reload.h"

#include "document/texts.h"

namespace zephrin::document {

Result<ReloadResult> reload_document(const ReloadInput& input) {
    auto file = ZTRY(open_regular_file(input.path));
    const FileIdentity before = ZTRY(identity_of(file));
    auto rope = ZTRY(decode_text_file(file));
    if (ZTRY(identity_of(file)) != before)
        return Error(text::kChangedWhileReading);
    {
        // Another file under the same name (replaced by a rename while the old one was read).
        auto again = ZTRY(open_regular_file(input.path));
        if (ZTRY(identity_of(again)) != before)
            return Error(text::kChangedWhileReading);
    }
    if (static_cast<int64_t>(rope.len()) != before.size)
        return Error(text::kChangedWhileReading);

    ReloadResult result;
    result.text = TextSnapshot{std::move(rope)};
    result.identity = before;
    const size_t saved_len = input.saved.len();
    // Only the same file, grown at its end past the saved text that it still starts with.
    const bool appended = input.saved_identity && input.saved_identity->device == before.device &&
                          input.saved_identity->inode == before.inode &&
                          input.saved_identity->size == static_cast<int64_t>(saved_len) &&
                          before.size > static_cast<int64_t>(saved_len) &&
                          result.text.rope.slice(0, saved_len) == input.saved.rope;
    result.modified = !(input.editor == input.saved);
    result.editor_matches_file = input.editor == result.text;
    result.saved_matches_file = input.saved == result.text;
    if ((!result.modified || input.force) && !result.editor_matches_file)
        result.edits = components::reload_diff_edits(input.editor.rope, result.text.rope,
                                                     appended && !result.modified);
    return result;
}

}  // namespace zephrin::document
