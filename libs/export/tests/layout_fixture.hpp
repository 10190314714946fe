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

// Two pages as the engine hands them over, for the writers' runs through
// the layout: page 1 holds a 20-pt title, the 10-pt line "Hello" "world"
// (two runs with a gap between them) and a 3 by 3 grid of 10-pt words a1 to
// c3 whose left edges line up at 72, 200 and 300; page 2 the line "End."
// above a 100 by 100 pt PNG picture of the bytes 1, 2, 3.
inline std::vector<layout::PageContent> two_page_document() {
  auto run = [](std::string text, double x, double y, double width, double size) {
    layout::TextRun r;
    r.text = std::move(text);
    r.x0 = x;
    r.y0 = y;
    r.x1 = x + width;
    r.y1 = y + size;
    r.size = size;
    return r;
  };
  std::vector<layout::PageContent> pages(2);
  for (auto& page : pages) {
    page.width = 612;
    page.height = 792;
  }
  pages[0].runs = {run("Title", 72, 700, 68, 20), run("Hello", 72, 650, 28, 10), run("world", 105, 650, 25, 10)};
  const char* columns = "abc";
  const double lefts[] = {72, 200, 300};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      pages[0].runs.push_back(run(std::string(1, columns[col]) + std::to_string(row + 1), lefts[col], 600 - 20 * row, 20, 10));
    }
  }
  pages[1].runs = {run("End.", 72, 700, 20, 10)};
  layout::Picture picture;
  picture.data = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  picture.x0 = 72;
  picture.y0 = 500;
  picture.x1 = 172;
  picture.y1 = 600;
  picture.width = picture.height = 100;
  pages[1].pictures.push_back(picture);
  return pages;
}

inline layout::PageLayout layout_of(std::vector<layout::Block> blocks) { return {std::move(blocks)}; }

inline const layout::Rgb kRed{1, 0, 0};
inline const layout::Rgb kBlue{0, 0, 1};

// One page of list items and links, top to bottom: "• Apples", "• Pears",
// "2. Mix", "3. Bake" (each one run), the line "See" "the guide" "now." whose
// middle run lies under a link to https://example.org/a(b), the word "Bad"
// under a javascript: link, and "-5 degrees", which is no list item.
inline layout::PageContent list_and_link_page() {
  auto run = [](std::string text, double x, double y, double width) {
    layout::TextRun r;
    r.text = std::move(text);
    r.x0 = x;
    r.y0 = y;
    r.x1 = x + width;
    r.y1 = y + 10;
    r.size = 10;
    return r;
  };
  layout::PageContent page;
  page.width = 612;
  page.height = 792;
  page.runs = {run("\u2022 Apples", 72, 700, 40), run("\u2022 Pears", 72, 686, 36), run("2. Mix", 72, 660, 30),
               run("3. Bake", 72, 646, 34),         run("See", 72, 620, 18),            run("the guide", 93, 620, 40),
               run("now.", 136, 620, 20),           run("Bad", 72, 600, 20),             run("-5 degrees", 72, 580, 50)};
  page.links = {layout::Link{92, 618, 134, 632, "https://example.org/a(b)"},
                layout::Link{70, 598, 94, 612, "javascript:alert(1)"}};
  return page;
}

}  // namespace vexa::exporting::testing
