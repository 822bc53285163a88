/*
 * Checks the terminal styling helpers against literal escape sequences: palette lookup, colour by
 * role and theme, emphasis, icons, the premium badge, the NO_COLOR and dumb-terminal switch, and
 * the highlighting of links, hashtags and mentions. Expected strings spell out every switch-on and
 * its matching switch-off, so a missing or extra close fails at once. Rich is checked three ways:
 * against hand-written results, against the reference in rich_reference_testing.h, and on
 * arbitrary bytes, where only its structure is asserted.
 */
#include "ui/style.h"

#include <gtest/gtest.h>

#include <re2/re2.h>

#include "base/text.h"
#include "ui/rich_reference_testing.h"

namespace quoll::ui {
namespace {

using namespace std::string_literals;

// Every colour helper ends its text with this code, never with a full reset, which is what lets a
// coloured piece sit inside bold or underline.
const std::string E = "\x1b[39m";  // back to the default foreground

// The 24-bit theme and role colours used later appear here with their palette entries, so the
// 256-colour codes in the next test follow from this table.
TEST(Xterm256, PicksTheNearestCubeOrGreyEntry) {
  struct Case {
    int r, g, b, want;
  } cases[] = {
      {0, 0, 0, 16},         {255, 255, 255, 231},  {128, 128, 128, 244},
      {249, 189, 255, 219},  {210, 255, 179, 193},  {182, 181, 255, 147},
      {255, 248, 181, 229},  {247, 247, 247, 231},  {163, 163, 163, 248},
      {112, 112, 112, 242},  {58, 58, 58, 237},     {255, 138, 138, 210},
      {4, 4, 4, 16},  // equal distances keep the cube
      {8, 8, 8, 232},        {2, 2, 2, 16},         {255, 0, 0, 196},
  };
  // {4,4,4} is 4 from cube black 16 and 4 from grey 232 (8,8,8), so it checks that a tie keeps the
  // cube; {8,8,8} then lands exactly on the grey entry.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
    EXPECT_EQ(xterm256(c.r, c.g, c.b), c.want);
  }
}

// Each case is checked twice: the bare foreground code, and Color wrapping "x" in that code and E.
TEST(Style, ColourLookupByRoleAndTheme) {
  struct Case {
    bool truecolor;
    std::string theme;
    Role role;
    std::string want;
  } cases[] = {
      {false, "violet", Role::accent, "\x1b[38;5;147m"},
      {true, "violet", Role::accent, "\x1b[38;2;182;181;255m"},
      {true, "", Role::accent, "\x1b[38;2;249;189;255m"},      // empty theme is pink
      {true, "blue", Role::accent, "\x1b[38;2;249;189;255m"},  // unknown theme is pink
      {true, "green", Role::dim, "\x1b[38;2;112;112;112m"},    // roles ignore the theme
      {true, "pink", Role::text, "\x1b[38;2;247;247;247m"},
      {false, "yellow", Role::error, "\x1b[38;5;210m"},
      {false, "pink", Role::faint, "\x1b[38;5;237m"},
      {false, "pink", Role::muted, "\x1b[38;5;248m"},
  };
  // Only True and Theme are set, so Nerd and Colors keep their defaults and colour is on.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.theme + "/" + std::to_string(static_cast<int>(c.role)) + (c.truecolor ? " 24-bit" : " 256"));
    Style s{.True = c.truecolor, .Theme = c.theme};
    EXPECT_EQ(s.code(c.role), c.want);
    EXPECT_EQ(s.Color(c.role, "x"), c.want + "x" + E);
  }
}

// Name puts bold outside the text colour and closes them in reverse order (39m, then 22m); Handle
// adds the "@" itself and colours it dim.
TEST(Style, RoleHelpersAndEmphasisCloseOnlyWhatTheyOpen) {
  Style s{.True = true, .Theme = "pink"};
  const std::string text = "\x1b[38;2;247;247;247m", dim = "\x1b[38;2;112;112;112m";
  EXPECT_EQ(s.Accent("a"), "\x1b[38;2;249;189;255ma" + E);
  EXPECT_EQ(s.OK("a"), s.Accent("a"));
  EXPECT_EQ(s.Muted("a"), "\x1b[38;2;163;163;163ma" + E);
  EXPECT_EQ(s.Error("a"), "\x1b[38;2;255;138;138ma" + E);
  EXPECT_EQ(s.Bold("b"), "\x1b[1mb\x1b[22m");
  EXPECT_EQ(s.Italic("i"), "\x1b[3mi\x1b[23m");
  EXPECT_EQ(s.Name("Ann"), "\x1b[1m" + text + "Ann" + E + "\x1b[22m");
  EXPECT_EQ(s.Handle("ann"), dim + "@ann" + E);
}

