#include "annot/readers.hpp"

namespace vexa::annot {

namespace appearance {

ColourEntry read_colour(const cos::Dictionary&, std::string_view) { return ColourEntry::absent(); }
TextStyle da_text_style(const cos::Dictionary&) { return {}; }
std::optional<Rgb> da_border_colour(const cos::Dictionary&) { return std::nullopt; }

}  // namespace appearance

std::optional<std::array<double, 4>> rect_inset(const cos::Dictionary&) { return std::nullopt; }
std::string stroke_colour_op(const Rgb&) { return {}; }
std::string fill_colour_op(const Rgb&) { return {}; }
std::optional<std::string> read_text(const cos::Document&, const cos::Dictionary&, std::string_view) {
  return std::nullopt;
}
std::optional<std::vector<LineEnding>> line_endings(const cos::Dictionary&) { return std::nullopt; }
bool is_comment_subtype(std::string_view) { return true; }

}  // namespace vexa::annot
