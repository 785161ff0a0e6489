// The preview's model under random edits: after each, the document's bytes are exactly the edits
// applied to the source, the rows cover the text, the find matches follow, a settled rebuild
// equals a fresh build, and where an edit's reach is local the rows it leaves already do.

#include <gtest/gtest.h>

#include <random>

#include "markdown_preview/preview.h"
#include "markdown_preview/test_support/string_editor.h"

namespace zephrin::markdown_preview {
namespace {

// An editor that copies every replacement onto a second string: the file's bytes must equal the
// edits applied to the source.
class MirrorEditor final : public EditorPort {
public:
    explicit MirrorEditor(std::string text) : inner(text), mirror(std::move(text)) {}
    size_t length() const override { return inner.length(); }
    std::string text() const override { return inner.text(); }
    std::string slice(Range r) const override { return inner.slice(r); }
    uint64_t version() const override { return inner.version(); }
    std::optional<EditorChange> last_change() const override { return inner.last_change(); }
    void replace(Range r, std::string_view t) override {
        mirror.replace(r.start, r.length(), t);
        inner.replace(r, t);
    }
    void start_new_undo_step() override { inner.start_new_undo_step(); }
    void undo() override {}
    void redo() override {}
    size_t anchor() const override { return inner.anchor(); }
    size_t head() const override { return inner.head(); }
    void select(size_t a, size_t h) override { inner.select(a, h); }
    StringEditor inner;
    std::string mirror;
};

void check_invariants(const MarkdownPreview& p) {
    const auto& rows = p.rows();
    ASSERT_FALSE(rows.empty());
    size_t line_start = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].start, line_start) << "row " << i;
        ASSERT_LE(rows[i].end, p.text().size());
        if (i > 0) {
            ASSERT_LE(rows[i - 1].block_start, rows[i].block_start);
        }
        line_start = rows[i].end + 1;
    }
    ASSERT_EQ(rows.back().end, p.text().size());
    ASSERT_LE(p.head(), p.text().size());
    ASSERT_LE(p.anchor(), p.text().size());
}

TEST(MarkdownPreviewProperty, RandomEditsKeepRowsAndBytes) {
    const std::vector<std::string> seeds = {
        "# Plan\n\n- one\n- [ ] two\n  - three\n\n1. a\n2. b\n\n> quote\n> more\n\n"
        "| a | b |\n|---|---|\n| 1 | 2 |\n\n```js\nlet x = 1;\n```\n\n[r]: https://x.org\n\ntext "
        "**bold** [r] `code` ~~s~~\n",
        "---\ntitle: t\n---\npara\n\n***\n\n    code\n\n<div>\nhtml\n</div>\n",
        "",
    };
    const std::vector<std::string> pieces = {"a",      " ",   "\n",       "|",    "-", "#",  "*",
                                             "`",      "```", "[",        "]",    "x", "> ", "1. ",
                                             "- [ ] ", "\t",  "\xC3\xA9", "\r\n", "~", "==="};
    std::mt19937 rng(20261219);
    size_t edits = 0;
    for (size_t round = 0; edits < 10000; ++round) {
        MirrorEditor editor(seeds[round % seeds.size()]);
        MarkdownPreview preview(editor, nullptr, {});
        preview.sync_from_document();
        // With the find bar open, the matches follow every edit as a fresh search would.
        preview.open_find();
        preview.search("a");
        for (int k = 0; k < 200 && edits < 10000; ++k, ++edits) {
            const size_t len = preview.text().size();
            size_t a = len ? rng() % (len + 1) : 0, b = len ? rng() % (len + 1) : 0;
            if (rng() % 3)
                b = a;
            preview.set_selection(a, b);
            switch (rng() % 10) {
                case 0:
                case 1:
                case 2:
                    preview.type_text(pieces[rng() % pieces.size()]);
                    break;
                case 3:
                    preview.delete_backward();
                    break;
                case 4:
                    switch (rng() % 4) {
                        case 0:
                            preview.delete_forward();
                            break;
                        case 1:
                            preview.delete_by_word(rng() % 2 == 0 ? Direction::Forward
                                                                  : Direction::Backward);
                            break;
                        case 2:
                            preview.delete_to_line_edge(rng() % 2 == 0 ? Edge::End : Edge::Start);
                            break;
                        default:
                            preview.move_by_word(
                                rng() % 2 == 0 ? Direction::Forward : Direction::Backward,
                                rng() % 2 == 0 ? Selecting::Yes : Selecting::No);
                            break;
                    }
                    break;
                case 5:
                    preview.newline();
                    break;
                case 6:
                    preview.indent();
                    break;
                case 7:
                    preview.outdent();
                    break;
                case 8:
                    preview.paste(pieces[rng() % pieces.size()] + "\r\n" +
                                  pieces[rng() % pieces.size()]);
                    break;
                case 9: {
                    for (const auto& row : preview.rows()) {
                        const RowPrefix* item = row.item();
                        if (item && item->marker.kind == ListMarkerKind::Task) {
                            preview.toggle_task(item->marker.offset);
                            break;
                        }
                    }
                    break;
                }
            }
            ASSERT_EQ(preview.text(), editor.text()) << "edit " << edits;
            ASSERT_EQ(editor.mirror, editor.text()) << "edit " << edits;
            std::vector<Range> expected;
            for (size_t i = 0; i < preview.text().size(); ++i)
                if (preview.text()[i] == 'a' || preview.text()[i] == 'A')
                    expected.push_back({i, i + 1});
            ASSERT_EQ(preview.matches(), expected) << "edit " << edits;
            check_invariants(preview);
            // The settle task's whole-text build: applied, the rows are that build, whatever
            // the window around the edit got wrong.
            const std::vector<MarkdownRow> fresh =
                markdown_build_rows(preview.text(), 0, {}, nullptr).rows;
            preview.apply_settled(markdown_build_rows(preview.text(), 0, {}, nullptr),
                                  editor.version());
            ASSERT_EQ(preview.rows(), fresh) << "edit " << edits << "\n" << preview.text();
        }
    }
}

