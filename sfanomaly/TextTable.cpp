// Column layout of the operator program's tables.
#include "sfanomaly/TextTable.h"

#include <algorithm>
#include <cctype>
#include <iomanip>

namespace sfad::op {
namespace {

// A cell counts as a number when it is made only of digits and the characters . - + % , so
// "12.5%", "-3" and "1,204" qualify, and so does the rule row of dashes; an empty cell never does.
bool readsAsNumber(const std::string& cell) {
  return !cell.empty() && std::all_of(cell.begin(), cell.end(), [](unsigned char c) {
    return std::isdigit(c) || c == '.' || c == '-' || c == '+' || c == '%' || c == ',';
  });
}

void printRow(std::ostream& out, const std::vector<std::string>& cells,
              const std::vector<std::size_t>& widths) {
  for (std::size_t column = 0; column < widths.size(); ++column) {
    // A row shorter than the header gets empty cells for its missing columns, and any cells beyond
    // the header's column count are never printed.
    const std::string cell = column < cells.size() ? cells[column] : "";
    const bool last = column + 1 == widths.size();
    if (readsAsNumber(cell)) {
      out << std::right << std::setw(static_cast<int>(widths[column])) << cell;
    } else if (last) {
      out << cell;
    } else {
      out << std::left << std::setw(static_cast<int>(widths[column])) << cell;
    }
    out << (last ? "\n" : "  ");
  }
}

}  // namespace

TextTable::TextTable(std::vector<std::string> headers) : headers_(std::move(headers)) {}

void TextTable::addRow(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }

void TextTable::print(std::ostream& out) const {
  // Each width is the longest of the header and that column's cells: header "Alerts" with cells
  // "12" and "1,204" gives 6.
  std::vector<std::size_t> widths(headers_.size());
  for (std::size_t column = 0; column < headers_.size(); ++column) {
    widths[column] = headers_[column].size();
    for (const auto& row : rows_) {
      if (column < row.size()) widths[column] = std::max(widths[column], row[column].size());
    }
  }
  printRow(out, headers_, widths);
  std::vector<std::string> rule;
  // Each rule cell is exactly as wide as its column, so it fills the column whichever way it is
  // aligned.
  for (std::size_t width : widths) rule.emplace_back(width, '-');
  printRow(out, rule, widths);
  for (const auto& row : rows_) printRow(out, row, widths);
}

}  // namespace sfad::op
