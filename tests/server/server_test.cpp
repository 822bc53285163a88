// quoll-server over real HTTP and real storage, through the client's own
// api::Client: the endpoints of accounts, posts, feeds, people, notifications
// and media, and the rules the client relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "api/transport.h"
#include "server/server_testing.h"

namespace {

using namespace quoll::testing;
using quoll::api::Post;

// Info needs no session and reports the post length limit and the latest client version.
TEST_F(ServerTest, SessionsAreNeededAndEnd) {
  Client a = anon();
  auto info = a.Info();
  ASSERT_TRUE(info) << why(info);
  EXPECT_EQ(info->Name, "quoll-server");
  EXPECT_EQ(info->Limits.PostLength, 500);
  EXPECT_FALSE(info->Client.Latest.empty());

  EXPECT_EQ(statusOf(a.Me()), 401);
  EXPECT_EQ(statusOf(a.Publish(text("hi"))), 401);
  // An unknown token is refused with 401 even on the For You feed, rather than being treated as
  // logged out.
  Client stale(server_.url(), "no-such-token");
  EXPECT_EQ(statusOf(stale.Me()), 401);
  EXPECT_EQ(statusOf(stale.Feed("foryou", std::nullopt)), 401);

  Client alice = user("alice");
  auto me = alice.Me();
  ASSERT_TRUE(me) << why(me);
  EXPECT_EQ(me->User.Username, "alice");
  EXPECT_EQ(me->Limits.EditWindow, 1800);
  // Logout returns a status that is false on success, and the token is refused afterwards.
  EXPECT_FALSE(alice.Logout());
  EXPECT_EQ(statusOf(alice.Me()), 401);

  // A taken username is 409; the usernames and passwords these cases try are 422. A wrong password
  // is 403.
  EXPECT_EQ(statusOf(a.Register("alice", "another-password", "")), 409);
  EXPECT_EQ(statusOf(a.Register("al", "long-enough", "")), 422);
  EXPECT_EQ(statusOf(a.Register("bob", "short", "")), 422);
  EXPECT_EQ(statusOf(a.Login("alice", "wrong-password")), 403);
  auto again = a.Login("alice", "password-alice");
  ASSERT_TRUE(again) << why(again);
  EXPECT_EQ(again->User.Name, "Name of alice");
}

TEST_F(ServerTest, PasswordChangeEndsTheOtherSessions) {
  Client a = user("alice");
  Client b = anon(), c = anon();
  b.Token = b.Login("alice", "password-alice")->Token;
  c.Token = c.Login("alice", "password-alice")->Token;

  EXPECT_EQ(statusOf(a.ChangePassword("not-the-password", "new-password")), 403);
  auto closed = a.ChangePassword("password-alice", "new-password");
  ASSERT_TRUE(closed) << why(closed);
  // The count is the number of other sessions closed: b's and c's make 2.
  EXPECT_EQ(*closed, 2);
  EXPECT_EQ(statusOf(b.Me()), 401);
  EXPECT_EQ(statusOf(c.Me()), 401);
  EXPECT_TRUE(a.Me()) << "the session that changed it stays";
  EXPECT_EQ(statusOf(anon().Login("alice", "password-alice")), 403);
  EXPECT_TRUE(anon().Login("alice", "new-password"));
}

TEST_F(ServerTest, OnlyTheAuthorEditsOrDeletes) {
  Client alice = user("alice"), bob = user("bob");
  // Stored text is cleaned as the signed text is.
  int64_t id = publish(alice, text("  draft #one\r\n\r\n\r\n\r\nend\u202E  "));
  auto p = alice.Post(id);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Text, "draft #one\n\nend");
  EXPECT_EQ(p->Tags, std::vector<std::string>{"one"});
  EXPECT_TRUE(p->Viewer && p->Viewer->Mine);
  // 501 characters is one more than the PostLength of 500 reported by Info.
  EXPECT_EQ(statusOf(alice.Publish(text(std::string(501, 'x')))), 422);

