#include "git_diff/git_diff.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agent/search_path.h"
#include "assets/assets.h"
#include "base/testing/env.h"
#include "components/theme/theme.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "settings/settings_global.h"

namespace zephrin::git_diff {
namespace {

using Kind = DiffLine::Kind;

TEST(GitDiffArguments, AreSeparateArgumentsWithThePathAfterTheirEnd) {
    const DiffRequest unstaged{"/repo with space", "-a; rm -rf x.txt", false};
    EXPECT_EQ(diff_arguments(unstaged, 3),
              (std::vector<std::string>{"-C", "/repo with space", "diff", "--no-color",
                                        "--no-ext-diff", "-U3", "--", "-a; rm -rf x.txt"}));
    const DiffRequest staged{"/r", "src/a.cpp", true};
    EXPECT_EQ(diff_arguments(staged, 10),
              (std::vector<std::string>{"-C", "/r", "diff", "--no-color", "--no-ext-diff", "-U10",
                                        "--cached", "--", "src/a.cpp"}));
}

TEST(ParseUnifiedDiff, PutsEachLineOnItsSideWithItsNumber) {
    const char* text =
        "diff --git a/f.txt b/f.txt\n"
        "index 1..2 100644\n"
        "--- a/f.txt\n"
        "+++ b/f.txt\n"
        "@@ -1,3 +1,3 @@ heading\n"
        " one\n"
        "-two\n"
        "+2\n"
        " three\n"
        "\\ No newline at end of file\n"
        "@@ -10 +10,2 @@\n"
        "+ten\n";
    LoadedDiff d = parse_unified_diff(text);
    EXPECT_EQ(d.old_side,
              (std::vector<DiffLine>{{Kind::Hunk, std::nullopt, "@@ -1,3 +1,3 @@ heading"},
                                     {Kind::Context, 1, "one"},
                                     {Kind::Removed, 2, "two"},
                                     {Kind::Context, 3, "three"},
                                     {Kind::Hunk, std::nullopt, "@@ -10 +10,2 @@"}}));
    EXPECT_EQ(d.new_side,
              (std::vector<DiffLine>{{Kind::Hunk, std::nullopt, "@@ -1,3 +1,3 @@ heading"},
                                     {Kind::Context, 1, "one"},
                                     {Kind::Added, 2, "2"},
                                     {Kind::Context, 3, "three"},
                                     {Kind::Hunk, std::nullopt, "@@ -10 +10,2 @@"},
                                     {Kind::Added, 10, "ten"}}));
    EXPECT_FALSE(d.binary);
    EXPECT_TRUE(parse_unified_diff("diff --git a/x b/x\nBinary files a/x and b/x differ\n").binary);
    EXPECT_EQ(parse_unified_diff(""), LoadedDiff{});
}

struct Blank {
    gui::AnyElement render(gui::Window&, gui::Context<Blank>&) { return gui::div(); }
};

// A repository to diff files of, and a window for the diffs.
struct GitDiffTest : ::testing::Test {
    gui::TestAppContext cx;
    zephrin::testing::TempDir repo{"git-diff"};
    std::optional<gui::TestWindow> window;

