// The short numbers [n] of the posts on screen, kept in refs.json so that a
// later run can use them, and the reading of what the user typed for a post.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.h"

namespace quoll::app {

struct Refs {
  int64_t Next = 1;                  // the number the next new post gets
  std::map<int64_t, int64_t> Posts;  // number → post id
  std::filesystem::path File;        // where Save writes; empty: nowhere

  // Forgets every number; the next post gets 1.
  void Reset();
  // The number of a post: the one it already has, else the next free one.
  int64_t Ref(int64_t id);
  // Takes back the numbers from `next` on, and gives `next` again: for a
  // card that was numbered but then not printed.
  void Rewind(int64_t next);
  // The post id named by what the user typed: a number of the list on
  // screen, an id (after "#" or "p", or from 1000 up when the list has no
  // such number), or a post's web address.
  Result<int64_t> Resolve(std::string_view text) const;
  // Writes File whole; failures are ignored.
  void Save() const;

  // The compact JSON of refs.json, and its lenient reading (anything
  // missing or malformed gives an empty numbering from 1).
  std::string Encode() const;
  static Refs Decode(std::string_view json);

 private:
  std::unordered_map<int64_t, int64_t> byID;  // post id → number
};

// Reads refs.json of the data directory; never fails.
Refs LoadRefs(const std::filesystem::path& dir);

}  // namespace quoll::app
