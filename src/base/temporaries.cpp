// Clearing away what interrupted atomic writes left behind. Both systems'
// writers name their temporary file after the file it replaces: ".name."
// followed by six letters and digits (mkstemp) or by a decimal number
// (Windows).
#include <cctype>
#include <chrono>
#include <string_view>

#include "base/files.h"

namespace quoll {
namespace fs = std::filesystem;

namespace {

bool temporaryName(std::string_view name) {
  size_t dot = name.rfind('.');
  if (name.size() < 4 || name[0] != '.' || dot == std::string_view::npos || dot < 2) return false;
  std::string_view suffix = name.substr(dot + 1);
  bool alnum = true, digits = true;
  for (char c : suffix) {
    alnum = alnum && std::isalnum(static_cast<unsigned char>(c));
    digits = digits && std::isdigit(static_cast<unsigned char>(c));
  }
  return (alnum && suffix.size() == 6) || (digits && !suffix.empty() && suffix.size() <= 10);
}

}  // namespace

void RemoveStaleTemporaries(const fs::path& dir) {
  std::error_code ec;
  auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    if (!temporaryName(it->path().filename().string()) || !it->is_regular_file(e)) continue;
    auto changed = fs::last_write_time(it->path(), e);
    if (!e && now - changed > std::chrono::minutes(1)) fs::remove(it->path(), e);
  }
}

}  // namespace quoll
