// The screen-full pager: before a block is printed it asks whether the block
// fits on the screen, and when the screen is full waits for a key (more,
// back, stop).
#pragma once

namespace quoll::app {

class App;
class Block;

// Screen-full pausing state of the command being run.
struct Pager {
  int used = 4;
  bool stopped = false;
  int screens = 0;
};

// What the pager says about the next block.
enum class Go { On, Stop, Back };

// Resets the pager for a new command or page.
void startPage(App& a);
// True when the pager may stop: scroll is not "auto" and the terminal is interactive.
bool paging(const App& a);
// Asked before `lines` rows are printed.
Go pause(App& a, int lines);
// The screen is full: asks for a key (more, back or stop).
Go waitKey(App& a);
// Prints the block when the pager lets it through (On); Stop and Back print
// nothing.
Go printPaged(App& a, const Block& b);

}  // namespace quoll::app
