// Records as one viewer sees them (inside the store only). A View lives for
// one request and remembers the users and media it has looked up, since a
// page names the same authors again and again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/db.h"

namespace quoll::server::store {

using json = nlohmann::json;

// One entry of a list of posts: the post, and the repost that brought it.
struct Item {
  int64_t post = 0;
  std::optional<int64_t> repost;
};

class View {
 public:
  View(Conn& c, int64_t viewer, int64_t now, const std::string& public_url)
      : c_(c), viewer_(viewer), now_(now), public_url_(public_url) {}

  // The user record, with the viewer's relation; null when there is none.
  json User(int64_t id);
  json Media(int64_t id);
  // The post record; null when there is no such post. A quoted post is
  // included one level deep: a quote inside it is only marked as `nested`.
  json Post(int64_t id, bool with_quote = true);
  json Posts(const std::vector<Item>& items);
  json PostIds(const std::vector<int64_t>& ids);

 private:
  json user(int64_t id, bool relation);

  Conn& c_;
  int64_t viewer_;
  int64_t now_;
  const std::string& public_url_;
  std::unordered_map<int64_t, json> users_;
  std::unordered_map<int64_t, json> media_;
};

}  // namespace quoll::server::store