  EXPECT_EQ(statusOf(bob.EditPost(id, text("mine now"))), 403);
  EXPECT_EQ(statusOf(bob.Delete(id)), 403);
  // Editing recomputes tags and mentions from the new text and marks the post as edited.
  auto edited = alice.EditPost(id, text("fixed #two @bob"));
  ASSERT_TRUE(edited) << why(edited);
  EXPECT_EQ(edited->Text, "fixed #two @bob");
  EXPECT_EQ(edited->Tags, std::vector<std::string>{"two"});
  EXPECT_EQ(edited->Mentions, std::vector<std::string>{"bob"});
  EXPECT_TRUE(edited->Edited);

  // An immediately invoked lambda builds the reply, because NewPost is filled field by field.
  int64_t reply = publish(bob, [&] {
    NewPost r = text("a reply");
    r.ReplyTo = id;
    return r;
  }());
  // Deleting a post that has a reply leaves a removed placeholder with empty text. A second delete
  // is 404, and so is replying to the removed post.
  EXPECT_FALSE(alice.Delete(id));
  auto gone = bob.Post(id);
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->Removed);
  EXPECT_EQ(gone->Text, "");
  EXPECT_EQ(statusOf(alice.Delete(id)), 404);
  NewPost late = text("too late");
  late.ReplyTo = id;
  EXPECT_EQ(statusOf(bob.Publish(late)), 404);
  // The thread keeps its shape: the deleted post stays as a placeholder.
  auto thread = bob.Thread(reply);
  ASSERT_TRUE(thread) << why(thread);
  ASSERT_EQ(thread->Ancestors.size(), 1u);
  EXPECT_TRUE(thread->Ancestors[0].Removed);
}

// Collects a following feed page by page; newer posts published between
// pages must not show up again lower down.
TEST_F(ServerTest, FollowingFeedPagesNeitherRepeatNorSkip) {
  Client alice = user("alice"), bob = user("bob"), carol = user("carol");
  ASSERT_TRUE(alice.Follow("bob", true));
  ASSERT_TRUE(alice.Follow("carol", true));
  std::vector<std::string> expected;  // newest last
  // 45 posts: every third one (i = 0, 3, ...) is carol's, making 15, and the other 30 are bob's.
  // Each entry records the ID the server gave.
  for (int i = 0; i < 45; ++i) {
    const Client& who = i % 3 == 0 ? carol : bob;
    expected.push_back("post " + std::to_string(publish(who, text("post " + std::to_string(i)))));
  }
  // expected[10] reads "post <id>"; substr(5) drops "post " to get the ID.
  int64_t shared = std::stoll(expected[10].substr(5));
  // carol reposts an older post. The repost is expected after all 45 posts, then alice's own post,
  // so alice sees her own posts too.
  ASSERT_TRUE(carol.Toggle(shared, "repost", true));
  expected.push_back("repost " + std::to_string(shared));
  expected.push_back("post " + std::to_string(publish(alice, text("my own"))));
  // dave is not followed, so his post must not appear.
  publish(user("dave"), text("not followed"));

  std::vector<std::string> got;
  std::optional<int64_t> cursor;
  // 47 entries in pages of 20 need three pages. Each page with a Next cursor must be full, and the
  // loop ends when Next is empty.
  for (int page = 0; page < 10; ++page) {
    auto r = alice.Feed("following", cursor);
    ASSERT_TRUE(r) << why(r);
    EXPECT_EQ(r->Mode, "following");
    for (const Post& p : r->Posts) {
      got.push_back((p.Repost ? "repost " : "post ") + std::to_string(p.ID));
      if (p.Repost) EXPECT_EQ(p.Repost->By.Username, "carol");
    }
    // A post newer than the first page must not appear on later pages, which are read from the
    // cursor down.
    if (page == 0) publish(bob, text("newer than the first page"));
    cursor = r->Next;
    if (!cursor) break;
    EXPECT_EQ(r->Posts.size(), 20u);
  }
  // The feed is newest first, while expected was built oldest first.
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(statusOf(anon().Feed("following", std::nullopt)), 401);
}

