#pragma once

// `parse_address`: what a typed or handed-over text becomes for a page to load: a web URL, a
// local file URL, a local folder URL with the folder's listing page, or a web search. Only HTTP
// and HTTPS addresses and local files and folders ever reach the web view; its own checks are a
// second line behind these. Blocking (it reads the disk): run it on the background executor.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zephrin::web_browser::navigation {

// The longest address, in bytes, a page takes or saves.
inline constexpr size_t kAddressLimit = 8192;

struct ResolvedAddress {
    // The absolute URL to load, serialised.
    std::string url;
    // The listing page of a local folder.
    std::optional<std::string> listing;
    friend bool operator==(const ResolvedAddress&, const ResolvedAddress&) = default;
};

enum class Dotfiles { Hidden, Shown };

// The fixed search address; the query goes into its parameter `q`.
inline constexpr std::string_view kSearchAddress = "https://duckduckgo.com/";

// Fails with one of the address rules' texts (texts.h), or a file error text.
Result<ResolvedAddress> parse_address(std::string_view text, Dotfiles dotfiles);

// The text with Unicode white space trimmed off both ends.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace zephrin::web_browser::navigation
