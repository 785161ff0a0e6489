/*
 * Runs skill discovery, front matter reading, mention finding and link conversion against real
 * files in temporary folders. The discovery tests build a `World`, write skill files under its
 * home and project, call `discover_skills` and compare names, relying on the result being sorted.
 * Descriptions serve as labels that tell which of several files with one name won. Mentions and
 * links are checked with tables of input and expected output. One test runs in a child process,
 * because it depends on what the process has loaded so far.
 */
#include "agent/skills/skills.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "base/testing/env.h"
#include "base/testing/files.h"

namespace zephrin::agent {
namespace {

namespace fs = std::filesystem;
using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;
using zephrin::testing::write_file;

// An empty `front` still gives a front matter block, holding one blank line, which is not the same
// case as a file without `---`.
std::string skill_text(const std::string& front) {
    return "---\n" + front + "\n---\nBody\n";
}

// A made-up home with no harness variables, and a project under it.
struct World {
    // Members are initialised in this order: `home` and `repo` are built from `dir`, and HOME from
    // `home`, so `dir` must stay first. Destruction runs backwards, so the folder outlives the
    // variables that point into it.
    TempDir dir{"skills"};
    fs::path home = dir.path() / "home";
    fs::path repo = home / "work/repo";
    ScopedEnv h{"HOME", home.string()};
    // `nullopt` leaves a variable unset, so a value from the shell that starts the tests does not
    // carry over.
    ScopedEnv a{"CLAUDE_CONFIG_DIR", std::nullopt};
    ScopedEnv b{"CODEX_HOME", std::nullopt};
    ScopedEnv c{"PI_CODING_AGENT_DIR", std::nullopt};
    // An empty `.git` folder is enough to mark the repository root; a test below removes it to get
    // a project without one.
    World() { fs::create_directories(repo / ".git"); }
};

std::vector<std::string> names(const std::vector<Skill>& skills) {
    std::vector<std::string> out;
    for (const auto& s : skills)
        out.push_back(s.name);
    return out;
}

TEST(SkillNames, LettersAndDigitsOfAnyScriptAndFourMarks) {
    // The last one is a digit outside ASCII, so a check for 0 to 9 alone would fail here.
    for (const char* valid : {"review", "a-b.c:d_e", "résumé", "日本", "x2", "٣"})
        EXPECT_TRUE(is_valid_skill_name(valid)) << valid;
    for (const char* invalid : {"", "a b", "a/b", "a$", "é!"})
        EXPECT_FALSE(is_valid_skill_name(invalid)) << invalid;
}

TEST(DiscoverSkills, TheChatFolderWinsOverTheRepositoryRootAndHome) {
    World w;
    // The same name at three levels, from the weakest to the strongest; the description tells
    // which one was taken.
    write_file(w.home / ".agents/skills/review/SKILL.md", skill_text("description: global"));
    write_file(w.repo / ".claude/skills/review/SKILL.md", skill_text("description: root"));
    write_file(w.repo / "sub/.claude/skills/review/SKILL.md", skill_text("description: sub"));
    // Without front matter the name comes from the folder and the description stays empty.
    write_file(w.repo / "sub/.claude/skills/other/SKILL.md", "# Heading only\n");
    auto skills = discover_skills(Harness::Claude, w.repo / "sub", {});
    ASSERT_EQ(names(skills), (std::vector<std::string>{"other", "review"}));
    EXPECT_EQ(skills[1].description, "sub");
    EXPECT_EQ(skills[1].path, fs::canonical(w.repo / "sub/.claude/skills/review/SKILL.md"));
    EXPECT_EQ(skills[0].description, "");
    // Other harnesses do not read Claude's folders.
    EXPECT_EQ(discover_skills(Harness::Codex, w.repo / "sub", {})[0].description, "global");
}

TEST(DiscoverSkills, HiddenSkillsTakeTheirNameFromEveryone) {
    World w;
    write_file(w.home / ".agents/skills/deploy/SKILL.md", skill_text("description: global"));
    // Hiding is not the same as being absent: this file still wins the name over the one in home,
    // then is left out, so neither that one nor the advertised `deploy` shows up.
    write_file(w.repo / ".agents/skills/deploy/SKILL.md", skill_text("user-invocable: false"));
    write_file(w.dir.path() / "advertised/deploy/SKILL.md", skill_text(""));
    write_file(w.dir.path() / "advertised/lint/SKILL.md", skill_text(""));
    write_file(w.dir.path() / "advertised/quiet/SKILL.md", skill_text("user-invocable: false"));
    // `deploy` is taken by the hidden skill, `quiet` is hidden by its own file and `gone` was
    // never written. That leaves `lint`, whose file gives no description, so the adapter's is
    // expected.
    std::vector<Skill> advertised = {
        {"deploy", "", w.dir.path() / "advertised/deploy/SKILL.md"},
        {"lint", "from adapter", w.dir.path() / "advertised/lint/SKILL.md"},
        {"quiet", "", w.dir.path() / "advertised/quiet/SKILL.md"},
        {"gone", "", w.dir.path() / "advertised/gone/SKILL.md"},
    };
    auto skills = discover_skills(Harness::Codex, w.repo, advertised);
    ASSERT_EQ(names(skills), (std::vector<std::string>{"lint"}));
    EXPECT_EQ(skills[0].description, "from adapter");
}

TEST(DiscoverSkills, CommandRootsNameNestedFilesWithColons) {
    World w;
    write_file(w.repo / ".claude/commands/git/commit.md", "Commit\n");
    write_file(w.repo / ".claude/commands/plain.md", "Plain\n");
    // Under a skill root only SKILL.md counts, so this file must add no entry.
    write_file(w.repo / ".claude/skills/git/commit.md", "Not a skill\n");
    // Each folder below the command root becomes a part of the name: `tools/deep/run.md` gives
    // `tools:deep:run`.
    write_file(w.home / ".claude/commands/tools/deep/run.md", "Run\n");
    auto skills = discover_skills(Harness::Claude, w.repo, {});
    EXPECT_EQ(names(skills), (std::vector<std::string>{"git:commit", "plain", "tools:deep:run"}));
}

TEST(DiscoverSkills, SkipsFilesThatCannotBeRead) {
    World w;
    auto root = w.repo / ".agents/skills";
    write_file(root / "unterminated/SKILL.md", "---\nname: x\n");
    write_file(root / "empty/SKILL.md", "");
    // One byte over the limit: 256 * 1024 is 262,144.
    write_file(root / "large/SKILL.md", std::string(262'145, 'a'));
    // The byte 0xE9 opens a three-byte sequence in UTF-8, and a newline cannot continue it.
    write_file(root / "latin1/SKILL.md", "caf\xe9\n");
    write_file(root / "badyaml/SKILL.md", skill_text("name: [unclosed"));
    // Well-formed YAML, but the name is a list nested a hundred deep, not a scalar.
    write_file(root / "deep/SKILL.md",
               skill_text("name: " + std::string(100, '[') + std::string(100, ']')));
    // The front matter gives no name, and the folder's name holds a space, so no valid name is
    // left.
    write_file(root / "bad name/SKILL.md", skill_text(""));
    write_file(root / "renamed/SKILL.md", skill_text("name: fine\ndescription: kept"));
    // A `...` line ends the front matter just as `---` does, so this file is accepted and named
    // after its folder.
    write_file(root / "dots/SKILL.md", "---\n...\n");
    EXPECT_EQ(names(discover_skills(Harness::Codex, w.repo, {})),
              (std::vector<std::string>{"dots", "fine"}));
}

// Looks for the shared library's file name in this process's memory map, which Linux offers as a
// text file. Where that file cannot be opened the loop does not run and the answer is false.
bool yaml_reader_mapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libyaml-cpp") != std::string::npos)
            return true;
    return false;
}

// The reads of the test below, in a process where no front matter was read before.
void read_front_matters_first() {
    TempDir dir{"front-matter"};
    // The later checks mean something only if nothing has loaded the library before this point.
    EXPECT_FALSE(yaml_reader_mapped());
    write_file(dir / "plain.md", "# A heading\n");
    // A failed ASSERT returns from the function, which must therefore return void; the caller
    // learns of it through `HasFailure`.
    ASSERT_TRUE(read_skill_front_matter(dir / "plain.md"));
    EXPECT_FALSE(yaml_reader_mapped()) << "a file without front matter needs no YAML";

    // A `read` of `nullopt` means the file is refused. A value with empty fields means it is
    // accepted but says nothing, as with `name: ~`, where a YAML null counts as no name.
    struct Case {
        const char* front;
        std::optional<SkillFrontMatter> read;
    };
    const Case cases[] = {
        {"name: tidy\ndescription: \"Tidies: all\"\nuser-invocable: false",
         SkillFrontMatter{"tidy", "Tidies: all", false}},
        {"description: >\n  Folded\n  text\nother: [1, 2]",
         SkillFrontMatter{{}, "Folded text\n", {}}},
        {"name: ~", SkillFrontMatter{}},
        {"- a list", std::nullopt},
        {"name: [not, a, scalar]", std::nullopt},
        {"user-invocable: perhaps", std::nullopt},
    };
    for (const Case& c : cases) {
        // The same path is rewritten for each case, so a result remembered by path would show up
        // as a mismatch.
        write_file(dir / "SKILL.md", skill_text(c.front));
        const auto read = read_skill_front_matter(dir / "SKILL.md");
        ASSERT_EQ(read.has_value(), c.read.has_value()) << c.front;
        if (read) {
            EXPECT_EQ(read->name, c.read->name) << c.front;
            EXPECT_EQ(read->description, c.read->description) << c.front;
            EXPECT_EQ(read->user_invocable, c.read->user_invocable) << c.front;
        }
    }
    EXPECT_TRUE(yaml_reader_mapped());
}

// The YAML reader is mapped when the first front matter is read, not before; what it reads is
// the same: the keys of a mapping, nothing for a file whose front matter is not one. In a process
// of its own: other tests of this program read front matter.
TEST(SkillFrontMatterReaderDeathTest, LoadsWithTheFirstFrontMatterRead) {
    // This style starts the test program anew for the child and runs just this test there. A plain
    // fork would inherit the libraries that earlier tests had loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Failed expectations in the child do not reach the parent by themselves, so they are turned
    // into the exit code and the number printed to standard error; both must match.
    EXPECT_EXIT(
        {
            read_front_matters_first();
            std::fprintf(stderr, "front matter read as expected %d\n",
                         !::testing::Test::HasFailure());
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "front matter read as expected 1");
}

TEST(DiscoverSkills, ProjectLevelsStopAtHomeAndAtTheRepositoryRoot) {
    World w;
    // This skill lies above the repository root, so it is out of reach until `.git` is removed.
    write_file(w.home / "work/.agents/skills/above/SKILL.md", skill_text(""));
    write_file(w.repo / ".agents/skills/root/SKILL.md", skill_text(""));
    // The folder `a/b` is never created: the walk upwards has to work for a chat folder that does
    // not exist.
    EXPECT_EQ(names(discover_skills(Harness::Codex, w.repo / "a/b", {})),
              (std::vector<std::string>{"root"}));
    // Without a repository the walk goes up to the home folder, which adds nothing of its own.
    fs::remove_all(w.repo / ".git");
    write_file(w.home / ".agents/skills/global/SKILL.md", skill_text(""));
    EXPECT_EQ(names(discover_skills(Harness::Codex, w.repo / "a", {})),
              (std::vector<std::string>{"above", "global", "root"}));
    EXPECT_EQ(names(discover_skills(Harness::Codex, w.home, {})),
              (std::vector<std::string>{"global"}));
}

TEST(DiscoverSkills, DepthIsBoundedAndLinkLoopsAreVisitedOnce) {
    World w;
    auto root = w.repo / ".agents/skills";
    // SKILL.md files at depth 12 and 13 below the root.
    fs::path at12 = root;
    // Adds d1 to d10, so `at12` is ten folders below the root. `twelve` is then level 11 and its
    // SKILL.md level 12, the last one found; `d11/thirteen/SKILL.md` is level 13.
    for (int i = 1; i < 11; ++i)
        at12 /= "d" + std::to_string(i);
    write_file(at12 / "twelve/SKILL.md", skill_text(""));
    write_file(at12 / "d11/thirteen/SKILL.md", skill_text(""));
    fs::create_directories(root / "loop");
    // The link leads back to the root, so following it without a record of visited folders would
    // go round again and again.
    fs::create_directory_symlink(root, root / "loop/back");
    auto skills = discover_skills(Harness::Codex, w.repo, {});
    EXPECT_EQ(names(skills), (std::vector<std::string>{"twelve"}));
}

TEST(SkillMentions, OpenAtTheStartOrAfterWhiteSpaceAndDropATrailingStop) {
    std::vector<Skill> skills = {{"review", "", "/s/review/SKILL.md"},
                                 {"git:commit", "", "/s/c.md"}};
    // Spans are byte offsets. In "a\n$git:commit: done" the `$` is at 2 and the name ends at 13:
    // the inner colon belongs to the name, the trailing one is dropped. The ideographic space
    // U+3000 takes three bytes, so the mention after it starts at 3.
    struct Case {
        const char* text;
        std::vector<std::pair<size_t, size_t>> spans;
    } cases[] = {
        {"$review now", {{0, 7}}},
        {"please $review.", {{7, 14}}},
        {"a\n$git:commit: done", {{2, 13}}},
        {"cost$review", {}},
        {"$unknown and $reviewer", {}},
        {"\u3000$review", {{3, 10}}},
        {"$$review", {}},
    };
    for (const Case& c : cases) {
        auto mentions = find_skill_mentions(c.text, skills);
        std::vector<std::pair<size_t, size_t>> spans;
        for (const auto& m : mentions)
            spans.emplace_back(m.start, m.end);
        EXPECT_EQ(spans, c.spans) << c.text;
    }
}

TEST(SkillLinks, ExpandAndCollapseRoundTrip) {
    World w;
    // The space in the folder's name forces percent-encoding in the URL, while the front matter
    // supplies a name that can be mentioned.
    write_file(w.repo / ".agents/skills/my review/SKILL.md", skill_text("name: review"));
    EXPECT_EQ(expand_skill_mentions("no mention", Harness::Codex, w.repo, {}), "no mention");
    std::string expanded = expand_skill_mentions("$review this.", Harness::Codex, w.repo, {});
    std::string url = file_url(fs::canonical(w.repo / ".agents/skills/my review/SKILL.md"));
    EXPECT_NE(url.find("my%20review"), std::string::npos);
    EXPECT_EQ(expanded, "[$review](<" + url + ">) this.");
    EXPECT_EQ(collapse_skill_links(expanded), "$review this.");
}

TEST(SkillLinks, OnlyWellFormedLinksCollapse) {
    // Text that only resembles a link must come back unchanged, such as one with a raw space in
    // its URL. In the last case the first `[$` has no valid name after it and is kept, yet the
    // link that starts inside it still collapses.
    struct Case {
        const char* text;
        const char* collapsed;
    } cases[] = {
        {"see [$a](<file:///x/SKILL.md>) and [$b.c](<file:///y>)", "see $a and $b.c"},
        {"[$](<file:///x>)", "[$](<file:///x>)"},
        {"[$a](<file:///x y>)", "[$a](<file:///x y>)"},
        {"[$a](<http://x>)", "[$a](<http://x>)"},
        {"[$a](<file:///x", "[$a](<file:///x"},
        {"[$[$a](<file:///x>)", "[$$a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(collapse_skill_links(c.text), c.collapsed) << c.text;
}

}  // namespace
}  // namespace zephrin::agent
