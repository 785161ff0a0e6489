#include "git_diff/git_diff.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "assets/test_support/ui_environment.h"
#include "components/highlighter/language_registry.h"
#include "components/input/input_state.h"
#include "components/theme/roles.h"
#include "components/theme/theme.h"
#include "file_comparison/file_comparison.h"
#include "git/operations.h"
#include "git/test_repo.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/platform/image_decoder.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "settings/settings_global.h"

namespace zephrin::git_diff {
namespace {

using namespace std::chrono_literals;
using components::InputState;
using file_comparison::FileComparison;

bool shows(const gui::TestWindow& w, std::string_view text) {
    return w.element_tree().find("text \"" + std::string(text) + "\"") != std::string::npos;
}
bool has_element(const gui::TestWindow& w, std::string_view id) {
    return w.element_tree().find("#" + std::string(id)) != std::string::npos;
}

struct Host {
    std::optional<gui::Entity<GitDiff>> diff;
    gui::AnyElement render(gui::Window&, gui::Context<Host>&) {
        if (!diff)
            return gui::div();
        return gui::div().size_full().child(gui::view(*diff));
    }
};

struct GitDiffTest : ::testing::Test {
    gui::TestAppContext cx;
    git::testing::TestRepo repo{"git-diff"};
    std::optional<gui::TestWindow> window;

