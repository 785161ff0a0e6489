#pragma once

// Stand-in programs for tests: a shell-script `npm` that installs a package folder into
// --prefix without any network, and helpers to write executable scripts.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace zephrin::agent::testing {

// Writes `text` to `path` with mode 0755.
void write_script(const std::filesystem::path& path, const std::string& text);

// Writes an `npm` into `folder`. `install` creates <prefix>/node_modules/<name>/package.json with
// the text in $FAKE_NPM_PACKAGE_JSON (default {"bin":"bin/run.js"}) and a .bin link, and appends
// each call's arguments to $FAKE_NPM_LOG when set. $FAKE_NPM_FAIL makes it print its value to
// standard error and exit 1; $FAKE_NPM_EMPTY makes it succeed without creating anything. `view`
// prints $FAKE_NPM_LATEST, and `view <spec> engines` prints $FAKE_NPM_ENGINES. The package's
// bin/run.js holds $FAKE_NPM_PROGRAM when set. With $FAKE_NPM_HOLD naming a FIFO, `install` writes
// its process id there and then runs until it is killed. `config get` prints $FAKE_NPM_GLOBALCONFIG
// (escapes expanded), or fails when it is unset; it is not logged. Other commands write their PATH
// to $FAKE_NPM_PATH_LOG when set.
void write_fake_npm(const std::filesystem::path& folder);

// A stand-in adapter for node: answers the protocol's `initialize` and nothing else, and ends with
// its input.
inline constexpr const char* kAnsweringAdapter = R"JS(
const lines = require("node:readline").createInterface({ input: process.stdin });
lines.on("line", (line) => {
  const message = JSON.parse(line);
  if (message.method === "initialize")
    process.stdout.write(JSON.stringify({ jsonrpc: "2.0", id: message.id, result: { protocolVersion: 1 } }) + "\n");
});
)JS";

// Blocks until a program opens `fifo`, and returns the process id it wrote there (-1 on failure).
pid_t read_announced_pid(const std::filesystem::path& fifo);

}  // namespace zephrin::agent::testing
