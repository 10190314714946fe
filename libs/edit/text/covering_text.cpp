/*
 * Builds the PDF operations that paint over the lines of an invisible paragraph and set the render
 * mode back to fill. Colour and matrix are checked first, then the line boxes become closed
 * subpaths of one path, painted by a single fill between "q" and "Q". The "Tr" comes after "Q" so
 * that it stays in force for the text that follows; inside the pair it would be undone.
 */
#include "edit/text/covering_text.hpp"

#include <algorithm>
#include <cmath>

#include "edit/text/text_emission.hpp"

namespace vexa::edit {

std::expected<std::vector<content::Operation>, Error> cover_paragraph(
    const TextBlock& block, std::span<const PageTextRun> runs,
    const std::optional<std::array<double, 3>>& cover_color, const content::Matrix& ctm) {
  using content::Operation;
  using text::number_operand;
  std::vector<Operation> out;
  if (!block.invisible) return out;
  if (!cover_color) {
    out.push_back(Operation::create("Tr", {cos::Object::integer(0)}));
    return out;
  }
  for (const double component : *cover_color) {
    // NaN fails both comparisons; -0 passes.
    if (!(component >= 0 && component <= 1)) {
      return std::unexpected(Error::message("the cover colour must be RGB values from 0 to 1"));
    }
  }
  // Boxes are in page space while path operands are read through the CTM, so corners go through
  // its inverse. Under a CTM that doubles, page x 100 is written as 50.
  const auto inverse = content::invert_matrix(ctm);
  if (!inverse) {
    return std::unexpected(Error::message("the paragraph is drawn in a space it can't be covered in"));
  }
  const auto [a, b, c, d, e, f] = *inverse;
  const auto& [red, green, blue] = *cover_color;
  out.push_back(Operation::create("q", {}));
  out.push_back(Operation::create("rg", {number_operand(red), number_operand(green), number_operand(blue)}));
  for (const std::uint64_t index : block.lines) {
    if (index >= runs.size()) continue;
    const auto [x0, y0, x1, y1] = runs[index].bbox;
    // Heights of 3, 12 and 30 give margins of 0.5, 1.2 and 2.
    const double margin = std::min(2.0, std::max(0.5, std::abs(y1 - y0) * 0.1));
    const std::array<std::array<double, 2>, 4> corners = {{
        {x0 - margin, y0 - margin},
        {x1 + margin, y0 - margin},
        {x1 + margin, y1 + margin},
        {x0 - margin, y1 + margin},
    }};
    for (std::size_t k = 0; k < corners.size(); ++k) {
      const auto [x, y] = corners[k];
      const double mx = x * a + y * c + e;
      const double my = x * b + y * d + f;
      if (!std::isfinite(mx) || !std::isfinite(my)) {
        return std::unexpected(Error::message("the paragraph's area can't be covered"));
      }
      out.push_back(Operation::create(k == 0 ? "m" : "l", {number_operand(mx), number_operand(my)}));
    }
    out.push_back(Operation::create("h", {}));
  }
  // Boxes wound alike stay filled where their margins overlap, because "f" follows the nonzero
  // rule.
  out.push_back(Operation::create("f", {}));
  out.push_back(Operation::create("Q", {}));
  out.push_back(Operation::create("Tr", {cos::Object::integer(0)}));
  return out;
}

}  // namespace vexa::edit