    void SetUp() override {
        std::vector<std::span<const uint8_t>> fonts;
        for (const auto& f : assets::builtin_fonts())
            fonts.emplace_back(reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size());
        gui::install_test_platform(cx.app(), fonts);
        components::theme::Theme::install(cx.app());
        settings::Config config;
        config.diff_context_lines = 1;
        auto [tx, rx] = persist::channel<std::string>(1);
        settings::install_settings(cx.app(), settings::Settings(config, tx, rx, std::nullopt));
    }
    void git(std::vector<std::string> args) {
        auto program = agent::find_executable(agent::agent_search_path(), "git");
        ASSERT_TRUE(program);
        std::vector<std::string> full{
            "-C", repo.path().string(),       "-c", "user.name=T",
            "-c", "user.email=t@example.com", "-c", "commit.gpgsign=false"};
        full.insert(full.end(), args.begin(), args.end());
        auto out = agent::run_to_completion({*program, full, {}}, agent::ChildCancel());
        ASSERT_TRUE(out && out->success()) << (out ? out->err : out.error().to_string());
    }
    void write(const char* name, const char* text) { std::ofstream(repo / name) << text; }
    void commit_file() {
        git({"init", "-q"});
        write("f.txt", "a\nb\nc\nd\ne\n");
        git({"add", "f.txt"});
        git({"commit", "-q", "-m", "first"});
    }
    gui::Entity<GitDiff> diff_of(DiffRequest request) {
        if (!window)
            window.emplace(gui::TestWindow::open(cx, gui::root_view(cx.new_entity<Blank>(Blank{})),
                                                 {600, 400}));
        return cx.new_entity<GitDiff>([&](gui::Context<GitDiff>& c) {
            return new_git_diff_item(std::move(request), window->window(), c);
        });
    }
};

TEST_F(GitDiffTest, LoadsTheUnstagedAndTheStagedChangesOfAFile) {
    commit_file();
    write("f.txt", "a\nb\nC\nd\ne\n");
    auto unstaged = diff_of({repo.path(), "f.txt", false});
    EXPECT_TRUE(cx.read(unstaged).loading()) << "the first load starts with the diff";
    window->run_until_parked();
    const auto& loaded = cx.read(unstaged).loaded(cx.app());
    ASSERT_TRUE(loaded) << cx.read(cx.read(unstaged).inner()).error.value_or("");
    EXPECT_TRUE(loaded->file_exists);
    // One line of context, as the setting says.
    EXPECT_EQ(loaded->old_side.size(), 4u);
    EXPECT_EQ(loaded->old_side[2], (DiffLine{Kind::Removed, 3, "c"}));
    EXPECT_EQ(loaded->new_side[2], (DiffLine{Kind::Added, 3, "C"}));
    EXPECT_EQ(cx.read(cx.read(unstaged).inner()).new_lines, loaded->new_side);

    // Staged, the same change is only in the index's diff.
    auto staged_before = diff_of({repo.path(), "f.txt", true});
    window->run_until_parked();
    ASSERT_TRUE(cx.read(staged_before).loaded(cx.app()));
    EXPECT_TRUE(cx.read(staged_before).loaded(cx.app())->new_side.empty());
    git({"add", "f.txt"});
    cx.update(staged_before, [](GitDiff& d, gui::Context<GitDiff>& c) { d.load(c); });
    window->run_until_parked();
    EXPECT_EQ(cx.read(staged_before).loaded(cx.app())->new_side.size(), 4u);

    // Opening the file asks for its path in the repository.
    std::vector<Path> asked;
    auto sub =
        cx.app().subscribe<OpenFile>(unstaged, [&](const gui::Entity<GitDiff>&, const OpenFile& o,
                                                   gui::App&) { asked.push_back(o.path); });
    cx.update(unstaged, [](GitDiff& d, gui::Context<GitDiff>& c) { d.request_open_file(c); });
    window->run_until_parked();
    EXPECT_EQ(asked, std::vector<Path>{repo / "f.txt"});
}

TEST_F(GitDiffTest, AFolderThatIsNoRepositorySaysWhyInsideTheView) {
    auto diff = diff_of({repo.path(), "f.txt", false});
    window->run_until_parked();
    EXPECT_FALSE(cx.read(diff).loaded(cx.app()));
    const auto& error = cx.read(cx.read(diff).inner()).error;
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("not a git repository"), std::string::npos) << *error;
    // A deleted file's diff has nothing to open.
    std::vector<Path> asked;
    auto sub =
        cx.app().subscribe<OpenFile>(diff, [&](const gui::Entity<GitDiff>&, const OpenFile& o,
                                               gui::App&) { asked.push_back(o.path); });
    cx.update(diff, [](GitDiff& d, gui::Context<GitDiff>& c) { d.request_open_file(c); });
    window->run_until_parked();
    EXPECT_TRUE(asked.empty());
}

// Letting the diff go cancels the load it has running, and a new load cancels the one before.
TEST_F(GitDiffTest, ReleasingTheDiffCancelsItsRunningLoad) {
    commit_file();
    std::optional<gui::Entity<GitDiff>> diff = diff_of({repo.path(), "f.txt", false});
    std::optional<agent::ChildCancel> first = cx.read(*diff).load_cancel();
    ASSERT_TRUE(first);
    cx.update(*diff, [](GitDiff& d, gui::Context<GitDiff>& c) { d.load(c); });
    EXPECT_TRUE(first->cancelled());
    std::optional<agent::ChildCancel> second = cx.read(*diff).load_cancel();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->cancelled());
    diff.reset();
    window->run_until_parked();
    EXPECT_TRUE(second->cancelled());
}

}  // namespace
}  // namespace zephrin::git_diff
