// A table for a terminal: a header row and rows of cells, columns padded to their widest
// cell, numbers right-aligned.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace sfad::op {

class TextTable {
 public:
  explicit TextTable(std::vector<std::string> headers);
  void addRow(std::vector<std::string> cells);
  // Writes the header, a rule of dashes and the rows; a cell that reads as a number is
  // right-aligned in its column, any other text left-aligned.
  void print(std::ostream& out) const;

 private:
  std::vector<std::string> headers_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace sfad::op