// Default-constructed styles are used, so only Nerd decides the glyph; npm has a Nerd symbol but
// no plain glyph and falls back to "·".
TEST(Style, Icons) {
  struct Case {
    ui::Icon icon;
    bool nerd;
    std::string want;
  } cases[] = {
      {Icon::like, false, "\u2661"},       {Icon::like, true, "\U000F02D5"},
      {Icon::pause, false, "\u275A\u275A"}, {Icon::muted, false, "\u266A\u0338"},
      {Icon::tag, false, "#"},             {Icon::reason, true, "\U000F140C"},
      {Icon::npm, false, "\u00B7"},        {Icon::npm, true, "\U000F06F7"},  // no plain glyph
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.icon)) + (c.nerd ? " nerd" : " plain"));
    EXPECT_EQ((Style{.Nerd = c.nerd}.Icon(c.icon)), c.want);
  }
}

// The badge for "green" uses the green theme's accent (210,255,179) although the style's own theme
// is pink; an empty or unknown name gives the pink accent.
TEST(Style, BadgeTakesTheUsersColourOrTheAccent) {
  Style s{.True = true, .Theme = "pink"};
  EXPECT_EQ(s.Badge(""), "\x1b[38;2;249;189;255m\u2726" + E);
  EXPECT_EQ(s.Badge("green"), "\x1b[38;2;210;255;179m\u2726" + E);
  EXPECT_EQ(s.Badge("blue"), s.Badge(""));  // not a theme: the accent
}

// A link is underlined outside the accent colour and closes colour first, then underline. Each
// expected result is wrapped in the text colour T and E by the loop. The cases pin the edges: a
// link keeps a trailing comma but stops at a quote or "<"; a hashtag must not follow a letter,
// "&", "#" or "_" and colours at most 50 characters after "#"; a mention needs 3 to 20 name
// characters and must not follow a letter, ".", "_" or "@".
TEST(Style, RichHighlightsLinksHashtagsAndMentions) {
  const std::string T = "\x1b[38;2;247;247;247m", A = "\x1b[38;2;249;189;255m",
                    U = "\x1b[4m", u = "\x1b[24m";
  auto link = [&](const std::string& l) { return U + A + l + E + u; };
  auto hi = [&](const std::string& w) { return A + w + E; };
  const std::string long50(50, 'x'), long60(60, 'x');
  struct Case {
    std::string in, want;  // want without the surrounding text colour
  } cases[] = {
      {"plain words", "plain words"},
      {"", ""},
      // The fragment of a link is part of the link, not a hashtag; a later one is.
      {"see https://x.io/a#frag and #tag", "see " + link("https://x.io/a#frag") + " and " + hi("#tag")},
      {"http://a.b/c, then \"https://d.e\"<x>",
       link("http://a.b/c,") + " then \"" + link("https://d.e") + "\"<x>"},
      {"#tag at the start", hi("#tag") + " at the start"},
      {"#a", hi("#a")},
      {"#café #日本", hi("#café") + " " + hi("#日本")},
      {"a#b &#c ##d _#e", "a#b &#c ##d _#e"},
      {"x(#t)", "x(" + hi("#t") + ")"},
      {"#" + long60, hi("#" + long50) + std::string(10, 'x')},
      {"(@alice) hi", "(" + hi("@alice") + ") hi"},
      {"@bob_smith!", hi("@bob_smith") + "!"},
      {"bob@example.com .@carol _@dave @@erin", "bob@example.com .@carol _@dave @@erin"},
      {"@ab @abc", "@ab " + hi("@abc")},
      {"@" + std::string(20, 'n'), hi("@" + std::string(20, 'n'))},
      {"@" + std::string(21, 'n') + " end", "@" + std::string(21, 'n') + " end"},
      // A mention inside a link after "/" is coloured inside the underline.
      {"https://x.io/@carol", U + A + "https://x.io/" + hi("@carol") + E + u},
  };
  // Pink with 24-bit colour, matching the literal T and A above.
  Style s{.True = true, .Theme = "pink"};
  for (const auto& c : cases) {
    SCOPED_TRACE(Quote(c.in));
    EXPECT_EQ(s.Rich(c.in), T + c.want + E);
  }
}

// The test maps an unset variable (nullptr) to "", so set-but-empty and unset reach ColorsAllowed
// alike; both allow colour.
TEST(Style, ColorsAllowedFollowsNoColorAndDumbTerminals) {
  struct Case {
    const char *noColor, *term;
    bool want;
  } cases[] = {
      {nullptr, "xterm-256color", true},
      {"", "xterm-256color", true},  // set but empty does not count
      {"1", "xterm-256color", false},
      {nullptr, "dumb", false},
      {nullptr, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.noColor ? c.noColor : "(unset)") << " "
                                    << (c.term ? c.term : "(unset)"));
    EXPECT_EQ(ColorsAllowed(c.noColor ? c.noColor : "", c.term ? c.term : ""), c.want);
  }
}

