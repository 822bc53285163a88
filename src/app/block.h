// What printers produce: a block of output (a card, a profile, a notification,
// a picture) that knows the rows it takes. Printers render into a block; one
// place prints blocks (App::Print) and one asks the pager whether the next
// block fits (printPaged, pager.h), with the block's real height.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quoll::app {

// A picture drawn with escape sequences (kitty, iTerm2, Sixel): the bytes
// and the cells they cover.
struct Graphic {
  std::string Bytes;
  int Rows = 0;
  int Cols = 0;
};

class Block {
 public:
  // One piece of output and the rows it moves the cursor down (negative:
  // up, for text printed beside a picture).
  struct Chunk {
    std::string Bytes;
    int Rows = 0;
  };

  // A row of text; the line break is added.
  Block& Line(std::string text);
  // An empty row.
  Block& Blank() { return Line({}); }
  // Several rows, each after `margin`.
  Block& Lines(const std::vector<std::string>& lines, std::string_view margin = {});
  // A picture after `margin`, written in one piece with its line break; it
  // takes g.Rows rows.
  Block& Picture(std::string_view margin, const Graphic& g);
  // Bytes that move the cursor by `rows` rows without printing a row (a
  // cursor-up sequence, for text beside a picture).
  Block& Raw(std::string bytes, int rows);
  // The chunks of another block, after these.
  Block& Append(const Block& other);

  // The rows the block takes on the screen.
  int Height() const { return height_; }
  bool Empty() const { return chunks_.empty(); }
  const std::vector<Chunk>& Chunks() const { return chunks_; }
  // The bytes that print the block.
  std::string Text() const;
  // The printed text cut at its line breaks, without them (for tests).
  std::vector<std::string> Rows() const;

 private:
  std::vector<Chunk> chunks_;
  int height_ = 0;
};

}  // namespace quoll::app
