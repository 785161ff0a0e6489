# Build helpers shared by every module.
#
# zephrin_module(<target> DIR <dir> [PUBLIC_DEPS ...] [PRIVATE_DEPS ...] [EXCLUDE <regex>...]
#                [ALONE <regex>...])
#   A static library from every .cpp under <dir> except tests (*_test.cpp) and benchmarks
#   (*_bench.cpp). Sources are globbed so that modules built side by side never edit a shared
#   list. The include root of a library is its lib/ or src/ parent, so headers read
#   "gui/app/app.h", "agent/...". Files matching an ALONE regex are compiled outside the batches
#   (below).
# zephrin_tests(<target> DIR <dir> DEPS ... [ALONE <regex>...])
#   One GoogleTest executable from every *_test.cpp under <dir>, registered with CTest.

# Precompiled headers: the standard library, JSON and (for tests) GoogleTest/GoogleMock are parsed
# once per target instead of once per file. Timed with the flags of compile_commands.json, a test
# file saves about 2 s of its 5 s (file_tree_test 6.5 s -> 4.0 s, folder_move_test 4.9 s -> 3.2 s,
# modal_layer_test 28.9 s -> 26.5 s), for about 7 s to build each target's header. Putting
# gui/element/div.h and gui/window/window.h in as well made the small files slower than without a
# header at all (a 290 MB header to load), so they stay out. A target with fewer files than this
# does not earn back the cost of its header. The libraries go without: the saving there is small
# (app_window.cpp 28.4 s -> 26.1 s, chat_connection.cpp 21.4 s -> 20.6 s), and at -O2 GCC then
# reports -Warray-bounds and -Wstringop-overflow inside inlined standard library code of files
# that build without a warning otherwise (components/input/actions.cpp, button.cpp).
set(ZEPHRIN_PCH_MIN_SOURCES 6)
set(ZEPHRIN_PCH_STD <algorithm> <array> <chrono> <cstdint> <filesystem> <functional> <map> <memory>
    <optional> <set> <string> <string_view> <unordered_map> <unordered_set> <variant> <vector>)
set(ZEPHRIN_PCH_JSON <nlohmann/json.hpp>)
set(ZEPHRIN_PCH_TEST <gmock/gmock.h> <gtest/gtest.h>)

# zephrin_precompile(<target> <source count> <header>...): the headers precompiled for the C++
# files of <target>, when it has enough of them to pay.
function(zephrin_precompile target count)
    if(count LESS ZEPHRIN_PCH_MIN_SOURCES)
        return()
    endif()
    set(headers)
    foreach(h IN LISTS ARGN)
        list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
    endforeach()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# Batches: each library and test program compiles its files in groups of this many, one compiler
# run per group, so the headers every file includes (the element and window headers, JSON, the
# standard library) are parsed and instantiated once per group instead of once per file. Files in
# a group share one translation unit, so names at file scope (anonymous namespaces included) must
# differ between the files of one folder. The group files include their members by paths relative
# to themselves, so checkouts in different folders still share ccache hits (CMake's own unity
# files name every member by its absolute path). GCC warns that types of one file's anonymous
# namespace sit in another's templates (-Wsubobject-linkage); inside one group that is harmless.
option(ZEPHRIN_BATCH_BUILD "Compile the files of each library and test program in batches" ON)
set(ZEPHRIN_BATCH_SIZE 8)
if(ZEPHRIN_BATCH_BUILD)
    add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
endif()
# Qt's "emit", "signals" and "slots" macros would rewrite our own names (App::emit) in any file
# batched after a Qt one; Qt code says Q_EMIT, Q_SIGNALS and Q_SLOTS.
add_compile_definitions(QT_NO_KEYWORDS)

# zephrin_batches(<out> <target> <source>...): the files to compile for <target> in place of the
# given C++ sources. Files matching a regex of ZEPHRIN_BATCH_ALONE (set by the caller: files given
# compile settings of their own, or scanned by moc) stay alone.
function(zephrin_batches out target)
    if(NOT ZEPHRIN_BATCH_BUILD)
        set(${out} ${ARGN} PARENT_SCOPE)
        return()
    endif()
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/batches)
    set(result)
    set(members)
    set(index 0)
    foreach(src IN LISTS ARGN ITEMS ZEPHRIN_BATCH_END)
        if(NOT src STREQUAL "ZEPHRIN_BATCH_END")
            set(alone OFF)
            foreach(rx IN LISTS ZEPHRIN_BATCH_ALONE)
                if(src MATCHES "${rx}")
                    set(alone ON)
                endif()
            endforeach()
            if(alone OR NOT src MATCHES "\\.cpp$" OR src STREQUAL ZEPHRIN_TEST_ENV_SOURCE)
                list(APPEND result ${src})
                continue()
            endif()
            list(APPEND members ${src})
            list(LENGTH members count)
            if(count LESS ZEPHRIN_BATCH_SIZE)
                continue()
            endif()
        endif()
        list(LENGTH members count)
        if(count EQUAL 1)
            list(APPEND result ${members})
        elseif(count GREATER 1)
            set(text "// Generated by cmake/Zephrin.cmake: one compiler run for these files.\n")
            foreach(m IN LISTS members)
                file(RELATIVE_PATH rel ${dir} ${m})
                string(APPEND text "#include \"${rel}\"\n")
            endforeach()
            set(batch ${dir}/${target}_${index}.cpp)
            file(CONFIGURE OUTPUT ${batch} CONTENT "${text}" @ONLY)
            list(APPEND result ${batch})
            math(EXPR index "${index} + 1")
        endif()
        set(members)
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

