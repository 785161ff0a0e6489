/*
 * Drives `FileComparison` through a test window and checks what ends up in the two `InputState`
 * editors: line tints, word marks, folds, blank rows, scroll offsets and font sizes. The fixture
 * installs fonts, theme, settings and languages, and `show` builds the usual scene of host,
 * window, right editor and comparison. The comparison works in background jobs and follows its
 * editors as it renders, so a test changes something, lets the window run until parked or draw,
 * and then reads the entities again. Titles passed to `show` select a diff view; without them it
 * is a document's comparison.
 */
#include "file_comparison/file_comparison.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "assets/test_support/ui_environment.h"
#include "components/highlighter/language_registry.h"
#include "components/input/input_state.h"
#include "components/input/text_wrapper.h"
#include "components/theme/roles.h"
#include "components/theme/theme.h"
#include "gui/element/view.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "settings/settings_global.h"

namespace zephrin::file_comparison {
namespace {

using components::InputState;
using components::LineRange;

// `n` numbered lines starting at `from`.
std::string lines(int from, int n) {
    // Each line ends in a newline, so pieces can be joined with `+` and line indices simply add
    // up: `lines(0, 2) + "x\n"` puts "x" at index 2.
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "line " + std::to_string(from + i) + "\n";
    return s;
}

struct FileComparisonTest : ::testing::Test {
    // Outlives the entities and windows of a test body, which are locals and so are destroyed
    // before the fixture is.
    gui::TestAppContext cx;

