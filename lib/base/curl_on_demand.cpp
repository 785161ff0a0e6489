// libcurl is loaded the first time one of its functions is called, not when the process starts:
// with its TLS, Kerberos, LDAP and SSH libraries it is a fifth of everything the loader maps and
// relocates at start-up, while the application only needs it for a download or to parse a link.
// These definitions stand in for the few functions the application calls and forward to the
// library once it is loaded. Without the library, handles are never made, so every caller's
// existing failure path applies.

// The type-checking macros of the header would rename the definitions below.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

#include "base/symbol_binding.h"

namespace {

struct Curl {
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    void (*easy_cleanup)(CURL*);
    const char* (*easy_strerror)(CURLcode);
    void (*free)(void*);
    CURLU* (*url)();
    void (*url_cleanup)(CURLU*);
    CURLUcode (*url_get)(CURLU*, CURLUPart, char**, unsigned int);
    CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
};

// The loaded library, or none when it or one of its functions is missing.
const Curl* curl() {
    return zephrin::open_library<Curl>("libcurl.so.4", [](void* library, Curl& f) {
        return zephrin::bind_symbol(library, "curl_easy_init", f.easy_init) &&
               zephrin::bind_symbol(library, "curl_easy_setopt", f.easy_setopt) &&
               zephrin::bind_symbol(library, "curl_easy_perform", f.easy_perform) &&
               zephrin::bind_symbol(library, "curl_easy_cleanup", f.easy_cleanup) &&
               zephrin::bind_symbol(library, "curl_easy_strerror", f.easy_strerror) &&
               zephrin::bind_symbol(library, "curl_free", f.free) &&
               zephrin::bind_symbol(library, "curl_url", f.url) &&
               zephrin::bind_symbol(library, "curl_url_cleanup", f.url_cleanup) &&
               zephrin::bind_symbol(library, "curl_url_get", f.url_get) &&
               zephrin::bind_symbol(library, "curl_url_set", f.url_set);
    });
}

}  // namespace

extern "C" {

CURL* curl_easy_init() {
    const Curl* c = curl();
    return c ? c->easy_init() : nullptr;
}

// The option's number says what its one argument is, as in libcurl itself.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    const Curl* c = curl();
    if (!c || !handle)
        return CURLE_BAD_FUNCTION_ARGUMENT;
    va_list args;
    va_start(args, option);
    CURLcode rc;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        rc = c->easy_setopt(handle, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_OFF_T)
        rc = c->easy_setopt(handle, option, va_arg(args, void*));
    else if (option < CURLOPTTYPE_BLOB)
        rc = c->easy_setopt(handle, option, va_arg(args, curl_off_t));
    else
        rc = c->easy_setopt(handle, option, va_arg(args, void*));
    va_end(args);
    return rc;
}

CURLcode curl_easy_perform(CURL* handle) {
    const Curl* c = curl();
    return c && handle ? c->easy_perform(handle) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* handle) {
    if (const Curl* c = curl(); c && handle)
        c->easy_cleanup(handle);
}

const char* curl_easy_strerror(CURLcode code) {
    const Curl* c = curl();
    return c ? c->easy_strerror(code) : "libcurl is not available";
}

void curl_free(void* p) {
    // Only the library hands out what is freed here.
    if (const Curl* c = curl(); c && p)
        c->free(p);
}

CURLU* curl_url() {
    const Curl* c = curl();
    return c ? c->url() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
    if (const Curl* c = curl(); c && handle)
        c->url_cleanup(handle);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
    const Curl* c = curl();
    return c && handle ? c->url_get(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    const Curl* c = curl();
    return c && handle ? c->url_set(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

}  // extern "C"
