#include "ignore_rules/rule_file.h"

#include <gtest/gtest.h>

namespace zephrin::ignore_rules {
namespace {

std::vector<std::string> written(const RuleFile& f) {
    std::vector<std::string> out;
    for (const Rule& r : f.rules())
        out.push_back(std::to_string(r.line) + ":" + r.written);
    return out;
}

// Comments and blank lines are skipped but counted; trailing spaces go unless escaped; CR before
// LF goes; a byte-order mark at the start is not part of the first line.
TEST(RuleFile, LinesAreReadAsGitReadsThem) {
    const RuleFile f(".gitignore", "",
                     "\xEF\xBB\xBF"
                     "a\n# comment\n\n b \nc\\ \nd\\  \ne\r\n\\#f\n   \nlast\r");
    EXPECT_EQ(written(f), (std::vector<std::string>{"1:a", "4: b", "5:c\\ ", "6:d\\ ", "7:e",
                                                    "8:\\#f", "10:last"}));
}

struct RuleCase {
    std::string_view path;
    EntryKind kind;
    std::string_view rule;  // the written rule that decides, "" for none
};

void check(const RuleFile& f, const std::vector<RuleCase>& cases) {
    for (const RuleCase& c : cases) {
        const Rule* r = f.match(c.path, c.kind);
        EXPECT_EQ(r ? std::string_view(r->written) : std::string_view(), c.rule) << c.path;
    }
}

// A pattern without an inner slash is matched against the last component anywhere below the
// file's folder; with one, against the path from that folder; the last matching line wins.
TEST(RuleFile, NamePatternsAndPathPatterns) {
    const RuleFile f("sub/.gitignore", "sub", "*.o\n!keep.o\n/top\nin/side\nbuild/\n**/deep\n");
    check(f, {
                 {"sub/a.o", EntryKind::File, "*.o"},
                 {"sub/x/a.o", EntryKind::File, "*.o"},
                 {"sub/keep.o", EntryKind::File, "!keep.o"},
                 {"sub/top", EntryKind::File, "/top"},
                 {"sub/x/top", EntryKind::File, ""},
                 {"sub/in/side", EntryKind::File, "in/side"},
                 {"sub/x/in/side", EntryKind::File, ""},
                 {"sub/build", EntryKind::Folder, "build/"},
                 {"sub/build", EntryKind::File, ""},
                 {"sub/a/b/deep", EntryKind::File, "**/deep"},
                 {"other/a.o", EntryKind::File, ""},
                 {"sub", EntryKind::Folder, ""},
                 {"subx/a.o", EntryKind::File, ""},
             });
}

// "!" alone, "/" alone and a line of spaces match nothing; "\!" is a literal "!".
TEST(RuleFile, EmptyPatternsAreDropped) {
    const RuleFile f(".gitignore", "", "!\n/\n    \n\\!x\n");
    EXPECT_EQ(written(f), (std::vector<std::string>{"4:\\!x"}));
    check(f, {{"!x", EntryKind::File, "\\!x"}});
}

}  // namespace
}  // namespace zephrin::ignore_rules
