#pragma once

// What a click on a link in agent-written text may do. Only web and mail addresses go to the
// desktop's opener; file links open inside the application; anything else (custom schemes,
// scripts, relative junk) is only offered for copying, so no text can make the view run a
// program or fetch something on its own.

#include <optional>
#include <string>
#include <string_view>

namespace gui {
class App;
}

namespace zephrin::components::text {

enum class LinkAction { OpenWithSystem, OpenInApp, CopyOnly };

// `target` joined onto `base` when there is a base and the join succeeds; else `target`.
std::string resolve_link_target(const std::optional<std::string>& base, std::string_view target);

LinkAction link_action(std::string_view url);

// The local path a "file:" URL names, percent-decoded: none for other schemes, for a host other
// than none or "localhost", and for a path that decodes to a NUL byte.
std::optional<std::string> file_url_path(std::string_view url);

// The scheme of `url`, lower-cased; none when it does not start with one.
std::optional<std::string> url_scheme(std::string_view url);

// The path part of a URL with a scheme and an authority ("https://host/a/b.png?x" gives
// "/a/b.png"), as written; none when `url` does not parse as one.
std::optional<std::string> url_path(std::string_view url);

// Starts the desktop's opener for an http, https or mailto URL, without a shell, and does not
// wait for it. Refuses every other URL. Returns whether the opener was started.
bool open_with_system(std::string_view url);

// Asks the platform to open an http, https or mailto URL; refuses every other URL. Returns whether
// the platform took it.
bool open_link(std::string_view url, gui::App& app);

}  // namespace zephrin::components::text
