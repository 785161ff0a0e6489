#include <cstdlib>
#include <string_view>

#include "fuzz_entries.h"
#include "web_browser/navigation/address_rules.h"
#include "web_browser/navigation/web_url.h"

namespace zephrin::fuzz {

namespace nav = web_browser::navigation;

void run_web_address(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto resolved = nav::parse_address(text, nav::Dotfiles::Hidden);
    if (!resolved)
        return;
    const std::string& url = resolved->url;
    // What reaches the web view fits its limit, holds no control or space byte, and is a URL of
    // the three schemes that serialises to itself.
    if (url.size() > nav::kAddressLimit)
        std::abort();
    for (unsigned char c : url)
        if (c <= 0x20 || c >= 0x7f)
            std::abort();
    auto parsed = nav::parse_url(url);
    if (!parsed || parsed->serialize() != url)
        std::abort();
    if (parsed->scheme != "http" && parsed->scheme != "https" && parsed->scheme != "file")
        std::abort();
    if (parsed->scheme != "file" && (!parsed->username.empty() || !parsed->password.empty()))
        std::abort();
}

}  // namespace zephrin::fuzz
