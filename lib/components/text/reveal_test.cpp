#include "components/text/reveal.h"

#include <gtest/gtest.h>

namespace zephrin::components::text {
namespace {

using namespace std::chrono_literals;

const gui::TimePoint t0{std::chrono::seconds(100)};
constexpr gui::Duration kReveal = 180ms;

TEST(Reveal, AppendedTextFadesIn) {
    // Text appended at the end gets one span, which expires after the duration.
    RevealState state("ab", false, t0);
    state.update("abcd", kReveal, t0);
    ASSERT_EQ(state.spans(), (std::vector<RevealSpan>{{2, 4, t0}}));
    state.update("abcd", kReveal, t0 + 180ms);
    EXPECT_TRUE(state.spans().empty());
}

TEST(Reveal, ChangedMiddleIsDiffed) {
    // A replaced middle character fades in alone; an older span around it keeps its start.
    RevealState state("", false, t0);
    state.update("abc", kReveal, t0);
    const gui::TimePoint t1 = t0 + 10ms;
    state.update("axc", kReveal, t1);
    EXPECT_EQ(state.spans(), (std::vector<RevealSpan>{{0, 1, t0}, {1, 2, t1}, {2, 3, t0}}));
}

TEST(Reveal, PrefixStopsAtACharacterStart) {
    // A multi-byte character differing in its last byte is replaced whole.
    RevealState state("xé", false, t0);
    state.update("xè", kReveal, t0);
    EXPECT_EQ(state.spans(), (std::vector<RevealSpan>{{1, 3, t0}}));
}

TEST(Reveal, WordByWord) {
    // The first text can fade in a word at a time, 35 ms apart.
    RevealState state("Move fast", true, t0);
    EXPECT_EQ(state.spans(), (std::vector<RevealSpan>{{0, 5, t0}, {5, 9, t0 + 35ms}}));
    state.update("Move fast", std::nullopt, t0);
    EXPECT_TRUE(state.spans().empty());
}

TEST(Reveal, AChangeDeepInALongTextIsFoundExactly) {
    // Long texts are compared in blocks: a change in the first block, on a block's edge, or in a
    // later block is found at its byte.
    for (size_t at : {size_t{10}, size_t{4095}, size_t{4096}, size_t{9000}}) {
        std::string before(12000, 'a');
        std::string after = before;
        after[at] = 'b';
        RevealState state(before, false, t0);
        state.update(after, kReveal, t0 + 5ms);
        EXPECT_EQ(state.spans(), (std::vector<RevealSpan>{{at, at + 1, t0 + 5ms}})) << at;
    }
}

TEST(Reveal, LargeRewriteFadesTheWholeTailWithoutDiffing) {
    // Past the diff budget the whole tail after the common prefix is one new span.
    std::string old(2000, 'a');
    std::string changed = "head" + std::string(2000, 'b') + "x";
    std::string start = "head" + old;
    RevealState state(start, false, t0);
    state.update(changed, kReveal, t0 + 5ms);
    EXPECT_EQ(state.spans(), (std::vector<RevealSpan>{{4, changed.size(), t0 + 5ms}}));
    EXPECT_EQ(state.text(), changed);
}

TEST(Reveal, TextsSharingAPrefixAreComparedPastIt) {
    // Documents of a streamed reply share the plain text of their settled blocks: text appended
    // past the tail fades in as one span, a rewritten tail is diffed at its bytes.
    PlainPrefix prefix;
    prefix.append("settled\n");
    RevealState state(prefix.with_tail("ta"), false, t0);
    state.update(prefix.with_tail("tail\n"), kReveal, t0 + 1ms);
    EXPECT_EQ(state.spans(), (std::vector<RevealSpan>{{10, 13, t0 + 1ms}}));
    prefix.append("tail\n");
    state.update(prefix.with_tail("nexu"), kReveal, t0 + 2ms);
    EXPECT_EQ(state.spans(), (std::vector<RevealSpan>{{10, 13, t0 + 1ms}, {13, 17, t0 + 2ms}}));
    state.update(prefix.with_tail("next"), kReveal, t0 + 3ms);
    EXPECT_EQ(state.spans(), (std::vector<RevealSpan>{
                                 {10, 13, t0 + 1ms}, {13, 16, t0 + 2ms}, {16, 17, t0 + 3ms}}));
    EXPECT_EQ(state.text(), "settled\ntail\nnext");
}

}  // namespace
}  // namespace zephrin::components::text
