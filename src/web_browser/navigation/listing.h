#pragma once

// The listing page of a local folder: a small self-contained HTML page titled "Index of " and the
// folder's path, one link per entry, under a content security policy that forbids scripts,
// remote loads, forms and base changes. Blocking: built on the background executor inside the
// address rules.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "web_browser/navigation/address_rules.h"

namespace zephrin::web_browser::navigation {

// At most this many accepted entries; one more fails the page.
inline constexpr size_t kListingLimit = 10000;

Result<std::string> directory_listing_html(const std::filesystem::path& folder, Dotfiles dotfiles);

// "&", "<", ">", the double quotation mark and NUL replaced, in that order.
std::string escape_html(std::string_view text);

// The text of a failed open of `path` (the system error `error_code`).
std::string file_error_text(std::string_view path, int error_code);
std::string file_error_text_for_path(const std::filesystem::path& path, int error_code);

}  // namespace zephrin::web_browser::navigation
