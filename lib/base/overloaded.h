#pragma once

// One callable made of several lambdas, for `std::visit`: each alternative goes to the lambda
// that takes it, and an alternative no lambda takes does not build.

namespace zephrin {

template <typename... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

}  // namespace zephrin