struct LocalEdits {
    const char* name;
    std::vector<std::string> seeds;
    std::vector<std::string> pieces;
    uint32_t seed;
    int per_round;     // edits before the next seed
    size_t selection;  // the longest selection an edit replaces; 0: any
    // Where whole blocks may still be wrong until the document settles: each edit starts from
    // settled rows, and its rows must be a fresh build's or, where the preview did not rebuild
    // only items, those of whole blocks.
    bool settled{false};
};

std::string staircase(size_t items, size_t deepest) {
    std::string out;
    for (size_t i = 0; i < items; ++i)
        out += std::string(2 * (i % (deepest + 1)), ' ') + "- item " + std::to_string(i) + "\n";
    return out;
}

// Edits whose effect on the parse stays within the blocks next to them (paragraphs, headings,
// blank lines; no fences, quotes, links or indented code, which reach further and wait for the
// settle task): the rows the edit itself leaves, before any settling, are exactly a fresh build
// of the new text. Inside lists, where a key rebuilds only the items around it, those rows are
// exact too, and every other edit leaves what rebuilding whole blocks leaves.
TEST(MarkdownPreviewProperty, IncrementalRowsEqualAFreshBuild) {
    const std::vector<LocalEdits> cases = {
        {"blocks",
         {"# Plan\n\nfirst para and more\nstill the first\n\n## Two\n\nlast\n",
          "one\n\ntwo\n\nthree\n\nfour", ""},
         {"a", "b c", " ", "\n", "\n\n", "x", "# ", "##", ".", "\xC3\xA9"},
         20261230,
         150,
         0},
        // Items typed, split, joined, nested and unnested; numbers that widen and narrow a
        // list's markers; loose items, lazy lines, tasks, lists meeting other bullets and
        // paragraphs, and a staircase of items deeper and deeper.
        {"lists",
         {"- one\n- two\n- three\n- four\n- five\n- six\n- seven\n- eight\n",
          "8. a\n9. b\n10. c\n11. d\n12. e\n",
          "- a\n  - b\n    - c\n  - d\n- e\n  1. f\n  2. g\n     - h\n- i\n  - j\n",
          "- a\n\n  more a\n- b\n\n- c\n  lazy\ncontinued\n- d\n- e\n",
          "- [ ] a\n- [x] b\n  - [ ] c\n  - [x] d\n- e\n- f\n", "- a\n- b\n* c\n* d\n+ e\n+ f\n",
          "intro\n- a\n- b\n- c\n\nafter\n\n1. x\n2. y\n3. z\n",
          "1. a\n   1. b\n      - c\n      - c2\n   2. d\n   3. d2\n2. e\n3. f\n",
          staircase(40, 7)},
         {"a",   "b c",  " ", "  ", "\n",   "\n\n", "- ",       "\n- ", "\n  - ", "\n    - ",
          "1. ", "10. ", "9", "* ", "[ ] ", "x",    "\xC3\xA9", "`c`",  "# ",     " #"},
         20261231,
         // Few edits from each list, and short selections, so that lists remain to edit.
         24,
         6,
         true},
    };
    for (const LocalEdits& c : cases) {
        std::mt19937 rng(c.seed);
        size_t edits = 0;
        for (size_t round = 0; edits < 6000; ++round) {
            StringEditor editor(c.seeds[round % c.seeds.size()]);
            MarkdownPreview preview(editor, nullptr, {});
            preview.sync_from_document();
            StringEditor blocks_editor(editor.text());
            MarkdownPreview blocks(blocks_editor, nullptr, {});
            blocks.set_item_windows(false);
            blocks.sync_from_document();
            for (int k = 0; k < c.per_round && edits < 6000; ++k, ++edits) {
                const size_t len = preview.text().size();
                size_t a = len ? rng() % (len + 1) : 0, b = len ? rng() % (len + 1) : 0;
                if (c.selection > 0)
                    b = std::min(len, a + rng() % (c.selection + 1));
                if (rng() % 3)
                    b = a;
                preview.set_selection(a, b);
                const uint64_t before = editor.version();
                switch (rng() % 5) {
                    case 0:
                    case 1:
                        preview.type_text(c.pieces[rng() % c.pieces.size()]);
                        break;
                    case 2:
                        preview.delete_backward();
                        break;
                    case 3:
                        preview.delete_forward();
                        break;
                    case 4:
                        preview.paste(c.pieces[rng() % c.pieces.size()] +
                                      c.pieces[rng() % c.pieces.size()]);
                        break;
                }
                ASSERT_EQ(preview.text(), editor.text()) << c.name << " edit " << edits;
                if (editor.version() == before)
                    continue;
                const BuildResult fresh = markdown_build_rows(editor.text(), 0, {}, nullptr);
                if (c.settled) {
                    auto change = editor.last_change();
                    if (editor.version() == before + 1 && change) {
                        blocks_editor.replace(change->old_range, editor.slice(change->new_range));
                        blocks.on_document_changed();
                    } else {
                        blocks_editor.replace_silently({0, blocks_editor.length()}, editor.text());
                        blocks.sync_from_document();
                    }
                    ASSERT_EQ(blocks.text(), editor.text());
                    // Compared whole: a failure names the edit and the text, not every row.
                    ASSERT_TRUE(preview.rows() == fresh.rows || preview.rows() == blocks.rows())
                        << c.name << " edit " << edits << "\n"
                        << preview.text();
                    preview.apply_settled(fresh, editor.version());
                    blocks.apply_settled(fresh, blocks_editor.version());
                    continue;
                }
                ASSERT_TRUE(preview.rows() == fresh.rows) << c.name << " edit " << edits << "\n"
                                                          << preview.text();
            }
        }
    }
}