function(zephrin_glob out dir pattern)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/${pattern})
    set(${out} ${found} PARENT_SCOPE)
endfunction()

function(zephrin_module target)
    cmake_parse_arguments(ARG "" "DIR;INCLUDE_ROOT" "PUBLIC_DEPS;PRIVATE_DEPS;EXCLUDE;ALONE" ${ARGN})
    zephrin_glob(sources ${ARG_DIR} "*.cpp")
    zephrin_glob(csources ${ARG_DIR} "*.c")
    list(APPEND sources ${csources})
    list(FILTER sources EXCLUDE REGEX "_(test|bench)\\.cpp$")
    list(FILTER sources EXCLUDE REGEX "/test_support/")
    foreach(rx IN LISTS ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${rx}")
    endforeach()
    if(sources)
        set(ZEPHRIN_BATCH_ALONE ${ARG_ALONE})
        zephrin_batches(compiled ${target} ${sources})
        add_library(${target} STATIC ${compiled})
        # A section per function and per object lets the executable's link drop what nothing
        # uses and place the code a launch runs side by side (ZEPHRIN_STARTUP_ORDER).
        target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
        set(scope PUBLIC)
    else()
        add_library(${target} INTERFACE)
        set(scope INTERFACE)
    endif()
    if(ARG_INCLUDE_ROOT)
        target_include_directories(${target} ${scope} ${ARG_INCLUDE_ROOT})
    endif()
    target_link_libraries(${target} ${scope} ${ARG_PUBLIC_DEPS})
    if(sources AND ARG_PRIVATE_DEPS)
        target_link_libraries(${target} PRIVATE ${ARG_PRIVATE_DEPS})
    elseif(ARG_PRIVATE_DEPS)
        target_link_libraries(${target} INTERFACE ${ARG_PRIVATE_DEPS})
    endif()
endfunction()

# Environment every test runs in: Qt's offscreen platform, a private runtime folder, where the
# sources, the pinned packages and the HTTPS helper are. Set by a static initializer in each test
# program (cmake/test_env.cpp), so a test binary run by hand behaves as under CTest; variables
# already set in the environment win.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-runtime)
file(CHMOD ${CMAKE_BINARY_DIR}/test-runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
# Kept for harnesses that set test properties themselves.
set(ZEPHRIN_TEST_ENV QT_QPA_PLATFORM=offscreen)
set(ZEPHRIN_TEST_ENV_SOURCE ${CMAKE_CURRENT_LIST_DIR}/test_env.cpp)
set(ZEPHRIN_TEST_ENV_DEFINES
    ZEPHRIN_TEST_RUNTIME_DIR="${CMAKE_BINARY_DIR}/test-runtime"
    ZEPHRIN_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZEPHRIN_TEST_NPM_DIR="${ZEPHRIN_NPM_DIR}"
    ZEPHRIN_TEST_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared"
    ZEPHRIN_TEST_FETCH_HELPER="${CMAKE_BINARY_DIR}/src/zephrin-fetch")

function(zephrin_tests target)
    cmake_parse_arguments(ARG "" "DIR;TIMEOUT" "DEPS;EXTRA_SOURCES;ALONE" ${ARGN})
    if(NOT ZEPHRIN_BUILD_TESTS)
        return()
    endif()
    zephrin_glob(tests ${ARG_DIR} "*_test.cpp")
    # Helpers that only tests use sit in test_support/ folders anywhere under the module.
    zephrin_glob(support ${ARG_DIR} "*.cpp")
    list(FILTER support INCLUDE REGEX "/test_support/[^/]+\\.cpp$")
    if(NOT tests)
        return()
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set(all_sources ${tests} ${support} ${ARG_EXTRA_SOURCES} ${ZEPHRIN_TEST_ENV_SOURCE})
    list(REMOVE_DUPLICATES all_sources)
    set(ZEPHRIN_BATCH_ALONE ${ARG_ALONE})
    zephrin_batches(compiled ${target} ${all_sources})
    add_executable(${target} ${compiled})
    # The test programs are about half of a cold build, and optimising them buys nothing: the
    # code under test keeps its optimised build in the libraries. Without it, a cold build on a
    # two-core machine stays well inside the time a CI run has.
    if(CMAKE_BUILD_TYPE MATCHES "^Rel")
        target_compile_options(${target} PRIVATE -O0)
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
    list(LENGTH all_sources source_count)
    zephrin_precompile(${target} ${source_count} ${ZEPHRIN_PCH_STD} ${ZEPHRIN_PCH_JSON} ${ZEPHRIN_PCH_TEST})
    set_source_files_properties(${ZEPHRIN_TEST_ENV_SOURCE} TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_DEFINITIONS "${ZEPHRIN_TEST_ENV_DEFINES}")
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# zephrin_test_paths(<target> NAME VALUE [NAME VALUE ...]): paths one test or benchmark program
# needs (a helper program, a script, a fixture folder), handed to it at run time as environment
# variables by a small generated file of its own; variables already set in the environment win.
# Kept out of compile definitions, such per-checkout paths would make every file of the program
# compile again in a checkout at another path, ccache or not.
function(zephrin_test_paths target)
    set(lines "")
    set(pairs ${ARGN})
    while(pairs)
        list(POP_FRONT pairs name value)
        string(APPEND lines "        ::setenv(\"${name}\", R\"(${value})\", 0);\n")
    endwhile()
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths.cpp)
    file(GENERATE OUTPUT ${file} CONTENT "// Generated: where this program's helpers are in this build.
#include <cstdlib>
namespace {
struct Paths {
    Paths() {
${lines}    }
};
const Paths paths;
}  // namespace
")
    target_sources(${target} PRIVATE ${file})
endfunction()

# zephrin_bench(<name> SOURCES ... DEPS ...): a Google Benchmark program, built, never run by CTest.
function(zephrin_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    if(NOT ZEPHRIN_BUILD_BENCH)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark_main)
endfunction()

# Places the protocol SDK and its schema library in <dir>/node_modules, for node scripts run from
# <dir> that play an agent. The SDK is an ES module, so it must sit beside the script.
function(zephrin_acp_sdk_modules dir)
    set(sdk ${ZEPHRIN_NPM_DIR}/agentclientprotocol-sdk-2.12.1)
    set(zod ${ZEPHRIN_NPM_DIR}/zod-4.6.7)
    if(NOT EXISTS ${sdk}/.verified OR NOT EXISTS ${zod}/.verified)
        message(FATAL_ERROR "The protocol SDK is missing from ${ZEPHRIN_NPM_DIR}: run tools/bootstrap first")
    endif()
    set(modules ${dir}/node_modules)
    if(NOT EXISTS ${modules}/@agentclientprotocol/sdk/package.json)
        file(COPY ${sdk}/ DESTINATION ${modules}/@agentclientprotocol/sdk)
    endif()
    if(NOT EXISTS ${modules}/zod/package.json)
        file(COPY ${zod}/ DESTINATION ${modules}/zod)
    endif()
endfunction()

# Warnings are errors in our own code, so a warning is mended the day it appears instead of
# joining a log nobody reads. Third-party code keeps its warnings as warnings: its headers come
# in as system headers (Debian's from /usr/include, tree-sitter's marked SYSTEM, Qt's and the
# other packages' through imported targets), and a target built only from sources under
# third_party/ (the tree-sitter runtime and grammars) is left out. Every other target is ours:
# the libraries, the application, the tests, the benchmarks, the fuzz programs. A compiler newer
# than the one we build with may bring warnings of its own; -DZEPHRIN_WERROR=OFF builds anyway.
option(ZEPHRIN_WERROR "Treat warnings in our own code as errors" ON)

# Whether <target> compiles a source of our own, that is one outside the third-party folders.
function(zephrin_is_own_target out target)
    set(${out} OFF PARENT_SCOPE)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    if(NOT sources)
        return()
    endif()
    foreach(src IN LISTS sources)
        # A generated source (a generator expression) is written by our own build.
        if(NOT src MATCHES "^\\$<")
            cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE src)
            set(third_party OFF)
            foreach(dir IN ITEMS ${CMAKE_SOURCE_DIR}/third_party ${ZEPHRIN_NPM_DIR})
                cmake_path(IS_PREFIX dir "${src}" NORMALIZE inside)
                if(inside)
                    set(third_party ON)
                endif()
            endforeach()
            if(third_party)
                continue()
            endif()
        endif()
        set(${out} ON PARENT_SCOPE)
        return()
    endforeach()
endfunction()

# Adds -Werror to every target of our own in <dir> and the folders below it. Run once at the end
# of the top folder (cmake_language(DEFER) below), when every target exists.
function(zephrin_werror_own_targets dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        zephrin_is_own_target(own ${target})
        if(own)
            target_compile_options(${target} PRIVATE -Werror)
        endif()
    endforeach()
    get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(folder IN LISTS folders)
        zephrin_werror_own_targets(${folder})
    endforeach()
endfunction()
if(ZEPHRIN_WERROR)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zephrin_werror_own_targets
                   ${CMAKE_SOURCE_DIR})
endif()
