#include "app/draft.h"

#include <fmt/format.h>

#include "base/files.h"
#include "base/text.h"
#include "ui/when.h"

namespace quoll::app {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

struct Use {
  size_t start = 0, end = 0;  // the use, with the white space before it
  std::string value;
};

// The value at `at`, the end of the option's name; none when the name is not
// followed by white space and a value.
std::optional<Use> valueAt(std::string_view text, size_t at, bool quoted) {
  size_t i = at;
  while (i < text.size() && isSpace(text[i])) ++i;
  if (i == at || i == text.size()) return std::nullopt;
  const char q = text[i];
  if (quoted && (q == '"' || q == '\'')) {
    size_t close = text.find(q, i + 1);
    if (close != std::string_view::npos && close > i + 1)
      return Use{0, close + 1, std::string(text.substr(i + 1, close - i - 1))};
  }
  size_t e = i;
  while (e < text.size() && !isSpace(text[e])) ++e;
  return Use{0, e, std::string(text.substr(i, e - i))};
}

// The use of the option whose name starts at `name`; `start` is where the use begins.
std::optional<Use> useAt(const Option& option, std::string_view text, size_t start, size_t name) {
  for (std::string_view n : option.Names) {
    if (text.substr(name, n.size()) != n) continue;
    if (auto use = valueAt(text, name + n.size(), option.Quoted)) {
      use->start = start;
      return use;
    }
  }
  return std::nullopt;
}

// The first use of the option at or after `from`: its name stands at the very
// start of the text or right after a white space character.
std::optional<Use> find(const Option& option, std::string_view text, size_t from) {
  for (size_t s = from; s < text.size(); ++s) {
    if (s == 0)
      if (auto use = useAt(option, text, 0, 0)) return use;
    if (isSpace(text[s]))
      if (auto use = useAt(option, text, s, s + 1)) return use;
  }
  return std::nullopt;
}

// Every use of the option, in order, removed from text; each value goes to `take`.
template <class Take>
std::string removeAll(const Option& option, std::string_view text, Take take) {
  std::string rest;
  size_t pos = 0;
  while (auto use = find(option, text, pos)) {
    rest.append(text.substr(pos, use->start - pos));
    take(std::move(use->value));
    pos = use->end;
  }
  if (pos < text.size()) rest.append(text.substr(pos));
  return rest;
}

}  // namespace

const Option& mediaOption() {
  static const Option o{{"-m", "--media", "-i"}};
  return o;
}
const Option& timeOption() {
  static const Option o{{"--at"}};
  return o;
}
const Option& gifOption() {
  static const Option o{{"--gif"}};
  return o;
}
const Option& fileOption() {
  static const Option o{{"--file"}};
  return o;
}
const Option& hoursOption() {
  static const Option o{{"--hours"}, false};
  return o;
}

std::pair<std::string, std::string> flag(const Option& option, std::string_view text) {
  std::string value;
  std::string rest = removeAll(option, text, [&](std::string v) { value = std::move(v); });
  return {std::string(TrimSpace(rest)), value};
}

std::pair<std::string, std::vector<std::string>> extractMedia(std::string_view text) {
  std::vector<std::string> paths;
  std::string rest = removeAll(mediaOption(), text, [&](std::string v) { paths.push_back(std::move(v)); });
  return {std::string(TrimSpace(lineFeeds(rest))), paths};
}

std::string lineFeeds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string unquote(std::string_view path) {
  size_t b = path.find_first_not_of("\"'");
  if (b == std::string_view::npos) return "";
  size_t e = path.find_last_not_of("\"'");
  return std::string(path.substr(b, e - b + 1));
}

Result<draft> parseDraft(std::string_view raw, int64_t now) {
  auto [afterTime, when] = flag(timeOption(), raw);
  auto [afterFile, file] = flag(fileOption(), afterTime);
  draft d;
  auto [afterGIF, gif] = flag(gifOption(), afterFile);
  d.GIF = gif;
  auto [text, files] = extractMedia(afterGIF);
  d.Text = text;
  d.Files = files;
  if (!file.empty()) {
    // The file's own text is taken as it is: no options, no "\n" sequences.
    auto content = ReadFile(unquote(file));
    if (!content) return Error("cannot read " + file);
    d.Text = std::string(TrimSpace(std::string(TrimSpace(d.Text)) + "\n" + *content));
  }
  if (!when.empty()) {
    auto at = ui::parseTime(when, now, ui::LocalZone());
    if (!at) return at.error();
    d.At = *at;
  }
  return d;
}

std::string size(int64_t n) {
  if (n > 1048575) return fmt::format("{:.1f} MB", static_cast<double>(n) / 1048576.0);
  if (n < 1024) return fmt::format("{} B", n);
  return fmt::format("{} KB", n / 1024);
}

}  // namespace quoll::app
