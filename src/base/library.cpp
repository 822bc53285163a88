/*
 * Tries the candidate library names in order and looks up symbols, passing a null handle straight
 * through.
 */
#include "base/library.h"

#include <dlfcn.h>

namespace quoll {

void* OpenLibrary(std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return lib;
  return nullptr;
}

void* FindSymbol(void* lib, const char* name) { return lib ? dlsym(lib, name) : nullptr; }

}  // namespace quoll
