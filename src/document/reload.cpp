#include "document/reload.h"

#include <unistd.h>

#include <cerrno>

#include "document/file_errors.h"
#include "document/own_saves.h"
#include "document/texts.h"

namespace zephrin::document {
namespace {

// A file that holds neither text of a restored draft, weighed as one of the document's own saves.
OwnSaveStep own_save_step(const OwnSaveCheck& check, const std::filesystem::path& path,
                          const FileIdentity& identity, const TextSnapshot& text) {
    auto save = find_own_save(check.folder, path, identity);
    if (!save)
        return OwnSaveStep::None;
    if (text_digest(text.rope) != save->sha256)
        return OwnSaveStep::None;
    switch (draft_age(*save, check.mark)) {
        case DraftAge::NewerThanSave:
            return OwnSaveStep::Rebase;
        case DraftAge::OlderThanSave:
            // Keys typed since the restore are the user's newest text: they are kept.
            return check.draft_untouched ? OwnSaveStep::TakeFile : OwnSaveStep::Rebase;
        case DraftAge::Unrelated:
            break;
    }
    return OwnSaveStep::None;
}

}  // namespace

Result<ReloadResult> reload_document(const ReloadInput& input) {
    const timespec started = change_clock_now();
    auto file = ZTRY(open_regular_file(input.path));
    const FileIdentity before = ZTRY(identity_of(file));
    // The file as it was when it was last seen holding the saved text (the first refresh after
    // opening finds it so): it still holds that text, and is not read a second time.
    const bool unchanged = input.saved_on_disk && *input.saved_on_disk == before;
    // Most other refreshes find the file holding the saved text or the editor's. Comparing the
    // file with them piece by piece needs no memory, where reading it in would hold a second
    // copy of the whole text beside the document's: a gigabyte for a gigabyte file. Only a file
    // that holds something else is read in.
    const auto [saved_same, editor_same] =
        unchanged ? std::pair{true, false}
                  : ZTRY(file_matches_texts(file, input.saved, input.editor));
    components::Rope rope;
    if (saved_same) {
        rope = input.saved.rope;
    } else if (editor_same) {
        rope = input.editor.rope;
    } else {
        if (::lseek(file.get(), 0, SEEK_SET) < 0)
            return io_error(errno);
        rope = ZTRY(decode_text_file(file));
    }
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
    result.settled = settled_identity(before, started);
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
    if (input.own_saves && !result.saved_matches_file && !result.editor_matches_file)
        result.own_save = own_save_step(*input.own_saves, input.path, before, result.text);
    const bool take_file = result.own_save == OwnSaveStep::TakeFile;
    if ((!result.modified || input.force || take_file) && !result.editor_matches_file)
        result.edits = components::reload_diff_edits(input.editor.rope, result.text.rope,
                                                     appended && !result.modified);
    return result;
}

}  // namespace zephrin::document
