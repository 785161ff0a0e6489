/*
 * Shortens a path by trying the home folder first and the temporary folder second, so a home that
 * itself lies under the temporary folder still gives "~". The matching base is stripped by
 * component, and the text that remains is made valid UTF-8 before it is returned.
 */
#include "chat/composer/display_path.h"

#include <cstdlib>
#include <optional>

#include "base/utf8.h"

namespace zephrin::chat::composer {
namespace {

namespace fs = std::filesystem;

std::string to_utf8(std::string_view bytes) {
    if (utf8::is_valid(bytes))
        return std::string(bytes);
    std::string out;
    // The loop has no increment of its own: decode moves `i` past what it read.
    for (std::size_t i = 0; i < bytes.size();)
        utf8::append(out, utf8::decode(bytes, i));
    return out;
}

// The rest of `path` below `base` when it lies under it (empty when equal); none otherwise.
std::optional<fs::path> below(const fs::path& path, const fs::path& base) {
    if (!path.is_absolute() || !base.is_absolute())
        return std::nullopt;
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b) {
        if (b->empty())
            continue;  // a trailing separator
        while (p != path.end() && p->empty())
            ++p;
        // With base "/home/ada", "/home/adam/src" fails here because "adam" differs from "ada",
        // though the strings share a prefix.
        if (p == path.end() || *p != *b)
            return std::nullopt;
        ++p;
    }
    fs::path rest;
    for (; p != path.end(); ++p) {
        if (!p->empty())
            rest /= *p;
    }
    return rest;
}

}  // namespace

std::string display_path(const fs::path& path) {
    if (const char* home = std::getenv("HOME"); home && *home) {
        if (auto rest = below(path, home))
            return rest->empty() ? "~" : "~/" + to_utf8(rest->string());
    }
    if (auto rest = below(path, "/private/tmp"))
        return rest->empty() ? "/tmp" : "/tmp/" + to_utf8(rest->string());
    return to_utf8(path.string());
}

}  // namespace zephrin::chat::composer
