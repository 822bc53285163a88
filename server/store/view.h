// Records as one viewer sees them, written as JSON text (inside the store
// only). A View lives for one request and remembers the users and media it
// has written, since a page names the same authors again and again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/db.h"

namespace quoll::server::store {

// One entry of a list of posts: the post, and the repost that brought it.
struct Item {
  int64_t post = 0;
  std::optional<int64_t> repost;
};

class View {
 public:
  View(Conn& c, int64_t viewer, int64_t now, const std::string& public_url)
      : c_(c), viewer_(viewer), now_(now), public_url_(public_url) {}

  // Each gives the record's JSON text, or "null" when there is none.
  const std::string& User(int64_t id);
  const std::string& Media(int64_t id);
  // A quoted post is included one level deep; a quote inside it is only
  // marked as `nested`.
  std::string Post(int64_t id, bool with_quote = true);
  // A JSON array of the posts that exist.
  std::string Posts(const std::vector<Item>& items);
  std::string PostIds(const std::vector<int64_t>& ids);

 private:
  void post(std::string& out, int64_t id, bool with_quote, std::optional<int64_t> repost);

  Conn& c_;
  int64_t viewer_;
  int64_t now_;
  const std::string& public_url_;
  std::unordered_map<int64_t, std::string> users_;
  std::unordered_map<int64_t, std::string> media_;
};

}  // namespace quoll::server::store
