#include "term/editor.h"

#include <algorithm>
#include <fstream>

#include "base/files.h"
#include "base/text.h"

namespace quoll::term {

namespace {

constexpr size_t kHistoryKeep = 500;
constexpr size_t kHistoryLineMax = 65536;

// How a code point of the line is shown: line breaks as ↵, other controls
// as visible symbols, so that the row is always exactly what was measured.
char32_t shownRune(char32_t r) {
  if (r == '\n') return U'\u21B5';
  if (r < 0x20) return 0x2400 + r;
  if (r == 0x7F) return U'\u2421';
  if (r >= 0x80 && r < 0xA0) return 0xFFFD;
  return r;
}

bool isSpace(char32_t r) { return r == U' '; }

size_t wordLeft(const std::u32string& line, size_t cursor) {
  while (cursor > 0 && isSpace(line[cursor - 1])) --cursor;
  while (cursor > 0 && !isSpace(line[cursor - 1])) --cursor;
  return cursor;
}

size_t wordRight(const std::u32string& line, size_t cursor) {
  while (cursor < line.size() && isSpace(line[cursor])) ++cursor;
  while (cursor < line.size() && !isSpace(line[cursor])) ++cursor;
  return cursor;
}

// Pasted text as it goes into the line: CR LF and lone CR become LF (many
// terminals paste line breaks as CR).
std::u32string pasted(std::string_view text) {
  std::u32string in = ToRunes(text), out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == U'\r') {
      if (i + 1 < in.size() && in[i + 1] == U'\n') ++i;
      out.push_back(U'\n');
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

std::string escapeEntry(std::string_view line) {
  std::string out;
  for (char c : line) {
    if (c == '\n')
      out += "\\n";
    else
      out.push_back(c);
  }
  return out;
}

std::string unescapeEntry(std::string_view line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
      out.push_back('\n');
      ++i;
    } else {
      out.push_back(line[i]);
    }
  }
  return out;
}

}  // namespace

namespace {

std::string drawRow(std::string_view prompt, std::u32string_view line, size_t cursor, int cols) {
  const int pw = Width(prompt);
  const int room = std::max(cols - pw - 1, 10);

  // The shown text in UTF-8, with the byte offset of each code point, cut
  // into whole characters (grapheme clusters) with their widths.
  std::string text;
  std::vector<size_t> offset(line.size() + 1);
  for (size_t i = 0; i < line.size(); ++i) {
    offset[i] = text.size();
    AppendRune(text, shownRune(line[i]));
  }
  offset[line.size()] = text.size();

  std::vector<size_t> start;  // code point index where each cluster starts
  std::vector<int> upTo{0};   // width of the clusters before cluster k
  size_t idx = 0;
  for (auto g : Graphemes(text)) {
    size_t byte = static_cast<size_t>(g.data() - text.data());
    while (offset[idx] < byte) ++idx;
    start.push_back(idx);
    upTo.push_back(upTo.back() + GraphemeWidth(g));
  }
  const size_t clusters = start.size();
  start.push_back(line.size());

  // The cluster holding the cursor, and the width of its part before it.
  size_t k = static_cast<size_t>(std::upper_bound(start.begin(), start.begin() + clusters, cursor) -
                                 start.begin());
  k = k == 0 ? 0 : k - 1;
  if (cursor == line.size()) k = clusters;
  int partial = 0;
  if (k < clusters && cursor > start[k])
    partial = CellWidth(std::string_view(text).substr(offset[start[k]], offset[cursor] - offset[start[k]]));
  auto widthToCursor = [&](size_t from) { return upTo[k] - upTo[from] + partial; };

  // First: the leftmost cluster from which the cursor still fits, keeping
  // one cell free for it. Last: as far as the room goes from there.
  size_t first = 0;
  while (first < k && widthToCursor(first) > room - 1) ++first;
  size_t last = first;
  while (last < clusters && upTo[last + 1] - upTo[first] <= room) ++last;

  std::string out;
  out.reserve(prompt.size() + text.size() + 16);
  out += '\r';
  out += prompt;
  out += std::string_view(text).substr(offset[start[first]], offset[start[last]] - offset[start[first]]);
  out += "\x1b[K\r";
  int col = pw + widthToCursor(first);
  if (col >= 1) {
    out += "\x1b[";
    out += std::to_string(col);
    out += 'C';
  }
  return out;
}

}  // namespace

