/*
 * Checks decoding and the two path readers against tables of inputs and expected results. The
 * calls work on strings and paths alone, so none of the named files has to exist.
 */
#include "markdown_preview/urls.h"

#include <gtest/gtest.h>

namespace zephrin::markdown_preview {
namespace {

TEST(PercentDecoded, DecodesOnlyAPercentWithTwoHexadecimalDigits) {
    const std::pair<const char*, const char*> cases[] = {
        {"a%20b", "a b"},   {"%e2%9C%93", "\xE2\x9C\x93"},  // either case of digit
        {"100%", "100%"},                                   // nothing after it
        {"%4", "%4"},                                       // one digit only
        {"%zz%41", "%zzA"},                                 // not hexadecimal, then a pair that is
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(percent_decoded(in), out) << in;
}

TEST(ReferencePath, IsAgainstTheFolderUnlessAbsoluteAndStopsAtTheQueryOrFragment) {
    const std::filesystem::path folder = "/docs/notes";
    // The second case joins to "/docs/notes/../art/My pic.png" before normalising takes out
    // "notes/..". The last two are empty once cut at "?" or "#", which gives no path.
    const std::pair<const char*, std::optional<std::filesystem::path>> cases[] = {
        {"pic.png", "/docs/notes/pic.png"}, {"../art/My%20pic.png?v=2", "/docs/art/My pic.png"},
        {"/etc/./hosts#top", "/etc/hosts"}, {"?query-only", std::nullopt},
        {"#heading", std::nullopt},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(reference_path(in, folder), out) << in;
}

TEST(FileUrlPath, NamesOnlyThisMachinesFiles) {
    // "file:/tmp/y?q" has no "//", so the host check is skipped; "file:relative" skips it too and
    // is refused for lacking a leading "/".
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"file:///home/u/a%20b.md", "/home/u/a b.md"},
        {"file://localhost/tmp/x#line", "/tmp/x"},
        {"file:/tmp/y?q", "/tmp/y"},
        {"file://server/share/z", std::nullopt},  // another host
        {"file://localhost", std::nullopt},       // no path at all
        {"file:relative", std::nullopt},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(file_url_path(in), out) << in;
}

}  // namespace
}  // namespace zephrin::markdown_preview
