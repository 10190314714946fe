// Text runs built by hand for the layout tests: by their boxes, or from a
// baseline with a width and one size high.
#pragma once

#include <string>
#include <utility>

#include "export/layout/content.hpp"

namespace vexa::exporting::testing {

inline layout::TextRun box_run(std::string text, double x0, double y0, double x1, double y1,
                               double size = 10.0) {
  layout::TextRun run;
  run.text = std::move(text);
  run.x0 = x0;
  run.y0 = y0;
  run.x1 = x1;
  run.y1 = y1;
  run.size = size;
  return run;
}

// A run whose box starts at (x, baseline), `width` wide and one size high.
inline layout::TextRun baseline_run(std::string text, double x, double baseline, double width,
                                    double size = 10.0) {
  return box_run(std::move(text), x, baseline, x + width, baseline + size, size);
}

}  // namespace vexa::exporting::testing
