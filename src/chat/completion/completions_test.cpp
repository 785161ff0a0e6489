#include "chat/completion/completions.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/testing/env.h"
#include "chat/composer/chat_bottom.h"
#include "chat/composer/composer.h"
#include "components/input/actions.h"
#include "components/input/input_state.h"
#include "components/test_support/widget_test.h"
#include "gui/element/view.h"

namespace zephrin::chat::completion {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The mention word must start with its sigil and hold a character before the cursor.
TEST(Completions, MentionWord) {
    using W = std::optional<std::pair<std::size_t, std::size_t>>;
    struct Case {
        std::string text;
        std::size_t cursor;
        W want;
    } cases[] = {
        {"@", 1, W({0, 1})},
        {"see @src/ma now", 11, W({4, 11})},
        {"mail@host", 9, std::nullopt},
        {"pay $dep", 8, W({4, 8})},
        {"x ", 2, std::nullopt},
        {"a\u00A0@b", 5, W({3, 5})},
        // Wide spaces before and after the word; the cursor inside it still spans all of it.
        {"\u3000@\u00e9t\u00e9\u2028x", 6, W({3, 9})},
        {"@ab", 0, std::nullopt},
        {"$\u00e9", 3, W({0, 3})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mention_word(c.text, c.cursor), c.want) << c.text;
}

// Skills are ordered by score; an empty query keeps discovery order.
TEST(Completions, MatchSkills) {
    std::vector<SkillEntry> skills = {
        {"deploy", "", "/s/deploy"}, {"review", "", "/s/review"}, {"db-dump", "", "/s/db"}};
    EXPECT_EQ(match_skills(skills, ""), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(match_skills(skills, "rev"), std::vector<std::size_t>{1});
    EXPECT_EQ(match_skills(skills, "zzz"), std::vector<std::size_t>{});
}

TEST(Completions, SplitDisplayPath) {
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(split_display_path("src/ma"), (P{"src/", "ma"}));
    EXPECT_EQ(split_display_path("main"), (P{"", "main"}));
    EXPECT_EQ(split_display_path(".."), (P{"..", ""}));
    EXPECT_EQ(split_display_path("a/.."), (P{"a/..", ""}));
    EXPECT_EQ(split_display_path("~"), (P{"~", ""}));
}

// A name searches under the parent part; an empty name lists the parent's own entries.
TEST(Completions, SearchPaths) {
    PathIndex index;
    index.paths = {"src", "src/main.rs", "src/lib.rs", "docs", "docs/main.md", "README.md"};
    index.folders = {true, false, false, true, false, false};
    auto names = [&](std::string_view q) {
        std::vector<std::string> out;
        for (std::size_t i : search_paths(index, q))
            out.push_back(index.paths[i]);
        return out;
    };
    EXPECT_EQ(names(""), (std::vector<std::string>{"README.md", "docs", "src"}));
    EXPECT_EQ(names("src/"), (std::vector<std::string>{"src/lib.rs", "src/main.rs"}));
    EXPECT_EQ(names("src/main"), std::vector<std::string>{"src/main.rs"});
    EXPECT_EQ(names("main")[0].substr(0, 4), "src/");
    EXPECT_TRUE(names("../x").empty()) << "nothing outside the folder";
}

TEST(Completions, WalkSkipsGit) {
    zephrin::testing::TempDir dir;
    fs::create_directories(dir.path() / "src");
    fs::create_directories(dir.path() / ".git" / "objects");
    std::ofstream(dir.path() / "src" / "a.rs") << "x";
    PathIndex index = walk_folder(dir.path());
    std::vector<std::string> paths = index.paths;
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"src", "src/a.rs"}));
}

// Through the composer: "@" completes a file of the chat's folder; a folder accepts without a
// space so its contents list next, a file with exactly one space.
struct ComposerCompletionTest : ::testing::Test {
    gui::TestAppContext cx;
    zephrin::testing::TempDir dir;
    std::optional<gui::Entity<composer::Composer>> composer;
    std::optional<gui::TestWindow> window;
    composer::BottomCells cells;
    // A draft the composer holds before it learns the chat's folder, as when a chat is restored.
    std::string restored_draft;

