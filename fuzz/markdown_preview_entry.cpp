/*
 * Drives a markdown preview through an edit script taken from the input and aborts as soon as its
 * state stops adding up. The preview edits the document through a port that keeps two copies of
 * the text, and after the first sync and after each edit the text, rows and selection are checked
 * against them. At the end, rows built from the whole text are handed to the preview, which must
 * then hold the same rows as another fresh build.
 */
#include <cstdlib>
#include <string>

#include "fuzz_entries.h"
#include "markdown_preview/preview.h"
#include "markdown_preview/test_support/string_editor.h"
#include "scratch.h"

namespace zephrin::fuzz {

namespace {

namespace mp = markdown_preview;

// An editor that also applies every replacement to a second copy of the source: the document's
// bytes must be exactly the edits the preview asked for, applied to what was there.
class Mirror final : public mp::EditorPort {
public:
    // The member order matters: inner is declared first, so it copies text before source moves
    // from it.
    explicit Mirror(std::string text) : inner(text), source(std::move(text)) {}
    size_t length() const override { return inner.length(); }
    std::string text() const override { return inner.text(); }
    std::string slice(mp::Range r) const override { return inner.slice(r); }
    uint64_t version() const override { return inner.version(); }
    std::optional<mp::EditorChange> last_change() const override { return inner.last_change(); }
    // The range is checked first because std::string::replace would quietly shorten one that runs
    // past the end.
    void replace(mp::Range r, std::string_view t) override {
        if (r.start > r.end || r.end > source.size())
            std::abort();
        source.replace(r.start, r.length(), t);
        inner.replace(r, t);
    }
    void start_new_undo_step() override { inner.start_new_undo_step(); }
    // Undo and redo do nothing: source changes only in replace, so stepping inner back alone would
    // make the two copies differ.
    void undo() override {}
    void redo() override {}
    size_t anchor() const override { return inner.anchor(); }
    size_t head() const override { return inner.head(); }
    void select(size_t a, size_t h) override { inner.select(a, h); }
    mp::StringEditor inner;
    std::string source;
};

void check(const mp::MarkdownPreview& p, const Mirror& m) {
    if (p.text() != m.text() || m.source != m.text())
        std::abort();
    const auto& rows = p.rows();
    if (rows.empty() || rows.back().end != p.text().size())
        std::abort();
    // Rows must tile the text with one byte between neighbours: "ab\ncd" needs 0..2 and 3..5, and
    // "a\n" needs 0..1 and an empty row 2..2.
    size_t line = 0;
    for (const auto& r : rows) {
        if (r.start != line || r.end > p.text().size())
            std::abort();
        line = r.end + 1;
    }
    if (p.head() > p.text().size() || p.anchor() > p.text().size())
        std::abort();
}

const char* const kPieces[] = {"a",      " ",   "\n",       "|",    "-", "#",  "*",
                               "`",      "```", "[",        "]",    "x", "> ", "1. ",
                               "- [ ] ", "\t",  "\xC3\xA9", "\r\n", "~", "==="};

}  // namespace

void run_markdown_preview(const std::uint8_t* data, std::size_t size) {
    // The first byte splits the input: the markdown before, the edits after.
    if (size == 0)
        return;
    // With size 11 and a first byte of 51, 10 * 51 / 255 gives 2 bytes of markdown, and edits
    // start at index 3.
    const size_t split = std::min<size_t>(size - 1, (size - 1) * data[0] / 255);
    std::string text(as_text(data + 1, split));
    Mirror mirror(text);
    mp::MarkdownPreview preview(mirror, nullptr, {});
    preview.sync_from_document();
    check(preview, mirror);
    // Each edit takes three bytes; one or two left over are ignored.
    for (size_t i = 1 + split; i + 2 < size; i += 3) {
        const size_t len = preview.text().size();
        // The modulus is len + 1 so that the caret can also stand at the end. With len 9, bytes
        // 129, 1, 4 give a = 261 % 10 = 1 and b = 5, then case 8 with the piece "-".
        const size_t a = len ? (data[i + 1] * 257u + data[i + 2]) % (len + 1) : 0;
        const size_t b = (data[i] & 0x80) ? (a + data[i + 2] % 16) : a;
        preview.set_selection(a, std::min(b, len));
        switch (data[i] % 11) {
            case 0:
            case 1:
                preview.type_text(kPieces[data[i + 1] % std::size(kPieces)]);
                break;
            case 2:
                preview.delete_backward();
                break;
            case 3:
                preview.delete_forward();
                break;
            case 4:
                preview.newline();
                break;
            case 5:
                preview.indent();
                break;
            case 6:
                preview.outdent();
                break;
            case 7:
                preview.paste("p\r\nq|r");
                break;
            case 8:
                preview.set_marked_text(kPieces[data[i + 2] % std::size(kPieces)], std::nullopt);
                break;
            case 9:
                // Only the first task row is toggled, and the loop ends there, so rows are not
                // walked after the edit.
                for (const auto& row : preview.rows())
                    if (const auto* item = row.item();
                        item && item->marker.kind == mp::ListMarkerKind::Task) {
                        preview.toggle_task(item->marker.offset);
                        break;
                    }
                break;
            case 10:
                preview.move_horizontally(
                    data[i + 1] & 1 ? mp::Direction::Forward : mp::Direction::Backward,
                    data[i + 2] & 1 ? mp::Selecting::Yes : mp::Selecting::No);
                break;
        }
        check(preview, mirror);
    }
    // After the whole-text rebuild the rows are a fresh build's.
    preview.apply_settled(mp::markdown_build_rows(preview.text(), 0, {}, nullptr),
                          mirror.version());
    if (preview.rows() != mp::markdown_build_rows(preview.text(), 0, {}, nullptr).rows)
        std::abort();
}

}  // namespace zephrin::fuzz
