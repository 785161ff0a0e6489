#include "web_browser/navigation/address_rules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/testing/env.h"
#include "web_browser/navigation/web_url.h"
#include "web_browser/texts.h"

namespace zephrin::web_browser::navigation {
namespace {

namespace fs = std::filesystem;

std::string resolved_url(std::string_view text) {
    auto r = parse_address(text, Dotfiles::Hidden);
    return r ? r->url : "error: " + r.error().root_message();
}

std::string error_of(std::string_view text) {
    auto r = parse_address(text, Dotfiles::Hidden);
    return r ? "ok: " + r->url : r.error().root_message();
}

std::string search(std::string_view q) {
    return std::string(kSearchAddress) + "?q=" + form_urlencode(q);
}

// Web addresses: a typed host gets HTTPS with the root path; this machine's dev servers get HTTP
// unless a scheme was typed; words become a search.
TEST(AddressRules, TypedTextBecomesAWebAddressOrASearch) {
    struct Case {
        const char* typed;
        std::string url;
    };
    const std::vector<Case> cases = {
        {"example.com", "https://example.com/"},
        {"  Example.COM/a/../b?x=1#f  ", "https://example.com/b?x=1#f"},
        // Tab to carriage return are white space that trimming removes, not controls inside.
        {"\texample.com\r", "https://example.com/"},
        {"localhost:3000/app", "http://localhost:3000/app"},
        {"127.0.0.1:8080", "http://127.0.0.1:8080/"},
        {"[::1]:5173/", "http://[::1]:5173/"},
        {"localhost", "http://localhost/"},
        {"https://localhost:3000/", "https://localhost:3000/"},
        {"http://example.com:80/x", "http://example.com/x"},
        {"https://example.com:443/x", "https://example.com/x"},
        {"https://example.com:80/x", "https://example.com:80/x"},
        {"https://0x7f.1/", "https://127.0.0.1/"},
        {"word/second", "https://word/second"},
        {"two words", search("two words")},
        {"word", search("word")},
        {"what is a/b", search("what is a/b")},
        {"~name", search("~name")},
        {"a+b & c", search("a+b & c")},
        {"café.example", "https://xn--caf-dma.example/"},
        {"example.com/a b", "https://example.com/a%20b"},
        // Letters of three bytes whose first is E0 (here Samaritan alaf) are letters, not space.
        {"\xe0\xa0\x80", search("\xe0\xa0\x80")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolved_url(c.typed), c.url) << c.typed;
}

TEST(AddressRules, RefusedTextsSayWhy) {
    struct Case {
        std::string typed;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"", texts::kEnterSearchOrUrl},
        {" \t ", texts::kEnterSearchOrUrl},
        {"exa\x01mple.com", texts::kEnterSearchOrUrl},
        {"a\xc2\x85z", texts::kEnterSearchOrUrl},  // a C1 control inside
        // The edges of the control ranges: U+001F, U+007F and U+009F are refused.
        {"a\x1fz", texts::kEnterSearchOrUrl},
        {"a\x7fz", texts::kEnterSearchOrUrl},
        {"a\xc2\x9fz", texts::kEnterSearchOrUrl},
        {"ftp://x", texts::kOnlyWeb},
        {"mailto://someone", texts::kOnlyWeb},
        {"javascript://alert(1)", texts::kOnlyWeb},
        {"https://user@example.com/", texts::kOnlyWeb},
        {"https://user:pw@example.com/", texts::kOnlyWeb},
        {"https://exa mple.com/", texts::kEnterUrl},
        {"https://[::zz]/", texts::kEnterUrl},
        {"http://example.com:99999/", texts::kEnterUrl},
        {"file://server/share/x.html", texts::kEnterFileUrl},
        {"file:///tmp/a%00b", texts::kEnterFileUrl},
        {"file:///tmp/A%00", texts::kEnterFileUrl},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(c.typed), c.error) << c.typed;
}

// The limit counts bytes after trimming: 8192 is looked at, 8193 is refused even as a valid URL.
TEST(AddressRules, TheLengthLimitIsExactAndSearchesPastItAreRefused) {
    std::string base = "https://example.com/";
    std::string at_limit = base + std::string(kAddressLimit - base.size(), 'a');
    EXPECT_EQ(resolved_url("  " + at_limit + "  "), at_limit);
    EXPECT_EQ(error_of(at_limit + "a"), texts::kEnterSearchOrUrl);
    // Spaces and symbols grow when encoded: the search address would pass the limit, and the web
    // view would drop it silently. It is refused here with the rule's text.
    std::string words;
    while (words.size() + 2 <= kAddressLimit)
        words += "& ";
    EXPECT_EQ(error_of(words), texts::kEnterSearchOrUrl);
}

// Text is examined only as far as it goes: a sequence cut short by the end of the text is no
// character, whatever bytes follow in memory.
TEST(AddressRules, ASequenceCutShortAtTheEndIsNoCharacter) {
    const std::string memory = "word\xc2\x85";
    EXPECT_EQ(resolved_url(std::string_view(memory.data(), 5)), search("word\xc2"));
}

struct LocalAddressTest : ::testing::Test {
    zephrin::testing::TempDir dir{"address-rules"};
    void SetUp() override {
        fs::create_directories(dir / "site" / "sub");
        std::ofstream(dir / "site" / "index.html") << "<p>hi</p>";
        std::ofstream(dir / "site" / "a#b.html") << "x";
        fs::create_symlink(dir / "site" / "index.html", dir / "link.html");
    }
    std::string url_of(const fs::path& p) {
        return path_to_file_url(fs::canonical(p).string())->serialize();
    }
};

TEST_F(LocalAddressTest, PathsAndFileUrlsOpenTheirCanonicalTarget) {
    const std::string root = url_of(dir / "site");
    auto folder = parse_address((dir / "site").string(), Dotfiles::Hidden);
    ASSERT_TRUE(folder) << folder.error().to_string();
    EXPECT_EQ(folder->url, root + "/") << "a folder's URL ends in a slash";
    ASSERT_TRUE(folder->listing);
    EXPECT_NE(folder->listing->find("Index of "), std::string::npos);

    EXPECT_EQ(resolved_url((dir / "link.html").string()), url_of(dir / "site" / "index.html"))
        << "a link is replaced by its target";
    // A "#" in a typed path is part of the name; in a typed file URL it starts the fragment.
    EXPECT_EQ(resolved_url((dir / "site" / "a#b.html").string()), root + "/a%23b.html");
    EXPECT_EQ(resolved_url(root + "/index.html?q=1#top"), root + "/index.html?q=1#top");
    EXPECT_EQ(resolved_url("file://localhost" + fs::canonical(dir / "site").string() + "/sub/.."),
              root + "/");
    auto file = parse_address(root + "/index.html", Dotfiles::Hidden);
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->listing) << "a file has no listing";
}

// The limit holds for the address a local target resolves to as well: a link whose target's path
// is longer may take the typed address past it.
TEST_F(LocalAddressTest, TheResolvedAddressKeepsToTheLimit) {
    const std::string typed_prefix =
        path_to_file_url(fs::canonical(dir.path()).string() + "/link.html")->serialize() + "?";
    const std::string resolved_prefix = url_of(dir / "site" / "index.html") + "?";
    ASSERT_GT(resolved_prefix.size(), typed_prefix.size());
    const size_t query_at_limit = kAddressLimit - resolved_prefix.size();
    const std::string query(query_at_limit, 'q');
    EXPECT_EQ(resolved_url(typed_prefix + query), resolved_prefix + query);
    EXPECT_EQ(error_of(typed_prefix + query + "q"), texts::kEnterSearchOrUrl);
}

TEST_F(LocalAddressTest, HomeDevicesAndMissingFiles) {
    const char* saved = std::getenv("HOME");
    std::string home = saved ? saved : "";
    ::setenv("HOME", (dir / "site").c_str(), 1);
    auto lone = parse_address("~", Dotfiles::Hidden);
    ASSERT_TRUE(lone) << lone.error().to_string();
    EXPECT_TRUE(lone->listing) << "a lone tilde lists the home folder";
    EXPECT_EQ(resolved_url("~/index.html"), url_of(dir / "site" / "index.html"));
    ::unsetenv("HOME");
    EXPECT_EQ(error_of("~/index.html"), texts::kNoHome);
    if (saved)
        ::setenv("HOME", home.c_str(), 1);

    EXPECT_EQ(error_of("/dev/null"), texts::kNotADevice);
    // A missing file is worded as the documents word a failed open of one.
    EXPECT_EQ(error_of((dir / "missing.html").string()), "missing.html not found");
}

// A host whose last label is a number is an IPv4 address, and must be a whole, valid one.
TEST(WebUrl, AHostEndingInANumberIsAnIPv4AddressOrNothing) {
    const std::pair<const char*, bool> cases[] = {
        {"https://1.2.3.4/", true},     {"https://0x7f.1/", true},
        {"https://foo.bar/", true},     {"https://foo.1/", false},
        {"https://1.x.3.4/", false},    {"https://1.2.3.4.5/", false},
        {"https://256.1.1.1/", false},  {"https://1.1.1.256/", false},
        {"https://1.16777216/", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(parse_url(text).has_value(), valid) << text;
}

TEST(WebUrl, FilePathsRoundTripThroughTheirUrls) {
    for (std::string path :
         {"/", "/tmp/a b/c.html", "/x/%41/100%", "/odd/..name/.x", "/ü/ß", "/q?/h#"}) {
        auto url = path_to_file_url(path);
        ASSERT_TRUE(url) << path;
        auto parsed = parse_url(url->serialize());
        ASSERT_TRUE(parsed) << url->serialize();
        EXPECT_EQ(file_url_to_path(*parsed), path) << url->serialize();
    }
    EXPECT_FALSE(path_to_file_url("relative/path"));
    EXPECT_FALSE(path_to_file_url(std::string("/a\0b", 4)));
}

}  // namespace
}  // namespace zephrin::web_browser::navigation