std::string DrawLine(std::string_view prompt, std::u32string_view line, size_t cursor, int cols) {
  cursor = std::min(cursor, line.size());
  // Only the part of a long line around the cursor can be on the row, so
  // only that part is measured: a key costs the same however long the line.
  // Characters take at least one cell, so `span` of them on each side fill
  // more than a row.
  const size_t span = 2 * static_cast<size_t>(std::max(cols, 10)) + 16;
  if (line.size() <= 4 * span) return drawRow(prompt, line, cursor, cols);
  size_t from = cursor > span ? cursor - span : 0;
  size_t to = std::min(line.size(), cursor + span);
  return drawRow(prompt, line.substr(from, to - from), cursor - from, cols);
}

struct Editor::State {
  std::u32string line;
  size_t cursor = 0;
  size_t hist = 0;  // position in History; History.size() is after the newest
  std::u32string saved;
};

void Editor::LoadHistory(const std::string& path) {
  HistoryFile = path;
  auto data = ReadFile(path);
  if (!data) return;
  std::string_view rest = *data;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.size() > kHistoryLineMax) continue;  // damaged or not ours: the rest still counts
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    History.push_back(unescapeEntry(line));
  }
  if (History.size() > kHistoryKeep)
    History.erase(History.begin(), History.end() - static_cast<ptrdiff_t>(kHistoryKeep));
}

void Editor::remember(const std::string& line) {
  if (TrimSpace(line).empty()) return;
  if (!History.empty() && History.back() == line) return;
  History.push_back(line);
  if (HistoryFile.empty()) return;
  // The file is only ever appended to; a failure loses the entry from the
  // file only.
  std::filesystem::path path(HistoryFile);
  if (path.has_parent_path() && MakeDirs(path.parent_path(), 0700)) return;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) && WriteFileAtomic(path, "", 0600)) return;
  std::ofstream f(path, std::ios::app | std::ios::binary);
  f << escapeEntry(line) << '\n';
}

void Editor::complete(State& st) {
  if (!Complete) return;
  auto [candidates, from] = Complete(st.line, static_cast<int>(st.cursor));
  if (candidates.empty()) return;
  size_t startAt = static_cast<size_t>(std::clamp(from, 0, static_cast<int>(st.cursor)));

  std::u32string prefix = ToRunes(candidates[0]);
  for (size_t i = 1; i < candidates.size(); ++i) {
    std::u32string c = ToRunes(candidates[i]);
    size_t n = 0;
    while (n < prefix.size() && n < c.size() && prefix[n] == c[n]) ++n;
    prefix.resize(n);
  }
  if (candidates.size() == 1) prefix += U' ';

  if (prefix.size() > st.cursor - startAt) {
    st.line = st.line.substr(0, startAt) + prefix + st.line.substr(st.cursor);
    st.cursor = startAt + prefix.size();
    return;
  }
  if (candidates.size() < 2) return;
  std::string list = "\r\n\x1b[2m";
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (i > 0) list += "  ";
    list += SanitizeLine(candidates[i]);  // file names come from outside
  }
  list += "\x1b[0m\r\n";
  console->Write(list);
}

Result<std::string> Editor::readPlain(std::string_view prompt) {
  console->Write(prompt);
  auto line = console->ReadPlainLine();
  if (!line) return ErrEOF;
  while (!line->empty() && (line->back() == '\r' || line->back() == '\n')) line->pop_back();
  return *line;
}

