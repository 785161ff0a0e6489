#include "components/text/links.h"

#include <gtest/gtest.h>

namespace zephrin::components::text {
namespace {

TEST(Links, OnlyWebAndMailGoToTheSystemOpener) {
    // http, https and mailto open outside; file opens in the app; everything else is copy-only.
    struct Case {
        const char* url;
        LinkAction action;
    };
    std::vector<Case> cases = {
        {"https://example.com/a", LinkAction::OpenWithSystem},
        {"http://example.com", LinkAction::OpenWithSystem},
        {"mailto:a@b.com", LinkAction::OpenWithSystem},
        {"file:///home/u/a.md", LinkAction::OpenInApp},
        {"javascript:alert(1)", LinkAction::CopyOnly},
        {"ssh://host", LinkAction::CopyOnly},
        {"vscode://open", LinkAction::CopyOnly},
        {"relative/path", LinkAction::CopyOnly},
        {"", LinkAction::CopyOnly},
        {"-n", LinkAction::CopyOnly},
    };
    for (const Case& c : cases)
        EXPECT_EQ(link_action(c.url), c.action) << c.url;
    EXPECT_FALSE(open_with_system("file:///etc/passwd"));
    EXPECT_FALSE(open_with_system("javascript:x"));
}

TEST(Links, RelativeTargetsJoinTheBase) {
    // A relative target joins the base; without a base or when joining fails it stays.
    std::optional<std::string> web = "https://example.com/docs/";
    EXPECT_EQ(resolve_link_target(web, "a/b.html"), "https://example.com/docs/a/b.html");
    EXPECT_EQ(resolve_link_target(web, "https://other.org/"), "https://other.org/");
    EXPECT_EQ(resolve_link_target(std::string("file:///home/u/proj/"), "src/main.cpp"),
              "file:///home/u/proj/src/main.cpp");
    EXPECT_EQ(resolve_link_target(std::nullopt, "a/b"), "a/b");
    EXPECT_EQ(resolve_link_target(std::string("not a url"), "a/b"), "a/b");
}

}  // namespace
}  // namespace zephrin::components::text
