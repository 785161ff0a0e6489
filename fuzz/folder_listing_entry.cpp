#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_entries.h"
#include "scratch.h"
#include "web_browser/navigation/listing.h"

namespace zephrin::fuzz {

namespace nav = web_browser::navigation;

// The bytes name a file in a scratch folder; its listing page must show the name only escaped.
void run_folder_listing(const std::uint8_t* data, std::size_t size) {
    std::string name(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 200));
    for (char& c : name)
        if (c == '/' || c == '\0')
            c = '_';
    if (name.empty() || name == "." || name == "..")
        return;
    std::filesystem::path folder = scratch_dir() / "listing";
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);
    { std::ofstream(folder / name) << "x"; }
    auto page = nav::directory_listing_html(folder, nav::Dotfiles::Shown);
    if (!page)
        return;
    // Every "<" and double quote of the page belongs to its own markup.
    if (name.find_first_of("<>\"&") != std::string::npos && page->find(name) != std::string::npos)
        std::abort();
    if (page->find("<script") != std::string::npos)
        std::abort();
    std::filesystem::remove_all(folder, ec);
}

}  // namespace zephrin::fuzz
