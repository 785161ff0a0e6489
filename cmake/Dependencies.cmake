# Every third-party library, found once here so that modules only name targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(LibArchive REQUIRED)
find_package(libzip REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(tomlplusplus REQUIRED)
find_package(date REQUIRED)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Svg DBus Concurrent Multimedia Test)
# Qt's test library defines this checkout's folders for QFINDTESTDATA, which no test uses; in every
# test file's compile command they would keep a checkout at another path from sharing ccache hits.
get_target_property(zephrin_qt_test_defines Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
list(FILTER zephrin_qt_test_defines EXCLUDE REGEX "^QT_TESTCASE_")
set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${zephrin_qt_test_defines}")
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(CMARK REQUIRED IMPORTED_TARGET libcmark-gfm)
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
# Focusing another process's window that a native view adopted (X11).
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng16)
# Moving files to the freedesktop Trash (g_file_trash); kept out of headers. Only the declarations
# and GLib: base/gio_on_demand loads GIO when it is first needed.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
# Only the declarations: base/digest loads the libraries when a digest is first needed.
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
if(ZEPHRIN_BUILD_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()
if(ZEPHRIN_BUILD_BENCH)
    find_package(benchmark REQUIRED)
endif()
# Standalone Asio is header-only; these keep it from looking for Boost.
add_library(zephrin_asio INTERFACE)
# Asio decides how to allocate coroutine frames from a libstdc++ macro that only exists once some
# standard header was included, so files that include Asio first would pick another allocator than
# the rest (memory from aligned_alloc released by operator delete). Say it once for every file.
# The program is built without run-time type information, which Asio does not detect by itself.
target_compile_definitions(zephrin_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
    ASIO_HAS_STD_ALIGNED_ALLOC=1 ASIO_NO_TYPEID)
target_link_libraries(zephrin_asio INTERFACE Threads::Threads)

if(NOT EXISTS ${ZEPHRIN_NPM_DIR}/tree-sitter-0.25.1/.verified)
    message(FATAL_ERROR "Pinned npm packages are missing from ${ZEPHRIN_NPM_DIR}: run tools/bootstrap first")
endif()
