#include "base/digest.h"

#include <dlfcn.h>
#include <nettle/eddsa.h>
#include <nettle/sha2.h>

#include "base/panic.h"

namespace zephrin {
namespace {

// The headers give the functions' types; their addresses come from the libraries by name.
template <typename F>
F resolve(void* library, const char* name) {
    return library ? reinterpret_cast<F>(::dlsym(library, name)) : nullptr;
}

struct Hashing {
    decltype(&sha256_init) init;
    decltype(&sha256_update) update;
    decltype(&sha256_digest) digest;
};

// A digest names stored files and checks downloads, so running on without one is no option;
// the library is part of every system the application installs on.
const Hashing& hashing() {
    static const Hashing functions = [] {
        void* library = ::dlopen("libnettle.so.8", RTLD_NOW | RTLD_LOCAL);
        Hashing f{resolve<decltype(&sha256_init)>(library, "nettle_sha256_init"),
                  resolve<decltype(&sha256_update)>(library, "nettle_sha256_update"),
                  resolve<decltype(&sha256_digest)>(library, "nettle_sha256_digest")};
        if (!f.init || !f.update || !f.digest)
            panic("SHA-256 needs libnettle.so.8, which could not be loaded");
        return f;
    }();
    return functions;
}

}  // namespace

struct Sha256::State {
    sha256_ctx context;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    hashing().init(&state_->context);
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    hashing().update(&state_->context, bytes.size(),
                     reinterpret_cast<const uint8_t*>(bytes.data()));
}

Sha256Digest Sha256::finish() {
    Sha256Digest out;
    hashing().digest(&state_->context, out.size(), out.data());
    return out;
}

Sha256Digest sha256(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes);
    return digest.finish();
}

bool ed25519_verify(std::string_view public_key, std::string_view message,
                    std::string_view signature) {
    if (public_key.size() != ED25519_KEY_SIZE || signature.size() != ED25519_SIGNATURE_SIZE)
        return false;
    // The public-key half of the library, with the big-number library under it.
    static const auto verify = resolve<decltype(&ed25519_sha512_verify)>(
        ::dlopen("libhogweed.so.6", RTLD_NOW | RTLD_LOCAL), "nettle_ed25519_sha512_verify");
    return verify && verify(reinterpret_cast<const uint8_t*>(public_key.data()), message.size(),
                            reinterpret_cast<const uint8_t*>(message.data()),
                            reinterpret_cast<const uint8_t*>(signature.data())) == 1;
}

std::string to_hex(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (uint8_t b : digest) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

}  // namespace zephrin