    void SetUp() override {
        zephrin::testing::install_builtin_fonts(cx.app());
        components::theme::Theme::install(cx.app());
        auto [tx, rx] = persist::channel<std::string>(1);
        settings::install_settings(cx.app(), settings::Settings({}, tx, rx, std::nullopt));
        // The settings must be installed before `set` can update them.
        components::register_highlight_languages();
        set([](settings::Config& c) {
            // The fold ranges expected below are worked out from a context of 3.
            // `diff_collapse_unchanged` stays at its default, which the fold test relies on being
            // on.
            c.diff_context_lines = 3;
            c.diff_sync_scrolling = false;
        });
    }
    void set(const std::function<void(settings::Config&)>& f) {
        settings::update_settings(cx.app(), f);
    }
    // A root view that can exist before its comparison does: a window needs a root to open, while
    // the editors and the comparison need the window to be made. It draws nothing until
    // `comparison` is filled.
    struct Host {
        std::optional<gui::Entity<FileComparison>> comparison;
        gui::AnyElement render(gui::Window&, gui::Context<Host>&) {
            return comparison ? gui::view(*comparison) : gui::AnyElement();
        }
    };
    // Keeps the window open for as long as the test looks at the entities. Members are destroyed
    // in reverse order, so the window goes before the two handles.
    struct Shown {
        gui::Entity<FileComparison> comparison;
        gui::Entity<InputState> right;
        gui::TestWindow window;
    };
    // Passes no texts compared beforehand, so the comparison has to compute its own result;
    // callers run until parked before they look at marks.
    gui::Entity<FileComparison> make(gui::Window& window, const std::string& old_text,
                                     const gui::Entity<InputState>& right) {
        return cx.new_entity<FileComparison>([&](gui::Context<FileComparison>& c) {
            return FileComparison(components::Rope(old_text), "text", right, window, c);
        });
    }
    gui::Entity<InputState> editor(gui::Window& window, const std::string& text) {
        return cx.new_entity<InputState>([&](gui::Context<InputState>& c) {
            return InputState(window, c).code_editor("text").default_text(components::Rope(text));
        });
    }
    // A comparison of `old_text` with `new_text` in a window, with `titles` as a diff view
    // gives them (none: a document's comparison).
    Shown show(const std::string& old_text, const std::string& new_text,
               std::optional<std::pair<std::string, std::string>> titles) {
        auto host = cx.new_entity<Host>([](gui::Context<Host>&) { return Host{}; });
        auto w = gui::TestWindow::open(cx, gui::root_view(host), {900, 400});
        auto right = editor(w.window(), new_text);
        auto comparison = make(w.window(), old_text, right);
        // Titles are set before the host shows the comparison, so its first render is already that
        // of a diff view.
        if (titles)
            cx.update(comparison, [&](FileComparison& f, gui::Context<FileComparison>& c) {
                f.set_titles(titles->first, titles->second, c);
            });
        // The host has drawn nothing so far; `notify` makes it render again, now with the
        // comparison in it.
        cx.update(host, [&](Host& h, gui::Context<Host>& c) {
            h.comparison = comparison;
            c.notify();
        });
        // Lets the background comparison finish and its result be applied, so callers can check
        // folds and marks straight away.
        w.run_until_parked();
        return Shown{comparison, right, std::move(w)};
    }
    // Reads the folds from the editor's own wrapper, not from `FileComparison::collapsed()`, so a
    // test can check that the record and the editor agree.
    std::vector<LineRange> folded(const gui::Entity<InputState>& e) {
        return cx.read(e).text_wrapper().collapsed_ranges();
    }
};

const std::pair<std::string, std::string> kTitles{"HEAD", "Working tree"};

// Texts compared before the comparison is made give its marks at once, but only when they are the
// two editors' texts; any others are compared afresh.
TEST_F(FileComparisonTest, TextsComparedBeforeCountOnlyWhenTheyAreTheEditorsTexts) {
    const std::string old_text = lines(0, 4), new_text = lines(0, 2) + "changed\n" + lines(3, 1);
    // In the second case the texts handed in differ by one added line: 0 deleted, 1 inserted. Were
    // that result kept, the deleted count below would be 0 instead of 1.
    const struct {
        const char* why;
        std::string compared_new;
        bool taken;
    } cases[] = {
        {"the editors' own texts", new_text, true},
        {"another newer text", lines(0, 4) + "added\n", false},
    };
    for (const auto& c : cases) {
        auto w = gui::TestWindow::open(cx, gui::root_view(cx.new_entity<Host>(Host{})), {900, 400});
        auto right = editor(w.window(), new_text);
        ComparedTexts compared{components::Rope(old_text), components::Rope(c.compared_new), {}};
        compared.result = compare_texts(compared.old_text, compared.new_text);
        auto comparison = cx.new_entity<FileComparison>([&](gui::Context<FileComparison>& fc) {
            return FileComparison(components::Rope(old_text), "text", right, w.window(), fc,
                                  compared);
        });
        // Read before any job has had a chance to run: a comparison that took the result has no
        // job, one that refused it has just started its own.
        EXPECT_EQ(!cx.read(comparison).computing(), c.taken) << c.why;
        w.run_until_parked();
        EXPECT_EQ(cx.read(comparison).deleted_lines(), 1u) << c.why;
        EXPECT_EQ(cx.read(comparison).inserted_lines(), 1u) << c.why;
    }
}

// However the result reached the comparison (compared where the texts were read, by the
// comparison itself, or handed in without its marks made), each editor shows the same marks: its
// side's colour behind the changed line, stronger behind the changed word.
TEST_F(FileComparisonTest, EveryRouteOfAResultMarksTheSameLinesAndWords) {
    const std::string old_text = "keep\nthe old word\nend\n";
    const std::string new_text = "keep\nthe new word\nend\n";
    // `ComparedBefore` hands the result to the constructor, `ItsOwn` leaves the work to the
    // comparison, and `WithoutMarks` calls `apply_result` with a result whose marks were emptied.
    enum class Route { ComparedBefore, ItsOwn, WithoutMarks };
    const struct {
        const char* why;
        Route route;
    } cases[] = {
        {"compared before", Route::ComparedBefore},
        {"compared by the comparison", Route::ItsOwn},
        {"a result without its marks", Route::WithoutMarks},
    };
    auto tint = [](uint32_t colour, float alpha) {
        gui::Hsla c = gui::rgb(colour);
        c.a = alpha;
        return c;
    };
    // The same byte range serves both sides because "old" and "new" are equally long: 9 + 3 = 12,
    // the end being exclusive. Fields of the style other than the background stay at their
    // defaults, so an extra one set on the mark would fail the comparison.
    auto word = [&](uint32_t colour) {
        components::HighlightStyle style;
        style.background_color = tint(colour, 0.24f);
        // "old" and "new" start 9 bytes in ("keep\nthe ").
        return std::vector<std::pair<components::ByteRange, components::HighlightStyle>>{
            {{9, 12}, style}};
    };
    for (const auto& c : cases) {
        auto w = gui::TestWindow::open(cx, gui::root_view(cx.new_entity<Host>(Host{})), {900, 400});
        auto right = editor(w.window(), new_text);
        std::optional<ComparedTexts> compared;
        if (c.route == Route::ComparedBefore) {
            compared.emplace(
                ComparedTexts{components::Rope(old_text), components::Rope(new_text), {}});
            compared->result = compare_texts(compared->old_text, compared->new_text);
        }
        auto comparison = cx.new_entity<FileComparison>([&](gui::Context<FileComparison>& fc) {
            return FileComparison(components::Rope(old_text), "text", right, w.window(), fc,
                                  compared);
        });
        w.run_until_parked();
        // The comparison has already marked the editors by itself here. Applying an empty result
        // first keeps those earlier marks from passing for the ones made from `bare`.
        if (c.route == Route::WithoutMarks) {
            ComparisonResult bare =
                compare_texts(components::Rope(old_text), components::Rope(new_text));
            bare.marks = {};
            cx.update(comparison, [&](FileComparison& f, gui::Context<FileComparison>& fc) {
                f.apply_result({}, fc);
                f.apply_result(std::move(bare), fc);
            });
        }
        const auto& left = cx.read(cx.read(comparison).left());
        using Lines = std::vector<std::pair<LineRange, gui::Hsla>>;
        // The changed line is the second, so its half-open range is {1, 2}. The left column gets
        // the removed colour and the right one the added colour.
        EXPECT_EQ(left.line_backgrounds, (Lines{{{1, 2}, tint(role::change_removed, 0.18f)}}))
            << c.why;
        EXPECT_EQ(left.highlight_ranges, word(role::change_removed)) << c.why;
        EXPECT_EQ(cx.read(right).line_backgrounds,
                  (Lines{{{1, 2}, tint(role::change_added, 0.18f)}}))
            << c.why;
        EXPECT_EQ(cx.read(right).highlight_ranges, word(role::change_added)) << c.why;
    }
}

// Both columns draw their code at 0.8125 rem on a line of 1.4 times that, in a diff view and in a
// document's comparison alike, so they grow with the window's rem size (the zoom).
TEST_F(FileComparisonTest, BothColumnsFollowTheRemSize) {
    for (bool titled : {true, false}) {
        SCOPED_TRACE(titled ? "a diff view" : "a document's comparison");
        auto shown =
            show("one\ntwo\n", "one\nthree\n", titled ? std::optional(kTitles) : std::nullopt);
        // At a rem of 16 the font is 13 pixels on a line of 18.2; at 24 it is 19.5 on 27.3.
        // Changing the size in an open window shows that the columns follow it without being
        // rebuilt.
        for (float rem : {16.f, 24.f}) {
            shown.window.window().set_rem_size(rem);
            shown.window.run_until_parked();
            shown.window.draw();
            const auto& f = cx.read(shown.comparison);
            for (const auto& column : {f.left(), f.right()}) {
                const auto& painted = cx.read(column).last_layout();
                // An assertion that ends the test, since the checks after it index the first line
                // and its first row.
                ASSERT_TRUE(painted && !painted->lines.empty() && !painted->lines[0].rows.empty());
                EXPECT_FLOAT_EQ(painted->lines[0].rows[0].layout->font_size, 0.8125f * rem);
                EXPECT_NEAR(painted->line_height, 1.4f * 0.8125f * rem, 0.01f);
            }
        }
    }
}

// Twenty equal lines, one changed, twenty equal: with context 3 the top run folds [0, 17) and
// the bottom one [24, 41).
TEST_F(FileComparisonTest, ADiffViewFoldsUnchangedRunsAsTheSettingsSay) {
    // The change sits at index 20 of 41 lines. The equal run above, [0, 20), keeps its last 3
    // lines and folds to [0, 17); the one below, [21, 41), keeps its first 3 and folds to [24,
    // 41).
    const std::string a = lines(0, 20) + "old\n" + lines(20, 20);
    const std::string b = lines(0, 20) + "new\n" + lines(20, 20);
    auto s = show(a, b, kTitles);
    auto& f = cx.read(s.comparison);
    const std::vector<CollapsedPair> want{{{0, 17}, {0, 17}}, {{24, 41}, {24, 41}}};
    EXPECT_EQ(f.collapsed(), want);
    EXPECT_EQ(folded(f.left()), (std::vector<LineRange>{{0, 17}, {24, 41}}));
    EXPECT_EQ(folded(s.right), (std::vector<LineRange>{{0, 17}, {24, 41}}));
    const std::string tree = s.window.element_tree();
    EXPECT_NE(tree.find("HEAD"), std::string::npos);
    EXPECT_NE(tree.find("Working tree"), std::string::npos);
    EXPECT_EQ(tree.find("Use this version"), std::string::npos) << "a diff view offers no choice";
    EXPECT_EQ(tree.find("Saved file"), std::string::npos);

    set([](settings::Config& c) { c.diff_collapse_unchanged = false; });
    // The comparison picks up a changed setting while the window runs, with no call on it from
    // here; turning the setting back on brings back the same two folds.
    s.window.run_until_parked();
    EXPECT_TRUE(cx.read(s.comparison).collapsed().empty());
    EXPECT_TRUE(folded(s.right).empty());
    set([](settings::Config& c) { c.diff_collapse_unchanged = true; });
    s.window.run_until_parked();
    EXPECT_EQ(cx.read(s.comparison).collapsed(), want);

    // Unfolding a run in one column unfolds it in the other.
    cx.update(s.right, [&](InputState& st, gui::Context<InputState>& c) {
        st.expand_collapsed_at(st.text().line_start(24), c);
    });
    s.window.run_until_parked();
    EXPECT_EQ(cx.read(s.comparison).collapsed(), (std::vector<CollapsedPair>{{{0, 17}, {0, 17}}}));
    EXPECT_EQ(folded(cx.read(s.comparison).left()), (std::vector<LineRange>{{0, 17}}));
}

// A document's comparison shows every line and leaves both columns where the user put them.
TEST_F(FileComparisonTest, ADocumentsComparisonNeverFoldsOrScrollsTogether) {
    set([](settings::Config& c) { c.diff_sync_scrolling = true; });
    // The same texts that fold in a diff view, with scroll sync switched on as well, so that the
    // missing titles are what keeps both features off.
    const std::string a = lines(0, 20) + "old\n" + lines(20, 20);
    const std::string b = lines(0, 20) + "new\n" + lines(20, 20);
    auto s = show(a, b, std::nullopt);
    EXPECT_TRUE(cx.read(s.comparison).collapsed().empty());
    EXPECT_TRUE(folded(s.right).empty());
    EXPECT_NE(s.window.element_tree().find("Use this version"), std::string::npos);
    cx.update(s.right, [](InputState& st, gui::Context<InputState>& c) {
        st.scroll_handle().set_offset({0, -60});
        c.notify();
    });
    // Scroll offsets are carried across during a render, so a frame has to be drawn before the
    // left column's offset of 0 means anything.
    s.window.draw();
    EXPECT_EQ(cx.read(cx.read(s.comparison).left()).scroll_handle().offset().y, 0);
}

// With scroll sync on, five old lines against two new ones give the right column three blank
// rows before the next unchanged line, and the columns scroll together.
TEST_F(FileComparisonTest, ScrollSyncLinesUpEqualLinesAndMovesBothColumns) {
    set([](settings::Config& c) {
        c.diff_sync_scrolling = true;
        // With nothing folded, the row numbers below follow directly from the texts.
        c.diff_collapse_unchanged = false;
    });
    // The thirty equal lines at the end make the columns taller than the 400 pixel window, so
    // there is room to scroll: 37 rows of 18.2 pixels, at a rem of 16, come to about 673.
    const std::string a = lines(0, 2) + "a\nb\nc\nd\ne\n" + lines(2, 30);
    const std::string b = lines(0, 2) + "x\ny\n" + lines(2, 30);
    auto s = show(a, b, kTitles);
    // The changed lines are 2 to 6 on the left and 2 to 3 on the right, so the next equal line is
    // 4 on the right. It needs 5 - 2 = 3 blank rows before it, giving {4, 3}; the left side is the
    // longer one and needs none.
    EXPECT_EQ(cx.read(s.right).text_wrapper().spacer_rows(),
              (std::vector<std::pair<size_t, size_t>>{{4, 3}}));
    EXPECT_TRUE(cx.read(cx.read(s.comparison).left()).text_wrapper().spacer_rows().empty());

    auto left = cx.read(s.comparison).left();
    cx.update(s.right, [](InputState& st, gui::Context<InputState>& c) {
        st.scroll_handle().set_offset({0, -40});
        c.notify();
    });
    s.window.draw();
    EXPECT_EQ(cx.read(left).scroll_handle().offset().y, -40);
    // Now the other column leads. Both stood at -40 after the last draw, so the one that has moved
    // since is the left, and the right must follow it to -80 instead of pulling it back.
    cx.update(left, [](InputState& st, gui::Context<InputState>& c) {
        st.scroll_handle().set_offset({0, -80});
        c.notify();
    });
    s.window.draw();
    EXPECT_EQ(cx.read(s.right).scroll_handle().offset().y, -80);
}

// Whoever lets the comparison go, the marks it put in the caller's editor go with it.
TEST_F(FileComparisonTest, ReleasingTheComparisonTakesItsMarksOutOfTheRightEditor) {
    // The host stays empty in this test, so no view holds on to the comparison and the handle in
    // the block below is the one the test can drop.
    auto host = cx.new_entity<Host>([](gui::Context<Host>&) { return Host{}; });
    auto w = gui::TestWindow::open(cx, gui::root_view(host), {900, 400});
    auto right = editor(w.window(), "one\nsay three words\n");
    {
        auto comparison = make(w.window(), "one\nsay two words\n", right);
        w.run_until_parked();
        // Shows that the marks were there to begin with; without this the empty checks at the end
        // would pass even if nothing had been marked.
        EXPECT_FALSE(cx.read(right).line_backgrounds.empty());
        EXPECT_FALSE(cx.read(right).highlight_ranges.empty());
    }
    // Lets the release run after the handle has gone. `right` is still held here, so the editor
    // outlives the comparison and can be inspected.
    w.run_until_parked();
    EXPECT_TRUE(cx.read(right).line_backgrounds.empty());
    EXPECT_TRUE(cx.read(right).highlight_ranges.empty());
}

}  // namespace
}  // namespace zephrin::file_comparison
