#include "app_state/draft_parts.h"

#include <gtest/gtest.h>

#include <string>

namespace zephrin::app_state {
namespace {

using components::Rope;

std::vector<size_t> ends_of(const std::vector<DraftPart>& parts) {
    std::vector<size_t> ends;
    for (const auto& p : parts)
        ends.push_back(p.end);
    return ends;
}

size_t written(const std::vector<DraftPart>& parts) {
    size_t n = 0;
    for (const auto& p : parts)
        n += p.write;
    return n;
}

// Every part but the last holds at least the minimum, none more than the maximum, and together
// they cover the text in order.
void expect_well_formed(const std::vector<DraftPart>& parts, const Rope& text) {
    ASSERT_FALSE(parts.empty());
    size_t at = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parts[i].begin, at);
        EXPECT_LE(parts[i].end - parts[i].begin, kDraftPartMax);
        if (i + 1 < parts.size()) {
            EXPECT_GE(parts[i].end - parts[i].begin, kDraftPartMin);
        }
        EXPECT_TRUE(text.is_char_boundary(parts[i].end));
        at = parts[i].end;
    }
    EXPECT_EQ(at, text.len());
}

std::string sample(size_t bytes) {
    std::string s;
    for (size_t i = 0; s.size() < bytes; ++i)
        s += "line " + std::to_string(i) + " of a large draft, with a character é in it\n";
    s.resize(bytes);
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80)
        s.pop_back();
    if (!s.empty() && static_cast<unsigned char>(s.back()) >= 0xC0)
        s.pop_back();
    return s;
}

// A fresh text is cut where the buffer first holds 64 KiB; a text ending exactly there ends with an
// empty part.
TEST(DraftParts, AFreshTextIsCutAtTheMinimum) {
    Rope text(std::string(3 * kDraftPartMin, 'e'));
    auto parts = cut_fresh_parts(text);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[3].begin, parts[3].end);
    expect_well_formed(parts, text);
    EXPECT_EQ(written(parts), parts.size());
}

// An edit rewrites the parts it touched and no other, whatever it does to the length, and the
// parts after it keep their numbers.
TEST(DraftParts, AnEditRewritesOnlyThePartsItTouched) {
    const Rope before(sample(40 * kDraftPartMin));
    const auto stored = cut_fresh_parts(before);
    const size_t middle = before.len() / 2;
    struct Case {
        const char* name;
        size_t at, removed;
        std::string inserted;
        size_t most_written;
    } cases[] = {
        {"one character typed", middle, 0, "x", 1},
        {"one character typed at the start", 0, 0, "x", 1},
        {"one character deleted", middle, 1, "", 2},
        {"a line pasted", middle, 0, std::string(300, 'p'), 1},
        {"a few lines deleted across a part boundary", stored[20].end - 500, 1000, "", 4},
        {"much pasted into one place", middle, 0, std::string(5 * kDraftPartMin, 'p'), 8},
        {"typed at the very end", before.len(), 0, "tail", 1},
        // A part may hold the maximum itself: it is not cut again with a neighbour.
        {"a part filled up to the maximum",
         before.clamp_to_char_boundary((stored[10].begin + stored[10].end) / 2, true), 0,
         std::string(kDraftPartMax - (stored[10].end - stored[10].begin), 'p'), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rope now = before;
        now.replace(c.at, c.at + c.removed, c.inserted);
        auto parts = plan_draft_parts(before, ends_of(stored), now);
        expect_well_formed(parts, now);
        EXPECT_GE(written(parts), 1u);
        EXPECT_LE(written(parts), c.most_written);
        // Unchanged parts hold the bytes stored under their number.
        for (size_t i = 0; i < parts.size(); ++i)
            if (!parts[i].write) {
                ASSERT_LT(i, stored.size());
                EXPECT_EQ(now.substr(parts[i].begin, parts[i].end),
                          before.substr(stored[i].begin, stored[i].end));
            }
    }
}

// Only deleting more than the parts around it can spare makes the stretch after it move to lower
// numbers: then it is written again.
TEST(DraftParts, DeletingWholePartsRenumbersWhatFollows) {
    const Rope before(sample(20 * kDraftPartMin));
    const auto stored = cut_fresh_parts(before);
    Rope now = before;
    now.remove(stored[5].begin, stored[8].end);
    auto parts = plan_draft_parts(before, ends_of(stored), now);
    expect_well_formed(parts, now);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_FALSE(parts[i].write) << i;
    EXPECT_LT(parts.size(), stored.size());
}

// Deleting a character at a time from one part never cuts the text anew after it: the part
// borrows from its neighbours instead.
TEST(DraftParts, RepeatedDeletesStayLocal) {
    Rope text(sample(30 * kDraftPartMin));
    auto parts = cut_fresh_parts(text);
    const size_t at = 10 * kDraftPartMin + 100;
    for (int i = 0; i < 3000; ++i) {
        Rope now = text;
        now.remove(at, at + 1);
        auto next = plan_draft_parts(text, ends_of(parts), now);
        ASSERT_LE(written(next), 8u) << "delete " << i;
        expect_well_formed(next, now);
        text = now;
        parts = next;
    }
}

// A text that shares nothing with the stored one, or a stored layout that does not fit it, is
// cut afresh.
TEST(DraftParts, WithoutSharedChunksEverythingIsWritten) {
    const std::string bytes = sample(10 * kDraftPartMin);
    const Rope before(bytes);
    const Rope copy(bytes);
    const auto stored = cut_fresh_parts(before);
    auto parts = plan_draft_parts(before, ends_of(stored), copy);
    EXPECT_EQ(written(parts), parts.size());
    expect_well_formed(parts, copy);
    EXPECT_EQ(plan_draft_parts(before, {}, copy), cut_fresh_parts(copy));
    EXPECT_EQ(plan_draft_parts(before, {1, 2}, copy), cut_fresh_parts(copy));
    // The same rope: nothing to write.
    EXPECT_EQ(written(plan_draft_parts(before, ends_of(stored), before)), 0u);
}

// Text added after the last stored part is stored too: the unchanged part stays, and new parts
// cover what follows it.
TEST(DraftParts, TextAddedAfterTheLastPartGetsPartsOfItsOwn) {
    const Rope now(sample(3 * kDraftPartMin));
    // The text stored before ends where one of the new text's chunks ends, so that all of its
    // chunks are the new text's own.
    size_t end = 0;
    now.for_each_chunk(0, now.len(), [&](std::string_view piece, size_t at) {
        end = at + piece.size();
        return end < 2 * kDraftPartMin;
    });
    ASSERT_LT(end, now.len());
    Rope before = now;
    before.splice(end, before.len(), Rope());
    const auto plan = plan_draft_parts(before, {end}, now);
    expect_well_formed(plan, now);
    ASSERT_GE(plan.size(), 2u);
    EXPECT_EQ(plan[0].end, end);
    EXPECT_FALSE(plan[0].write);
    EXPECT_TRUE(plan.back().write);
}

}  // namespace
}  // namespace zephrin::app_state
