/*
 * Tests how profiles and lists of people look. It checks profile lines for each case, the printed
 * profile with its margin, that remote text cannot emit escape sequences, the picture and banner
 * layout in half blocks and in a graphics protocol, the text-only fallback, prettyShort's grouping
 * and the list entries. Pictures go straight into the run's store through stored, so no server is
 * needed.
 */
#include "app/people.h"

#include "app/app_testing.h"
#include "media/cache.h"
#include "term/term.h"

namespace quoll::app {
namespace {

using testing::Plain;

// testing::decode fails the test when the JSON does not decode.
api::User user(const std::string& json) { return testing::decode<api::User>(json); }

// Mid-month, mid-day times, so the dates read the same in any time zone.
const std::string created = R"("created":1699000000)";  // 3 November 2023
const std::string joined = "◷  joined November 2023";

class Profile : public testing::AppTest {};

// Relation text is empty both without a viewer and with an empty viewer. The full case shows a
// long status kept whole, 1500 shortened to 1.5k, a 20-letter key cut to four groups and a future
// plan date.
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
    // Plain removes the styling, so the comparison reads only the text.
    for (const std::string& l : profileLines(*a, user(c.json))) got.push_back(Plain(l));
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(Profile, PrintedAsTextWithMarginAndKnown) {
  printProfile(*a, user(R"({"username":"bob","name":"Bob",)" + created + "}"));
  // The "  " row is profileLines' empty line, which still gets the two-space margin.
  std::vector<std::string> want = {"", "  Bob", "  @bob", "  ", "  0 posts     0 followers     0 following",
                                   "  " + joined, ""};
  EXPECT_EQ(plainLines(), want);
  EXPECT_TRUE(a->known.count("@bob"));
}

TEST_F(Profile, RemoteTextCannotEmitEscapes) {
  // Every remote field carries ESC sequences or the C1 byte 0x9b, including the username, name,
  // status, bio, link and key.
  printProfile(*a, user(R"({"username":"eve\u001b[5A","name":"\u001b]52;c;aGk=\u0007Eve",
      "status":"\u001b]0;title\u0007","bio":"hi \u009b2J there","link":{"url":"https://x.y/\u001b[2J"},
      "key_fp":"\u001b[1;1HABCD",)" + created + "}"));
  printUsers(*a, {user(R"({"username":"mal","name":"\u009b31mMal","bio":"\u001b]52;c;aGk=\u0007"})")});
  std::string s = Plain(out);
  // After Plain removes the styling, no ESC byte is left, so every other sequence was dropped
  // before printing.
  EXPECT_EQ(s.find('\x1b'), std::string::npos) << s;
  // No C1 control, encoded in UTF-8 as C2 80 to C2 9F, gets through.
  for (unsigned char c = 0x80; c < 0xa0; ++c)
    EXPECT_EQ(s.find(std::string("\xc2") + static_cast<char>(c)), std::string::npos) << s;
}

// A picture of one colour in the run's store, as if loaded.
void stored(App& a, const std::string& path, int w, int h) {
  auto img = render::Image::Blank(w, h);
  // Sets the second and fourth byte of each 4-byte pixel, giving one colour that is fully opaque.
  for (size_t i = 0; i < img.Pixels.size(); i += 4) img.Pixels[i + 1] = 200, img.Pixels[i + 3] = 255;
  // Stored under its path, so loadImage finds the picture without fetching it.
  a.pictures->Put(path, std::make_shared<const render::Image>(std::move(img)));
}

// The avatar has a single size. The banner gives /b for every size, so whichever size imagePath
// picks finds the stored picture.
const std::string pictured = R"({"username":"bob","name":"Bob","avatar":{"kind":"image","files":{"w320":"/a"}},
                                 "banner":{"kind":"image","files":{"w320":"/b","w640":"/b","original":"/b"}},)" +
                             created + "}";

