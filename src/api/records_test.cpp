/*
 * Tests the JSON forms of the records: full answers must decode and re-encode to equal JSON,
 * decoding must tell no value apart from zero, wrong shapes must be refused, and request bodies
 * must leave out their empty keys. Every decode runs twice, through Decode on a parsed tree and
 * through sax::Parse straight from the text, and the two verdicts and records must match. Each
 * test walks a table of cases under SCOPED_TRACE, so a failure names its case.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "api/records.h"
#include "api/sax.h"

namespace quoll::api {
namespace {

// Full answers with every key of each record. Decoding them and encoding the
// result again must give the same JSON: a key misspelt on either side shows
// up as a difference.
const char* kUser = R"({
  "id": 7, "username": "alice", "name": "Alice", "bio": "hi", "created": 1700000000,
  "counts": {"followers": 3, "following": 4, "posts": 5},
  "avatar": {"id": 1, "kind": "image", "width": 64, "height": 64, "alt": "", "duration": 0,
    "fps": 0, "frames": 0, "frame_width": 0, "frame_height": 0, "audio": false,
    "expired": false, "gif": false, "source": null, "hd": false, "sha256": "ab",
    "files": {"original": "/m/1", "w640": "", "w320": "/m/1/320", "poster": "", "frames": "",
      "index": "", "frames_hd": "", "index_hd": "", "audio": ""}},
  "banner": null, "premium": true, "accent": "ocean", "pinned": 12, "premium_until": 1800000000,
  "status": "away", "status_until": null,
  "link": {"url": "https://example.org", "verified": 1700000100},
  "boosts": {"monthly_left": 2, "credits": 10, "price": "$3", "hours": 24},
  "key_fp": "fp1", "key": "a2V5", "viewer": {"following": true, "followed_by": false}})";

// Builds a post with every key filled, with kUser as both author and repost author, and the given
// text put in as "quote"; post(post("null")) is a post quoting a post that quotes nothing.
std::string post(const std::string& quote) {
  return R"({"id": 42, "author": )" + std::string(kUser) + R"(, "text": "hello #x @bob",
  "created": 1700000200, "tags": ["x"], "mentions": ["bob"],
  "media": [{"id": 9, "kind": "video", "width": 1280, "height": 720, "alt": "a clip",
    "duration": 12.5, "fps": 10, "frames": 125, "frame_width": 320, "frame_height": 180,
    "audio": true, "expired": false, "gif": true, "source": {"name": "Tenor", "url": "https://t"},
    "hd": true, "sha256": "cd",
    "files": {"original": "/o", "w640": "/a", "w320": "/b", "poster": "/p", "frames": "/f",
      "index": "/i", "frames_hd": "/fh", "index_hd": "/ih", "audio": "/au"}}],
  "reply_to": {"id": 41, "author": "bob"}, "root": 40, "quote": )" + quote + R"(,
  "counts": {"likes": 1, "reposts": 2, "replies": 3, "quotes": 4, "views": 5},
  "viewer": {"liked": true, "reposted": false, "mine": true}, "removed": false,
  "edited": 1700000300, "signature": {"device": "dfp", "sig": "c2ln", "signed_at": 1700000199},
  "poll": {"options": [{"label": "yes", "votes": 2}, {"label": "no", "votes": 0}],
    "total": 2, "ends": 1700090000, "closed": false, "voted": 0},
  "expires": null, "nested": false, "reason": "Boosted", "url": "https://q/p/42",
  "repost": {"id": 5, "by": )" + std::string(kUser) + R"(, "created": 1700000400}})";
}

// Records are decoded two ways: from the JSON tree, and straight from the
// text. Both must give the same verdict and the same record.
template <class T>
bool decodeBoth(const std::string& text, T& out) {
  T fast;
  // With ID preset to -1, a direct parse that kept old field values would differ from the tree
  // result, which starts from a fresh record.
  fast.ID = -1;  // decoding starts from a fresh record
  bool direct = sax::Parse(text, sax::Slot{&fast, sax::opsOf<T>()});
  bool tree = Decode(json::parse(text), out);
  // Verdicts must always agree, but records are compared only when both succeed, since a failed
  // decode leaves its record unspecified; the tree path's verdict is returned.
  EXPECT_EQ(direct, tree);
  if (direct && tree) EXPECT_TRUE(fast == out);
  return tree;
}

template <class T>
void expectRoundTrip(const std::string& text) {
  json in = json::parse(text);
  T rec;
  ASSERT_TRUE(Decode(in, rec));
  // JSON values compare by content, not key order; since encoding writes every key, each input
  // here must give every key, with null for optionals without a value, and any key misspelt on
  // either side shows up as a mismatch.
  EXPECT_EQ(json(rec), in);
  T fast;
  ASSERT_TRUE(sax::Parse(text, sax::Slot{&fast, sax::opsOf<T>()}));
  EXPECT_TRUE(fast == rec);
}

// The cases are closures so that they can share p and quoted, captured by reference, and run one
// by one under their own trace.
TEST(ApiRecords, FullAnswersKeepEveryKey) {
  std::string p = post("null");
  // A two-level quote exercises Indirect<Post> in both directions.
  std::string quoted = post(post("null"));
  struct Case {
    const char* name;
    std::function<void()> check;
  } cases[] = {
      {"user", [] { expectRoundTrip<User>(kUser); }},
      {"post with quote", [&] { expectRoundTrip<Post>(quoted); }},
      {"posts page", [&] {
         expectRoundTrip<PostsPage>(R"({"pinned": null, "posts": [)" + p +
                                    R"(], "next": 17, "end": false, "mode": "foryou"})");
       }},
      {"thread", [&] {
         // The same post text serves as ancestor and focus, and "replies" is an empty array, so an
         // empty list must encode as [] rather than null.
         expectRoundTrip<Thread>(R"({"ancestors": [)" + p + R"(], "post": )" + p +
                                 R"(, "replies": []})");
       }},
      {"search", [&] {
         expectRoundTrip<SearchResult>(R"({"query": "q", "users": [)" + std::string(kUser) +
                                       R"(], "posts": [], "next": null})");
       }},
      {"me", [] {
         expectRoundTrip<Me>(R"({"user": )" + std::string(kUser) +
                             R"(, "unread": {"notifications": 2, "messages": 1},
             "limits": {"post_length": 500, "video_duration": 60, "media_ttl": null,
               "edit_window": 900}})");
       }},
      {"session", [] {
         expectRoundTrip<Session>(R"({"token": "t", "user": )" + std::string(kUser) + "}");
       }},
      {"users page", [] {
         expectRoundTrip<UsersPage>(R"({"users": [], "next": 3})");
       }},
      {"key info", [] {
         expectRoundTrip<KeyInfo>(
             R"({"user": {"id": 1, "username": "a"}, "key": "k", "key_fp": "f", "can_write": true})");
       }},
      {"trend", [] { expectRoundTrip<Trend>(R"({"tag": "x", "posts": 3, "authors": 2})"); }},
      {"created", [&] {
         expectRoundTrip<Created>(R"({"post": )" + p +
                                  R"(, "signature": "valid", "scheduled": {"id": 3, "at": 9}})");
       }},
      {"scheduled post", [] {
         expectRoundTrip<ScheduledPost>(
             R"({"id": 1, "at": 2, "text": "t", "media": 2, "reply_to": null, "error": "e"})");
       }},
      {"notifications", [&] {
         expectRoundTrip<NotificationsPage>(
             R"({"notifications": [{"id": 1, "kind": "like", "actor": )" + std::string(kUser) +
             R"(, "post": )" + p + R"(, "read": false, "created": 5}], "unread": 1, "next": null})");
       }},
      {"inbox", [] {
         expectRoundTrip<Inbox>(R"({"conversations": [{"with": )" + std::string(kUser) +
                                R"(, "unread": 1, "last": {"id": 3, "sender": 7, "recipient": 8,
             "box": "b", "nonce": "n", "sender_fp": "s", "recipient_fp": "r", "created": 4},
             "updated": 4}], "unread": 1})");
       }},
      {"history", [] {
         expectRoundTrip<History>(R"({"with": )" + std::string(kUser) +
                                  R"(, "messages": [], "can_write": true, "next": 2})");
       }},
      {"drafts", [] {
         expectRoundTrip<DraftList>(
             R"({"drafts": [{"id": 1, "boxes": {"fp1": {"box": "b", "nonce": "n", "from": "fp1"}},
               "created": 2, "updated": 3}],
             "devices": [{"fp": "f", "sign": "s", "box": "b", "name": "laptop", "created": 1,
               "seen": 2, "revoked": null}]})");
       }},
      {"boosts", [] {
         expectRoundTrip<BoostList>(
             R"({"boosts": [{"id": 1, "post": 2, "kind": "day", "starts": 3, "ends": 4,
               "active": true, "impressions": 50, "gained": {"likes": 3}, "text": "t"}],
             "quota": {"monthly_left": 1, "credits": 0, "price": "", "hours": 24}})");
       }},
      {"stats", [&] {
         expectRoundTrip<Stats>(R"({"days": 7, "totals": {"posts": 1, "views": 2, "likes": 3,
             "reposts": 4, "replies": 5, "quotes": 6, "new_followers": 7, "followers": 8},
             "engagement_rate": 0.25, "daily": [{"day": "2024-01-01", "views": 3}], "top": [)" +
                                p + "]}");
       }},
      {"gif", [] {
         expectRoundTrip<GIF>(R"({"id": "g1", "title": "t", "preview": "p", "gif": "g", "mp4": "m",
             "width": 200, "height": 100})");
       }},
      {"info", [] {
         expectRoundTrip<Info>(R"({"name": "quoll-server", "version": "0.1.0",
             "client": {"min": "0.1.0", "latest": "0.2.0", "download": "https://d"},
             "limits": {"post_length": 500, "post_media": 4, "media_size": 100, "video_duration": 60}})");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

// "Viewer": null or an absent key must give no value, but {} must give a value whose fields are
// all zero; a poll choice of 0 must stay apart from no choice.
TEST(ApiRecords, DecodingKeepsNoValueApartFromZero) {
  struct Case {
    const char* name;
    const char* text;
    std::function<void(const Post&)> check;
  } cases[] = {
      {"viewer null", R"({"viewer": null})", [](const Post& p) { EXPECT_FALSE(p.Viewer); }},
      {"viewer absent", R"({})", [](const Post& p) { EXPECT_FALSE(p.Viewer); }},
      {"viewer empty", R"({"viewer": {}})",
       [](const Post& p) {
         ASSERT_TRUE(p.Viewer);
         // {} yields a viewer with every flag false, not an absent one.
         EXPECT_EQ(*p.Viewer, PostViewer{});
       }},
      {"voted absent", R"({"poll": {"options": [{"label": "a"}]}})",
       [](const Post& p) {
         ASSERT_TRUE(p.Poll);
         // The option's missing "votes" becomes 0 while the missing "voted" stays without a value.
         EXPECT_FALSE(p.Poll->Voted);
       }},
      {"voted 0", R"({"poll": {"voted": 0}})",
       [](const Post& p) {
         ASSERT_TRUE(p.Poll);
         EXPECT_EQ(p.Poll->Voted, 0);
       }},
      {"null where a value belongs", R"({"id": null, "text": null, "tags": null, "counts": null})",
       [](const Post& p) { EXPECT_EQ(p, Post{}); }},
      {"empty object", "{}", [](const Post& p) { EXPECT_EQ(p, Post{}); }},
      {"unknown keys", R"({"id": 3, "colour": "red", "extra": {"a": [1, 2]}})",
       [](const Post& p) { EXPECT_EQ(p.ID, 3); }},
      {"whole number as float", R"({"id": 3.0, "created": 1e3})",
       [](const Post& p) {
         // 3.0 and 1e3 are float literals and go through the whole-number check: 3.0 gives 3 and
         // 1e3 gives 1000.
         EXPECT_EQ(p.ID, 3);
         EXPECT_EQ(p.Created, 1000);
       }},
      {"largest integer", R"({"id": 9223372036854775807})",
       [](const Post& p) { EXPECT_EQ(p.ID, INT64_MAX); }},
      {"repeated keys", R"({"id": 1, "viewer": {"liked": true}, "id": 2, "viewer": {"mine": true}})",
       [](const Post& p) {
         EXPECT_EQ(p.ID, 2);
         // The last of a repeated key wins and replaces the whole object, so "liked" from the
         // first viewer is gone and only Mine is set.
         EXPECT_EQ(p.Viewer, (PostViewer{false, false, true}));
       }},
      {"quote null", R"({"quote": null})", [](const Post& p) { EXPECT_FALSE(p.Quote); }},
      {"quote of a quote", R"({"quote": {"id": 2, "quote": {"id": 3}}})",
       [](const Post& p) {
         ASSERT_TRUE(p.Quote);
         ASSERT_TRUE(p.Quote->Quote);
         EXPECT_EQ(p.Quote->Quote->ID, 3);
         // Two levels of quote are well within the nesting limit, and the innermost one, absent
         // from the text, has no value.
         EXPECT_FALSE(p.Quote->Quote->Quote);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Post p;
    // Decode assigns a fresh record, so the 99 must not survive cases such as "empty object",
    // which expect Post{}.
    p.ID = 99;  // decoding starts from a fresh record
    ASSERT_TRUE(decodeBoth(c.text, p));
    c.check(p);
  }
}

TEST(ApiRecords, WrongShapesAreRefused) {
  std::string deep;
  // Each of the 201 nested posts is well-formed, so only the depth can make both decoders refuse
  // it, through the post-depth limit in records.cpp.
  for (int i = 0; i < 200; i++) deep += R"({"quote": )";
  deep += "{}";
  for (int i = 0; i < 200; i++) deep += "}";
  // -1e19 lies below -2^63; 9223372036854775808 is parsed as unsigned and exceeds INT64_MAX; []
  // and "post" are not objects at the top.
  const std::string cases[] = {
      R"({"id": "3"})",                    // string for an integer
      R"({"id": 1.5})",                    // fraction
      R"({"id": 1e300})",                  // beyond 64 bits
      R"({"id": -1e19})",
      R"({"id": 9223372036854775808})",    // one past the largest
      R"({"text": 5})",
      R"({"removed": "yes"})",
      R"({"tags": "x"})",
      R"({"tags": [1]})",
      R"({"viewer": 1})",
      R"({"author": []})",
      R"({"media": [{"duration": "long"}]})",
      R"([])",
      R"("post")",
      deep,
  };
  for (const auto& text : cases) {
    // The deep case is over a thousand characters long, so the trace keeps only its start.
    SCOPED_TRACE(text.substr(0, 60));
    Post p;
    EXPECT_FALSE(decodeBoth(text, p));
  }
}

TEST(ApiRecords, RequestBodiesLeaveOutEmptyKeys) {
  NewPost full;
  full.Text = "hi";
  full.Media = {3, 4};
  full.ReplyTo = 7;
  full.QuoteOf = 8;
  full.Device = "dfp";
  full.Signature = "c2ln";
  full.SignedAt = 100;
  full.Poll = PollInput{{"a", "b"}, 24};
  full.At = 200;
  // A default NewPost must still encode "text", the one key written with plain operator() rather
  // than omitEmpty.
  NewPost empty;
  Event ev{12, "view"};
  Sealed sealed{"b", "n", "s", "r"};
  struct Case {
    const char* name;
    std::string got;
    const char* want;
  } cases[] = {
      {"text only", Encode(NewPost{"hello"}), R"({"text":"hello"})"},
      {"empty text still written", Encode(empty), R"({"text":""})"},
      {"every key", Encode(full),
       R"({"at":200,"device":"dfp","media":[3,4],"poll":{"hours":24,"options":["a","b"]},)"
       R"("quote_of":8,"reply_to":7,"signature":"c2ln","signed_at":100,"text":"hi"})"},
      {"event", Encode(ev), R"({"kind":"view","post":12})"},
      {"sealed", Encode(sealed), R"({"box":"b","nonce":"n","recipient_fp":"r","sender_fp":"s"})"},
      {"invalid UTF-8 replaced", Encode(NewPost{"a\xff"}), "{\"text\":\"a\xef\xbf\xbd\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

}  // namespace
}  // namespace quoll::api