    void SetUp() override {
        zephrin::testing::install_builtin_fonts(cx.app());
        components::theme::Theme::install(cx.app());
        components::theme::Theme::apply_palette(cx.app());
        auto [tx, rx] = persist::channel<std::string>(1);
        settings::install_settings(cx.app(), settings::Settings({}, tx, rx, std::nullopt));
        components::register_highlight_languages();
    }
    void set(const std::function<void(settings::Config&)>& f) {
        settings::update_settings(cx.app(), f);
        settle();
    }
    void commit_file(std::string text = "a\nb\nc\nd\ne\n") {
        repo.init();
        repo.write("f.txt", text);
        repo.commit_all("first");
    }
    void settle() {
        window->run_until_parked();
        window->draw();
        window->run_until_parked();
        window->draw();
    }
    // A diff shown in a window of its own.
    gui::Entity<GitDiff> shown(DiffRequest request) {
        auto host = cx.new_entity<Host>(Host{});
        window.emplace(gui::TestWindow::open(cx, gui::root_view(host), {900, 500}));
        auto made = cx.new_entity<GitDiff>([&](gui::Context<GitDiff>& c) {
            return new_git_diff_item(std::move(request), window->window(), c);
        });
        cx.update(host, [&](Host& h, gui::Context<Host>& c) {
            h.diff = made;
            c.notify();
        });
        settle();
        return made;
    }
    void reload(const gui::Entity<GitDiff>& diff) {
        cx.update(diff, [](GitDiff& g, gui::Context<GitDiff>& c) { g.load(c); });
        settle();
    }
    const FileComparison* comparison(const gui::Entity<GitDiff>& diff) {
        const auto& c = cx.read(diff).comparison();
        return c ? &cx.read(*c) : nullptr;
    }
    std::string left_text(const gui::Entity<GitDiff>& diff) {
        return cx.read(comparison(diff)->left()).text().to_string();
    }
    std::string right_text(const gui::Entity<GitDiff>& diff) {
        return cx.read(comparison(diff)->right()).text().to_string();
    }
    // How many painted glyph runs and quads have each colour.
    size_t glyphs_in(gui::Hsla color) {
        size_t n = 0;
        for (const auto& p : window->scene().primitives())
            if (const auto* g = std::get_if<gui::GlyphRun>(&p.kind))
                n += g->color == color;
        return n;
    }
    size_t quads_in(gui::Hsla color) {
        size_t n = 0;
        for (const auto& p : window->scene().primitives())
            if (const auto* q = std::get_if<gui::Quad>(&p.kind))
                if (const auto* fill = std::get_if<gui::Hsla>(&q->background))
                    n += *fill == color;
        return n;
    }
};

gui::Hsla tint(uint32_t rgb, float alpha) {
    gui::Hsla c = gui::rgb(rgb);
    c.a = alpha;
    return c;
}

// The older side sits in the comparison's own editor, the newer one in the pane's code editor,
// under the sides' labels, with the counts of removed and inserted lines.
TEST_F(GitDiffTest, ShowsTheChangeInTheSharedComparisonUnderTheSidesLabels) {
    commit_file();
    repo.write("f.txt", "a\nb\nC\nd\ne\n");
    auto diff = shown({repo.path(), "f.txt", false});
    ASSERT_TRUE(cx.read(diff).loaded()) << cx.read(diff).failure()->output;
    ASSERT_TRUE(comparison(diff));
    EXPECT_EQ(left_text(diff), "a\nb\nc\nd\ne\n");
    EXPECT_EQ(right_text(diff), "a\nb\nC\nd\ne\n");
    EXPECT_EQ(comparison(diff)->right(), *cx.read(diff).newer_editor());
    EXPECT_TRUE(cx.read(comparison(diff)->right()).is_code_editor());
    EXPECT_EQ(comparison(diff)->deleted_lines(), 1u);
    EXPECT_EQ(comparison(diff)->inserted_lines(), 1u);
    EXPECT_TRUE(shows(*window, "Index"));
    EXPECT_TRUE(shows(*window, "Working tree"));
    EXPECT_TRUE(shows(*window, "\u22121"));
    EXPECT_TRUE(shows(*window, "+1"));
    // A diff's columns are no choices.
    EXPECT_FALSE(shows(*window, "Use this version"));

    std::vector<Path> asked;
    auto sub =
        cx.app().subscribe<OpenFile>(diff, [&](const gui::Entity<GitDiff>&, const OpenFile& o,
                                               gui::App&) { asked.push_back(o.path); });
    cx.update(diff, [](GitDiff& d, gui::Context<GitDiff>& c) { d.request_open_file(c); });
    window->run_until_parked();
    EXPECT_EQ(asked, std::vector<Path>{repo / "f.txt"});
}

// A diff's text comes with its marks: the load compares the sides it read, so the comparison it
// is shown in has the changed lines from the moment it is made, with nothing left to compute.
TEST_F(GitDiffTest, AFirstLoadShowsItsTextWithTheChangedLinesAlreadyMarked) {
    commit_file();
    repo.write("f.txt", "a\nb\nC\nd\ne\n");
    auto host = cx.new_entity<Host>(Host{});
    window.emplace(gui::TestWindow::open(cx, gui::root_view(host), {900, 500}));
    auto diff = cx.new_entity<GitDiff>([&](gui::Context<GitDiff>& c) {
        return new_git_diff_item({repo.path(), "f.txt", false}, window->window(), c);
    });
    cx.update(host, [&](Host& h, gui::Context<Host>& c) {
        h.diff = diff;
        c.notify();
    });
    while (!comparison(diff) && cx.dispatcher().tick()) {
    }
    ASSERT_TRUE(comparison(diff)) << "the load showed no comparison";
    EXPECT_FALSE(comparison(diff)->computing());
    EXPECT_EQ(comparison(diff)->deleted_lines(), 1u);
    EXPECT_EQ(comparison(diff)->inserted_lines(), 1u);

    // A reload into the comparison shown compares in the comparison, as an edit does.
    repo.write("f.txt", "a\nB\nC\nd\ne\n");
    reload(diff);
    EXPECT_EQ(right_text(diff), "a\nB\nC\nd\ne\n");
    EXPECT_EQ(comparison(diff)->inserted_lines(), 2u);
}

// A Rust file's diff is coloured as Rust on both sides, and the changed word inside a changed
// line carries the stronger tint of its side.
TEST_F(GitDiffTest, ARustFileShowsSyntaxColoursAndWordEmphasis) {
    repo.init();
    repo.write("main.rs", "fn main() {\n    let total = 1;\n}\n");
    repo.commit_all("first");
    repo.write("main.rs", "fn main() {\n    let count = 1;\n}\n");
    auto diff = shown({repo.path(), "main.rs", false});
    ASSERT_TRUE(comparison(diff));
    // Highlighting starts a moment after the first frame.
    cx.advance_clock(100ms);
    settle();
    const auto& theme = components::theme::Theme::global(cx.app());
    const gui::Hsla keyword = theme.syntax->styles.at("keyword");
    EXPECT_GE(glyphs_in(keyword), 4u) << "fn and let on both sides";
    EXPECT_EQ(cx.read(comparison(diff)->left()).highlight_ranges.size(), 1u);
    EXPECT_EQ(cx.read(comparison(diff)->right()).highlight_ranges.size(), 1u);
    EXPECT_GE(quads_in(tint(role::change_added, 0.24f)), 1u);
    EXPECT_GE(quads_in(tint(role::change_removed, 0.24f)), 1u);
}

// An untracked file is an addition of every line, not "No changes".
TEST_F(GitDiffTest, AnUntrackedFileShowsAllItsLinesAsAdded) {
    commit_file();
    repo.write("new.txt", "first line\nsecond line\n");
    auto diff = shown({repo.path(), "new.txt", false});
    ASSERT_TRUE(comparison(diff));
    EXPECT_EQ(comparison(diff)->inserted_lines(), 2u);
    EXPECT_EQ(comparison(diff)->deleted_lines(), 0u);
    EXPECT_EQ(right_text(diff), "first line\nsecond line\n");
    EXPECT_EQ(left_text(diff), "");
    EXPECT_FALSE(shows(*window, "No changes"));
}

// Unchanged runs fold with the settings' context; with folding off every line shows.
TEST_F(GitDiffTest, UnchangedRunsFoldAsTheSettingsSay) {
    repo.init();
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "line " + std::to_string(i) + "\n";
    repo.write("long.txt", text);
    repo.commit_all("first");
    std::string changed = text;
    changed.replace(changed.find("line 50\n"), 8, "LINE 50\n");
    repo.write("long.txt", changed);
    auto diff = shown({repo.path(), "long.txt", false});
    ASSERT_TRUE(comparison(diff));
    // Ten lines of context on each side of the one change: 0..40 and 61..100 fold.
    using file_comparison::CollapsedPair;
    EXPECT_EQ(comparison(diff)->collapsed().size(), 2u);
    set([](settings::Config& c) { c.diff_collapse_unchanged = false; });
    EXPECT_TRUE(comparison(diff)->collapsed().empty());
}

// The newer editor and the comparison's own follow editor_word_wrap as it changes.
TEST_F(GitDiffTest, BothEditorsFollowTheWordWrapSetting) {
    commit_file();
    repo.write("f.txt", "a\nb\nC\nd\ne\n");
    auto diff = shown({repo.path(), "f.txt", false});
    ASSERT_TRUE(comparison(diff));
    EXPECT_FALSE(cx.read(comparison(diff)->left()).soft_wraps());
    EXPECT_FALSE(cx.read(comparison(diff)->right()).soft_wraps());
    set([](settings::Config& c) { c.editor_word_wrap = true; });
    EXPECT_TRUE(cx.read(comparison(diff)->left()).soft_wraps());
    EXPECT_TRUE(cx.read(comparison(diff)->right()).soft_wraps());
    set([](settings::Config& c) { c.editor_word_wrap = false; });
    EXPECT_FALSE(cx.read(comparison(diff)->right()).soft_wraps());
}

// An outside edit reaches the same editors at the next reload: their texts are replaced in place
// and the selection in the newer side stays; an unchanged reload changes nothing at all.
TEST_F(GitDiffTest, AnOutsideEditIsPutIntoTheSameEditorsKeepingTheSelection) {
    commit_file();
    repo.write("f.txt", "a\nb\nX\nd\ne\n");
    auto diff = shown({repo.path(), "f.txt", false});
    ASSERT_TRUE(comparison(diff));
    const auto editors = std::make_pair(comparison(diff)->left(), comparison(diff)->right());
    const gui::EntityId comparison_id = cx.read(diff).comparison()->id();
    // "d" on line four selected.
    cx.update(editors.second, [](InputState& s, gui::Context<InputState>& c) {
        s.move_to(6, components::ScrollDirection::Any, c);
        s.select_to(7, c);
    });
    const uint64_t applied = cx.read(diff).applied();
    auto first = cx.read(diff).loaded();
    cx.advance_clock(kReloadEvery);
    settle();
    EXPECT_EQ(cx.read(diff).applied(), applied) << "the same file gives the same view";
    EXPECT_EQ(cx.read(diff).loaded(), first);
    repo.write("f.txt", "a\nb\nY\nd\ne\n");
    cx.advance_clock(kReloadEvery);
    settle();
    EXPECT_EQ(cx.read(diff).applied(), applied + 1);
    ASSERT_TRUE(comparison(diff));
    EXPECT_EQ(cx.read(diff).comparison()->id(), comparison_id);
    EXPECT_EQ(comparison(diff)->left(), editors.first);
    EXPECT_EQ(comparison(diff)->right(), editors.second);
    EXPECT_EQ(right_text(diff), "a\nb\nY\nd\ne\n");
    EXPECT_EQ(cx.read(editors.second).selected_range(), (components::ByteRange{6, 7}));
}

// Reverting the file takes the comparison away and shows "No text changes"; a new difference
// builds a new comparison.
TEST_F(GitDiffTest, RevertingTheFileShowsNoTextChanges) {
    commit_file();
    repo.write("f.txt", "a\nb\nX\nd\ne\n");
    auto diff = shown({repo.path(), "f.txt", false});
    ASSERT_TRUE(comparison(diff));
    const auto right = comparison(diff)->right();
    repo.write("f.txt", "a\nb\nc\nd\ne\n");
    reload(diff);
    EXPECT_FALSE(comparison(diff));
    EXPECT_TRUE(shows(*window, "No text changes"));
    EXPECT_TRUE(cx.read(right).line_backgrounds.empty()) << "the marks leave with it";
    repo.write("f.txt", "a\nb\nZ\nd\ne\n");
    reload(diff);
    ASSERT_TRUE(comparison(diff));
    EXPECT_EQ(right_text(diff), "a\nb\nZ\nd\ne\n");
}

// Staging the whole change leaves nothing on a view of changes: it follows the change to the
// staged view and says so in its request, instead of "No text changes". A change staged in part
// stays where it is, and so does a file whose change was undone.
TEST_F(GitDiffTest, AChangeStagedWholeIsFollowedToTheStagedView) {
    commit_file();
    repo.write("f.txt", "a\nb\nX\nd\ne\n");
    auto diff = shown({repo.path(), "f.txt", false});
    ASSERT_TRUE(comparison(diff));
    size_t changed = 0;
    auto sub = cx.app().subscribe<RequestChanged>(
        diff, [&](const gui::Entity<GitDiff>&, const RequestChanged&, gui::App&) { ++changed; });

    repo.write("f.txt", "a\nb\nX\nd\nY\n");
    repo.git({"add", "f.txt"});
    repo.write("f.txt", "a\nb\nX\nd\nZ\n");
    reload(diff);
    EXPECT_FALSE(cx.read(diff).staged()) << "the working tree still differs from the index";
    ASSERT_TRUE(comparison(diff));
    EXPECT_EQ(right_text(diff), "a\nb\nX\nd\nZ\n");

    // Staged as the panel stages it, through the handle the diff shares with it.
    auto panel = git::live_repository(std::filesystem::canonical(repo.path()), {});
    ASSERT_TRUE(panel);
    ASSERT_TRUE(git::run_git_operation(*panel, git::StageOp{{"f.txt"}}).result);
    reload(diff);
    EXPECT_TRUE(cx.read(diff).staged());
    EXPECT_EQ(changed, 1u);
    ASSERT_TRUE(comparison(diff));
    EXPECT_EQ(left_text(diff), "a\nb\nc\nd\ne\n");
    EXPECT_EQ(right_text(diff), "a\nb\nX\nd\nZ\n");
    EXPECT_TRUE(shows(*window, "HEAD"));
    EXPECT_TRUE(shows(*window, "Staged"));
    EXPECT_FALSE(shows(*window, "No text changes"));

    // Unstaged again, the staged view has nothing to show, and stays the staged view.
    ASSERT_TRUE(git::run_git_operation(*panel, git::UnstageOp{{"f.txt"}}).result);
    reload(diff);
    EXPECT_TRUE(cx.read(diff).staged());
    EXPECT_TRUE(shows(*window, "No text changes"));
    EXPECT_EQ(changed, 1u);
}

TEST_F(GitDiffTest, AFolderThatIsNoRepositoryShowsTheFullNoticeWithRetry) {
    auto diff = shown({repo.path(), "f.txt", false});
    EXPECT_FALSE(cx.read(diff).loaded());
    ASSERT_TRUE(cx.read(diff).failure());
    EXPECT_EQ(cx.read(diff).failure()->title, "Could not load diff");
    EXPECT_EQ(cx.read(diff).failure()->output, "Repository no longer exists");
    EXPECT_TRUE(has_element(*window, "git-diff-failed"));
    EXPECT_TRUE(has_element(*window, "git-failure-retry"));
    // The repository appears: the next reload finds it.
    commit_file();
    repo.write("f.txt", "changed\n");
    cx.advance_clock(kReloadEvery);
    settle();
    EXPECT_TRUE(cx.read(diff).loaded());
    EXPECT_FALSE(has_element(*window, "git-diff-failed"));
}

std::string png(int w, int h, uint8_t fill = 0x80) {
    std::vector<uint8_t> bgra(static_cast<size_t>(w * h * 4), fill);
    return *gui::encode_png(*gui::ImageData::from_bgra(w, h, bgra));
}

gui::Size<> view_size(gui::TestAppContext& cx, const std::optional<ImageSide>& side) {
    return side && side->view ? cx.read(*side->view).image_size() : gui::Size<>{};
}

// Each side gets a view of its own with its zoom buttons; a button zooms only its own side and
// gives it the keyboard; a reload with the same bytes keeps the zoom, and new bytes on one side
// decode that side again only.
TEST_F(GitDiffTest, AChangedImageShowsBothSidesInViewsThatZoomApart) {
    repo.init();
    repo.write("pic.png", png(4, 4));
    repo.commit_all("pic");
    repo.write("pic.png", png(8, 6));
    auto diff = shown({repo.path(), "pic.png", false});
    window->run_until_parked();
    window->draw();
    const auto& d = cx.read(diff);
    ASSERT_TRUE(d.before_image() && d.before_image()->view);
    ASSERT_TRUE(d.after_image() && d.after_image()->view);
    EXPECT_EQ(view_size(cx, d.after_image()).width, 8);
    EXPECT_EQ(view_size(cx, d.before_image()).width, 4);
    EXPECT_TRUE(has_element(*window, "git-image-before"));
    EXPECT_TRUE(has_element(*window, "git-image-after"));
    for (const char* id : {"image-zoom-out", "image-zoom-in", "fit-image"})
        EXPECT_TRUE(has_element(*window, id)) << id;
    EXPECT_FALSE(has_element(*window, "image-actual-size"));

    // The first zoom-in button is the older side's.
    auto button = window->element_bounds("div#image-zoom-in");
    ASSERT_TRUE(button);
    window->simulate_click(button->center());
    window->run_until_parked();
    window->draw();
    auto before_view = *cx.read(diff).before_image()->view;
    auto after_view = *cx.read(diff).after_image()->view;
    EXPECT_EQ(cx.read(before_view).zoom_mode(), image_viewer::ZoomMode::Custom);
    EXPECT_EQ(cx.read(after_view).zoom_mode(), image_viewer::ZoomMode::FitShrink);
    EXPECT_TRUE(window->window().is_focused(cx.read(diff).before_image()->focus));

    cx.update(diff, [](GitDiff& g, gui::Context<GitDiff>& c) { g.load(c); });
    window->run_until_parked();
    window->draw();
    EXPECT_EQ(cx.read(diff).before_image()->view->id(), before_view.id());
    EXPECT_EQ(cx.read(diff).after_image()->view->id(), after_view.id());

    repo.write("pic.png", png(10, 6, 0x20));
    cx.update(diff, [](GitDiff& g, gui::Context<GitDiff>& c) { g.load(c); });
    window->run_until_parked();
    window->draw();
    EXPECT_EQ(cx.read(diff).before_image()->view->id(), before_view.id());
    EXPECT_EQ(cx.read(before_view).zoom_mode(), image_viewer::ZoomMode::Custom);
    EXPECT_EQ(view_size(cx, cx.read(diff).after_image()).width, 10);
}

// An added picture has only its newer side, no divider.
TEST_F(GitDiffTest, AnAddedImageShowsOnlyItsNewerSide) {
    commit_file();
    repo.write("new.png", png(3, 3));
    auto diff = shown({repo.path(), "new.png", false});
    window->run_until_parked();
    window->draw();
    EXPECT_FALSE(cx.read(diff).before_image());
    ASSERT_TRUE(cx.read(diff).after_image());
    EXPECT_FALSE(has_element(*window, "git-image-before"));
    EXPECT_TRUE(has_element(*window, "git-image-after"));
}

TEST(LoadPreviewImage, DecodesByTheBytesAndNamesWhatCannotBeShown) {
    struct Case {
        std::string bytes;
        std::optional<std::string> error;  // none: shown
        bool vector;
    } cases[] = {
        {png(2, 2), std::nullopt, false},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>", std::nullopt,
         true},
        {"version https://git-lfs.github.com/spec/v1\noid sha256:abc\nsize 12\n", "Git LFS pointer",
         false},
        {"version https://git-lfs", "Preview unavailable", false},
        {"not an image", "Preview unavailable", false},
        {std::string("\x00\x00\x01\x00rest of an icon"), "Preview unavailable", false},
        {std::string("\xff\xfe not text"), "Preview unavailable", false},
    };
    for (const auto& c : cases) {
        auto loaded = load_preview_image(c.bytes);
        if (c.error) {
            ASSERT_FALSE(loaded) << c.bytes;
            EXPECT_EQ(loaded.error().to_string(), *c.error) << c.bytes;
        } else {
            ASSERT_TRUE(loaded) << loaded.error().to_string();
            EXPECT_EQ(std::holds_alternative<image_viewer::VectorSource>(*loaded), c.vector);
        }
    }
}

TEST(SetStatusFailure, KeepsTheDismissalOnlyForTheSameFailure) {
    std::optional<git::GitFailure> slot =
        git::GitFailure{"t", "m", "o", git::GitFailureKind::Other};
    bool dismissed = true;
    set_status_failure(slot, dismissed, {"t", "m", "o", git::GitFailureKind::Other});
    EXPECT_TRUE(dismissed);
    set_status_failure(slot, dismissed, {"t", "m", "other", git::GitFailureKind::Other});
    EXPECT_FALSE(dismissed);
}

}  // namespace
}  // namespace zephrin::git_diff
