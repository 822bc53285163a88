// Helpers shared by the store's source files (not part of its interface).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.h"
#include "store/store.h"
#include "store/view.h"
#include "store/writer.h"

namespace quoll::server::store {

inline constexpr int kPostsPage = 20;
inline constexpr int kUsersPage = 30;
inline constexpr int64_t kNoCursor = INT64_MAX;

// The id of a user by name; 404 when there is none.
Result<int64_t> FindUser(Conn& c, std::string_view name);
// The author of a post that exists and is not removed; 404 otherwise.
Result<int64_t> LivePost(Conn& c, int64_t id);

void Notify(Conn& c, int64_t user, std::string_view kind, int64_t actor,
            std::optional<int64_t> post, int64_t now);
void Unnotify(Conn& c, int64_t user, std::string_view kind, int64_t actor,
              std::optional<int64_t> post);

// The values an integer of a request body may take. Every integer field is
// checked against its range before anything computes with it.
struct Range {
  int64_t min, max;
};
inline constexpr Range kIds{1, INT64_MAX};
inline constexpr Range kTimes{0, 253402300799};  // Unix seconds, up to the end of year 9999
inline constexpr int64_t kMaxPollOptions = 4;

// Typed fields of a request body: absent or null gives none, a value of
// another type or out of its range is refused (422).
Result<std::optional<std::string>> TextField(const json& body, const char* key);
Result<std::optional<int64_t>> IntField(const json& body, const char* key, Range range);
// One integer value (of a list, say), named `what` in the message.
Result<int64_t> IntValue(const json& value, const char* what, Range range);

// Cleans a one-line text (names, statuses, poll options) and bounds it.
Result<std::string> LineField(std::string_view text, const char* what, size_t max);

// A page: at most `size` of the fetched rows (one more was asked for, to
// know whether a next page exists) and the cursor of that next page.
template <class Row>
std::optional<int64_t> Cut(std::vector<Row>& rows, size_t size, int64_t (*cursor)(const Row&)) {
  if (rows.size() <= size) return std::nullopt;
  rows.resize(size);
  return cursor(rows.back());
}

// A row of a list of posts: its cursor, the post, the repost that brought it.
struct Row {
  int64_t cursor;
  Item item;
};
// Reads the rows of a statement with the columns `cursor`, `post` and
// `repost` (null when the post came by itself) and ends it.
std::vector<Row> ReadRows(Stmt& s);
// The posts of one page (the rows asked for one more than a page holds, to
// know whether a next page exists) and the cursor of the next page.
struct Page {
  std::string posts;
  std::optional<int64_t> next;
};
Page PageOf(View& v, std::vector<Row> rows);

// A page of posts: {"posts": [...], "next": cursor or null}, plus whatever
// `more` writes.
std::string PostsPage(std::string_view posts, std::optional<int64_t> next,
                      const std::function<void(Obj&)>& more = nullptr);
// {"key": value} for a value that is JSON text.
std::string Wrap(std::string_view key, std::string_view value);
// A record built as a tree, as text.
std::string Dump(const json& value);

}  // namespace quoll::server::store
