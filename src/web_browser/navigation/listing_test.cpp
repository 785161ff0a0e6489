/*
 * Checks the listing page against real folders made in a temporary directory. Each test creates
 * its entries, calls directory_listing_html, and compares the link texts or searches the HTML for
 * exact fragments. Together they cover order and filtering, escaping, the parent link, the entry
 * limit and the error for a missing folder.
 */
#include "web_browser/navigation/listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "base/testing/env.h"
#include "base/testing/files.h"
#include "web_browser/texts.h"

namespace zephrin::web_browser::navigation {
namespace {

namespace fs = std::filesystem;
using zephrin::testing::write_file;

// The link texts of a page, in page order.
std::vector<std::string> link_texts(const std::string& page) {
    // The pattern relies on the escaping under test: a raw quotation mark in an address or a raw
    // "<" in a name would end the match early. Texts come back still escaped, with "../" first
    // where the page has a parent link.
    std::vector<std::string> out;
    std::regex link("<a href=\"[^\"]*\">([^<]*)</a>");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), link);
         it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

// A fresh directory for each test. The path is made canonical so that links in the temporary
// location do not change the titles and parents compared.
struct ListingTest : ::testing::Test {
    zephrin::testing::TempDir dir{"listing"};
    fs::path folder() { return fs::canonical(dir.path()); }
};

TEST_F(ListingTest, FoldersComeFirstThenNamesByTheirLowerCaseThenTheirBytes) {
    // "B" is a folder and so precedes the file "a", although its key "b" sorts later. "Readme" and
    // "readme" share one key, so their bytes decide, and "R" (0x52) comes before "r" (0x72).
    fs::create_directory(folder() / "B");
    write_file(folder() / "a", "x");
    write_file(folder() / "Readme", "x");
    write_file(folder() / "readme", "x");
    write_file(folder() / ".hidden", "x");
    fs::create_directory(folder() / "zeta");
    fs::create_symlink(folder() / "zeta", folder() / "link-to-folder");
    // The target does not exist, so stat fails and the entry must be missing from the page, as
    // must the pipe made next.
    fs::create_symlink(folder() / "missing", folder() / "broken");
    ::mkfifo((folder() / "pipe").c_str(), 0600);
    auto page = directory_listing_html(folder(), Dotfiles::Hidden);
    ASSERT_TRUE(page) << page.error().to_string();
    EXPECT_EQ(link_texts(*page), (std::vector<std::string>{"../", "B/", "link-to-folder/", "zeta/",
                                                           "a", "Readme", "readme"}));
    auto shown = directory_listing_html(folder(), Dotfiles::Shown);
    ASSERT_TRUE(shown);
    // Index 4 follows "../" and the three folders; "." (0x2e) sorts before "a".
    EXPECT_EQ(link_texts(*shown)[4], ".hidden") << "a dot file sorts like any other name";
    // The link keeps its own path in its URL.
    EXPECT_NE(page->find("/link-to-folder/\""), std::string::npos);
}

TEST_F(ListingTest, ThePageIsSelfContainedAndEscapesWhatItShows) {
    fs::path odd = folder() / "a&b";
    fs::create_directory(odd);
    write_file(odd / "<x> \"q\".html", "x");
    // The byte 0xff never occurs in valid UTF-8. This needs a file system that accepts such names.
    write_file(odd / std::string("bad\xff.txt"), "x");
    auto page = directory_listing_html(odd, Dotfiles::Hidden);
    ASSERT_TRUE(page);
    const std::string title = "Index of " + escape_html(odd.string());
    EXPECT_EQ(page->rfind("<!doctype html><html><head><meta charset=\"utf-8\">\n", 0), 0u);
    EXPECT_NE(page->find("<title>" + title + "</title>"), std::string::npos);
    EXPECT_NE(page->find("<h1>" + title + "</h1>"), std::string::npos);
    EXPECT_NE(page->find("content=\"default-src 'none'; style-src 'unsafe-inline'; base-uri "
                         "'none'; form-action 'none'\""),
              std::string::npos);
    EXPECT_NE(page->find("&lt;x&gt; &quot;q&quot;.html</a>"), std::string::npos);
    EXPECT_NE(page->find("bad\xef\xbf\xbd.txt</a>"), std::string::npos)
        << "invalid UTF-8 shows U+FFFD";
    EXPECT_EQ(page->find("<script"), std::string::npos);
    // The explicit length 6 keeps the NUL in the input, and the single quotation mark must come
    // through unchanged.
    EXPECT_EQ(escape_html(std::string("&<>\"'\0", 6)), std::string("&amp;&lt;&gt;&quot;'&#xfffd;"));
}

TEST_F(ListingTest, TheRootHasNoParentAndTheEntryLimitIsExact) {
    auto root = directory_listing_html("/", Dotfiles::Hidden);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->find(">../</a>"), std::string::npos);
    // A folder just under the root leads up to the root's own address.
    const fs::path below_root = folder().root_path() / *std::next(folder().begin());
    auto top = directory_listing_html(below_root, Dotfiles::Hidden);
    ASSERT_TRUE(top) << top.error().to_string();
    EXPECT_NE(top->find("<a href=\"file:///\">../</a>"), std::string::npos);

    fs::path many = folder() / "many";
    fs::create_directory(many);
    for (size_t i = 0; i < kListingLimit; ++i)
        write_file(many / std::to_string(i), "x");
    write_file(many / ".skipped", "x");  // left out by the dot-file rule, so not counted
    auto full = directory_listing_html(many, Dotfiles::Hidden);
    ASSERT_TRUE(full) << full.error().to_string();
    // 10000 entries and the "../" link make 10001 link texts.
    EXPECT_EQ(link_texts(*full).size(), kListingLimit + 1) << "every entry and the parent";
    write_file(many / "one-more", "x");
    auto over = directory_listing_html(many, Dotfiles::Hidden);
    ASSERT_FALSE(over);
    // The file added last is the 10001st accepted entry, which turns the whole page into an error
    // instead of a shortened list.
    EXPECT_EQ(over.error().root_message(), texts::kTooManyEntries);
}

TEST_F(ListingTest, AFolderThatCannotBeReadSaysSo) {
    // The folder is never created, so opendir fails and the message names only the last part of
    // the path.
    auto missing = directory_listing_html(folder() / "nope", Dotfiles::Hidden);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().root_message(), "nope not found");
}

}  // namespace
}  // namespace zephrin::web_browser::navigation
