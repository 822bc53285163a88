// libcurl is loaded on the first request instead of when the program starts:
// it brings some thirty libraries with it (TLS, compression, IDN, LDAP,
// Kerberos), and many runs never talk to a server (help, settings, anything
// answered from the data directory). The functions of libcurl that the client
// calls are defined here with libcurl's own names and signatures and forward
// to the library, which is opened with dlopen on first use. If it cannot be
// opened, they fail the way libcurl reports failures, and the client says it
// cannot start a request.
#define CURL_DISABLE_TYPECHECK  // the checking macros would rename the definitions below
#include <curl/curl.h>

#include <cstdarg>

#include "base/library.h"

namespace {

using quoll::Bind;
using quoll::OpenLibrary;

struct Curl {
  bool ok = false;
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLcode (*easy_perform)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  curl_mime* (*mime_init)(CURL*);
  void (*mime_free)(curl_mime*);
  curl_mimepart* (*mime_addpart)(curl_mime*);
  CURLcode (*mime_name)(curl_mimepart*, const char*);
  CURLcode (*mime_filename)(curl_mimepart*, const char*);
  CURLcode (*mime_type)(curl_mimepart*, const char*);
  CURLcode (*mime_data)(curl_mimepart*, const char*, size_t);
  CURLcode (*mime_data_cb)(curl_mimepart*, curl_off_t, curl_read_callback, curl_seek_callback,
                           curl_free_callback, void*);
};

Curl open() {
  Curl c{};
#if defined(__APPLE__)
  void* lib = OpenLibrary({"libcurl.4.dylib", "libcurl.dylib"});
#else
  void* lib = OpenLibrary({"libcurl.so.4", "libcurl.so"});
#endif
  if (!lib) return c;
  c.ok = Bind(lib, "curl_global_init", c.global_init) && Bind(lib, "curl_easy_init", c.easy_init) &&
         Bind(lib, "curl_easy_cleanup", c.easy_cleanup) && Bind(lib, "curl_easy_setopt", c.easy_setopt) &&
         Bind(lib, "curl_easy_getinfo", c.easy_getinfo) && Bind(lib, "curl_easy_perform", c.easy_perform) &&
         Bind(lib, "curl_easy_strerror", c.easy_strerror) && Bind(lib, "curl_slist_append", c.slist_append) &&
         Bind(lib, "curl_slist_free_all", c.slist_free_all) && Bind(lib, "curl_mime_init", c.mime_init) &&
         Bind(lib, "curl_mime_free", c.mime_free) && Bind(lib, "curl_mime_addpart", c.mime_addpart) &&
         Bind(lib, "curl_mime_name", c.mime_name) && Bind(lib, "curl_mime_filename", c.mime_filename) &&
         Bind(lib, "curl_mime_type", c.mime_type) && Bind(lib, "curl_mime_data", c.mime_data) &&
         Bind(lib, "curl_mime_data_cb", c.mime_data_cb);
  return c;
}

const Curl& curl() {
  static const Curl c = open();
  return c;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) { return curl().ok ? curl().global_init(flags) : CURLE_FAILED_INIT; }

CURL* curl_easy_init() { return curl().ok ? curl().easy_init() : nullptr; }

void curl_easy_cleanup(CURL* h) {
  if (h) curl().easy_cleanup(h);
}

// The one argument after the option has the type the option's number range
// says; it is passed on as that type.
CURLcode curl_easy_setopt(CURL* h, CURLoption option, ...) {
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    rc = curl().easy_setopt(h, option, va_arg(ap, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT)
    rc = curl().easy_setopt(h, option, va_arg(ap, void*));
  else if (option < CURLOPTTYPE_OFF_T)
    rc = curl().easy_setopt(h, option, va_arg(ap, void (*)()));
  else if (option < CURLOPTTYPE_BLOB)
    rc = curl().easy_setopt(h, option, va_arg(ap, curl_off_t));
  else
    rc = curl().easy_setopt(h, option, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

// Every CURLINFO takes a pointer to where the answer goes.
CURLcode curl_easy_getinfo(CURL* h, CURLINFO info, ...) {
  va_list ap;
  va_start(ap, info);
  CURLcode rc = curl().easy_getinfo(h, info, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

CURLcode curl_easy_perform(CURL* h) { return curl().easy_perform(h); }

const char* curl_easy_strerror(CURLcode code) {
  return curl().ok ? curl().easy_strerror(code) : "libcurl is not available";
}

curl_slist* curl_slist_append(curl_slist* list, const char* s) {
  return curl().ok ? curl().slist_append(list, s) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (list) curl().slist_free_all(list);
}

curl_mime* curl_mime_init(CURL* h) { return curl().mime_init(h); }

void curl_mime_free(curl_mime* m) {
  if (m) curl().mime_free(m);
}

curl_mimepart* curl_mime_addpart(curl_mime* m) { return curl().mime_addpart(m); }

CURLcode curl_mime_name(curl_mimepart* p, const char* name) { return curl().mime_name(p, name); }

CURLcode curl_mime_filename(curl_mimepart* p, const char* name) { return curl().mime_filename(p, name); }

CURLcode curl_mime_type(curl_mimepart* p, const char* type) { return curl().mime_type(p, type); }

CURLcode curl_mime_data(curl_mimepart* p, const char* data, size_t size) {
  return curl().mime_data(p, data, size);
}

CURLcode curl_mime_data_cb(curl_mimepart* p, curl_off_t size, curl_read_callback read, curl_seek_callback seek,
                           curl_free_callback free, void* arg) {
  return curl().mime_data_cb(p, size, read, seek, free, arg);
}

}  // extern "C"