// Half blocks: the banner over everything, then the picture's rows (14
// cells, padded) beside the lines; the lines past the picture after 20
// columns.
TEST_F(Profile, PicturesBesideTheLinesInHalfBlocks) {
  a->session.Config.Media = "half";
  stored(*a, "/a", 100, 50);  // 14 x 7 pixels: 4 rows
  stored(*a, "/b", 300, 50);  // 74 columns (min(76, 67 + 9) - 2): 12 pixel rows, 6 rows
  Block b = profileBlock(*a, user(pictured));
  std::vector<std::string> rows = b.Rows();
  ASSERT_EQ(static_cast<size_t>(b.Height()), rows.size());
  // A blank row, 6 banner rows, the blank after the banner, 5 text rows and the final blank: 14.
  ASSERT_EQ(rows.size(), 1 + 6 + 1 + 5 + 1u);
  for (int i = 1; i <= 6; ++i) {
    // Each banner row starts with the two-space margin and then a colour sequence.
    EXPECT_EQ(rows[i].rfind("  \x1b[", 0), 0u) << "after two spaces";
    EXPECT_EQ(term::Width(rows[i]), 2 + 74);
  }
  EXPECT_EQ(rows[7], "");
  const std::string want[] = {"Bob", "@bob", "", "0 posts     0 followers     0 following", joined};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const std::string& row = rows[8 + i];
    // The upper half block appears only on the picture's 4 rows.
    EXPECT_EQ(row.find("\u2580") != std::string::npos, i < 4) << "the picture's 4 rows";
    EXPECT_TRUE(Plain(row).ends_with("    " + want[i])) << Plain(row);
    EXPECT_EQ(term::Width(row), 20 + term::Width(want[i])) << "2 + 14 + 4 columns before the text";
  }
  // The fifth line falls past the picture and gets 20 spaces instead of picture cells.
  EXPECT_EQ(Plain(rows[12]), std::string(20, ' ') + joined);
}

// A graphics protocol: the picture, the cursor back up over its rows, and
// each line at column 21 with the rest of its row cleared; a picture taller
// than the lines leaves cleared rows until the cursor is under it.
TEST_F(Profile, PicturesBesideTheLinesInKittyGraphics) {
  a->session.Config.Media = "kitty";
  // The cell size lets the renderer size the graphic in cells. 100 × 200 pixels gives 7 rows of 14
  // × 7 cells.
  a->Caps.CellW = 10;
  a->Caps.CellH = 20;
  stored(*a, "/a", 100, 200);  // 7 rows of 14 x 7 cells
  Block b = profileBlock(*a, user(R"({"username":"bob","name":"Bob","avatar":{"kind":"image","files":{"w320":"/a"}},)" +
                                  created + "}"));
  const auto& chunks = b.Chunks();
  // The leading blank, the picture, the cursor move up, one chunk for each of 7 rows, then the
  // final blank: 11 chunks.
  ASSERT_EQ(chunks.size(), 1 + 1 + 1 + 7 + 1u);
  EXPECT_EQ(chunks[1].Bytes.rfind("  \x1b_G", 0), 0u);
  EXPECT_EQ(chunks[1].Rows, 7);
  EXPECT_EQ(chunks[2].Bytes, "\x1b[7A");
  // −7 cancels the picture's 7 rows, so the height counts them once.
  EXPECT_EQ(chunks[2].Rows, -7);
  const std::string want[] = {"Bob", "@bob", "", "0 posts     0 followers     0 following", joined, "", ""};
  for (size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    // The last two rows have no text but still jump to column 21 and clear, to bring the cursor
    // under the picture.
    EXPECT_EQ(Plain(chunks[3 + i].Bytes), "\x1b[21G" + want[i] + "\x1b[K\n");
  }
  EXPECT_EQ(b.Height(), 1 + 7 + 1) << "the cursor ends under the picture";
}

// Without a picture that loads, the profile is the text alone.
TEST_F(Profile, TextAloneWhenThePictureDoesNotLoad) {
  a->session.Config.Media = "half";
  Block b = profileBlock(*a, user(pictured));  // nothing stored, no server
  std::vector<std::string> want = {"", "  Bob", "  @bob", "  ", "  0 posts     0 followers     0 following",
                                   "  " + joined, ""};
  std::vector<std::string> got;
  for (const std::string& r : b.Rows()) got.push_back(Plain(r));
  EXPECT_EQ(got, want);
}

TEST(PrettyShort, GroupsOfFour) {
  // More than 16 runes are cut. Exactly 16 shows four groups. 10 runes drop the last two. 3 runes
  // give only " …". Each accented letter counts as one rune.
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
  // 12500 followers prints as "12k". ✓ marks a user being followed. The bio is cut with "…" and
  // its second line is dropped. ✦ follows a premium name.
  std::vector<std::string> want = {
      "         Bob  @bob  ✓  ·  12k followers", "         a bio that is much longer …", "",
      "         Cy ✦  @cy  ·  1 followers",     ""};
  EXPECT_EQ(plainLines(), want);
  // Printing a list adds each handle to a.known.
  EXPECT_TRUE(a->known.count("@bob") && a->known.count("@cy"));
}

}  // namespace
}  // namespace quoll::app
