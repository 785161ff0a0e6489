/*
 * Checks the updater's feed parsing, version order, download check, signature check and unpacking
 * without any network. Most tests run a table of cases through one function and name the failing
 * row in the message. Signatures come from a key generated during the run and from a published
 * example, and the tar archives are written by write_tar into a temporary folder. Several tests
 * compare error texts word for word, so a change to those texts has to be made here as well.
 */
#include "updater/release.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>

#include "base/bounded_json.h"
#include "updater/test_support.h"

namespace zephrin::updater {
namespace {

TEST(Updater, FeedForms) {
    // Balanced brackets, so the text is well-formed JSON and only its depth is at fault: they
    // reach the limit alone, and the object around them adds one more level.
    const std::string deep = std::string(kJsonDepthLimit, '[') + std::string(kJsonDepthLimit, ']');
    struct Case {
        std::string body;
        bool ok;
        std::optional<uint64_t> size;  // of the release, when there is one
    } cases[] = {
        {" null\n", true, std::nullopt},
        // Nested deeper than any feed: malformed.
        {R"({"version":"1.0.70","url":"https://x/z.tar","sha256":"ab","size":5,"extra":)" + deep +
             "}",
         false,
         {}},
        {R"({"version":"1.0.70","url":"https://x/z.tar","sha256":"ab","size":5,"extra":1})", true,
         5},
        {R"(["1.0.70","https://x/z.tar","ab",7])", true, 7},
        {R"(["1.0.70","https://x/z.tar","ab"])", false, {}},
        {R"({"version":"1.0.70","url":"u","sha256":"ab"})", false, {}},
        {R"({"version":"1.0.70","url":"u","sha256":"ab","size":-1})", false, {}},
        {R"({"version":"1.0.70","url":"u","sha256":"ab","size":1.5})", false, {}},
        {R"({"version":"1","version":"2","url":"u","sha256":"ab","size":1})", false, {}},
        {"[1,2", false, {}},
        {"\"text\"", false, {}},
    };
    // In a row that parses, an empty `size` stands for the null feed, so has_value is compared
    // before the size is read.
    for (const auto& c : cases) {
        auto r = parse_release_feed(c.body);
        // Has to be an ASSERT, since the lines below dereference the result. The body is cut to 80
        // characters because the nested one is long.
        ASSERT_EQ(r.ok(), c.ok) << c.body.substr(0, 80);
        if (!c.ok)
            continue;
        ASSERT_EQ(r->has_value(), c.size.has_value()) << c.body.substr(0, 80);
        if (c.size) {
            EXPECT_EQ((*r)->size, *c.size);
        }
    }
    EXPECT_FALSE(parse_release_feed(std::string(kFeedLimit + 1, ' ')).ok());
}

// The rows rely on kCurrentVersion reading as 1.0.69: "1.0.70" must be newer and "1.0.69" not.
// When the build's version changes, the rows around that boundary have to move with it. "+1.0.+70"
// shows that one leading plus per piece is ignored.
TEST(Updater, OnlyStrictlyNewerVersions) {
    struct Case {
        const char* version;
        bool newer;
    } cases[] = {{"1.0.70", true},
                 {"1.0.69", false},
                 {"1.0.68", false},
                 {"1.1", true},
                 {"2", true},
                 {"+1.0.+70", true},
                 {"1.0.70-beta", false},
                 {"1.0.99999999999999999999", false},
                 {"", false},
                 {"1.0.69.9", false}};
    for (const auto& c : cases)
        EXPECT_EQ(is_newer(c.version), c.newer) << c.version;
}

using testing::sha256_hex;

// The body has 13 bytes. Cut to 12 it passes add and fails only in finish; with "!" it reaches 14
// and is refused in add. The altered digest keeps its 64 digits, so a wrong value is refused as
// well as a wrong length.
TEST(Updater, DownloadMustMatchSizeAndDigest) {
    std::string body = "the new build";
    Release release{"1.0.70", "u", sha256_hex(body), body.size()};
    struct Case {
        std::string bytes;
        std::string digest;
        const char* error;  // nullptr: passes
    } cases[] = {
        {body, release.sha256, nullptr},
        {body.substr(0, body.size() - 1), release.sha256, "Update download damaged"},
        {body + "!", release.sha256, "Update larger than announced"},
        {body, "00" + release.sha256.substr(2), "Update download damaged"},
    };
    for (const auto& c : cases) {
        Release r = release;
        r.sha256 = c.digest;
        DownloadCheck check(r);
        // Two chunks, so that total and digest must carry over from one add to the next. The
        // oversized body passes with 4 bytes and fails with the following 10.
        Result<void> outcome = check.add(c.bytes.substr(0, 4));
        if (outcome.ok())
            outcome = check.add(c.bytes.substr(4));
        if (outcome.ok())
            outcome = check.finish();
        if (!c.error) {
            EXPECT_TRUE(outcome.ok()) << outcome.error().to_string();
        } else {
            ASSERT_FALSE(outcome.ok()) << c.error;
            EXPECT_EQ(outcome.error().to_string(), c.error);
        }
    }
    // The digest is compared as written: upper case does not match.
    std::string upper = release.sha256;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may hold.
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The release is a temporary that ends with this statement; the check goes on working because
    // it holds its own copy.
    DownloadCheck check(Release{"1.0.70", "u", upper, body.size()});
    ASSERT_TRUE(check.add(body).ok());
    EXPECT_FALSE(check.finish().ok());
}

TEST(Updater, DetachedSignatureWithTheTestKey) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    ASSERT_TRUE(key);
    unsigned char pub[32];
    // Goes in as the room in the buffer and comes back as the number of bytes written; sig_len
    // below works the same way.
    size_t pub_len = sizeof pub;
    ASSERT_EQ(EVP_PKEY_get_raw_public_key(key, pub, &pub_len), 1);
    std::string archive = "archive bytes";
    unsigned char sig[64];
    size_t sig_len = sizeof sig;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // No digest is named, because Ed25519 does its own hashing and OpenSSL refuses one here.
    ASSERT_EQ(EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key), 1);
    // Ed25519 signs in a single call over the whole message; OpenSSL offers no chunked update for
    // it.
    ASSERT_EQ(
        EVP_DigestSign(ctx, sig, &sig_len, reinterpret_cast<const unsigned char*>(archive.data()),
                       archive.size()),
        1);
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    // The views point into the local arrays, so freeing the key above does not affect them. The
    // lengths are given because the bytes may contain zeros.
    std::string_view signature(reinterpret_cast<char*>(sig), 64);
    std::string_view public_key(reinterpret_cast<char*>(pub), 32);
    EXPECT_TRUE(verify_signature(archive, signature, public_key).ok());
    EXPECT_FALSE(verify_signature(archive + "x", signature, public_key).ok());
    std::string bad(signature);
    // One flipped bit keeps the length at 64, so the refusal comes from the verification itself;
    // the 63-byte signature below covers the length.
    bad[0] ^= 1;
    EXPECT_EQ(verify_signature(archive, bad, public_key).error().to_string(),
              "Update signature invalid");
    EXPECT_FALSE(verify_signature(archive, signature.substr(1), public_key).ok());
}

// Two digits make one byte, so "d75a" becomes the bytes 0xd7 and 0x5a. An odd last digit is
// dropped, and stoi throws on a pair that does not start as a number.
std::string from_hex(std::string_view digits) {
    std::string bytes;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes += char(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16));
    return bytes;
}

// A signature made elsewhere with a known key (the first Ed25519 example of RFC 8032, an empty
// message) verifies; a key that is no point of the curve verifies nothing.
TEST(Updater, SignatureOfAPublishedExampleAndAKeyOffTheCurve) {
    std::string key = from_hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    // The adjacent literals join into 128 digits, which make the 64 bytes of a signature.
    std::string signature = from_hex(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701c"
        "f9b46b"
        "d25bf5f0595bbe24655141438e7a100b");
    EXPECT_TRUE(verify_signature("", signature, key).ok());
    EXPECT_FALSE(verify_signature("x", signature, key).ok());
    std::string off_curve =
        from_hex("0200000000000000000000000000000000000000000000000000000000000000");
    // The key has the right 32 bytes, so it gets past the size check and is refused by the
    // verification, with the signature's text and not the one for a missing key.
    EXPECT_EQ(verify_signature("", signature, off_curve).error().to_string(),
              "Update signature invalid");
    EXPECT_FALSE(verify_signature("", signature, std::string(32, '\xff')).ok());
}

struct Entry {
    std::string path;
    char type;         // 'f' file, 'l' symlink, 'h' hard link, 'p' fifo
    std::string data;  // contents, or the link target
};

// Stores paths and link targets exactly as given, which is what lets a case hold "/etc/evil" or
// "../x". Returns `at` so that the call can stand where the path is needed.
std::filesystem::path write_tar(const std::filesystem::path& at,
                                const std::vector<Entry>& entries) {
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_open_filename(a, at.c_str());
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_perm(entry, 0644);
        if (e.type == 'f') {
            archive_entry_set_filetype(entry, AE_IFREG);
            // A tar header carries the size ahead of the data, so it must be set before the header
            // is written; data past that size would be cut off.
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        } else if (e.type == 'l') {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.data.c_str());
        } else if (e.type == 'h') {
            // A hard link is a regular entry with a link target set. It carries no contents, so
            // only type 'f' writes data below.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.data.c_str());
        } else {
            archive_entry_set_filetype(entry, AE_IFIFO);
        }
        archive_write_header(a, entry);
        if (e.type == 'f')
            archive_write_data(a, e.data.data(), e.data.size());
        archive_entry_free(entry);
    }
    // Closing writes the end-of-archive blocks and flushes the file, which must happen before
    // unpack_update opens it.
    archive_write_close(a);
    archive_write_free(a);
    return at;
}