    void SetUp() override {
        fs::create_directories(dir.path() / "src");
        std::ofstream(dir.path() / "src" / "main.rs") << "fn main() {}";
        std::ofstream(dir.path() / "README.md") << "hi";
        components::testing::install_widget_environment(cx.app());
        input::input_key_bindings(cx.app());
        composer::composer_key_bindings(cx.app());
        window =
            gui::TestWindow::open(cx,
                                  [this](gui::Window& w, gui::App& app) -> gui::AnyElement {
                                      if (!composer) {
                                          composer = app.new_entity<composer::Composer>(
                                              [&](gui::Context<composer::Composer>& c) {
                                                  return composer::Composer(w, c);
                                              });
                                      }
                                      // As in a chat pane: the list floats above the card.
                                      return gui::div()
                                          .size_full()
                                          .flex_col()
                                          .justify_end()
                                          .p(gui::px(8))
                                          .child(composer::render_chat_bottom(
                                              *composer, std::nullopt, gui::view(*composer),
                                              [](gui::AnyElement e) { return e; }, cells, w, app));
                                  },
                                  {640, 480});
        window->run_until_parked();
        if (!restored_draft.empty()) {
            cx.update(*composer, [&](composer::Composer& c, gui::Context<composer::Composer>& ccx) {
                c.set_draft(restored_draft, window->window(), ccx);
            });
        }
        cx.update(*composer, [&](composer::Composer& c, gui::Context<composer::Composer>& ccx) {
            composer::ComposerProps p;
            p.model_label = "GPT-5";
            p.directory = dir.path();
            c.set_props(p, ccx);
            c.focus(window->window(), ccx);
        });
        window->run_until_parked();
    }
    void type(std::string_view text) {
        window->simulate_input(text);
        cx.advance_clock(200ms);
        window->run_until_parked();
    }
    void key(std::string_view k) {
        window->simulate_keystroke(k);
        cx.advance_clock(200ms);
        window->run_until_parked();
    }
    std::string draft() { return cx.read(*composer).draft(cx.app()); }
};

TEST_F(ComposerCompletionTest, AtCompletesAFile) {
    type("open @sr");
    ASSERT_TRUE(window->element_bounds("div#chat-completion#0")) << window->element_tree();
    key("enter");
    EXPECT_EQ(draft(), "open @src/");
    ASSERT_TRUE(window->element_bounds("div#chat-completion#0"))
        << "the folder's contents list next";
    type("ma");
    key("enter");
    EXPECT_EQ(draft(), "open @src/main.rs ");
    EXPECT_FALSE(window->element_bounds("div#chat-completion#0"));
}

// Escape dismisses the list; moving the cursor keeps it closed, typing reopens it.
TEST_F(ComposerCompletionTest, DismissLastsUntilTyping) {
    type("@READ");
    ASSERT_TRUE(window->element_bounds("div#chat-completion#0"));
    key("escape");
    EXPECT_FALSE(window->element_bounds("div#chat-completion#0"));
    key("left");
    EXPECT_FALSE(window->element_bounds("div#chat-completion#0"));
    key("end");
    type("M");
    EXPECT_TRUE(window->element_bounds("div#chat-completion#0"));
}

// The list floats above the card, which stays where it was; its height is capped by the room
// above the area, down to nothing in a pane too short for it, where the panel still shows. Only
// a shown list keeps native views from drawing over it.
TEST_F(ComposerCompletionTest, TheListFloatsAboveTheCardWithinTheRoomAbove) {
    auto card = window->element_bounds("div#chat-composer-card");
    ASSERT_TRUE(card);
    EXPECT_TRUE(window->window().cover_frames().frames.empty());
    type("@READ");
    ASSERT_TRUE(window->element_bounds("div#chat-completion#0"));
    window->draw();
    EXPECT_EQ(window->element_bounds("div#chat-composer-card"), card) << "the card does not move";
    auto list = window->element_bounds("div#chat-completion-list");
    ASSERT_TRUE(list);
    EXPECT_LE(list->bottom(), card->top() - 8);
    EXPECT_FALSE(window->window().cover_frames().frames.empty());

    struct Case {
        float room;
        float cap;
    };
    for (const Case& c : {Case{600, 224}, Case{100, 54}, Case{40, 0}, Case{-5, 0}})
        EXPECT_EQ(composer::completion_max_height(c.room, 16), c.cap) << c.room;

    window->resize({640, 110});
    window->run_until_parked();
    window->draw();
    list = window->element_bounds("div#chat-completion-list");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size.height, 0.f);
    key("escape");
    window->draw();
    EXPECT_FALSE(window->element_bounds("div#chat-completion-list"));
    EXPECT_TRUE(window->window().cover_frames().frames.empty());
}

