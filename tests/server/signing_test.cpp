// quoll-server's devices, signed posts and scheduled posts, through the
// client's own api::Client and device keys.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "device/device.h"
#include "server/server_testing.h"

namespace {

using namespace quoll::testing;
using quoll::api::Post;
namespace device = quoll::device;

// A device identity of its own, as a client keeps it.
device::Keys newKeys(const TempDir& dir, const std::string& name) {
  // The identity is written to a file named after the device inside the test's temporary
  // directory, so each name gives its own keys; a generation error fails the test but the keys are
  // still returned.
  auto g = device::generate(dir.path() / (name + ".device.json"));
  EXPECT_FALSE(g.err);
  return g.keys;
}

// Seconds since the Unix epoch by the wall clock, the unit SignedAt and the scheduled At times are
// compared in, so now() + 5 means five seconds ahead.
int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Signs a post as the client does: over the cleaned text, the hashes of its
// media and the options of its poll (those of the post itself for an edit).
void sign(NewPost& p, const device::Keys& k, int64_t author, std::vector<std::string> hashes = {},
          std::vector<std::string> poll = {}) {
  // SignedAt and Device are set first because SignedAt goes into the signed fields and Device
  // tells the server which registered key to check against.
  p.SignedAt = now();
  p.Device = k.Fingerprint();
  // A new post's own poll overrides the argument; an edit's NewPost carries no Poll, so the caller
  // must pass the existing options itself.
  if (p.Poll) poll = p.Poll->Options;
  // The field order here must match the one verifies builds from the returned Post, or Message
  // yields different bytes and verification fails.
  device::Fields f{author, p.ReplyTo, p.QuoteOf, std::move(hashes), std::move(poll), p.SignedAt,
                   device::Clean(p.Text)};
  // The signature covers the message as built now, so any later change to the post's text or
  // fields leaves it unmatched.
  p.Signature = k.Sign(device::Message(f));
}

// What a reader checks: the post as the server returns it, against a key.
bool verifies(const Post& p, const std::string& key) {
  // A post the server returned without a signature, unsigned or rejected, never verifies.
  if (!p.Signature) return false;
  // The text is used as returned, not cleaned again, so this only passes if the server stored the
  // same cleaned text the signer covered.
  device::Fields f{p.Author.ID, {}, {}, {}, {}, p.Signature->SignedAt, p.Text};
  if (p.ReplyTo) f.ReplyTo = p.ReplyTo->ID;
  if (p.Quote) f.QuoteOf = p.Quote->ID;
  // Hashes are taken in the order the server lists the media; with more than one picture that
  // order has to match the signer's.
  for (const auto& m : p.Media) f.Media.push_back(m.SHA256);
  if (p.Poll)
    for (const auto& o : p.Poll->Options) f.Poll.push_back(o.Label);
  return device::Verify(key, p.Signature->Sig, device::Message(f));
}

// Adds a temporary directory that holds each test's device files, plus a way to learn a client's
// user id.
class SigningTest : public ServerTest {
 protected:
  // Asks the server who the session belongs to; it yields 0 after recording a failure if that call
  // fails.
  int64_t idOf(const Client& c) {
    auto me = c.Me();
    EXPECT_TRUE(me) << why(me);
    return me ? me->User.ID : 0;
  }
  TempDir dir_;
};

TEST_F(SigningTest, DevicesAreRegisteredListedAndRevoked) {
  Client alice = user("alice"), bob = user("bob");
  device::Keys laptop = newKeys(dir_, "laptop"), phone = newKeys(dir_, "phone");

  auto d = alice.RegisterDevice(laptop.SignB64(), laptop.BoxB64(), "linux");
  ASSERT_TRUE(d) << why(d);
  EXPECT_EQ(d->FP, laptop.Fingerprint()) << "the server derives the fingerprint itself";
  EXPECT_EQ(d->Sign, laptop.SignB64());
  EXPECT_EQ(d->Box, laptop.BoxB64());
  EXPECT_EQ(d->Name, "linux");
  EXPECT_FALSE(d->Revoked);
  // The second registration of the same keys must not add a row: the listing below still counts
  // two devices.
  ASSERT_TRUE(alice.RegisterDevice(laptop.SignB64(), laptop.BoxB64(), "linux")) << "registering again is harmless";
  // An empty name here is what the later check against the default name relies on.
  ASSERT_TRUE(alice.RegisterDevice(phone.SignB64(), phone.BoxB64(), ""));

  struct Bad {
    std::string sign, box;
  } bad[] = {{"not base64", laptop.BoxB64()},
             {laptop.SignB64(), "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg=="},  // 31 bytes
             {"", laptop.BoxB64()}};
  // SCOPED_TRACE labels any failure with the pair that caused it, since all three expect the same
  // 422.
  for (const auto& b : bad) {
    SCOPED_TRACE(b.sign + " " + b.box);
    EXPECT_EQ(statusOf(alice.RegisterDevice(b.sign, b.box, "x")), 422);
  }
  // Without a session the server answers 401 before it looks at the keys, which are valid here.
  EXPECT_EQ(statusOf(anon().RegisterDevice(laptop.SignB64(), laptop.BoxB64(), "x")), 401);

  auto own = alice.Devices();
  ASSERT_TRUE(own) << why(own);
  // Index 1 is the phone, registered after the laptop.
  ASSERT_EQ(own->size(), 2u);
  EXPECT_EQ((*own)[1].Name, "device") << "a nameless device gets a name";
  // Any caller, even without a session, may list another user's devices.
  auto seen = anon().UserDevices("alice");
  ASSERT_TRUE(seen) << why(seen);
  EXPECT_EQ(seen->size(), 2u);
  EXPECT_EQ(statusOf(anon().UserDevices("nobody")), 404);

  // Revoking someone else's device is answered as if it did not exist.
  EXPECT_EQ(statusOf(bob.RevokeDevice(phone.Fingerprint())), 404) << "only one's own devices";
  // These calls yield an error-like value, so false means the revocation succeeded.
  EXPECT_FALSE(alice.RevokeDevice(phone.Fingerprint()));
  EXPECT_EQ(statusOf(alice.RevokeDevice("0000000000000000")), 404);
  seen = bob.UserDevices("alice");
  ASSERT_TRUE(seen);
  ASSERT_EQ(seen->size(), 1u);
  EXPECT_EQ((*seen)[0].FP, laptop.Fingerprint()) << "revoked devices are left out for others";
  own = alice.Devices();
  ASSERT_TRUE(own && own->size() == 2u);
  EXPECT_TRUE((*own)[1].Revoked) << "the owner still sees it, as revoked";
  // Registering the revoked key again gives 403, not the 200 a repeat of an active key gets.
  EXPECT_EQ(statusOf(alice.RegisterDevice(phone.SignB64(), phone.BoxB64(), "x")), 403)
      << "a revoked device cannot come back by registering again";
}

TEST_F(SigningTest, SignaturesAreCheckedAgainstTheAuthorsDevices) {
  Client alice = user("alice"), bob = user("bob");
  // Signatures must name the author's own id; the case that uses aliceId + 1 relies on this value.
  const int64_t aliceId = idOf(alice);
  // stranger is never registered, so its signatures have no device to match.
  device::Keys keys = newKeys(dir_, "alice"), bobKeys = newKeys(dir_, "bob"), stranger = newKeys(dir_, "x");
  ASSERT_TRUE(alice.RegisterDevice(keys.SignB64(), keys.BoxB64(), "linux"));
  ASSERT_TRUE(bob.RegisterDevice(bobKeys.SignB64(), bobKeys.BoxB64(), "linux"));

  // A picture, a poll, a reply and a quote are all covered, over the
  // cleaned text that the server stores.
  auto png = dir_.path() / "p.png";
  // ImageMagick's convert must exist at this path to make the 16×16 picture.
  ASSERT_EQ(RunProgram({"/usr/bin/convert", "-size", "16x16", "xc:red", png.string()}).status, 0);
  auto media = alice.Upload(png, "");
  ASSERT_TRUE(media) << why(media);
  // Bob writes the post that Alice's signed post both replies to and quotes, so both ids enter the
  // signed fields.
  int64_t first = publish(bob, text("first"));
  NewPost p = text("  signed\r\n\r\n\r\n\r\ntext \u202E");
  p.Media = {media->ID};
  p.ReplyTo = first;
  p.QuoteOf = first;
  p.Poll = quoll::api::PollInput{{"yes", "no"}, 24};
  // NewPost holds only media ids, so the picture's hash is passed explicitly; the poll is taken
  // from p.Poll.
  sign(p, keys, aliceId, {media->SHA256});
  auto created = alice.Publish(p);
  ASSERT_TRUE(created && created->Post) << why(created);
  // Publish reports a verdict apart from the signature it stores on the post.
  EXPECT_EQ(created->Signature, "valid");
  ASSERT_TRUE(created->Post->Signature);
  EXPECT_EQ(created->Post->Signature->Device, keys.Fingerprint());
  EXPECT_EQ(created->Post->Signature->SignedAt, p.SignedAt);
  EXPECT_TRUE(verifies(*created->Post, keys.SignB64())) << "a reader verifies what the server returns";
  // A second reader fetching the post separately must see a signature that still verifies.
  EXPECT_TRUE(verifies(*bob.Post(created->Post->ID), keys.SignB64()));

  struct Case {
    const char* name;
    std::function<void(NewPost&)> spoil;
    std::string verdict;
  } cases[] = {
      {"unsigned", [](NewPost&) {}, "unsigned"},
      {"another text", [&](NewPost& q) {
         sign(q, keys, aliceId);
         // The text changes after signing, so the stored signature covers text the post no longer
         // has.
         q.Text += "!";
       }, "invalid"},
      {"another author's id", [&](NewPost& q) { sign(q, keys, aliceId + 1); }, "invalid"},
      {"another user's device", [&](NewPost& q) { sign(q, bobKeys, aliceId); }, "invalid"},
      {"an unknown device", [&](NewPost& q) { sign(q, stranger, aliceId); }, "invalid"},
      {"a signature that is no base64", [&](NewPost& q) {
         sign(q, keys, aliceId);
         // The fields name a real device, but the signature cannot be decoded.
         q.Signature = "%%";
       }, "invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewPost q = text(std::string("about ") + c.name);
    // The unsigned case leaves q without device or signature, which gives the verdict "unsigned"
    // rather than "invalid".
    c.spoil(q);
    auto r = alice.Publish(q);
    ASSERT_TRUE(r && r->Post) << why(r);
    EXPECT_EQ(r->Signature, c.verdict);
    // Each of these posts is still published; only the signature is dropped.
    EXPECT_FALSE(r->Post->Signature) << "a signature that does not verify is not kept";
  }

  // After its revocation a device signs nothing more.
  ASSERT_FALSE(alice.RevokeDevice(keys.Fingerprint()));
  NewPost late = text("after revoking");
  sign(late, keys, aliceId);
  auto r = alice.Publish(late);
  ASSERT_TRUE(r && r->Post) << why(r);
  // The device is still known but revoked, so its new signature is judged invalid and the post
  // goes out unsigned.
  EXPECT_EQ(r->Signature, "invalid");
}

TEST_F(SigningTest, EditsAreSignedByTheSameRules) {
  Client alice = user("alice");
  const int64_t aliceId = idOf(alice);
  device::Keys keys = newKeys(dir_, "alice");
  ASSERT_TRUE(alice.RegisterDevice(keys.SignB64(), keys.BoxB64(), "linux"));
  NewPost p = text("before");
  p.Poll = quoll::api::PollInput{{"a", "b"}, 2};
  sign(p, keys, aliceId);
  int64_t id = publish(alice, p);

  // The correction is signed over the post's own poll and the new text.
  NewPost fix = text("after \r\n");
  // The edit carries no poll, so the published post's options are passed to be signed.
  sign(fix, keys, aliceId, {}, {"a", "b"});
  auto edited = alice.EditPost(id, fix);
  ASSERT_TRUE(edited) << why(edited);
  // The stored text is trimmed, yet the signature over Clean("after \r\n") verifies, so the
  // client's cleaning and the server's agree.
  EXPECT_EQ(edited->Text, "after");
  EXPECT_TRUE(verifies(*edited, keys.SignB64()));

  NewPost stale = text("after, again");
  stale.Device = fix.Device;
  // The signature from the previous edit is replayed over different text.
  stale.Signature = fix.Signature;
  stale.SignedAt = fix.SignedAt;
  edited = alice.EditPost(id, stale);
  ASSERT_TRUE(edited) << why(edited);
  EXPECT_FALSE(edited->Signature) << "the old signature does not cover the new text";
}

TEST_F(SigningTest, ScheduledPostsWaitForTheirTime) {
  Client alice = user("alice"), bob = user("bob");
  const int64_t aliceId = idOf(alice);
  device::Keys keys = newKeys(dir_, "alice");
  ASSERT_TRUE(alice.RegisterDevice(keys.SignB64(), keys.BoxB64(), "linux"));

  // Three posts fall due at the same time, a few seconds from now.
  const int64_t due = now() + 5;
  NewPost p = text("later #soon");
  p.At = due;
  sign(p, keys, aliceId);
  auto created = alice.Publish(p);
  ASSERT_TRUE(created) << why(created);
  // A future At gives a scheduled entry instead of a post, and the signature is judged when the
  // post is scheduled.
  EXPECT_FALSE(created->Post);
  ASSERT_TRUE(created->Scheduled);
  EXPECT_EQ(created->Scheduled->At, p.At);
  EXPECT_EQ(created->Signature, "valid");

  // A post refused now is refused while the author is there to read it.
  NewPost empty = text(" ");
  empty.At = now() + 60;
  EXPECT_EQ(statusOf(alice.Publish(empty)), 422);
  NewPost far = text("far");
  // An At 400 days ahead is refused; the server's limit lies somewhere below that.
  far.At = now() + 400LL * 24 * 3600;
  EXPECT_EQ(statusOf(alice.Publish(far)), 422);

  // One is cancelled; one answers a post deleted before its time comes.
  NewPost cancelled = text("never");
  cancelled.At = due;
  auto c = alice.Publish(cancelled);
  ASSERT_TRUE(c && c->Scheduled) << why(c);
  EXPECT_EQ(statusOf(bob.CancelScheduled(c->Scheduled->ID)), 404) << "only one's own";
  EXPECT_FALSE(alice.CancelScheduled(c->Scheduled->ID));
  // Cancelling twice fails: the entry is gone after the first cancellation.
  EXPECT_EQ(statusOf(alice.CancelScheduled(c->Scheduled->ID)), 404);
  // Bob deletes this post before the due time, so Alice's scheduled reply can no longer be
  // published.
  int64_t doomed = publish(bob, text("soon gone"));
  NewPost reply = text("an answer");
  reply.ReplyTo = doomed;
  reply.At = due;
  ASSERT_TRUE(alice.Publish(reply));
  ASSERT_FALSE(bob.Delete(doomed));

  auto waiting = alice.Scheduled();
  ASSERT_TRUE(waiting) << why(waiting);
  // Two entries remain: the first scheduled post and the reply; the cancelled one is gone.
  ASSERT_EQ(waiting->size(), 2u);
  EXPECT_EQ((*waiting)[0].Text, "later #soon");
  EXPECT_EQ((*waiting)[1].ReplyTo, doomed);
  EXPECT_TRUE(bob.Scheduled()->empty());
  EXPECT_TRUE(alice.UserPosts("alice", std::nullopt, false)->Posts.empty());

  // The server publishes it at its time; the failed one stays, with why.
  std::vector<Post> posts;
  // Polls every 100 ms for at most 300 rounds, about thirty seconds, because the server publishes
  // on its own timer.
  for (int i = 0; i < 300; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    posts = alice.UserPosts("alice", std::nullopt, false)->Posts;
    waiting = alice.Scheduled();
    ASSERT_TRUE(waiting) << why(waiting);
    // The loop stops only once the first post is out and the reply is left with a recorded error.
    if (!posts.empty() && waiting->size() == 1u && !(*waiting)[0].Error.empty()) break;
  }
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].Text, "later #soon");
  // The post published later keeps the signature made when it was scheduled.
  EXPECT_TRUE(verifies(posts[0], keys.SignB64()));
  ASSERT_EQ(waiting->size(), 1u);
  EXPECT_EQ((*waiting)[0].Text, "an answer");
  EXPECT_NE((*waiting)[0].Error, "");
}

}  // namespace

