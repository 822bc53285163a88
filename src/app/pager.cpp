/*
 * Pauses long output one screen at a time. pause adds up the rows printed since the last key and
 * calls waitKey once the next block would pass the screen height. All the state lives in a.page
 * and startPage resets it. Once a stop is set it holds until the next reset.
 */
#include "app/pager.h"

#include "app/app.h"
#include "term/term.h"

namespace quoll::app {

void startPage(App& a) { a.page = Pager{}; }

bool paging(const App& a) { return a.session.Config.Scroll != "auto" && a.Interactive(); }

Go pause(App& a, int lines) {
  if (!paging(a)) return Go::On;
  Pager& pg = a.page;
  if (pg.stopped) return Go::Stop;
  int rows = a.Size().second;
  // The first block always passes, because used starts above 0 only after a reset. Two rows are
  // kept free for the prompt. Example: with 24 rows, used 20 and a 3-row block, 23 > 22, so it
  // waits.
  if (pg.used > 0 && pg.used + lines > rows - 2) {
    switch (waitKey(a)) {
      case Go::Stop:
        pg.stopped = true;
        return Go::Stop;
      case Go::Back:
        pg.used = 0;
        return Go::Back;
      case Go::On:
        // A new screen starts counting from zero, and the block that waited is counted below.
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
  // "back" is offered only after at least one screen has been turned with "more".
  bool canBack = a.page.screens >= 1;
  std::string keys = "  space : more";
  if (canBack) keys += "   ·   b : back";
  keys += "   ·   q : stop";
  // Shows the prompt at the start of the line and hides the cursor (?25l) while waiting.
  a.Print("\r   " + s.Accent("▾") + s.Dim(keys) + "\x1b[?25l");
  a.Flush();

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
  // Clears the prompt line and shows the cursor again, so the next output overwrites the prompt.
  a.Print("\r\x1b[2K\x1b[?25h");
  a.Flush();
  return answer;
}

Go printPaged(App& a, const Block& b) {
  Go go = pause(a, b.Height());
  if (go == Go::On) a.Print(b);
  return go;
}

}  // namespace quoll::app
