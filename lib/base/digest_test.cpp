#include "base/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace zephrin {
namespace {

std::string hex(const Sha256Digest& d) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : d)
        out += {digits[b >> 4], digits[b & 15]};
    return out;
}

// A download is hashed as its chunks arrive: any split gives the digest of the whole, and a
// finished digest starts again from nothing.
TEST(Digest, PiecesGiveTheDigestOfTheWhole) {
    const std::string text = "The quick brown fox jumps over the lazy dog";
    const std::string whole = hex(sha256(text));
    EXPECT_EQ(whole, "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592");
    for (size_t piece : {1u, 3u, 7u, 64u, 100u}) {
        Sha256 digest;
        for (size_t at = 0; at < text.size(); at += piece)
            digest.update(std::string_view(text).substr(at, piece));
        EXPECT_EQ(hex(digest.finish()), whole) << piece;
        EXPECT_EQ(hex(digest.finish()), hex(sha256(""))) << piece;
    }
}

TEST(Digest, SignaturesOfTheWrongSizeNeverVerify) {
    EXPECT_FALSE(ed25519_verify(std::string(31, 'k'), "", std::string(64, 's')));
    EXPECT_FALSE(ed25519_verify(std::string(32, 'k'), "", std::string(63, 's')));
}

}  // namespace
}  // namespace zephrin
