/*
 * Checks the time parser on its own through a table of texts, then the list reader on small JSON
 * replies, covering malformed lists and per-entry defaults.
 */
#include "agent/acp/session_list.h"

#include <gtest/gtest.h>

namespace zephrin::agent {
namespace {

using nlohmann::json;

TEST(SessionList, UpdateTimesAreRfc3339DateTimesAfterTheEpoch) {
    // The two March texts name the same instant, one through its offset and one with a dropped
    // fraction. The text with a space fails for lack of a zone, as the parser accepts a space as
    // separator.
    struct Case {
        const char* text;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2026-03-01T10:00:00+01:00", 1772355600},
        {"2026-03-01T09:00:00.123Z", 1772355600},
        {"1969-12-31T23:59:59Z", std::nullopt},
        {"2026-02-30T00:00:00Z", std::nullopt},
        {"2026-03-01 09:00:00", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rfc3339_seconds(c.text), c.seconds) << c.text;
}

TEST(SessionList, AReplyWithoutASessionsArrayListsNothing) {
    EXPECT_TRUE(read_session_list(json{{"sessions", "x"}}, "/p", Harness::Codex).empty());
    EXPECT_TRUE(read_session_list(json::object(), "/p", Harness::Codex).empty());
}

TEST(SessionList, EntriesTakeTheFolderSentWhenTheyNameNone) {
    auto listed =
        read_session_list(json::parse(R"({"sessions":[{"sessionId":"a","cwd":"/elsewhere"},
        {"sessionId":"b","cwd":7}]})"),
                          "/p", Harness::Pi);
    // Neither entry has an update time, so both tie at 0 and the indexes below rely on the reply's
    // order being kept.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].directory, "/elsewhere");
    EXPECT_EQ(listed[1].directory, "/p");
    EXPECT_EQ(listed[1].harness, Harness::Pi);
    EXPECT_EQ(listed[1].title, "Untitled");
}

}  // namespace
}  // namespace zephrin::agent
