// Whole-file reads and atomic whole-file writes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quoll {

// Reads a whole file. A missing or unreadable file is an error.
Result<std::string> ReadFile(const std::filesystem::path& path);

// Creates a directory and its parents; new directories get the given mode.
Status MakeDirs(const std::filesystem::path& dir, unsigned mode = 0700);

// Writes a file whole: the data goes to a temporary file in the same
// directory, is flushed to disk, and then replaces the file in one rename, so
// a crash leaves either the old file or the new one, never a damaged one.
// Missing parent directories are created with dir_mode.
Status WriteFileAtomic(const std::filesystem::path& path, std::string_view data,
                       unsigned mode = 0600, unsigned dir_mode = 0700);

// Removes what interrupted atomic writes left in dir: files named like their
// temporary files (".config.json.a1B2c3") that have not changed for a
// minute, so a write still going on in another process is left alone.
void RemoveStaleTemporaries(const std::filesystem::path& dir);

// A state file of the program, read leniently: T::Decode of its text (a
// default T when the file is missing), with T::File set to where it lives so
// that it can be saved back.
template <class T>
T LoadState(const std::filesystem::path& file) {
  auto text = ReadFile(file);
  T state = text ? T::Decode(*text) : T();
  state.File = file;
  return state;
}

}  // namespace quoll
