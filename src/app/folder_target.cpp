/*
 * Turns typed text into a canonical path, or into an error worded for the user.
 * resolve_path_input() expands "~", joins relative text to the base and asks the file system for
 * the real path. The two folder functions build on it, pass its errors on unchanged and then
 * refuse anything that is not a directory.
 */
#include "app/folder_target.h"

#include <cerrno>
#include <string>

#include "app/texts.h"
#include "common/texts.h"
#include "common/visible_name.h"

namespace zephrin::app {

namespace fs = std::filesystem;

std::string open_error_text(const fs::path& path, std::error_code error) {
    std::string name = path.filename().string();
    // "/" and "/a/b/" have an empty last component, so the whole path is named instead.
    if (name.empty() || name == "." || name == "..")
        name = path.string();
    // Shown in a one-line message that a line break or an override in the name would break.
    name = common::visible_name(name);
    // The value is compared with errno constants without looking at the error's category.
    const int code = error.value();
    if (code == EACCES || code == EPERM)
        return "No access to " + name;
    std::string text = "Can't open " + name;
    if (code == ENOENT || code == ENOTDIR)
        return text + ": folder not found";
    if (code == ENOSPC)
        return text + ": disk is full";
    if (code == EROFS)
        return text + ": disk is read-only";
    return text;
}

Result<fs::path> resolve_path_input(std::string_view text, const fs::path& base,
                                    const std::optional<fs::path>& home) {
    if (text.empty())
        return Error(text::kEnterPath);
    std::string joined(text);
    if (text == "~" || text.starts_with("~/")) {
        // A missing home matters only for text that uses "~"; other text resolves without one.
        if (!home || home->empty())
            return Error(common::text::kHomeUnavailable);
        joined = home->string();
        // "~" and "~/" both mean the home folder itself. With home "/home/u", "~/code" becomes
        // "/home/u/code".
        if (text.size() > 2) {
            if (!joined.ends_with('/'))
                joined += '/';
            joined += text.substr(2);
        }
    }
    // With base "/work", "app" becomes "/work/app". With an empty base the text stays relative,
    // and canonical() reads it against the process's current directory.
    if (!joined.starts_with('/')) {
        std::string b = base.string();
        joined = b.empty() || b.ends_with('/') ? b + joined : b + "/" + joined;
    }
    std::error_code ec;
    // Resolves symlinks and dot parts and fails if the path does not exist; with `ec` that failure
    // is returned, not thrown.
    fs::path canonical = fs::canonical(joined, ec);
    if (ec)
        return Error(open_error_text(joined, ec));
    return canonical;
}

Result<fs::path> require_directory(std::string_view text, const fs::path& base,
                                   const std::optional<fs::path>& home) {
    auto path = resolve_path_input(text, base, home);
    if (!path)
        return path;
    std::error_code ec;
    // A failed status query also yields false, so it gets the same message as a file.
    if (!fs::is_directory(*path, ec))
        return Error(text::kNotADirectory);
    return path;
}

Result<FolderTarget> resolve_folder_target(std::string_view text, const fs::path& base,
                                           bool file_browser, const std::optional<fs::path>& home) {
    auto path = resolve_path_input(text, base, home);
    if (!path)
        return path.error();
    std::error_code ec;
    bool folder = fs::is_directory(*path, ec);
    if (!folder)
        return Error(text::kNotADirectory);
    return FolderTarget{*path, file_browser};
}

}  // namespace zephrin::app
