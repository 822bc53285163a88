#include "app/people.h"
#include "app/app_testing.h"

namespace quoll::app {
namespace {

using testing::Plain;

api::User user(const std::string& json) { return testing::decode<api::User>(json); }

// Mid-month, mid-day times, so the dates read the same in any time zone.
const std::string created = R"("created":1699000000)";  // 3 November 2023
const std::string joined = "◷  joined November 2023";

class Profile : public testing::AppTest {};

TEST_F(Profile, LinesByCase) {
  struct Case {
    std::string what, json;
    std::vector<std::string> want;
  } cases[] = {
      {"logged out: no relation",
       R"({"username":"bob","name":"Bob",)" + created + "}",
       {"Bob", "@bob", "", "0 posts     0 followers     0 following", joined}},
      {"own profile: no relation either",
       R"({"username":"bob","name":"Bob","viewer":{},)" + created + "}",
       {"Bob", "@bob", "", "0 posts     0 followers     0 following", joined}},
      {"follows you",
       R"({"username":"bob","name":"Bob","viewer":{"followed_by":true},)" + created + "}",
       {"Bob", "@bob  ·  follows you", "", "0 posts     0 followers     0 following", joined}},
      {"following",
       R"({"username":"bob","name":"Bob","viewer":{"following":true},)" + created + "}",
       {"Bob", "@bob  ·  following", "", "0 posts     0 followers     0 following", joined}},
      {"everything: bio of three wrapped lines, verified link, key, plan",
       R"({"username":"alice","name":"Alice","premium":true,"status":"a status longer than thirty cells, kept whole",
           "bio":"one two three four five six seven eight nine ten","counts":{"posts":3,"followers":1500,"following":12},
           "link":{"url":"https://example.com/me","verified":1699000000},"key_fp":"ABCDEFGHIJKLMNOPQRST",
           "premium_until":1702900000,"viewer":{"following":true,"followed_by":true},)" +
           created + "}",
       {"Alice  ✦", "@alice  ·  you follow each other", "● a status longer than thirty cells, kept whole", "",
        "one two three four five", "six seven eight nine", "ten", "",
        "3 posts     1.5k followers     12 following", joined, "✓  example.com/me  verified",
        "⚿  messages key ABCD EFGH IJKL MNOP …", "✦  Premium until Dec 18 2023"}},
      {"unverified link without its scheme; a plan that has ended is not shown",
       R"({"username":"bob","name":"Bob","link":{"url":"http://example.com"},"premium_until":1600000000,)" + created +
           "}",
       {"Bob", "@bob", "", "0 posts     0 followers     0 following", joined,
        "⛓  example.com  (not verified : add rel=\"me\" there)"}},
  };
  columns = 40;  // text width 27: the bio wraps at 23
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> got;
    for (const std::string& l : profileLines(*a, user(c.json))) got.push_back(Plain(l));
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(Profile, PrintedAsTextWithMarginAndKnown) {
  printProfile(*a, user(R"({"username":"bob","name":"Bob",)" + created + "}"));
  std::vector<std::string> want = {"", "  Bob", "  @bob", "  ", "  0 posts     0 followers     0 following",
                                   "  " + joined, ""};
  EXPECT_EQ(plainLines(), want);
  EXPECT_TRUE(a->known.count("@bob"));
}

TEST_F(Profile, RemoteTextCannotEmitEscapes) {
  printProfile(*a, user(R"({"username":"eve\u001b[5A","name":"\u001b]52;c;aGk=\u0007Eve",
      "status":"\u001b]0;title\u0007","bio":"hi \u009b2J there","link":{"url":"https://x.y/\u001b[2J"},
      "key_fp":"\u001b[1;1HABCD",)" + created + "}"));
  printUsers(*a, {user(R"({"username":"mal","name":"\u009b31mMal","bio":"\u001b]52;c;aGk=\u0007"})")});
  std::string s = Plain(out);
  EXPECT_EQ(s.find('\x1b'), std::string::npos) << s;
  for (unsigned char c = 0x80; c < 0xa0; ++c)
    EXPECT_EQ(s.find(std::string("\xc2") + static_cast<char>(c)), std::string::npos) << s;
}

TEST(PrettyShort, GroupsOfFour) {
  struct Case {
    std::string fp, want;
  } cases[] = {
      {"ABCDEFGHIJKLMNOPQRSTUVWX", "ABCD EFGH IJKL MNOP …"},
      {"ABCDEFGHIJKLMNOP", "ABCD EFGH IJKL MNOP …"},
      {"ABCDEFGHIJ", "ABCD EFGH …"},
      {"ABC", " …"},
      {"ÀÉÎÕÜàéîõüABCDEFG", "ÀÉÎÕ Üàéî õüAB CDEF …"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fp);
    EXPECT_EQ(prettyShort(c.fp), c.want);
  }
}

class People : public testing::AppTest {};

TEST_F(People, EntriesWithFollowMarkAndCutBio) {
  columns = 40;  // text width 27
  printUsers(*a, {user(R"({"username":"bob","name":"Bob","counts":{"followers":12500},"viewer":{"following":true},
                           "bio":"a bio that is much longer than the text width\nand more"})"),
                  user(R"({"username":"cy","name":"Cy","premium":true,"counts":{"followers":1}})")});
  std::vector<std::string> want = {
      "         Bob  @bob  ✓  ·  12k followers", "         a bio that is much longer …", "",
      "         Cy ✦  @cy  ·  1 followers",     ""};
  EXPECT_EQ(plainLines(), want);
  EXPECT_TRUE(a->known.count("@bob") && a->known.count("@cy"));
}

}  // namespace
}  // namespace quoll::app
