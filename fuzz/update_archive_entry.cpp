#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz_entries.h"
#include "scratch.h"
#include "updater/release.h"

namespace zephrin::fuzz {

namespace {

namespace fs = std::filesystem;

// True when `p`, taken lexically, stays inside `root`.
bool inside(const fs::path& root, const fs::path& p) {
    auto rel = p.lexically_normal().lexically_relative(root.lexically_normal());
    return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

void run_update_archive(const std::uint8_t* data, std::size_t size) {
    // The staging folder sits alone inside a fence folder: nothing may appear beside it.
    fs::path fence = scratch_dir() / "fence";
    fs::path into = fence / "staging";
    fs::path archive = scratch_dir() / "update.tar";
    std::error_code ec;
    fs::remove_all(fence, ec);
    fs::create_directories(into);
    write_bytes(archive, as_text(data, size));
    (void)updater::unpack_update(archive, into);
    for (const auto& entry : fs::directory_iterator(fence))
        if (entry.path() != into)
            std::abort();
    for (auto it = fs::recursive_directory_iterator(into, fs::directory_options::none, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_symlink())
            continue;
        fs::path target = fs::read_symlink(it->path(), ec);
        if (ec)
            continue;
        fs::path resolved = target.is_absolute() ? target : it->path().parent_path() / target;
        if (!inside(into, resolved))
            std::abort();  // a link that leads out of the staging folder
    }
    fs::remove_all(fence, ec);
}

}  // namespace zephrin::fuzz