namespace {

using quoll::api::DraftBox;
using Boxes = std::map<std::string, DraftBox>;

// A box of the right shape; the server cannot tell it from a real one.
DraftBox box(const std::string& from, std::string_view text = "sealed text") {
  // Sixteen bytes come ahead of the text, so the decoded box is longer than the bare sixteen the
  // "only an authenticator" case is refused for.
  std::string bytes(16, '\x01');
  bytes += text;
  std::string nonce(24, '\x02');
  auto b64 = [](const std::string& s) {
    return device::Base64(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  // The fields in order are the sealed bytes, the nonce and the fingerprint of the sealing device.
  return {b64(bytes), b64(nonce), from};
}

TEST_F(SigningTest, DraftsKeepTheirBoxesForTheirOwnerOnly) {
  Client alice = user("alice"), bob = user("bob");
  device::Keys laptop = newKeys(dir_, "laptop"), phone = newKeys(dir_, "phone");
  ASSERT_TRUE(alice.RegisterDevice(laptop.SignB64(), laptop.BoxB64(), "linux"));
  ASSERT_TRUE(alice.RegisterDevice(phone.SignB64(), phone.BoxB64(), "phone"));
  // The phone is revoked before any draft exists; it must still show up in the draft listing's
  // devices.
  ASSERT_FALSE(alice.RevokeDevice(phone.Fingerprint()));
  const std::string fp = laptop.Fingerprint();

  // No id creates a new draft and returns its id; passing that id later replaces its boxes.
  auto first = alice.SaveDraft(std::nullopt, {{fp, box(fp)}});
  ASSERT_TRUE(first) << why(first);
  auto second = alice.SaveDraft(std::nullopt, {{fp, box(fp, "two")}});
  ASSERT_TRUE(second) << why(second);
  // New boxes for the first draft, as a listing device extends it.
  Boxes more{{fp, box(fp, "again")}, {phone.Fingerprint(), box(fp, "again")}};
  // A box for the revoked phone is accepted alongside the laptop's.
  ASSERT_TRUE(alice.SaveDraft(*first, more));

  auto list = alice.Drafts();
  ASSERT_TRUE(list) << why(list);
  ASSERT_EQ(list->Drafts.size(), 2u);
  EXPECT_EQ(list->Drafts[0].ID, *first) << "oldest first";
  EXPECT_EQ(list->Drafts[0].Boxes, more) << "kept as given";
  // The second draft keeps its single box, untouched by the update to the first.
  EXPECT_EQ(list->Drafts[1].Boxes.size(), 1u);
  ASSERT_EQ(list->Devices.size(), 2u) << "revoked devices are listed too";
  EXPECT_TRUE(list->Devices[1].Revoked);

  // Another user can neither see, replace nor delete them.
  auto theirs = bob.Drafts();
  ASSERT_TRUE(theirs) << why(theirs);
  EXPECT_TRUE(theirs->Drafts.empty());
  // Another user's save or delete of this draft is answered as not found.
  EXPECT_EQ(statusOf(bob.SaveDraft(*first, {{fp, box(fp)}})), 404);
  EXPECT_EQ(statusOf(bob.DeleteDraft(*first)), 404);
  EXPECT_EQ(statusOf(anon().Drafts()), 401);

  // A valid box and nonce let each bad case change just one field.
  const std::string ok = box(fp).Box, nonce = box(fp).Nonce;
  struct Bad {
    const char* why;
    Boxes boxes;
  } bad[] = {
      {"no box", {}},
      {"not base64", {{fp, {"not base64!", nonce, fp}}}},
      {"only an authenticator", {{fp, {device::Base64(reinterpret_cast<const unsigned char*>("0123456789abcdef"), 16), nonce, fp}}}},
      {"a short nonce", {{fp, {ok, ok, fp}}}},
      {"no sealing device", {{fp, {ok, nonce, ""}}}},
      {"a name that is not a fingerprint", {{"../x", {ok, nonce, fp}}}},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.why);
    // Each set is otherwise well formed and must be refused with 422.
    EXPECT_EQ(statusOf(alice.SaveDraft(std::nullopt, b.boxes)), 422);
  }

  EXPECT_FALSE(alice.DeleteDraft(*first));
  EXPECT_EQ(statusOf(alice.DeleteDraft(*first)), 404) << "deleted once";
  list = alice.Drafts();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->Drafts.size(), 1u);
  // Only the second draft is left after the first is deleted.
  EXPECT_EQ(list->Drafts[0].ID, *second);
}

}  // namespace