// A chat folder that holds one skill, with a home of its own that holds none.
struct SkillCompletionTest : ComposerCompletionTest {
    zephrin::testing::TempDir home{"home"};
    zephrin::testing::ScopedEnv home_env{"HOME", home.path().string()};

    void SetUp() override {
        fs::create_directories(dir.path() / ".git");
        fs::create_directories(dir.path() / ".agents" / "skills" / "review");
        std::ofstream(dir.path() / ".agents" / "skills" / "review" / "SKILL.md")
            << "---\ndescription: Reviews the change\n---\nBody\n";
        ComposerCompletionTest::SetUp();
    }
    const Completions& completions() { return cx.read(cx.read(*composer).completions()); }
    std::vector<components::ByteRange> marked() {
        return cx.read(cx.read(*composer).input()).atomic_ranges();
    }
    void set_draft(std::string_view text) {
        cx.update(*composer, [&](composer::Composer& c, gui::Context<composer::Composer>& ccx) {
            c.set_draft(text, window->window(), ccx);
        });
        window->run_until_parked();
    }
};

// The skills are found when the chat opens, so the first "$" lists them at once, while it
// discovers them afresh.
TEST_F(SkillCompletionTest, SkillsAreFoundWhenTheChatOpens) {
    EXPECT_FALSE(completions().loading());
    ASSERT_EQ(completions().skills().size(), 1u) << "found before any \"$\"";
    type("fix the tests");
    window->simulate_input(" $");
    window->draw();
    ASSERT_TRUE(window->element_bounds("div#chat-completion#0")) << window->element_tree();
    cx.advance_clock(200ms);
    window->run_until_parked();
    ASSERT_EQ(completions().skills().size(), 1u);
    EXPECT_EQ(completions().skills()[0].name, "review");
    ASSERT_TRUE(window->element_bounds("div#chat-completion#0")) << window->element_tree();
    EXPECT_FALSE(window->element_bounds("div#chat-completion#1"));
    key("enter");
    EXPECT_EQ(draft(), "fix the tests $review ");
    EXPECT_EQ(marked(), (std::vector<components::ByteRange>{{14, 21}}));
}

struct RestoredSkillDraftTest : SkillCompletionTest {
    RestoredSkillDraftTest() { restored_draft = "use $review now"; }
};

// A draft that already mentions a skill is marked once the skills are found, with no "$" typed:
// put back before the chat's folder is known, or typed, and again when the folder changes back.
TEST_F(RestoredSkillDraftTest, ADraftPutBackBeforeTheFolderIsKnownIsMarked) {
    EXPECT_EQ(marked(), (std::vector<components::ByteRange>{{4, 11}}));
}

TEST_F(SkillCompletionTest, ADraftThatMentionsASkillIsMarked) {
    set_draft("use $review now");
    EXPECT_EQ(marked(), (std::vector<components::ByteRange>{{4, 11}}));

    zephrin::testing::TempDir other{"other"};
    fs::create_directories(other.path() / ".git");
    cx.update(*composer, [&](composer::Composer& c, gui::Context<composer::Composer>& ccx) {
        composer::ComposerProps p = c.props();
        p.directory = other.path();
        c.set_props(p, ccx);
    });
    window->run_until_parked();
    EXPECT_TRUE(marked().empty()) << "the other folder has no such skill";
    cx.update(*composer, [&](composer::Composer& c, gui::Context<composer::Composer>& ccx) {
        composer::ComposerProps p = c.props();
        p.directory = dir.path();
        c.set_props(p, ccx);
    });
    window->run_until_parked();
    EXPECT_EQ(marked(), (std::vector<components::ByteRange>{{4, 11}}));
}

}  // namespace
}  // namespace zephrin::chat::completion
