// The screen-full pager and the height of a card, known before it prints.
#include <cstdio>

#include "app/history.h"
#include "app/view.h"
#include "app/view_layout.h"
#include "base/text.h"
#include "term/term.h"
#include "ui/text.h"

namespace quoll::app {

namespace {

int wrappedLines(std::string_view text, int width) {
  return static_cast<int>(ui::Wrap(Sanitize(text), width).size());
}

}  // namespace

void startPage(App& a) { a.page = Pager{}; }

bool paging(const App& a) { return a.Config.Scroll != "auto" && term::Interactive(); }

Go pause(App& a, int lines) {
  if (!paging(a)) return Go::On;
  Pager& pg = a.page;
  if (pg.stopped) return Go::Stop;
  int rows = term::Size().second;
  if (pg.used > 0 && pg.used + lines > rows - 2) {
    switch (waitKey(a)) {
      case Go::Stop:
        pg.stopped = true;
        return Go::Stop;
      case Go::Back:
        pg.used = 0;
        return Go::Back;
      case Go::On:
        pg.used = 0;
        ++pg.screens;
        break;
    }
  }
  pg.used += lines;
  return Go::On;
}

Go waitKey(App& a) {
  term::RawMode raw;
  if (raw.status()) return Go::On;  // no raw keys: never stop
  const ui::Style& s = a.S;
  bool canBack = a.page.screens >= 1;
  std::string keys = "  space : more";
  if (canBack) keys += "   ·   b : back";
  keys += "   ·   q : stop";
  a.Print("\r   " + s.Accent("▾") + s.Dim(keys) + "\x1b[?25l");
  std::fflush(stdout);

  term::Keys decoder;
  Go answer = Go::On;
  for (;;) {
    auto k = decoder.Next(term::KeyInput(), std::chrono::hours(1));
    if (!k) {
      if (decoder.Why() == term::Input::Closed) break;  // input ended: print on
      continue;
    }
    char32_t r = k->Code == term::KeyRune ? k->Rune : 0;
    if (k->Code == term::KeyEnter || k->Code == term::KeyDown || r == U' ' || r == U'j') break;
    if (canBack && (k->Code == term::KeyUp || r == U'b' || r == U'k')) {
      answer = Go::Back;
      break;
    }
    if (r == U'q' || r == U'Q' || k->Code == term::KeyEscape || k->Code == term::KeyCtrlC) {
      answer = Go::Stop;
      break;
    }
  }
  a.Print("\r\x1b[2K\x1b[?25h");
  std::fflush(stdout);
  return answer;
}

int postHeight(const App& a, const api::Post& p, bool /*focus*/, bool nested, bool pinned, bool last) {
  int h = pinned || p.Repost || !p.Reason.empty() ? 2 : 1;
  int tail = last ? 0 : 2;  // the rule and the blank line under it
  if (p.Removed) return h + 1 + tail;
  if (p.ReplyTo && !p.ReplyTo->Author.empty() && !nested) ++h;
  if (!p.Text.empty()) h += wrappedLines(p.Text, a.textWidth()) + 1;
  if (p.Poll) h += static_cast<int>(p.Poll->Options.size()) + 2;
  if (!p.Media.empty()) h += mediaHeight(a, p.Media) + 1;
  if (p.Quote) {
    const api::Post& q = *p.Quote;
    h += quoteShowsPost(q) ? wrappedLines(q.Text, a.textWidth() - 3) + static_cast<int>(q.Media.size()) + 2 : 2;
  }
  h += 3;  // the counts with a blank line on each side
  if (showsExpiry(p, clockNow())) ++h;
  return h + tail;
}

// Pictures are not drawn yet, so every mode counts the caption lines of the
// "off" mode: one gallery line, or one line per item with blank lines between.
int mediaHeight(const App&, const std::vector<api::Media>& media) {
  if (galleryLine(media)) return 1;
  int n = static_cast<int>(media.size());
  return n == 0 ? 0 : 2 * n - 1;
}

}  // namespace quoll::app
