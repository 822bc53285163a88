/*
 * Checks toggleLine's output byte for byte against expected lines built from the same colour
 * escapes the test App's style emits. A table covers the like and repost outcomes with and without
 * "(already)", and a second test covers post numbering and the cutting of long text.
 */
#include "app/actions.h"

#include "app/app_testing.h"

namespace quoll::app {
namespace {

// Expected text is wrapped in a 256-colour foreground sequence and closed with the
// default-foreground reset, the shape the style's accent and dim output takes in these tests.
std::string sgr(int colour, std::string_view s) {
  return "\x1b[38;5;" + std::to_string(colour) + "m" + std::string(s) + "\x1b[39m";
}
std::string acc(std::string_view s) { return sgr(219, s); }
std::string dim(std::string_view s) { return sgr(242, s); }

class Toggle : public testing::AppTest {};

TEST_F(Toggle, OneLinePerOutcome) {
  api::Post hello = testing::post(R"({"id":1042,"author":{"username":"alice"},"text":"hello"})");
  // A fresh ref table gives post 1042 the number 1, so every case ends with "[1]" and the same
  // dimmed excerpt.
  std::string tail = " " + acc("[1]") + " " + dim("“hello” · @alice") + "\n";
  struct Case {
    std::string what;
    bool on, changed;
    std::string want;
  } cases[] = {
      {"like", true, true, "  " + acc("♥") + " liked" + tail},
      {"like", true, false, "  " + acc("♥") + " liked" + dim(" (already)") + tail},
      {"like", false, true, "  ♡ unliked" + tail},
      {"repost", true, true, "  " + acc("↻") + " reposted" + tail},
      {"repost", false, false, "  ↻ repost removed" + dim(" (already)") + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what + (c.on ? " on" : " off") + (c.changed ? "" : " unchanged"));
    EXPECT_EQ(toggleLine(*a, c.what, c.on, c.changed, hello), c.want);
  }
}

TEST_F(Toggle, PostWithoutNumberGetsTheNextAndTextIsCut) {
  // Taking a number for another id first makes post 1042 the second one numbered, so it shows
  // "[2]". Its newline becomes a space, and the excerpt is cut to 40 columns: 39 characters of
  // text, then "…".
  a->refs.Ref(5000);
  api::Post p = testing::post(
      R"({"id":1042,"author":{"username":"alice"},"text":"line one\nline two is long enough to be cut off here"})");
  EXPECT_EQ(toggleLine(*a, "like", false, true, p),
            "  ♡ unliked " + acc("[2]") + " " + dim("“line one line two is long enough to be …” · @alice") + "\n");
}

}  // namespace
}  // namespace quoll::app