TEST_F(ServerTest, ForYouLeavesOutWhatWasSeen) {
  Client alice = user("alice"), bob = user("bob");
  std::set<int64_t> all;
  // 45 posts from bob plus a reply to the lowest ID. Replies stay out of For You, so the reply's
  // ID is not in all, but alice's own post is.
  for (int i = 0; i < 45; ++i) all.insert(publish(bob, text("post " + std::to_string(i))));
  NewPost r = text("replies stay in threads");
  r.ReplyTo = *all.begin();
  publish(bob, r);
  int64_t own = publish(alice, text("never recommended to its author"));
  all.insert(own);

  // Logged out: the reader sends what it has shown.
  std::vector<int64_t> shown;
  bool end = false;
  for (int page = 0; page < 5 && !end; ++page) {
    auto f = anon().Feed("foryou", std::nullopt, shown);
    ASSERT_TRUE(f) << why(f);
    for (const Post& p : f->Posts) {
      EXPECT_EQ(std::count(shown.begin(), shown.end(), p.ID), 0) << p.ID;
      shown.push_back(p.ID);
    }
    end = f->End;
  }
  EXPECT_TRUE(end);
  EXPECT_EQ(std::set<int64_t>(shown.begin(), shown.end()), all);

  // Logged in: the server learns from "view" events; "hide" drops a post.
  std::set<int64_t> seen;
  std::optional<int64_t> hidden;
  end = false;
  // Logged in, no IDs are sent. The first post of page 1 is hidden and never reported as viewed;
  // every other post gets a "view" event. alice's own post is never offered, and 44 of bob's 45
  // posts are seen.
  for (int page = 0; page < 5 && !end; ++page) {
    auto f = alice.Feed("foryou", std::nullopt);
    ASSERT_TRUE(f) << why(f);
    std::vector<quoll::api::Event> events;
    for (const Post& p : f->Posts) {
      EXPECT_FALSE(seen.count(p.ID)) << p.ID;
      EXPECT_NE(p.ID, own);
      EXPECT_NE(std::optional<int64_t>(p.ID), hidden);
      if (page == 1 && !hidden) {
        hidden = p.ID;
        ASSERT_FALSE(alice.Events({{p.ID, "hide"}}));
        continue;
      }
      seen.insert(p.ID);
      events.push_back({p.ID, "view"});
    }
    ASSERT_FALSE(alice.Events(events));
    end = f->End;
  }
  EXPECT_TRUE(end);
  EXPECT_EQ(seen.size(), 44u);
  // The lowest ID is bob's first post, whose single view came from alice.
  EXPECT_EQ(alice.Post(*all.begin())->Counts.Views, 1);
}

TEST_F(ServerTest, PollsTakeOneVotePerUser) {
  Client alice = user("alice"), bob = user("bob");
  struct Bad {
    std::vector<std::string> options;
    int64_t hours;
  } bad[] = {{{"only"}, 24}, {{"a", "b", "c", "d", "e"}, 24}, {{"a", "b"}, 0}, {{"a", "b"}, 169}, {{"a", " "}, 1}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.options.size());
    NewPost p = text("poll");
    p.Poll = quoll::api::PollInput{b.options, b.hours};
    EXPECT_EQ(statusOf(alice.Publish(p)), 422);
  }
  NewPost p = text("which one?");
  p.Poll = quoll::api::PollInput{{"red", "green", "blue"}, 24};
  int64_t id = publish(alice, p);

  // Vote takes an option index, and Voted reports the index chosen, here 1, "green".
  auto voted = bob.Vote(id, 1);
  ASSERT_TRUE(voted) << why(voted);
  ASSERT_TRUE(voted->Poll);
  EXPECT_EQ(voted->Poll->Voted, 1);
  EXPECT_EQ(voted->Poll->Total, 1);
  EXPECT_EQ(voted->Poll->Options[1].Votes, 1);
  EXPECT_FALSE(voted->Poll->Closed);
  // A second vote by the same user is 409. Index 3 is past the three options, so 422. A post
  // without a poll is 404.
  EXPECT_EQ(statusOf(bob.Vote(id, 0)), 409);
  EXPECT_EQ(statusOf(alice.Vote(id, 3)), 422);
  EXPECT_FALSE(alice.Post(id)->Poll->Voted) << "alice has not voted";
  EXPECT_EQ(statusOf(bob.Vote(publish(alice, text("no poll")), 0)), 404);
}

