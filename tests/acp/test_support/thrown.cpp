#include "thrown.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <exception>
#include <mutex>
#include <typeinfo>

// std::exception's type_info, from the C++ runtime: the program is built without run-time type
// information, so typeid cannot name it.
extern const std::type_info exception_type_info __asm__("_ZTISt9exception");

namespace zephrin::agent::testing {
namespace {

std::mutex& thrown_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string>& thrown() {
    static std::vector<std::string> list;
    return list;
}

void record(void* object, std::type_info* type) {
    std::string text = type->name();
    void* adjusted = object;
    // The message of anything derived from std::exception, found as a handler would find it.
    if (exception_type_info.__do_catch(type, &adjusted, 1))
        text += std::string(": ") + static_cast<std::exception*>(adjusted)->what();
    std::lock_guard lock(thrown_mutex());
    thrown().push_back(std::move(text));
}

}  // namespace

std::size_t thrown_count() {
    std::lock_guard lock(thrown_mutex());
    return thrown().size();
}

std::vector<std::string> thrown_since(std::size_t mark) {
    std::lock_guard lock(thrown_mutex());
    const auto& list = thrown();
    return {list.begin() + static_cast<std::ptrdiff_t>(std::min(mark, list.size())), list.end()};
}

}  // namespace zephrin::agent::testing

// Every throw of this program comes here first (the program's own definition wins over the C++
// runtime's), is recorded, and goes on to the runtime's.
namespace __cxxabiv1 {
extern "C" {
void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
    using Throw = void (*)(void*, std::type_info*, void (*)(void*));
    static const auto next = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
    zephrin::agent::testing::record(object, type);
    next(object, type, destroy);
    __builtin_unreachable();
}
}
}  // namespace __cxxabiv1
