/*
 * Turns the text typed for a folder into a canonical directory path, and picks the name a
 * workspace shows. Resolution trims and expands the text first and only then asks the file system,
 * so a missing home is reported before anything on disk is looked at. Naming works on the strings
 * alone.
 */
#include "workbench/workspace_dialog.h"

#include <system_error>

#include "diagnostics/report.h"
#include "workbench/texts.h"

namespace zephrin::workbench {
namespace {

namespace fs = std::filesystem;

std::string trim(std::string_view text) {
    auto blank = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && blank(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && blank(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return std::string(text);
}

// The typed text as a path: "~" expanded, a relative path taken from `base`.
Result<Path> expand(std::string_view typed, const Path& base, const std::optional<Path>& home) {
    std::string text = trim(typed);
    if (text.empty())
        text = "~";
    // Only a bare "~" or a leading "~/" means home; "~x" is an ordinary relative name and is
    // joined to `base`.
    if (text == "~" || text.starts_with("~/")) {
        if (!home || home->empty())
            return Error(texts::kHomeUnavailable);
        return text.size() <= 2 ? *home : *home / text.substr(2);
    }
    Path path(text);
    return path.is_absolute() ? path : base / path;
}

}  // namespace

Result<Path> resolve_directory_path(std::string_view typed, const Path& base,
                                    const std::optional<Path>& home) {
    auto path = expand(typed, base, home);
    if (!path)
        return path.error();
    std::error_code ec;
    // Links and ".." are resolved here, which needs the path to exist: a missing folder fails with
    // the expanded path in its message.
    Path canonical = fs::canonical(*path, ec);
    if (ec)
        return Error(path->string() + ": " + ec.message());
    if (!fs::is_directory(canonical, ec))
        return Error(texts::kNotADirectory);
    return canonical;
}

std::string workspace_name(std::string_view typed, const Path& folder) {
    std::string name = trim(typed);
    if (!name.empty())
        return name;
    Path last = folder.filename();
    // "/" and a path ending in a slash have an empty last component, so the whole path becomes the
    // name.
    if (last.empty() || last == "." || last == "..")
        return diagnostics::utf8_lossy(folder.native());
    return diagnostics::utf8_lossy(last.native());
}

}  // namespace zephrin::workbench
