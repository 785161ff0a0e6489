#include "git_diff/git_diff.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "assets/assets.h"
#include "components/theme/theme.h"
#include "git/test_repo.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/platform/image_decoder.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"

namespace zephrin::git_diff {
namespace {

using Kind = DiffRow::Kind;
using namespace std::chrono_literals;

bool shows(const gui::TestWindow& w, std::string_view text) {
    return w.element_tree().find("text \"" + std::string(text) + "\"") != std::string::npos;
}
bool has_element(const gui::TestWindow& w, std::string_view id) {
    return w.element_tree().find("#" + std::string(id)) != std::string::npos;
}

// The rows line up: a replaced block pairs its lines, the shorter side gets blanks, and what
// follows an uneven block sits beside its counterpart again.
TEST(AlignSides, KeepsBothSidesInStepAcrossUnevenBlocks) {
    auto d = align_sides("a\nb\nc\nd\n", "a\nB1\nB2\nB3\nc\nd\nadded\n");
    using R = DiffRow;
    EXPECT_EQ(d.rows, (std::vector<R>{{Kind::Same, 0, 0},
                                      {Kind::Changed, 1, 1},
                                      {Kind::Added, std::nullopt, 2},
                                      {Kind::Added, std::nullopt, 3},
                                      {Kind::Same, 2, 4},
                                      {Kind::Same, 3, 5},
                                      {Kind::Added, std::nullopt, 6}}));
    auto removed = align_sides("x\ny\nz\n", "z\n");
    EXPECT_EQ(removed.rows, (std::vector<R>{{Kind::Removed, 0, std::nullopt},
                                            {Kind::Removed, 1, std::nullopt},
                                            {Kind::Same, 2, 0}}));
    // A new file is all additions.
    auto added = align_sides("", "one\ntwo");
    EXPECT_EQ(added.rows,
              (std::vector<R>{{Kind::Added, std::nullopt, 0}, {Kind::Added, std::nullopt, 1}}));
    EXPECT_EQ(added.new_lines, (std::vector<std::string>{"one", "two"}));
}

struct Blank {
    gui::AnyElement render(gui::Window&, gui::Context<Blank>&) { return gui::div(); }
};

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
        std::vector<std::span<const uint8_t>> fonts;
        for (const auto& f : assets::builtin_fonts())
            fonts.emplace_back(reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size());
        gui::install_test_platform(cx.app(), fonts);
        components::theme::Theme::install(cx.app());
    }
    void commit_file(std::string text = "a\nb\nc\nd\ne\n") {
        repo.init();
        repo.write("f.txt", text);
        repo.commit_all("first");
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
        window->run_until_parked();
        window->draw();
        window->run_until_parked();
        window->draw();
        return made;
    }
};

TEST_F(GitDiffTest, ShowsTheChangeSideBySideAndTheStagedViewSeparately) {
    commit_file();
    repo.write("f.txt", "a\nb\nC\nd\ne\n");
    auto diff = shown({repo.path(), "f.txt", false});
    ASSERT_TRUE(cx.read(diff).loaded()) << cx.read(diff).failure()->output;
    ASSERT_TRUE(cx.read(diff).aligned());
    EXPECT_EQ(cx.read(diff).aligned()->rows[2], (DiffRow{Kind::Changed, 2, 2}));
    EXPECT_TRUE(shows(*window, "Index"));
    EXPECT_TRUE(shows(*window, "Working tree"));
    EXPECT_TRUE(shows(*window, "C"));

    std::vector<Path> asked;
    auto sub =
        cx.app().subscribe<OpenFile>(diff, [&](const gui::Entity<GitDiff>&, const OpenFile& o,
                                               gui::App&) { asked.push_back(o.path); });
    cx.update(diff, [](GitDiff& d, gui::Context<GitDiff>& c) { d.request_open_file(c); });
    window->run_until_parked();
    EXPECT_EQ(asked, std::vector<Path>{repo / "f.txt"});
}

// An untracked file is an addition of every line, not "No changes".
TEST_F(GitDiffTest, AnUntrackedFileShowsAllItsLinesAsAdded) {
    commit_file();
    repo.write("new.txt", "first line\nsecond line\n");
    auto diff = shown({repo.path(), "new.txt", false});
    ASSERT_TRUE(cx.read(diff).aligned());
    EXPECT_EQ(cx.read(diff).aligned()->rows.size(), 2u);
    for (const auto& row : cx.read(diff).aligned()->rows)
        EXPECT_EQ(row.kind, Kind::Added);
    EXPECT_TRUE(shows(*window, "second line"));
    EXPECT_FALSE(shows(*window, "No changes"));
}

// Every row of a long diff can be scrolled to; nothing stops at 2,000 lines.
TEST_F(GitDiffTest, TheWholeOfALongDiffScrolls) {
    repo.init();
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "line " + std::to_string(i) + "\n";
    repo.write("long.txt", text);
    auto diff = shown({repo.path(), "long.txt", false});
    ASSERT_TRUE(cx.read(diff).aligned());
    EXPECT_EQ(cx.read(diff).aligned()->rows.size(), 5000u);
    EXPECT_FALSE(shows(*window, "line 4999"));
    auto scroll = cx.read(diff).scroll();
    scroll.scroll_to_item(4999);
    window->draw();
    EXPECT_TRUE(shows(*window, "line 4999"));
    EXPECT_TRUE(shows(*window, "5000"));
}

TEST_F(GitDiffTest, AnOutsideEditShowsAtTheNextReloadAndAnUnchangedReloadChangesNothing) {
    commit_file();
    repo.write("f.txt", "a\nb\nX\nd\ne\n");
    auto diff = shown({repo.path(), "f.txt", false});
    const uint64_t applied = cx.read(diff).applied();
    auto first = cx.read(diff).loaded();
    cx.advance_clock(kReloadEvery);
    window->run_until_parked();
    EXPECT_EQ(cx.read(diff).applied(), applied) << "the same file gives the same view";
    EXPECT_EQ(cx.read(diff).loaded(), first);
    repo.write("f.txt", "a\nb\nY\nd\ne\n");
    cx.advance_clock(kReloadEvery);
    window->run_until_parked();
    window->draw();
    EXPECT_EQ(cx.read(diff).applied(), applied + 1);
    EXPECT_TRUE(shows(*window, "Y"));
}

TEST_F(GitDiffTest, RevertingTheFileShowsNoTextChanges) {
    commit_file();
    repo.write("f.txt", "a\nb\nc\nd\ne\n");
    auto diff = shown({repo.path(), "f.txt", false});
    EXPECT_FALSE(cx.read(diff).aligned());
    EXPECT_TRUE(shows(*window, "No text changes"));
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
    window->run_until_parked();
    window->draw();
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
