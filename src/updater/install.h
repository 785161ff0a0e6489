#pragma once

// Installing a verified release in place of the running executable, and starting the new build
// once this process has ended. Blocking; the install runs on the background executor.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "updater/release.h"

namespace zephrin::updater {

// Hands each downloaded chunk to `sink`; a failing sink stops the download with its error.
using ChunkSink = std::function<Result<void>(std::string_view chunk)>;
using Download = std::function<Result<void>(const std::string& url, const ChunkSink& sink)>;

// One HTTPS GET (plain HTTP only for a loopback host): connected within 20 s, the body streamed
// in chunks; a failure status is an error. `ca_file`, when not empty, is the only certificate
// authority file trusted; empty: the system's.
Result<void> http_download(const std::string& url, const ChunkSink& sink,
                           const std::string& ca_file = {});

// The running executable as the system reports it.
Result<std::filesystem::path> current_executable();

// Whether the install folder of `executable` lets an update replace it.
bool install_folder_writable(const std::filesystem::path& executable);

struct InstallRequest {
    Release release;
    std::filesystem::path executable;  // replaced in place
    std::string public_key;            // raw Ed25519 key of the release signature
    Download download;
    // Progress from 0 to 1, in steps of at least 0.005; never blocks.
    std::function<void(float)> progress;
};

// Downloads the release archive and its detached signature (the archive's address followed by
// ".sig") into a temporary folder beside the executable, checks size, digest and signature,
// unpacks it there, checks the build's version file, and swaps the new executable with the
// running one in one atomic exchange. The temporary folder goes whatever the outcome; on any
// failure the running install is as it was.
Result<void> install_release(const InstallRequest& request);

// Starts the waiter that runs `executable` once this process has ended: it holds the reading end
// of a pipe whose writing end only this process has, and the pipe's end is its signal (a
// recycled process id cannot fool it). Returns the writing end, which the caller keeps open
// until it exits.
Result<int> start_relaunch_waiter(const std::filesystem::path& executable);

}  // namespace zephrin::updater
