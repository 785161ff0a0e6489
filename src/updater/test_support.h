#pragma once

// What the updater's tests share.

#include <openssl/sha.h>

#include <string>
#include <string_view>

namespace zephrin::updater::testing {

// The digest as a release announces it: 64 lowercase hexadecimal digits.
inline std::string sha256_hex(std::string_view bytes) {
    unsigned char out[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
    static const char* kDigits = "0123456789abcdef";
    std::string s;
    for (unsigned char b : out)
        s += {kDigits[b >> 4], kDigits[b & 15]};
    return s;
}

}  // namespace zephrin::updater::testing
