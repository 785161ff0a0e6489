#include "agent/test_support/fake_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/testing/files.h"

namespace zephrin::agent::testing {

void write_script(const std::filesystem::path& path, const std::string& text) {
    zephrin::testing::write_file(path, text);
    ::chmod(path.c_str(), 0755);
}

void write_fake_npm(const std::filesystem::path& folder) {
    write_script(folder / "npm", R"SH(#!/bin/sh
if [ "$1" = "config" ]; then
  if [ -z "${FAKE_NPM_GLOBALCONFIG+set}" ]; then exit 1; fi
  printf '%b' "$FAKE_NPM_GLOBALCONFIG"; exit 0
fi
if [ -n "$FAKE_NPM_LOG" ]; then echo "$*" >> "$FAKE_NPM_LOG"; fi
if [ -n "$FAKE_NPM_PATH_LOG" ]; then echo "$PATH" > "$FAKE_NPM_PATH_LOG"; fi
cmd="$1"; shift
if [ "$cmd" = "view" ]; then
  if [ -z "$FAKE_NPM_LATEST" ]; then echo "npm ERR! 404" >&2; exit 1; fi
  if [ "$2" = "engines" ]; then printf '%s' "$FAKE_NPM_ENGINES"; exit 0; fi
  echo "$FAKE_NPM_LATEST"; exit 0
fi
prefix=""; spec=""
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix="$2"; shift 2;;
    --*) shift;;
    *) spec="$1"; shift;;
  esac
done
if [ -n "$FAKE_NPM_HOLD" ]; then echo $$ > "$FAKE_NPM_HOLD"; exec tail -f /dev/null; fi
if [ -n "$FAKE_NPM_FAIL" ]; then printf '%b' "$FAKE_NPM_FAIL" >&2; exit 1; fi
if [ -n "$FAKE_NPM_EMPTY" ]; then exit 0; fi
rest="${spec#?}"; name="${spec%"@${rest##*@}"}"
case "$rest" in *@*) ;; *) name="$spec";; esac
mkdir -p "$prefix/node_modules/$name/bin" "$prefix/node_modules/.bin"
manifest='{"bin":"bin/run.js"}'
if [ -n "$FAKE_NPM_PACKAGE_JSON" ]; then manifest="$FAKE_NPM_PACKAGE_JSON"; fi
printf '%s' "$manifest" > "$prefix/node_modules/$name/package.json"
if [ -n "$FAKE_NPM_PROGRAM" ]; then printf '%s' "$FAKE_NPM_PROGRAM" > "$prefix/node_modules/$name/bin/run.js"
else echo "console.log('adapter')" > "$prefix/node_modules/$name/bin/run.js"; fi
exit 0
)SH");
}

pid_t read_announced_pid(const std::filesystem::path& fifo) {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::string text;
    char buffer[32];
    // Reads until every writer has closed the FIFO, as the number may arrive in pieces.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return static_cast<pid_t>(std::atoi(text.c_str()));
}

}  // namespace zephrin::agent::testing
