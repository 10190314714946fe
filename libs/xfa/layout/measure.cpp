#include "xfa/layout/measure.hpp"

#include <fmt/format.h>

namespace vexa::xfa::layout {

Style inherit_style(const Style& parent, const Font& font, const Para& para) {
  Style out = parent;
  if (font.typeface) out.typeface = *font.typeface;
  if (font.size) out.size = *font.size;
  if (font.color) out.color = *font.color;
  if (font.horizontal_scale) out.horizontal_scale = *font.horizontal_scale;
  if (font.weight != Toggle::Unspecified) out.bold = font.weight == Toggle::On;
  if (font.posture != Toggle::Unspecified) out.italic = font.posture == Toggle::On;
  if (font.underline != Toggle::Unspecified) out.underline = font.underline == Toggle::On;
  if (para.line_height) out.line_height = para.line_height;
  if (para.margin_left) out.margin_left = *para.margin_left;
  if (para.margin_right) out.margin_right = *para.margin_right;
  if (para.space_above) out.space_above = *para.space_above;
  if (para.space_below) out.space_below = *para.space_below;
  if (para.text_indent) out.text_indent = *para.text_indent;
  if (para.v_align != VAlign::Unspecified) out.v_align = static_cast<std::uint8_t>(para.v_align);
  if (para.h_align != HAlign::Unspecified) out.h_align = static_cast<std::uint8_t>(para.h_align);
  return out;
}

Style inherit_style(const Style& parent, const NodeCommon& node) {
  return inherit_style(parent, node.font, node.para);
}

Style child_style(const Style& parent, const NodeCommon& node, std::uint64_t index) {
  Style out = inherit_style(parent, node);
  if (node.name) {
    if (!out.path.empty()) out.path += '.';
    fmt::format_to(std::back_inserter(out.path), "{}[{}]", *node.name, index);
  }
  return out;
}

}  // namespace vexa::xfa::layout
