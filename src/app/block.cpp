#include "app/block.h"

namespace quoll::app {

Block& Block::Line(std::string text) {
  text += '\n';
  chunks_.push_back({std::move(text), 1});
  ++height_;
  return *this;
}

Block& Block::Lines(const std::vector<std::string>& lines, std::string_view margin) {
  for (const std::string& l : lines) {
    std::string row(margin);
    row += l;
    Line(std::move(row));
  }
  return *this;
}

Block& Block::Picture(std::string_view margin, const Graphic& g) {
  std::string bytes(margin);
  bytes += g.Bytes;
  bytes += '\n';
  return Raw(std::move(bytes), g.Rows);
}

Block& Block::Raw(std::string bytes, int rows) {
  chunks_.push_back({std::move(bytes), rows});
  height_ += rows;
  return *this;
}

Block& Block::Append(const Block& other) {
  chunks_.insert(chunks_.end(), other.chunks_.begin(), other.chunks_.end());
  height_ += other.height_;
  return *this;
}

std::string Block::Text() const {
  std::string out;
  for (const Chunk& c : chunks_) out += c.Bytes;
  return out;
}

std::vector<std::string> Block::Rows() const {
  std::vector<std::string> rows;
  std::string text = Text();
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    rows.push_back(text.substr(start, nl - start));
  if (start < text.size()) rows.push_back(text.substr(start));
  return rows;
}

}  // namespace quoll::app
