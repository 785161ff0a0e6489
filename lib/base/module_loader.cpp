#include "base/module_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <string>

namespace zephrin {

OpenedModule open_shipped_module(std::string_view file_name, std::string_view build_path,
                                 const char* symbol) {
    std::string candidates[2];
    char exe[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        std::string path(exe, static_cast<size_t>(n));
        if (auto slash = path.rfind('/'); slash != std::string::npos)
            candidates[0] = path.substr(0, slash + 1) + std::string(file_name);
    }
    candidates[1] = std::string(build_path);
    for (const std::string& path : candidates) {
        if (path.empty())
            continue;
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module)
            continue;
        if (void* found = ::dlsym(module, symbol))
            return {module, found};
        ::dlclose(module);
    }
    return {};
}

}  // namespace zephrin