TEST(Updater, UnpackRefusesEntriesThatLeaveTheFolder) {
    // The process id keeps test processes running side by side apart; remove_all clears what an
    // earlier process with the same id may have left.
    auto root =
        std::filesystem::temp_directory_path() / ("zephrin-unpack-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        bool ok;
    } cases[] = {
        {"plain", {{"bin/zephrin", 'f', "exe"}, {"bin/link", 'l', "zephrin"}}, true},
        {"absolute", {{"/etc/evil", 'f', "x"}}, false},
        {"dot dot", {{"bin/../../evil", 'f', "x"}}, false},
        {"link out", {{"bin/out", 'l', "../../etc"}}, false},
        {"absolute link", {{"bin/out", 'l', "/etc/passwd"}}, false},
        {"hard link out", {{"bin/h", 'h', "../x"}}, false},
        {"fifo", {{"bin/p", 'p', ""}}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto into = root / ("into-" + std::to_string(n));
        std::filesystem::create_directories(into);
        // The counter rises here, after `into` has used it, so case 0 pairs "into-0" with
        // "a-0.tar".
        auto tar = write_tar(root / ("a-" + std::to_string(n++) + ".tar"), c.entries);
        auto r = unpack_update(tar, into);
        EXPECT_EQ(r.ok(), c.ok) << c.name << (r.ok() ? "" : ": " + r.error().to_string());
        if (!c.ok) {
            // An empty folder shows that the refusal came before the first write.
            EXPECT_TRUE(std::filesystem::is_empty(into)) << c.name;
            EXPECT_TRUE(r.error().to_string().starts_with("Update archive has an unsafe entry: "));
        }
    }
    // "into-0" belongs to the "plain" case. Its archive has no entry for "bin", so this also shows
    // that missing parent folders are created.
    std::ifstream in(root / "into-0" / "bin" / "zephrin");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "exe");
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace zephrin::updater
