// /help: the command table grouped for reading, or the entry of one command.
#include "app/app.h"
#include "app/commands.h"
#include "base/text.h"
#include "term/term.h"

namespace quoll::app {

namespace {

// Usage lines start with "/" inside the shell and with the program name on the command line.
std::string prefix(const App& a) { return a.shell ? "/" : "quoll "; }

std::string joined(const std::vector<std::string_view>& words, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += sep;
    out += words[i];
  }
  return out;
}

}  // namespace

Status cmdHelp(App& a, const Call& c) {
  const ui::Style& s = a.S;
  if (!c.Args.empty()) {
    std::string_view name = c.Args[0];
    // A leading slash is dropped, so "/like" and "like" find the same entry.
    if (!name.empty() && name.front() == '/') name.remove_prefix(1);
    const Command* cmd = FindCommand(name);
    if (!cmd) return Error(fmt::format("unknown command {}", Quote(name)));
    a.Print("\n");
    a.Printf("  {}{}\n  {}\n", prefix(a), s.Bold(std::string(cmd->Usage)), cmd->Help);
    if (!cmd->Aliases.empty()) a.Printf("  {} {}\n", s.Dim("also :"), s.Dim(joined(cmd->Aliases, ", ")));
    a.Print("\n");
    return Ok();
  }
  a.Print("\n");
  // Groups are printed in this fixed order; a command whose Group is none of these six never
  // appears in the overview.
  for (std::string_view group : {"Read", "Write", "People", "Messages", "Account", "Settings"}) {
    a.Printf("  {}\n", s.Accent(std::string(group)));
    for (const auto& cmd : Commands()) {
      if (cmd.Group != group) continue;
      std::string usage = prefix(a) + std::string(cmd.Usage);
      // Usage is padded to 34 columns by display width, with at least one blank, so a 40-column
      // usage still gets one space before its help.
      int pad = std::max(34 - term::Width(usage), 1);
      a.Printf("    {}{} {}\n", usage, std::string(static_cast<size_t>(pad), ' '), s.Dim(std::string(cmd.Help)));
    }
    a.Print("\n");
  }
  a.Printf("  {}\n", s.Dim("<n> is the number shown in front of a post : /like 3, /reply 3 nice!, /thread 3"));
  // Key hints are shown only in the shell, where they apply.
  if (a.shell) a.Printf("  {}\n", s.Dim("Tab completes, ↑ ↓ browse the history, Ctrl+D or /quit leaves"));
  a.Print("\n");
  return Ok();
}

}  // namespace quoll::app
