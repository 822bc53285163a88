#include "ui/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <mutex>

#include "base/text.h"

namespace quoll::ui {

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

namespace {

// Fills the lines of one paragraph word by word, breaking before a word that
// does not fit and cutting a word wider than a line into line-wide pieces.
class LineFiller {
 public:
  LineFiller(std::vector<std::string>& lines, int limit) : lines_(lines), limit_(limit) {}

  void Add(std::string_view word) {
    int wordWidth = CellWidth(word);
    if (wordWidth > limit_) {
      // Cut the word into line-wide pieces in one pass over its characters;
      // the last piece, which fits, goes on like an ordinary word.
      if (!line_.empty()) Flush();
      size_t start = 0;
      int width = 0;
      for (auto g : Graphemes(word)) {
        int gw = GraphemeWidth(g);
        size_t at = static_cast<size_t>(g.data() - word.data());
        if (width + gw > limit_ && at > start) {
          lines_.emplace_back(word.substr(start, at - start));
          start = at;
          width = 0;
        }
        width += gw;
      }
      word.remove_prefix(start);
      wordWidth = width;
    }
    if (!line_.empty() && lineWidth_ + 1 + wordWidth > limit_) Flush();
    if (line_.empty()) {
      line_.assign(word);
      lineWidth_ = wordWidth;
    } else {
      line_ += ' ';
      line_.append(word);
      lineWidth_ += 1 + wordWidth;
    }
  }

  void Flush() {
    lines_.push_back(std::move(line_));
    line_.clear();
    lineWidth_ = 0;
  }

 private:
  std::vector<std::string>& lines_;
  int limit_;
  std::string line_;
  int lineWidth_ = 0;
};

// Calls f for each piece of s between separators (n separators give n + 1 pieces).
template <class F>
void splitEach(std::string_view s, char sep, F f) {
  for (;;) {
    size_t at = s.find(sep);
    f(s.substr(0, at));
    if (at == std::string_view::npos) return;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

std::vector<std::string> Wrap(std::string_view text, int width) {
  std::vector<std::string> lines;
  LineFiller filler(lines, std::max(width, 10));
  splitEach(text, '\n', [&](std::string_view paragraph) {
    if (!paragraph.empty()) splitEach(paragraph, ' ', [&](std::string_view word) { filler.Add(word); });
    filler.Flush();
  });
  return lines;
}

std::string Truncate(std::string_view text, int width) {
  std::string line(text);
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::string_view fits = CutToWidth(line, width);
  if (fits.size() == line.size()) return line;
  if (width < 1) return "";  // not even the ellipsis fits
  std::string out(CutToWidth(fits, width - 1));
  out += "\u2026";
  return out;
}

namespace {

constexpr int64_t minute = 60, hour = 60 * minute, day = 24 * hour;
// Dates are shown between the years 1 and 9999; a server may send anything.
constexpr int64_t kFirstDate = -62135596800, kLastDate = 253402300799;

// to − from in seconds, held at the ends of the 64-bit range rather than
// wrapping around for times no clock produces.
int64_t elapsed(int64_t from, int64_t to) {
  int64_t d = 0;
  if (__builtin_sub_overflow(to, from, &d))
    return to > from ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return d;
}

// std::localtime shares one buffer between threads; the lock keeps the copy whole.
std::tm localTime(int64_t t) {
  static std::mutex lock;
  std::time_t tt = static_cast<std::time_t>(t);
  std::lock_guard guard(lock);
  const std::tm* tm = std::localtime(&tt);
  return tm ? *tm : std::tm{};
}

}  // namespace

std::string Ago(int64_t t, int64_t now) {
  int64_t d = elapsed(t, now);
  if (d < minute) return "now";
  if (d < hour) return fmt::format("{}m", d / minute);
  if (d < day) return fmt::format("{}h", d / hour);
  if (d < 7 * day) return fmt::format("{}d", d / day);
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm when = localTime(std::clamp(t, kFirstDate, kLastDate));
  std::string out = fmt::format("{} {}", months[when.tm_mon % 12], when.tm_mday);
  if (when.tm_year != localTime(now).tm_year) out += fmt::format(" {}", when.tm_year + 1900);
  return out;
}

std::string In(int64_t t, int64_t now) {
  int64_t d = elapsed(now, t);
  if (d < hour) return fmt::format("{}m", std::max<int64_t>(d / minute, 1));
  if (d >= 48 * hour) return fmt::format("{}d", d / day);
  return fmt::format("{}h", d / hour);
}

namespace {

// "1.0" -> "1", "1.5" -> "1.5".
std::string trimZero(std::string s) {
  if (s.size() >= 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

}  // namespace

std::string Count(int64_t n) {
  if (n >= 1'000'000) return trimZero(fmt::format("{:.1f}", static_cast<double>(n) / 1e6)) + "M";
  if (n >= 10'000) return fmt::format("{}k", n / 1000);
  if (n < 1000) return std::to_string(n);
  return trimZero(fmt::format("{:.1f}", static_cast<double>(n) / 1e3)) + "k";
}

std::string Plural(int64_t n, std::string_view one, std::string_view many) {
  if (n == 1) return fmt::format("1 {}", one);
  return fmt::format("{} {}", Count(n), many);
}

std::string Sparkline(const std::vector<int64_t>& values) {
  static constexpr std::string_view blocks[] = {"\u2581", "\u2582", "\u2583", "\u2584",
                                                "\u2585", "\u2586", "\u2587", "\u2588"};
  int64_t m = 0;
  for (int64_t v : values) m = std::max(m, v);
  std::string out;
  out.reserve(values.size() * 3);
  for (int64_t v : values) {
    int64_t i = 0;
    if (m >= 1 && v > 0) {
      // v·7/m, without overflowing for counts beyond what 64 bits can hold times 7.
      i = m <= std::numeric_limits<int64_t>::max() / 7
              ? v * 7 / m
              : static_cast<int64_t>(static_cast<long double>(v) * 7 / static_cast<long double>(m));
    }
    out += blocks[std::clamp<int64_t>(i, 0, 7)];
  }
  return out;
}

}  // namespace quoll::ui
