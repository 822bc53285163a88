#include "app/card.h"

#include <re2/re2.h>

#include "app/app_testing.h"
#include "app/lists.h"

namespace quoll::app {
namespace {

using testing::post;
using testing::T0;

// The sequences a card may contain, in 256 colours with the pink theme.
std::string sgr(int colour, std::string_view s) {
  return "\x1b[38;5;" + std::to_string(colour) + "m" + std::string(s) + "\x1b[39m";
}
std::string acc(std::string_view s) { return sgr(219, s); }
std::string txt(std::string_view s) { return sgr(231, s); }
std::string dim(std::string_view s) { return sgr(242, s); }
std::string faint(std::string_view s) { return sgr(237, s); }
std::string bold(std::string_view s) { return "\x1b[1m" + std::string(s) + "\x1b[22m"; }
std::string italic(std::string_view s) { return "\x1b[3m" + std::string(s) + "\x1b[23m"; }
std::string name(std::string_view s) { return bold(txt(s)); }
std::string times(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string I = "         ";
const std::string gap = "      ";
const std::string bar = I + faint("│") + "  ";

std::string alice(std::string_view num = "[1]", std::string_view t = " · 5m") {
  return std::string(7 - num.size(), ' ') + acc(num) + "  " + name("Alice") + "  " + dim("@alice") + dim(t);
}
std::string counts(std::string_view replies = "↩ 0", std::string_view reposts = "↻ 0",
                   std::string_view likes = "♡ 0") {
  return I + dim(replies) + gap + dim(reposts) + gap + dim(likes);
}
std::vector<std::string> tail(int width = 67) { return {"", counts(), "", I + faint(times("─", width)), ""}; }

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A post by alice, five minutes old, with more keys.
std::string by(const std::string& more) {
  return R"({"id":1042,"author":{"username":"alice","name":"Alice"},"created":)" + std::to_string(T0 - 300) +
         (more.empty() ? "" : "," + more) + "}";
}

struct Card {
  std::string what;
  std::string json;
  std::vector<std::string> want;
  int columns = 80;
  bool loggedIn = false;
  bool focus = false, nested = false, pinned = false, last = false;
};

std::vector<Card> cards() {
  std::string hello = R"("text":"hello")";
  std::string ends2h = std::to_string(T0 + 7200);
  std::string poll = R"("poll":{"options":[{"label":"Yes","votes":2},{"label":"No","votes":1}],"total":3,"ends":)" +
                     ends2h;
  std::string yes20 = dim(times("█", 20) + std::string(10, ' '));
  std::string no10 = dim(times("█", 10) + std::string(20, ' '));
  return {
      {"plain, logged out", by(hello), join({alice(), "", I + txt("hello")}, tail())},
      {"text is rich per wrapped line",
       by(R"("text":"see #go\nand @bob_x")"),
       join({alice(), "", I + txt("see " + acc("#go")), I + txt("and " + acc("@bob_x"))}, tail())},
      {"long text wraps to the text width",
       by(R"("text":"the quick brown fox jumps over the lazy dog again and again")"),
       join({alice(), "", I + txt("the quick brown fox jumps"), I + txt("over the lazy dog again and"), I + txt("again")},
            tail(27)),
       40},
      {"repost wins over boosted",
       by(hello + R"(,"reason":"Boosted","repost":{"id":9,"by":{"username":"bob"},"created":1})"),
       join({I + dim("↻  @bob reposted"), alice(), "", I + txt("hello")}, tail())},
      {"boosted", by(hello + R"(,"reason":"Boosted")"),
       join({I + acc("↗") + dim("  Boosted"), alice(), "", I + txt("hello")}, tail())},
      {"reason", by(hello + R"(,"reason":"Popular with people you follow")"),
       join({I + dim("✧  Popular with people you follow"), alice(), "", I + txt("hello")}, tail())},
      {"pinned wins over repost",
       by(hello + R"(,"repost":{"id":9,"by":{"username":"bob"},"created":1})"),
       join({I + dim("⚑  Pinned"), alice(), "", I + txt("hello")}, tail()), 80, false, false, false, true},
      {"removed", by(R"("removed":true,"text":"gone","media":[{"kind":"image"}])"),
       {"    " + acc("[1]") + "  " + dim(italic("This post was removed")), "", I + faint(times("─", 67)), ""}},
      {"reply", by(hello + R"(,"reply_to":{"id":5,"author":"bob"})"),
       join({alice(), I + dim("replying to ") + acc("@bob"), "", I + txt("hello")}, tail())},
      {"reply inside a thread", by(hello + R"(,"reply_to":{"id":5,"author":"bob"})"),
       join({alice(), "", I + txt("hello")}, tail()), 80, false, false, true},
      {"edited", by(hello + R"(,"edited":5)"), join({alice("[1]", " · 5m · edited"), "", I + txt("hello")}, tail())},
      {"focus, premium", by(R"("text":"hello","author":{"username":"alice","name":"Alice","premium":true,"accent":"green","status":"away"})"),
       join({"    " + acc("[1]") + "  " + bold(acc("Alice")) + " " + sgr(193, "✦") + "  " + dim("@alice") +
                 dim(" · 5m"),
             "", I + txt("hello")},
            tail()),
       80, false, true},
      {"long status is cut to 30 cells",
       by(R"("author":{"username":"alice","name":"Alice","status":"Working on something very important today"})"),
       {"    " + acc("[1]") + "  " + name("Alice") + "  " + dim("@alice") +
            dim("  · Working on something very imp…") + dim(" · 5m"),
        "", counts(), "", I + faint(times("─", 67)), ""}},
      {"liked and reposted by the viewer, quotes and views",
       by(R"("counts":{"likes":5,"reposts":3,"replies":2,"quotes":2,"views":1234},"viewer":{"liked":true,"reposted":true})"),
       {alice(), "", I + dim("↩ 2") + gap + acc("↻ 3") + gap + acc("♥ 5") + gap + dim("❝ 2") + gap + dim("⊙ 1.2k"), "",
        I + faint(times("─", 67)), ""}},
      {"quote", by(hello + R"(,"quote":{"id":77,"author":{"username":"bob","name":"Bob"},"text":"quoted words","created":)" +
                   std::to_string(T0 - 7200) + R"(,"media":[{"kind":"image","alt":"a cat"}]})"),
       join({alice(), "", I + txt("hello"), "", bar + name("Bob") + "  " + dim("@bob") + dim(" · 2h") + "  " + acc("[2]"),
             bar + txt("quoted words"), bar + dim("▣  image · a cat")},
            tail())},
      {"quote of a quote",
       by(R"("quote":{"id":77,"author":{"username":"bob","name":"Bob"},"text":"x","nested":true})"),
       join({alice(), "", bar + dim("quotes another post · /thread #77")}, tail())},
      {"removed quote", by(R"("quote":{"id":77,"removed":true})"),
       join({alice(), "", bar + dim(italic("The quoted post was removed"))}, tail())},
      {"poll, logged in, not voted", by(poll + "}"),
       join({alice(), "", I + "  " + dim("1") + " " + yes20 + " " + txt(" 67 %  Yes"),
             I + "  " + dim("2") + " " + no10 + " " + txt(" 33 %  No"), I + dim("3 votes · ends in 2h · /vote 1 <1-2>")},
            tail()),
       80, true},
      {"poll voted for the first option", by(poll + R"(,"voted":0})"),
       join({alice(), "", I + acc("✓") + " " + dim("1") + " " + acc(times("█", 20) + std::string(10, ' ')) + " " +
                              txt(" 67 %  Yes"),
             I + "  " + dim("2") + " " + no10 + " " + txt(" 33 %  No"), I + dim("3 votes · ends in 2h")},
            tail()),
       80, true},
      {"closed poll without votes, narrow terminal: no bars",
       by(R"("poll":{"options":[{"label":"A","votes":0},{"label":"B","votes":0}],"total":0,"closed":true})"),
       join({alice(), "", I + "  " + dim("1") + " " + dim("") + " " + txt("  0 %  A"),
             I + "  " + dim("2") + " " + dim("") + " " + txt("  0 %  B"), I + dim("0 votes · closed")},
            tail(17)),
       30, true},
      {"one vote, logged out: no hint",
       by(R"("poll":{"options":[{"label":"A","votes":1}],"total":1,"ends":)" + ends2h + "}"),
       join({alice(), "", I + "  " + dim("1") + " " + dim(times("█", 30)) + " " + txt("100 %  A"),
             I + dim("1 vote · ends in 2h")},
            tail())},
      {"video with sound, then an image",
       by(R"("media":[{"kind":"video","duration":59.6,"audio":true},{"kind":"image","alt":"a cat"}])"),
       join({alice(), "", I + dim("▶  video 1:00  ♪ · /play 1"), "", I + dim("▣  image · a cat · /view 1")}, tail())},
      {"long video, GIF with its source",
       by(R"("media":[{"kind":"video","duration":3725},{"kind":"video","gif":true,"source":{"name":"KLIPY"}}])"),
       join({alice(), "", I + dim("▶  video 62:05 · /play 1"), "", I + dim("▶  GIF · via KLIPY · /play 1")}, tail())},
      {"gallery of images", by(R"("media":[{"kind":"image"},{"kind":"image"},{"kind":"image"}])"),
       join({alice(), "", I + dim("▣  3 images · /view 1")}, tail())},
      {"expired media", by(R"("media":[{"kind":"image","expired":true},{"kind":"video","expired":true}])"),
       join({alice(), "", I + dim("⧗  image expired (72 h on free accounts)"), "",
             I + dim("⧗  video expired (72 h on free accounts)")},
            tail())},
      {"own post with expiry", by(hello + R"(,"viewer":{"mine":true},"expires":)" + std::to_string(T0 + 3 * 86400)),
       {alice(), "", I + txt("hello"), "", counts(), I + dim("⧗  media leave the server in 3d · kept in /archive"), "",
        I + faint(times("─", 67)), ""}},
      {"someone else's post with expiry", by(hello + R"(,"viewer":{},"expires":)" + std::to_string(T0 + 3 * 86400)),
       join({alice(), "", I + txt("hello")}, tail())},
      {"own post whose media have left", by(hello + R"(,"viewer":{"mine":true},"expires":)" + std::to_string(T0 - 1)),
       join({alice(), "", I + txt("hello")}, tail())},
      {"last card has no rule", by(hello), {alice(), "", I + txt("hello"), "", counts(), ""}, 80, false, false, false,
       false, true},
  };
}

class CardTest : public testing::AppTest {};

// Every card's rows, and the height the pager is told, which must be the
// rows the card really prints.
TEST_F(CardTest, RowsOfEachKindOfPost) {
  for (const Card& c : cards()) {
    SCOPED_TRACE(c.what);
    columns = c.columns;
    a->session.Config.Token = c.loggedIn ? "token" : "";
    a->refs.Reset();
    Block b = card(*a, post(c.json), {.focus = c.focus, .nested = c.nested, .pinned = c.pinned, .last = c.last});
    EXPECT_EQ(b.Rows(), c.want);
    EXPECT_EQ(b.Height(), static_cast<int>(c.want.size()));
    out.clear();
    printPost(*a, post(c.json), {.focus = c.focus, .nested = c.nested, .pinned = c.pinned, .last = c.last});
    EXPECT_EQ(out, b.Text());
  }
}

TEST_F(CardTest, NumberColumnKeepsNineColumnsAsLongAsItCan) {
  struct Case {
    int64_t n;
    std::string prefix;
  } cases[] = {
      {7, "    " + acc("[7]") + "  "},        {12, "   " + acc("[12]") + "  "},
      {1234, " " + acc("[1234]") + "  "},     {99999, acc("[99999]") + "  "},
      {100000, acc("[100000]") + " "},        {1000000, acc("[1000000]") + " "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    a->refs.Reset();
    a->refs.Next = c.n;
    EXPECT_EQ(card(*a, post(by(""))).Rows().at(0), c.prefix + name("Alice") + "  " + dim("@alice") + dim(" · 5m"));
  }
}

TEST_F(CardTest, NumbersAndKnownNames) {
  api::Post p = post(by(R"("tags":["go","rust"],"quote":{"id":77,"author":{"username":"bob"}})"));
  printPost(*a, p);
  printPost(*a, p);  // printed twice in one list: one number
  printPost(*a, post(R"({"id":5,"author":{"username":"carol"}})"));
  EXPECT_EQ(a->refs.Ref(1042), 1);
  EXPECT_EQ(a->refs.Ref(77), 2);
  EXPECT_EQ(a->refs.Ref(5), 3);
  EXPECT_EQ(a->known, (std::set<std::string>{"#go", "#rust", "@alice", "@carol"}));
}

TEST_F(CardTest, HostileTextPrintsNoEscapeOrControl) {
  const std::string evil = "x\x1b]52;c;ZXZpbA==\x07\x1b]0;pwned\x07\x1b[2J\x1b[10;10H\xc2\x9b"
                           "31m\x9b"
                           "1m\r\x08y";
  std::string e = api::json(evil).dump(-1, ' ', false, api::json::error_handler_t::replace);
  api::Post p = post(by(R"("text":)" + e + R"(,"reason":)" + e + R"(,"tags":[)" + e + R"(],"reply_to":{"id":1,"author":)" +
                        e + R"(},"author":{"username":)" + e + R"(,"name":)" + e + R"(,"status":)" + e +
                        R"(,"premium":true,"accent":)" + e + R"(},"poll":{"options":[{"label":)" + e +
                        R"(,"votes":1}],"total":1},"media":[{"kind":)" + e + R"(,"alt":)" + e +
                        R"(},{"kind":"video","gif":true,"source":{"name":)" + e + R"(}},{"expired":true,"kind":)" + e +
                        R"(}],"quote":{"id":3,"author":{"username":)" +
                        e + R"(,"name":)" + e + R"(},"text":)" + e + R"(})"));
  a->session.Config.Token = "token";
  printPost(*a, p);
  p.Repost.emplace().By.Username = evil;
  printPost(*a, p, {.focus = true});
  for (const auto& k : a->known) out += k;

  std::string rest = out;
  RE2::GlobalReplace(&rest, R"(\x1b\[[0-9;]*m)", "");  // our own styles
  EXPECT_EQ(rest.find('\x1b'), std::string::npos);
  EXPECT_EQ(rest.find('\x07'), std::string::npos);
  EXPECT_EQ(rest.find('\r'), std::string::npos);
  EXPECT_EQ(rest.find('\x08'), std::string::npos);
  EXPECT_FALSE(RE2::PartialMatch(rest, "\xc2[\x80-\x9f]")) << "a C1 control";
}

TEST_F(CardTest, ListHeaderAndHints) {
  header(*a, "Search · a\x1b[2Jb");
  EXPECT_EQ(out, "\n   " + acc("▍") + " " + bold(txt("Search · a␛[2Jb")) + "\n\n\n");

  struct Case {
    bool shell;
    int pages;
    std::string hint;
  } cases[] = {
      {true, 1, "/more for more · /like 3 · /reply 3 · /thread 3"},
      {true, 2, "/more for more · /back · /top · /like 3 · /reply 3 · /thread 3"},
      {false, 1, "quoll more · quoll like 3 · quoll thread 3"},
      {false, 2, "quoll more · quoll back · quoll top · quoll like 3 · quoll thread 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hint);
    a->shell = c.shell;
    a->lists.history.Pages.assign(c.pages, {post(by(""))});
    out.clear();
    moreHint(*a, true, [] { return Ok(); });
    EXPECT_EQ(out, "   " + dim(c.hint) + "\n");
    EXPECT_TRUE(a->lists.more);
  }
  out.clear();
  moreHint(*a, false, [] { return Ok(); });
  EXPECT_EQ(out, "");
  EXPECT_FALSE(a->lists.more);
}

}  // namespace
}  // namespace quoll::app