TEST_F(ServerTest, AQuoteOfAQuoteIsOnlyMarked) {
  Client a = user("alice"), b = user("bob");
  int64_t first = publish(a, text("the original"));
  // A quote may have empty text, but text of spaces alone without a quote is refused with 422.
  NewPost q = text("");  // a quote may have no text
  q.QuoteOf = first;
  int64_t second = publish(b, q);
  NewPost qq = text("and about that");
  qq.QuoteOf = second;
  int64_t third = publish(a, qq);

  // A quote of a quote carries its quoted post marked Nested, without that post's own quote. The
  // middle post shows its quote in full, and only direct quotes count.
  auto p = b.Post(third);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->Quote);
  EXPECT_EQ(p->Quote->ID, second);
  EXPECT_TRUE(p->Quote->Nested);
  EXPECT_FALSE(p->Quote->Quote);
  auto s = b.Post(second);
  ASSERT_TRUE(s && s->Quote);
  EXPECT_EQ(s->Quote->ID, first);
  EXPECT_FALSE(s->Quote->Nested);
  EXPECT_EQ(b.Post(first)->Counts.Quotes, 1);
  EXPECT_EQ(statusOf(a.Publish(text("  "))), 422);
}

TEST_F(ServerTest, ImagesKeepTheirSizeAndHash) {
  TempDir dir;
  auto png = dir.path() / "picture.png";
  // The image and its checksum come from external programs at /usr/bin, so the test needs them
  // installed there.
  auto made = RunProgram({"/usr/bin/convert", "-size", "800x600", "gradient:red-blue", png.string()});
  ASSERT_EQ(made.status, 0) << made.err;
  auto sum = RunProgram({"/usr/bin/sha256sum", png.string()});
  ASSERT_EQ(sum.status, 0);

  Client alice = user("alice");
  auto m = alice.Upload(png, "a gradient");
  ASSERT_TRUE(m) << why(m);
  EXPECT_EQ(m->Kind, "image");
  EXPECT_EQ(m->Width, 800);
  EXPECT_EQ(m->Height, 600);
  EXPECT_EQ(m->Alt, "a gradient");
  // sha256sum prints the hex digest first; its first 64 characters are the hash.
  EXPECT_EQ(m->SHA256, sum.out.substr(0, 64));

  struct Want {
    std::string address, size;
  } versions[] = {{m->Files.Original, "800x600"}, {m->Files.W640, "640x480"}, {m->Files.W320, "320x240"}};
  for (const auto& v : versions) {
    SCOPED_TRACE(v.address);
    auto bytes = anon().Download(v.address);  // media need no session
    ASSERT_TRUE(bytes) << why(bytes);
    auto file = dir.path() / "version";
    std::ofstream(file, std::ios::binary) << *bytes;
    auto id = RunProgram({"/usr/bin/identify", "-format", "%wx%h", file.string()});
    EXPECT_EQ(id.out, v.size) << id.err;
  }

  // The kind comes from the content, not from the name.
  auto fake = dir.path() / "fake.png";
  // Text saved under a .png name is refused with 422, because the kind is checked from the
  // content.
  std::ofstream(fake) << "just some text";
  EXPECT_EQ(statusOf(alice.Upload(fake, "")), 422);
  EXPECT_EQ(statusOf(anon().Upload(png, "")), 401);

  NewPost p = text("with a picture");
  p.Media = {m->ID};
  auto created = alice.Publish(p);
  ASSERT_TRUE(created && created->Post) << why(created);
  ASSERT_EQ(created->Post->Media.size(), 1u);
  EXPECT_EQ(created->Post->Media[0].SHA256, m->SHA256);
  EXPECT_EQ(statusOf(user("bob").Publish(p)), 403) << "someone else's media";
  // Five media, even the same one repeated, are refused with 422.
  p.Media = {m->ID, m->ID, m->ID, m->ID, m->ID};
  EXPECT_EQ(statusOf(alice.Publish(p)), 422);
  auto missing = anon().Download("/media/999/original.png");
  EXPECT_FALSE(missing);
}

