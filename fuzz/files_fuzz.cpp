// The files of the data directory read back after any damage: config.json
// and the history file. Reading never fails and never crashes; what
// config.json gives survives being saved and read again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/files.h"
#include "config/config.h"
#include "term/editor.h"

namespace {

namespace fs = std::filesystem;

const fs::path& home() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "quoll-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    ::setenv("QUOLL_HOME", tmpl.c_str(), 1);
    ::unsetenv("QUOLL_SERVER");
    return fs::path(tmpl);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quoll;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (WriteFileAtomic(home() / "config.json", text)) std::abort();
  config::Config c = config::Load(home());
  if (c.Save()) std::abort();
  config::Config again = config::Load(home());
  if (config::Encode(again) != config::Encode(c)) __builtin_trap();

  if (WriteFileAtomic(home() / "history", text)) std::abort();
  term::Editor e;
  e.LoadHistory((home() / "history").string());
  if (e.History.size() > 500) __builtin_trap();
  for (const auto& line : e.History)
    if (line.empty() || line.size() > 65536) __builtin_trap();
  return 0;
}
