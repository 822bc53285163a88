// The media archive: every local file the user publishes is also kept on this
// device, sealed with a secret key that never leaves the machine, so that the
// media stay readable after they expire on the server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace quoll::archive {

// One archived file of a post.
struct File {
  std::string Name;  // base name of the local file
  int64_t Size = 0;  // plaintext size in bytes
  std::string Box;   // name of the sealed file in the post's directory
};

// The index of one archived post.
struct Entry {
  int64_t Post = 0;
  std::string Text;
  int64_t Created = 0;  // archiving time, Unix seconds
  std::vector<File> Files;
};

// The archive key (32 bytes) in "archive.key" of the data directory `dir`.
// A missing key is made and written; an existing key that cannot be read or is
// not 32 bytes long is an error and the file is left alone, because a new key
// would make every file sealed under the old one unreadable.
Result<std::string> Key(const std::filesystem::path& dir);

// Archives the local files of one published post of the server `host`: one
// sealed box per file, then the index. Without paths there is nothing to do.
Status Save(const std::filesystem::path& dir, const std::string& host, int64_t post,
            const std::string& text, const std::vector<std::string>& paths);

// The archived posts of the server `host`, newest first. Posts whose index is
// missing or unreadable are left out.
std::vector<Entry> List(const std::filesystem::path& dir, const std::string& host);

// What Export did: the number of files written, and the error that stopped it.
struct Exported {
  int Count = 0;
  Status Err;
};

// Writes every archived file of the server `host` in plain form into `folder`,
// named "<post id>-<file name>".
Exported Export(const std::filesystem::path& dir, const std::string& host,
                const std::filesystem::path& folder);

}  // namespace quoll::archive