TEST_F(ServerTest, PeopleFollowsAndNotifications) {
  Client alice = user("alice"), bob = user("bob");
  // "@Alice" resolves to alice. Following again reports no change, following oneself is 422, and
  // an unknown user is 404.
  auto f = bob.Follow("@Alice", true);
  ASSERT_TRUE(f) << why(f);
  EXPECT_TRUE(f->Changed);
  EXPECT_TRUE(f->User.Viewer && f->User.Viewer->Following);
  EXPECT_FALSE(bob.Follow("alice", true)->Changed);
  EXPECT_EQ(statusOf(bob.Follow("bob", true)), 422);
  EXPECT_EQ(statusOf(bob.Follow("nobody", true)), 404);
  auto followers = anon().Follows("alice", "followers", std::nullopt);
  ASSERT_TRUE(followers && followers->Users.size() == 1u);
  EXPECT_EQ(followers->Users[0].Username, "bob");
  EXPECT_EQ(anon().Follows("bob", "following", std::nullopt)->Users[0].Username, "alice");
  EXPECT_EQ(alice.User("bob")->Viewer->FollowedBy, true);

  // bob's follow, like, repost, reply, quote and mention make six notifications for alice. The
  // repeated like changes nothing and adds none.
  int64_t post = publish(alice, text("hello"));
  EXPECT_TRUE(bob.Toggle(post, "like", true)->Changed);
  EXPECT_FALSE(bob.Toggle(post, "like", true)->Changed);
  auto reposted = bob.Toggle(post, "repost", true);
  ASSERT_TRUE(reposted);
  EXPECT_EQ(reposted->Post.Counts.Reposts, 1);
  EXPECT_TRUE(reposted->Post.Viewer->Reposted);
  NewPost reply = text("hi back");
  reply.ReplyTo = post;
  int64_t answer = publish(bob, reply);
  NewPost quote = text("look");
  quote.QuoteOf = post;
  publish(bob, quote);
  publish(bob, text("hey @alice"));

  auto me = alice.Me();
  ASSERT_TRUE(me);
  EXPECT_EQ(me->Unread.Notifications, 6);
  auto notes = alice.Notifications(std::nullopt);
  ASSERT_TRUE(notes) << why(notes);
  std::vector<std::string> kinds;
  for (const auto& n : notes->Notifications) kinds.push_back(n.Kind);
  // Notifications are listed newest first, so the like is at index 4.
  EXPECT_EQ(kinds, (std::vector<std::string>{"mention", "quote", "reply", "repost", "like", "follow"}));
  EXPECT_EQ(notes->Notifications[4].Post->ID, post);
  EXPECT_EQ(notes->Notifications[4].Actor.Username, "bob");
  // MarkRead returns a status that is false on success.
  EXPECT_FALSE(alice.MarkRead());
  EXPECT_EQ(alice.Me()->Unread.Notifications, 0);
  EXPECT_TRUE(bob.Toggle(post, "like", false)->Changed);
  EXPECT_EQ(bob.Post(post)->Counts.Likes, 0);

  // After the unlike, bob's likes list is empty.
  auto likes = anon().UserLikes("bob", std::nullopt);
  ASSERT_TRUE(likes);
  EXPECT_TRUE(likes->Posts.empty());
  // Without replies, bob's posts are the repost, the quote and the mention, newest first, so the
  // repost is last. With replies the count is 4.
  auto posts = anon().UserPosts("bob", std::nullopt, false);
  ASSERT_TRUE(posts);
  EXPECT_EQ(posts->Posts.size(), 3u) << "the repost, the quote and the mention; not the reply";
  EXPECT_TRUE(posts->Posts.back().Repost);
  EXPECT_EQ(anon().UserPosts("bob", std::nullopt, true)->Posts.size(), 4u);
  auto thread = anon().Thread(post);
  ASSERT_TRUE(thread && thread->Replies.size() == 1u);
  EXPECT_EQ(thread->Replies[0].ID, answer);
  EXPECT_EQ(thread->Replies[0].ReplyTo->Author, "alice");
}

