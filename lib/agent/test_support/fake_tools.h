#pragma once

// Stand-in programs for tests: a shell-script `npm` that installs a package folder into
// --prefix without any network, and helpers to write executable scripts.

#include <filesystem>
#include <string>

namespace zephrin::agent::testing {

// Writes `text` to `path` with mode 0755.
void write_script(const std::filesystem::path& path, const std::string& text);

// Writes an `npm` into `folder`. `install` creates <prefix>/node_modules/<name>/package.json with
// the text in $FAKE_NPM_PACKAGE_JSON (default {"bin":"bin/run.js"}) and a .bin link, and appends
// each call's arguments to $FAKE_NPM_LOG when set. $FAKE_NPM_FAIL makes it print its value to
// standard error and exit 1; $FAKE_NPM_EMPTY makes it succeed without creating anything. `view`
// prints $FAKE_NPM_LATEST.
void write_fake_npm(const std::filesystem::path& folder);

}  // namespace zephrin::agent::testing
