#pragma once

// SHA-256 digests and Ed25519 signature checks through the system's nettle library, loaded the
// first time one is needed: most runs never hash an image or verify an update, so the libraries
// are not mapped at start.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zephrin {

using Sha256Digest = std::array<uint8_t, 32>;

// A digest fed in pieces.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // The digest of everything fed so far; the state starts again empty.
    Sha256Digest finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

Sha256Digest sha256(std::string_view bytes);
// The digest as 64 lower-case hexadecimal digits, as stored records keep it.
std::string to_hex(const Sha256Digest& digest);

// Whether the 64-byte `signature` of `message` verifies against the 32-byte raw `public_key`.
// False for other sizes, and when the library cannot be loaded: nothing unchecked passes.
bool ed25519_verify(std::string_view public_key, std::string_view message,
                    std::string_view signature);

}  // namespace zephrin
