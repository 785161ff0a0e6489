#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/testing/mapped.h"

// The stand-ins' C names, declared here without GIO's headers (pointers to its types as void*).
extern "C" {
void* g_file_new_for_path(const char* path);
char* g_file_get_uri(void* file);
void g_object_unref(void* object);
void g_free(void* memory);
}

namespace {

using zephrin::testing::maps_library;

// GIO (and GObject, which it brings) is mapped by the first call, not at the start; what the
// call makes is the library's own.
TEST(GioOnDemand, TheLibraryComesWithTheFirstCallAndAnswersAsItself) {
    if (!maps_library("libgio-2.0")) {
        EXPECT_FALSE(maps_library("libgobject-2.0"));
    }
    void* file = g_file_new_for_path("/tmp/a b");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(maps_library("libgio-2.0"));
    char* uri = g_file_get_uri(file);
    ASSERT_NE(uri, nullptr);
    EXPECT_STREQ(uri, "file:///tmp/a%20b");
    g_free(uri);
    g_object_unref(file);
    // Nothing made, nothing released.
    g_object_unref(nullptr);
}

}  // namespace
