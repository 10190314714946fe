// A symbol list set in two columns, each line a symbol and its description,
// the two columns' lines on the same baselines: the page whose columns only
// the white space between them tells apart.
#pragma once

#include <string>
#include <vector>

#include "export/layout/content.hpp"
#include "export/tests/run_fixture.hpp"

namespace vexa::exporting::testing {

// One side of a symbol list in slots 14 pt apart from the baseline 720
// down: a heading (14 pt), an entry (a symbol and its description, 10 pt,
// the description 38 pt right of the symbol) or nothing.
struct Slot {
  std::string heading;
  std::string symbol;
  std::string description;
};

inline void add_side(std::vector<layout::TextRun>& runs, std::vector<std::string>& order, double x,
                     const std::vector<Slot>& slots) {
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const double baseline = 720.0 - 14.0 * static_cast<double>(k);
    const Slot& slot = slots[k];
    if (!slot.heading.empty()) {
      runs.push_back(baseline_run(slot.heading, x, baseline, 60, 14));
      order.push_back(slot.heading);
    } else if (!slot.symbol.empty()) {
      runs.push_back(baseline_run(slot.symbol, x, baseline, 20));
      runs.push_back(baseline_run(slot.description, x + 38, baseline, 150));
      order.push_back(slot.symbol);
      order.push_back(slot.description);
    }
  }
}

inline Slot entry(const std::string& name) { return {"", name, "about " + name}; }

// A symbol list set in two columns under a running head, over a page
// number: the columns' lines stand on the same baselines wherever both
// have one, and each column has headings and gaps of its own.
struct SymbolPage {
  std::vector<layout::TextRun> runs;
  std::vector<std::string> column_order;  // head, left column, right column, page number
};

inline SymbolPage two_column_symbol_list() {
  SymbolPage page;
  page.runs = {baseline_run("12", 72, 760, 10), baseline_run("Symbols", 480, 760, 40)};
  page.column_order = {"12", "Symbols"};
  add_side(page.runs, page.column_order, 72,
           {{"Sets"}, entry("A1"), entry("A2"),  entry("A3"),  entry("A4"),  entry("A5"),  {},           {},
            {"Maps"}, entry("A6"), entry("A7"),  entry("A8"),  entry("A9"),  entry("A10"), entry("A11"), {},
            {},       {"Notes"},   entry("A12"), entry("A13"), entry("A14"), entry("A15")});
  add_side(page.runs, page.column_order, 320,
           {{"Paths"},    entry("B1"),  entry("B2"),  {},          {},          {"Loops"},
            entry("B3"),  entry("B4"),  entry("B5"),  entry("B6"), entry("B7"), entry("B8"),
            entry("B9"),  entry("B10"), {},           {},          {"Maps"},    entry("B11"),
            entry("B12"), entry("B13"), entry("B14"), entry("B15")});
  page.runs.push_back(baseline_run("3", 303, 100, 6));
  page.column_order.push_back("3");
  return page;
}

}  // namespace vexa::exporting::testing