TEST_F(ServerTest, ProfileChanges) {
  Client alice = user("alice"), bob = user("bob");
  int64_t post = publish(alice, text("pin me"));
  auto u = alice.UpdateProfile({{"name", "Alice M."},
                                {"bio", "line one\nline two"},
                                {"status", "on holiday"},
                                {"pinned", post},
                                {"link", "example.com"},
                                {"accent", "Green"}});
  ASSERT_TRUE(u) << why(u);
  EXPECT_EQ(u->Name, "Alice M.");
  EXPECT_EQ(u->Bio, "line one\nline two");
  EXPECT_EQ(u->Status, "on holiday");
  EXPECT_TRUE(u->StatusUntil);
  EXPECT_EQ(u->Pinned, post);
  ASSERT_TRUE(u->Link);
  EXPECT_EQ(u->Link->URL, "https://example.com");
  EXPECT_EQ(u->Accent, "green");
  EXPECT_EQ(anon().UserPosts("alice", std::nullopt, false)->Pinned->ID, post);

  // Each field change is tried on its own and must fail with the status given next to it.
  struct Bad {
    quoll::api::json fields;
    int64_t status;
  } bad[] = {
      {{{"accent", "blue"}}, 422},   {{{"name", 5}}, 422},          {{{"name", std::string(51, 'n')}}, 422},
      {{{"username", "B!"}}, 422},   {{{"username", "bob"}}, 409},  {{{"link", "not a link"}}, 422},
      {{{"avatar", 12345}}, 404},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.fields.dump());
    EXPECT_EQ(statusOf(alice.UpdateProfile(b.fields)), b.status);
  }
  // Pinning someone else's post is 403.
  EXPECT_EQ(statusOf(bob.UpdateProfile({{"pinned", post}})), 403);

  // An empty string or null clears a field.
  auto cleared = alice.UpdateProfile({{"status", ""}, {"pinned", nullptr}, {"link", ""}, {"accent", nullptr}});
  ASSERT_TRUE(cleared) << why(cleared);
  EXPECT_EQ(cleared->Status, "");
  EXPECT_FALSE(cleared->Pinned);
  EXPECT_FALSE(cleared->Link);
  EXPECT_EQ(cleared->Accent, "");

  // After a rename, the old name is 404 and the profile is found under the new one. A second
  // rename right away is 409.
  ASSERT_TRUE(alice.UpdateProfile({{"username", "alice_two"}}));
  EXPECT_EQ(statusOf(anon().User("alice")), 404);
  EXPECT_EQ(anon().User("alice_two")->Name, "Alice M.");
  EXPECT_EQ(statusOf(alice.UpdateProfile({{"username", "alice_three"}})), 409) << "once in 30 days";
}

