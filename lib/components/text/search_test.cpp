#include "components/text/search.h"

#include <gtest/gtest.h>

namespace zephrin::components::text {
namespace {

SearchResult run(TextSearch& s) {
    s.searching = true;
    return search_sources(s.sources, s.query, s.cache, {});
}

TEST(TextSearch, LiteralMatching) {
    // ASCII letters match regardless of case; other characters only themselves; no overlaps.
    EXPECT_EQ(find_literal("foo FOO fOo", "Foo").size(), 3u);
    EXPECT_TRUE(find_literal("É", "é").empty());
    EXPECT_EQ(find_literal("aaaa", "aa"), (std::vector<ByteRange>{{0, 2}, {2, 4}}));
    EXPECT_TRUE(find_literal("abc", "").empty());
}

TEST(TextSearch, SearchesThePlainText) {
    // Markup is not searched; table cells are joined by a tab.
    TextSearch s;
    s.sources = {{0, TextSource::markdown("**bold**")},
                 {1, TextSource::markdown("|a|b|\n|-|-|\n|1|2|")}};
    s.set_query("*");
    s.finish_search(run(s), s.generation, 0);
    EXPECT_TRUE(s.matches.empty());
    s.set_query("a\tb");
    s.finish_search(run(s), s.generation, 0);
    EXPECT_EQ(s.matches, (std::vector<TextMatch>{{0, 3, 1}}));
}

TEST(TextSearch, Stepping) {
    // Next wraps from the last match to the first; previous with no current match goes to the last.
    TextSearch s;
    s.sources = {{0, TextSource::markdown("x a x")}, {1, TextSource::markdown("x")}};
    s.set_query("x");
    s.finish_search(run(s), s.generation, 0);
    ASSERT_EQ(s.matches.size(), 3u);
    EXPECT_EQ(s.current, 0u);
    EXPECT_EQ(s.active, (TextMatch{0, 1, 0}));
    s.select_next();
    s.select_next();
    EXPECT_EQ(s.current, 2u);
    EXPECT_EQ(s.active, (TextMatch{0, 1, 1}));
    s.select_next();
    EXPECT_EQ(s.current, 0u);
    s.current.reset();
    s.select_previous();
    EXPECT_EQ(s.current, 2u);
}

TEST(TextSearch, FirstResultStartsAtTheListTop) {
    // Without a current match, the first match at or after the top item becomes current.
    TextSearch s;
    s.sources = {{0, TextSource::markdown("x")},
                 {5, TextSource::markdown("x")},
                 {9, TextSource::markdown("x")}};
    s.set_query("x");
    s.finish_search(run(s), s.generation, 4);
    EXPECT_EQ(s.current, 1u);
}

TEST(TextSearch, ClearingTheQuery) {
    // An empty query empties the matches at once and starts no search.
    TextSearch s;
    s.sources = {{0, TextSource::markdown("x")}};
    EXPECT_TRUE(s.set_query("x"));
    s.finish_search(run(s), s.generation, 0);
    EXPECT_FALSE(s.set_query(""));
    EXPECT_TRUE(s.matches.empty());
    EXPECT_FALSE(s.current);
}

TEST(TextSearch, StaleResultsAreDropped) {
    // A search finishing after the query changed keeps its cache, drops its matches, asks again.
    TextSearch s;
    s.sources = {{0, TextSource::markdown("ab")}};
    s.set_query("a");
    uint64_t ran = s.generation;
    SearchResult result = run(s);
    s.set_query("b");
    EXPECT_TRUE(s.finish_search(std::move(result), ran, 0));
    EXPECT_TRUE(s.matches.empty());
    EXPECT_EQ(s.cache.query, "a");
    s.finish_search(run(s), s.generation, 0);
    EXPECT_EQ(s.matches, (std::vector<TextMatch>{{1, 2, 0}}));
}

TEST(TextSearch, SourceChanges) {
    // Removing the current match's item drops it; appending items keeps current and active.
    TextSearch s;
    s.sources = {{0, TextSource::markdown("x")}, {1, TextSource::markdown("x")}};
    s.set_query("x");
    s.finish_search(run(s), s.generation, 0);
    s.select_next();
    ASSERT_EQ(s.current, 1u);
    auto more = s.sources;
    more[2] = TextSource::markdown("x");
    s.set_sources(more);
    EXPECT_EQ(s.current, 1u);
    EXPECT_TRUE(s.active);
    s.set_sources({{0, TextSource::markdown("x")}});
    EXPECT_FALSE(s.current);
    EXPECT_FALSE(s.active);
    EXPECT_EQ(s.matches.size(), 1u);
}

}  // namespace
}  // namespace zephrin::components::text