// Colors false must outweigh True and Theme: role colours vanish entirely, while bold, italic and
// the underline of links stay.
TEST(Style, WithoutColoursOnlyEmphasisRemains) {
  for (bool truecolor : {false, true}) {
    Style s{.True = truecolor, .Theme = "green", .Colors = false};
    EXPECT_EQ(s.code(Role::accent), "");
    EXPECT_EQ(s.Color(Role::error, "x"), "x");
    EXPECT_EQ(s.Dim("x"), "x");
    EXPECT_EQ(s.Handle("ann"), "@ann");
    EXPECT_EQ(s.Badge("green"), "\u2726");
    EXPECT_EQ(s.Name("Ann"), "\x1b[1mAnn\x1b[22m");
    EXPECT_EQ(s.Italic("i"), "\x1b[3mi\x1b[23m");
    EXPECT_EQ(s.Rich("#tag @alice https://x.io/@bob"),
              "#tag @alice \x1b[4mhttps://x.io/@bob\x1b[24m");
  }
}

// The scanner finds exactly what the patterns find.
TEST(Style, RichMatchesItsPatterns) {
  // The texts probe non-ASCII letters, digits and marks, emoji, each ASCII whitespace kind, 49-
  // and 50-letter hashtags that end in a two-byte letter, and names with ".", "-" and "_".
  const std::string texts[] = {
      "see https://x.io/a#frag and #tag, @bob_smith! (#t) x(@carol)",
      "http:// https://  http://a httpx://b hhttps://c.d/e?f=\"g\"<h>",
      "https://x.io/@carol/#tag mail bob@example.com .@carol _@dave @@erin #a#b &#c ##d",
      "#" + std::string(60, 'x') + " @" + std::string(21, 'n') + " @" + std::string(20, 'n') + " @ab",
      "#café #日本 #١٢٣ #Ⅻ #x́y #🍎 @josé @jo_é ·#a ¡@abc 中#文 中@abc",
      "\t#a\n@abc\r#b\f@def\v#c",
      "#" + std::string(49, 'a') + "é #" + std::string(50, 'a') + "é",
      "@abc.def @abc-def @a_b_c_d_e_f_g_h_i_j_k @abcdefghijklmnopqrst_",
  };
  for (const auto& text : texts) {
    // Each text runs under 24-bit pink, 256-colour green and no colour at all, so both colour
    // forms and the colourless path match the reference.
    for (const Style& s : {Style{.True = true}, Style{.True = false, .Theme = "green"}, Style{.Colors = false}}) {
      SCOPED_TRACE(Quote(text));
      EXPECT_EQ(Quote(s.Rich(text)), Quote(ReferenceRich(s, text)));
    }
  }
}

// Only structure is asserted here, since what counts as a tag or mention in these inputs is not
// fixed: the bytes pass through unchanged, the output opens with the text colour, and opens and
// closes balance.
TEST(Style, RichSurvivesAnyBytes) {
  const std::string hostile[] = {
      "\xff#tag\xfe @bob\xc3"s,
      "#\xe2\x82"s,
      "https://\x80\x81 #x"s,
      "\0#a\0@abc"s,
      std::string(5000, '#'),
      std::string(5000, '@'),
      "#" + std::string(3000, 'a') + "\xf0\x9f",
  };
  // The text survives whole between the sequences, which come in pairs: every
  // colour and underline that is switched on is switched off again.
  auto count = [](const std::string& s, std::string_view what) {
    // Searching again from at + 1 counts overlapping matches too.
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
  };
  Style s{.True = true};
  for (const auto& in : hostile) {
    SCOPED_TRACE(Quote(in.substr(0, 40)));
    std::string out = s.Rich(in);
    std::string plain = out;
    // Removing every SGR sequence must give back the input byte for byte, including NULs and
    // partial multi-byte sequences.
    RE2::GlobalReplace(&plain, R"(\x1b\[[0-9;]*m)", "");
    EXPECT_EQ(plain, in);
    // rfind at position 0 tests only for a prefix.
    EXPECT_EQ(out.rfind(s.code(Role::text), 0), 0u);
    EXPECT_EQ(count(out, "\x1b[38;2;"), count(out, "\x1b[39m"));
    EXPECT_EQ(count(out, "\x1b[4m"), count(out, "\x1b[24m"));
  }
}

}  // namespace
}  // namespace quoll::ui