TEST_F(ServerTest, SearchTagsAndTrends) {
  Client alice = user("alice"), bob = user("bob");
  int64_t first = publish(alice, text("#Quokka sighting at the lake"));
  int64_t second = publish(bob, text("another #quokka, by the lakes"));
  publish(bob, text("nothing to see"));
  std::set<int64_t> many;
  for (int i = 0; i < 25; ++i) many.insert(publish(alice, text("#many " + std::to_string(i))));

  // Both posts match "lake", one through "lakes", newest first. A query starting with '@' searches
  // people.
  auto found = anon().Search("lake", "all", std::nullopt);
  ASSERT_TRUE(found) << why(found);
  ASSERT_EQ(found->Posts.size(), 2u);
  EXPECT_EQ(found->Posts[0].ID, second);
  EXPECT_EQ(found->Posts[1].ID, first);
  auto people = anon().Search("@ali", "all", std::nullopt);
  ASSERT_TRUE(people && people->Users.size() == 1u);
  EXPECT_EQ(people->Users[0].Username, "alice");
  // Quotes, operators, '*' and NEAR(...) must be searched as plain text without failing the
  // request.
  for (const char* hostile : {"\"", "AND OR NOT (", "*", "a\" OR \"b", "NEAR(x y)"}) {
    SCOPED_TRACE(hostile);
    EXPECT_TRUE(anon().Search(hostile, "all", std::nullopt));
  }

  // The tag matches regardless of case and of a leading '#'.
  auto tag = anon().Tag("#QUOKKA", std::nullopt);
  ASSERT_TRUE(tag) << why(tag);
  ASSERT_EQ(tag->Posts.size(), 2u);
  EXPECT_EQ(tag->Posts[0].ID, second);
  std::set<int64_t> paged;
  std::optional<int64_t> cursor;
  // Pages of #many are followed by cursor until none is left; insert(...).second fails the check
  // on any repeated ID.
  do {
    auto page = anon().Tag("many", cursor);
    ASSERT_TRUE(page);
    for (const auto& p : page->Posts) EXPECT_TRUE(paged.insert(p.ID).second);
    cursor = page->Next;
  } while (cursor);
  EXPECT_EQ(paged, many);

  // Trends are ordered with #many (25 posts) first; #quokka comes from 2 authors.
  auto trends = anon().Trends();
  ASSERT_TRUE(trends && trends->size() == 2u) << why(trends);
  EXPECT_EQ((*trends)[0].Tag, "many");
  EXPECT_EQ((*trends)[0].Posts, 25);
  EXPECT_EQ((*trends)[1].Tag, "quokka");
  EXPECT_EQ((*trends)[1].Authors, 2);
}

TEST_F(ServerTest, MalformedRequestsGetAMessage) {
  Client alice = user("alice");
  struct Case {
    std::string method, path, body;
    int64_t status;
  } cases[] = {
      {"POST", "auth/login", "{not json", 400},
      {"POST", "posts", "[1, 2]", 400},
      {"POST", "posts", R"({"text": 5})", 422},
      {"POST", "posts", R"({"text": "x", "reply_to": "3"})", 422},
      {"POST", "events", R"({"events": [{"post": "x"}]})", 422},
      {"GET", "feed?before=abc", "", 422},
      {"GET", "feed?mode=sideways", "", 422},
      {"GET", "no/such/endpoint", "", 404},
      {"GET", "posts/99999999999999999999", "", 404},
      {"POST", "posts", R"({"text": ")" + std::string(300 << 10, 'x') + R"("})", 413},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    // Do sends a raw request on alice's session, so bodies the typed client would never build can
    // be tried.
    auto r = quoll::api::detail::Do(alice, c.method, c.path, c.body, c.body.empty() ? "" : "application/json");
    ASSERT_FALSE(r);
    EXPECT_EQ(statusOf(r.error()), c.status);
    EXPECT_FALSE(r.error().text.empty());
    // Each refusal must have its own message, never a generic server error.
    EXPECT_EQ(r.error().text.find("server error"), std::string::npos) << r.error().text;
  }
}

TEST_F(ServerTest, IntegersOutOfTheirRangeAreRefused) {
  Client alice = user("alice"), bob = user("bob");
  NewPost p = text("which one?");
  p.Poll = quoll::api::PollInput{{"red", "green"}, 24};
  const std::string poll = std::to_string(publish(alice, p));
  // These are the largest int64, one past it, and the smallest int64, as JSON number text.
  const std::string max = "9223372036854775807", beyond = "9223372036854775808", min = "-9223372036854775808";
  struct Case {
    std::string path, body;
  } cases[] = {
      {"posts/" + poll + "/vote", R"({"option": )" + max + "}"},
      {"posts/" + poll + "/vote", R"({"option": )" + min + "}"},
      {"posts/" + poll + "/vote", R"({"option": )" + beyond + "}"},
      {"posts", R"({"text": "x", "reply_to": 0})"},
      {"posts", R"({"text": "x", "quote_of": )" + beyond + "}"},
      {"posts", R"({"text": "x", "media": [)" + min + "]}"},
      {"posts", R"({"text": "x", "signed_at": )" + max + R"(, "device": "d", "signature": "s"})"},
      {"posts", R"({"text": "x", "at": -1})"},
      {"posts", R"({"text": "x", "poll": {"options": ["a", "b"], "hours": )" + max + "}}"},
      {"events", R"({"events": [{"post": )" + min + R"(, "kind": "view"}]})"},
      {"me", R"({"pinned": -5})"},
  };
  // Every case is sent by bob and must be refused with 422 and a message saying what the value
  // must be.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body);
    auto r = quoll::api::detail::Do(bob, "POST", c.path, c.body, "application/json");
    ASSERT_FALSE(r);
    EXPECT_EQ(statusOf(r.error()), 422) << r.error().text;
    EXPECT_NE(r.error().text.find("must be"), std::string::npos) << r.error().text;
  }
  // The server is still there, and the poll has no vote.
  auto post = bob.Post(std::stoll(poll));
  ASSERT_TRUE(post) << why(post);
  EXPECT_EQ(post->Poll->Total, 0);
}