// Every key at every place of lists that the items around a key are rebuilt for (nested and
// loose items, numbers of several widths, tabs, items opened on the line of their parent): the
// rows it leaves are a fresh build's or those of rebuilding whole blocks.
TEST(MarkdownPreviewProperty, EveryKeyInAListLeavesAFreshOrABlockBuild) {
    const std::vector<std::string> texts = {
        "- a\n  - b\n\n  - c\n    - d\n\n    - e\n- f\n",
        "8. a\n9. b\n10. c\n\n11. d\n",
        "10. a\n9. b\n1. c\n",
        "- - a\n  - b\n- c\n",
        "-\ta\n\t- b\n\t- c\n- d\n",
        "-\ta\n    - b\n    - c\n- d\n",
        "1.\ta\n    - b\n    - c\n      - e\n2. d\n",
        "- a\n  -\tb\n      - c\n      - e\n",
        "1. a\n   - b\n   - c\n2. d\n\npara\n",
        "> - a\n> - b\n\n- c\n- d\n",
        "- a\n- b\ntext\n\n# h\n\n- c\n",
        // Items narrower than the list's widest number, one of them empty; the widest in the
        // middle.
        "8. a\n9. \n10. c\n11. d\n",
        "8. a\n10. b\n9. c\n",
        "1. a\n   8. b\n   9. \n   10. c\n2. d\n",
    };
    const std::vector<std::string> pieces = {"a", "\n", "- ", "1. ", "9", " ", "\n\n", "\t"};
    // After the pieces: a Backspace, then an Enter (which opens, ends or leaves items).
    const size_t backspace = pieces.size(), enter = pieces.size() + 1;
    for (const std::string& text : texts) {
        for (size_t at = 0; at <= text.size(); ++at) {
            for (size_t p = 0; p <= enter; ++p) {
                StringEditor editor(text);
                MarkdownPreview preview(editor, nullptr, {});
                preview.sync_from_document();
                StringEditor blocks_editor(text);
                MarkdownPreview blocks(blocks_editor, nullptr, {});
                blocks.set_item_windows(false);
                blocks.sync_from_document();
                preview.set_selection(at, at);
                const uint64_t before = editor.version();
                if (p == backspace)
                    preview.delete_backward();
                else if (p == enter)
                    preview.newline();
                else
                    preview.type_text(pieces[p]);
                auto change = editor.last_change();
                if (editor.version() != before + 1 || !change)
                    continue;
                blocks_editor.replace(change->old_range, editor.slice(change->new_range));
                blocks.on_document_changed();
                const BuildResult fresh = markdown_build_rows(editor.text(), 0, {}, nullptr);
                ASSERT_TRUE(preview.rows() == fresh.rows || preview.rows() == blocks.rows())
                    << "at " << at << " piece " << p << "\n"
                    << text << "->\n"
                    << editor.text();
            }
        }
    }
}

