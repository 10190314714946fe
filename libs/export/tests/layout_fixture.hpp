// Laid-out blocks built by hand for the writers' tests, so that each test
// shows the blocks a writer receives. The fixture owns the runs and
// pictures the blocks point to.
#pragma once

#include "export/layout/layout.hpp"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace vexa::exporting::testing {

// One line piece as a test writes it: the piece's text and its run's style.
struct Piece {
  std::string text;
  bool bold = false;
  bool italic = false;
  layout::Rgb color{};
  double size = 11.0;
};

inline layout::Cell cell(std::string text, unsigned span = 1, bool bold = false, bool italic = false,
                         layout::Rgb color = {}, double size = 11.0) {
  return {std::move(text), size, color, span, bold, italic};
}

class BlockMaker {
 public:
  layout::Block paragraph(std::vector<Piece> pieces, std::uint8_t level = 0) {
    layout::Paragraph p;
    p.level = level;
    for (auto& piece : pieces) {
      layout::TextRun& run = runs_.emplace_back();
      run.text = piece.text;
      run.bold = piece.bold;
      run.italic = piece.italic;
      run.color = piece.color;
      run.size = piece.size;
      p.line.pieces.push_back({std::move(piece.text), &run});
    }
    return p;
  }

  layout::Block picture(std::string_view format, std::vector<std::uint8_t> data, double x0, double y0, double x1,
                        double y1) {
    layout::Picture& pic = pictures_.emplace_back();
    pic.format = format;
    pic.data = std::make_shared<const std::vector<std::uint8_t>>(std::move(data));
    pic.x0 = x0;
    pic.y0 = y0;
    pic.x1 = x1;
    pic.y1 = y1;
    pic.width = x1 - x0;
    pic.height = y1 - y0;
    return layout::PictureBlock{&pic};
  }

  static layout::Block table(std::vector<double> columns, double x1, std::vector<std::vector<layout::Cell>> rows) {
    layout::Table t;
    t.x0 = columns.empty() ? 0.0 : columns.front();
    t.columns = std::move(columns);
    t.x1 = x1;
    t.rows = std::move(rows);
    return t;
  }

  static layout::Block page_break() { return layout::PageBreak{}; }

 private:
  std::deque<layout::TextRun> runs_;
  std::deque<layout::Picture> pictures_;
};

inline layout::PageLayout layout_of(std::vector<layout::Block> blocks) { return {std::move(blocks)}; }

inline const layout::Rgb kRed{1, 0, 0};
inline const layout::Rgb kBlue{0, 0, 1};

}  // namespace vexa::exporting::testing