TEST(ServerDemo, ServesADemoNetwork) {
  // The "--demo" flag starts the server with a prepared network that the checks below count on.
  TestServer server({"--demo"});
  ASSERT_TRUE(server.ok()) << server.error();
  Client c(server.url(), "");
  std::vector<int64_t> shown;
  int pictures = 0, polls = 0, closed = 0, quotes = 0;
  // Pages continue while shown grows. An empty page also ends the loop, so it cannot spin if End
  // is never set.
  for (bool end = false; !end;) {
    auto f = c.Feed("foryou", std::nullopt, shown);
    ASSERT_TRUE(f) << why(f);
    for (const auto& p : f->Posts) {
      shown.push_back(p.ID);
      pictures += !p.Media.empty();
      polls += p.Poll.has_value();
      closed += p.Poll && p.Poll->Closed;
      quotes += p.Quote.has_value();
    }
    end = f->End || f->Posts.empty();
  }
  EXPECT_GE(pictures, 10);
  EXPECT_GE(closed, 1);
  EXPECT_GT(polls, closed);
  EXPECT_GE(quotes, 3);
  auto trends = c.Trends();
  ASSERT_TRUE(trends);
  EXPECT_FALSE(trends->empty());
  auto alice = c.User("alice");
  ASSERT_TRUE(alice);
  EXPECT_TRUE(alice->Premium);
  EXPECT_EQ(alice->Accent, "violet");
  EXPECT_TRUE(alice->Avatar && alice->Banner);
  // "quoll-demo" is the password of the demo accounts.
  auto session = c.Login("alice", "quoll-demo");
  ASSERT_TRUE(session) << why(session);
  c.Token = session->Token;
  auto following = c.Feed("following", std::nullopt);
  ASSERT_TRUE(following);
  EXPECT_EQ(following->Posts.size(), 20u);
  // Alice has a past to look back on: one ended boost, one running, and
  // three months of views.
  auto boosts = c.Boosts();
  ASSERT_TRUE(boosts) << why(boosts);
  // The running boost comes first, then the ended one.
  ASSERT_EQ(boosts->Boosts.size(), 2u);
  EXPECT_TRUE(boosts->Boosts[0].Active);
  EXPECT_FALSE(boosts->Boosts[1].Active);
  EXPECT_GT(boosts->Boosts[1].Impressions, 0);
  EXPECT_EQ(boosts->Quota.Credits, 2);
  auto stats = c.Stats(90);
  ASSERT_TRUE(stats) << why(stats);
  int busy = 0;
  for (const auto& d : stats->Daily) busy += d.Views > 0;
  EXPECT_GE(busy, 30);
  EXPECT_EQ(stats->Top.size(), 3u);
  EXPECT_TRUE(stats->EngagementRate);

  // The helper that runs the client works against it.
  if (const char* bin = std::getenv("QUOLL_BIN"); bin && std::filesystem::exists(bin)) {
    TempDir home;
    auto run = quoll::testing::RunQuoll(home.path(), server.url(), {"--version"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("quoll ", 0), 0u) << run.out;
  }
}

}  // namespace