// Keys found by random runs over nested lists: a new item opened between an item and the
// items nested under it, a paragraph turned back into an item between two lists, and a number
// that widens a list's markers hidden from the rows' first lines.

TEST(MarkdownPreviewProperty, KeysBetweenNestedItemsLeaveAFreshOrABlockBuild) {
    struct Key {
        std::string text;
        size_t at;
        size_t removed;
        std::string typed;
    };
    const std::string second =
        "-b\n   - c\n  \n-  \n   e\n  1.-  f\n\n\n  2. g\n  -  h\na- i\n  - j\n";
    const std::vector<Key> keys = {
        {"8. a\n9. b\n\t- \n10.\n\t- \n11.d\n12. \n  - e\n", 7, 0, "\n- "},
        {second, second.find("a- i"), 3, ""},
        // A number widened in an item whose first line the heading before it holds.
        {"8. a\n9. b\n\t- \n10.\n11. c\n12. d\n", 16, 0, "0"},
    };
    for (const Key& key : keys) {
        StringEditor editor(key.text);
        MarkdownPreview preview(editor, nullptr, {});
        preview.sync_from_document();
        StringEditor blocks_editor(key.text);
        MarkdownPreview blocks(blocks_editor, nullptr, {});
        blocks.set_item_windows(false);
        blocks.sync_from_document();
        preview.set_selection(key.at, key.at + key.removed);
        if (key.typed.empty())
            preview.delete_backward();
        else
            preview.type_text(key.typed);
        auto change = editor.last_change();
        ASSERT_TRUE(change);
        blocks_editor.replace(change->old_range, editor.slice(change->new_range));
        blocks.on_document_changed();
        const BuildResult fresh = markdown_build_rows(editor.text(), 0, {}, nullptr);
        EXPECT_TRUE(preview.rows() == fresh.rows || preview.rows() == blocks.rows())
            << key.text << "->\n"
            << editor.text();
    }
}

}  // namespace
}  // namespace zephrin::markdown_preview
