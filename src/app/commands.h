// The command table, one invocation of a command, and the dispatch of a
// typed line. Each command is one row of the table (commands.cpp): name,
// aliases, usage, help, group and handler; help and completion read it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quoll::app {

class App;

// One invocation of a command.
struct Call {
  std::string Name;               // the command's name, also when an alias was typed
  std::vector<std::string> Args;  // the argument text split into words
  std::string Raw;                // the argument text itself, trimmed
  std::string Word = {};          // the command word as typed, lower case (name or alias)
  std::string Arg(size_t i) const { return i < Args.size() ? Args[i] : std::string(); }
};

// A command handler prints its own output and returns its error; the shell
// and main print it with Fail.
using Handler = Status (*)(App&, const Call&);

// One row of the command table.
struct Command {
  std::string_view Name;
  std::vector<std::string_view> Aliases;
  std::string_view Usage;
  std::string_view Help;
  std::string_view Group;  // empty: not listed by help, not completed
  Handler Run;
};

// The command table in help order, and lookup by name or alias.
const std::vector<Command>& Commands();
const Command* FindCommand(std::string_view word);
// Names that completion does not offer.
bool Hidden(std::string_view name);

// Runs a typed line: drops one leading "/", finds the command by its first
// word (lower-cased), resets the pager, and calls the handler.
Status dispatch(App& a, std::string_view line);
// Runs the command `name` with a call built from `args` (used by commands
// that are another command with other arguments).
Status runAs(App& a, std::string_view name, std::vector<std::string> args, const Call& from);

// The words of an argument text: blanks separate, quotes group.
std::vector<std::string> Split(std::string_view text);
// Joins the command-line words after the command name into argument text.
std::string joinArgs(const std::vector<std::string>& args);

}  // namespace quoll::app
