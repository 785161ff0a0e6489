#include "agent/journal/draft_cache.h"

#include <gtest/gtest.h>

namespace zephrin::agent {
namespace {

// The cache answers with the text last set for a draft row, and nothing for a row never set.
TEST(DraftStateCache, AnswersTheTextLastSetForEachRow) {
    DraftStateCache cache;
    const DraftKey a{"Claude", "/home/user/a", "s1"};
    const DraftKey b{"Claude", "/home/user/a", "s2"};
    EXPECT_EQ(cache.get(a), std::nullopt);
    cache.set(a, "first");
    cache.set(a, "second");
    cache.set(b, "");
    EXPECT_EQ(cache.get(a), "second");
    EXPECT_EQ(cache.get(b), "") << "an empty draft is a known text, not an unknown one";
    EXPECT_EQ(cache.get(DraftKey{"Codex", "/home/user/a", "s1"}), std::nullopt);
}

// Retaining a set of rows forgets every other row and keeps the texts of those named.
TEST(DraftStateCache, RetainingRowsForgetsTheOthers) {
    DraftStateCache cache;
    const DraftKey keys[] = {{"Claude", "/a", "1"}, {"Claude", "/a", "2"}, {"Pi", "/b", "3"}};
    for (const DraftKey& k : keys)
        cache.set(k, k.session);
    cache.retain_keys({keys[0], keys[2]});
    EXPECT_EQ(cache.get(keys[0]), "1");
    EXPECT_EQ(cache.get(keys[1]), std::nullopt);
    EXPECT_EQ(cache.get(keys[2]), "3");
    cache.retain_keys({});
    for (const DraftKey& k : keys)
        EXPECT_EQ(cache.get(k), std::nullopt);
}

}  // namespace
}  // namespace zephrin::agent