Result<std::string> Editor::ReadLine(std::string_view prompt) {
  if (console->EnterRaw()) return readPlain(prompt);
  console->Write("\x1b[?2004h");
  // Bracketed paste off and the terminal back as it was, on every way out.
  struct Restore {
    Console* c;
    ~Restore() {
      c->Write("\x1b[?2004l");
      c->LeaveRaw();
    }
  } restore{console};

  State st;
  st.hist = History.size();
  bool dirty = true;  // the row does not show the line as it is
  auto draw = [&] {
    console->Write(DrawLine(prompt, st.line, st.cursor, console->Columns()));
    dirty = false;
  };
  draw();
  for (;;) {
    // The row is redrawn only when no key is waiting, so keys that arrive
    // together (text pasted without brackets) are all applied, then drawn
    // once: a key costs the same however long the paste.
    auto key = keys_.Next(*console, std::chrono::nanoseconds(0));
    if (!key && keys_.Why() == Input::Timeout) {
      if (dirty) draw();
      key = keys_.Next(*console, std::chrono::nanoseconds(-1));
    }
    if (!key) {
      // A size change, or a return from being suspended (which turned
      // bracketed paste off), redraws at the current width; anything else
      // with no time limit means the input has ended.
      if (keys_.Why() == Input::Resized) {
        console->Write("\x1b[?2004h");
        draw();
        continue;
      }
      console->Write("\r\n");
      return ErrEOF;
    }
    // A line ends with the row showing what was accepted or dropped.
    if (dirty && (key->Code == KeyEnter || key->Code == KeyCtrlC)) draw();
    dirty = true;
    auto& line = st.line;
    auto& cur = st.cursor;
    switch (key->Code) {
      case KeyRune:
        line.insert(cur, 1, key->Rune);
        ++cur;
        break;
      case KeyPaste: {
        std::u32string text = pasted(key->Text);
        line.insert(cur, text);
        cur += text.size();
        break;
      }
      case KeyEnter: {
        console->Write("\r\n");
        std::string text = FromRunes(line);
        remember(text);
        return text;
      }
      case KeyTab:
        complete(st);
        break;
      case KeyBackspace:
        if (cur > 0) line.erase(--cur, 1);
        break;
      case KeyCtrlD:
        if (line.empty()) {
          console->Write("\r\n");
          return ErrEOF;
        }
        [[fallthrough]];
      case KeyDelete:
        if (cur < line.size()) line.erase(cur, 1);
        break;
      case KeyLeft:
        if (cur > 0) --cur;
        break;
      case KeyRight:
        if (cur < line.size()) ++cur;
        break;
      case KeyHome:
      case KeyCtrlA:
        cur = 0;
        break;
      case KeyEnd:
      case KeyCtrlE:
        cur = line.size();
        break;
      case KeyWordLeft:
        cur = wordLeft(line, cur);
        break;
      case KeyWordRight:
        cur = wordRight(line, cur);
        break;
      case KeyCtrlW: {
        size_t to = wordLeft(line, cur);
        line.erase(to, cur - to);
        cur = to;
        break;
      }
      case KeyCtrlK:
        line.erase(cur);
        break;
      case KeyCtrlU:
        line.erase(0, cur);
        cur = 0;
        break;
      case KeyCtrlL:
        console->Write("\x1b[2J\x1b[H");
        break;
      case KeyCtrlC:
        console->Write("^C\r\n");
        return ErrInterrupted;
      case KeyUp:
        if (st.hist > 0) {
          if (st.hist == History.size()) st.saved = line;
          --st.hist;
          line = ToRunes(History[st.hist]);
          cur = line.size();
        }
        break;
      case KeyDown:
        if (st.hist < History.size()) {
          ++st.hist;
          line = st.hist == History.size() ? st.saved : ToRunes(History[st.hist]);
          cur = line.size();
        }
        break;
      case KeyEscape:
      case KeyNone:
        break;
    }
  }
}

}  // namespace quoll::term
