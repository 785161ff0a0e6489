#pragma once

// The local files a document's references name, read the same way for a link that is followed
// and for an image that is shown: a reference without a scheme is a path (relative to the
// document's folder unless it starts with "/"), and a "file:" URL names a file on this machine
// only. Both are percent-decoded; what follows "?" or "#" is not part of the path.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zephrin::markdown_preview {

// "%" and two hexadecimal digits as the byte they give; a "%" without them stays as it is.
std::string percent_decoded(std::string_view s);

// The path of a reference without a scheme, against `folder`, lexically normal; none for an
// empty one.
std::optional<std::filesystem::path> reference_path(std::string_view reference,
                                                    const std::filesystem::path& folder);

// The decoded path of `url`, whose scheme is "file": "file:///p", "file://localhost/p" or
// "file:/p"; none for another host or a path that is not absolute.
std::optional<std::string> file_url_path(std::string_view url);

}  // namespace zephrin::markdown_preview
