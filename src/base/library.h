// Shared libraries opened on first use instead of when the program starts:
// a library that brings many others with it costs every run its loading,
// also the many runs that never need it.
#pragma once

#include <initializer_list>

namespace quoll {

// The first of `names` that can be opened (with its own symbols kept to
// itself), or nullptr when none can.
void* OpenLibrary(std::initializer_list<const char*> names);

// The address of `name` in `lib`, or nullptr.
void* FindSymbol(void* lib, const char* name);

// Points `f` at the function `name` of `lib`; false when it is missing.
template <class F>
bool Bind(void* lib, const char* name, F& f) {
  f = reinterpret_cast<F>(FindSymbol(lib, name));
  return f != nullptr;
}

}  // namespace quoll
